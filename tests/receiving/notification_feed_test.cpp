// The notification feed against the stand-in: rows for this computer come
// over the realtime channel or, while that is not confirmed, by polling;
// every row is shown once and marked seen; the push switch, unreadable rows,
// a catch-up after each confirmed subscription and a dropped connection.
#include "sending_fixture.h"

#include "notifications/notification_service_desktop.h"
#include "services/transfer_service.h"
#include "platform/toast_service.h"
#include "services/device_service.h"
#include "services/notification_click_service.h"
#include "services/supabase_service.h"

#include <QJsonDocument>
#include <QSignalSpy>

using namespace quorvel;
using namespace sendingtest;

namespace {

// The desktop's notification server stands for an OS edge: a recorder.
class RecordingToasts final : public ToastService {
public:
    QList<Toast> shown;
    QCoro::Task<bool> initialize() override { co_return true; }
    QCoro::Task<bool> show(Toast toast) override
    {
        shown << toast;
        co_return true;
    }
    QStringList titles() const
    {
        QStringList out;
        for (const Toast &toast : shown)
            out << toast.title;
        return out;
    }
};

NotificationServiceDesktop &feed() { return NotificationServiceDesktop::instance(); }

struct FeedFixture : SendingFixture {
    RecordingToasts toasts;

    explicit FeedFixture(int pollMs = 100)
    {
        feed().resetForTest();
        feed().setToastService(&toasts);
        feed().setPollIntervalForTest(pollMs);
    }
    ~FeedFixture() { feed().resetForTest(); }

    void start() { finish(feed().initialize()); }

    QString notify(const QString &title, const QJsonValue &data = QJsonObject{{"transferId", "t1"}, {"kind", "file"}},
                   const QString &device = {})
    {
        return backend
                   .control("POST", "/__test/seed/realtime_notifications",
                            QJsonObject{{"device_id", device.isEmpty() ? thisRow : device}, {"user_id", userId},
                                        {"title", title}, {"body", "body of " + title}, {"data", data}})
                   .json.toArray()
                   .first()
                   .toObject()
                   .value("id")
                   .toString();
    }

    int unseen()
    {
        int count = 0;
        for (const QJsonValue &row : table("realtime_notifications?device_id=" + thisRow))
            count += row["seen_at"].isNull() ? 1 : 0;
        return count;
    }
};

} // namespace

class NotificationFeedTest : public QObject {
    Q_OBJECT
private slots:
    void aRealtimeRowIsShownOnceWithItsButtonsAndMarkedSeen()
    {
        FeedFixture f(60'000);
        QSignalSpy polls(&feed(), &NotificationServiceDesktop::pollFinished);
        f.start();
        QTRY_VERIFY_WITH_TIMEOUT(feed().isRealtimeConnected(), 10000);
        QVERIFY(!feed().isPolling());
        QCOMPARE(feed().subscribedDeviceRow(), std::optional<QString>(f.thisRow));
        // Past the catch-up poll, rows can only come over the feed.
        QTRY_VERIFY_WITH_TIMEOUT(polls.size() >= 1, 10000);

        f.notify("Text from Ann", QJsonObject{{"transferId", "t1"}, {"kind", "text"}, {"textPayload", "hi <b>there</b>"}});
        f.notify("File from Ann", QJsonObject{{"transferId", "t2"}, {"kind", "file"}, {"fileName", "a.pdf"}});
        QTRY_COMPARE_WITH_TIMEOUT(f.toasts.shown.size(), 2, 10000);
        const Toast &text = f.toasts.shown[0];
        QCOMPARE(text.title, QString("Text from Ann"));
        QCOMPARE(text.body, QString("body of Text from Ann"));
        QCOMPARE(text.launchArgument,
                 QString(R"({"transferId":"t1","kind":"text","textPayload":"hi <b>there</b>","quick_open":true})"));
        QCOMPARE(text.buttons.size(), 2);
        QCOMPARE(text.buttons[1].action, QString("copy_text"));
        QVERIFY(text.buttons[1].argument.endsWith(R"("quick_open":true,"action":"copy_text"})"));
        QCOMPARE(f.toasts.shown[1].buttons.size(), 1);
        QTRY_COMPARE(f.unseen(), 0);
        QTest::qWait(200);
        QCOMPARE(f.toasts.shown.size(), 2);
    }

    // A transfer written by another device of the account is not in a history
    // answer cached before it; its notification makes the next read fresh.
    void aShownRowMakesTheHistoryReadAgain()
    {
        FeedFixture f(60'000);
        f.start();
        QTRY_VERIFY_WITH_TIMEOUT(feed().isRealtimeConnected(), 10000);
        const auto historyIds = [] {
            QStringList ids;
            const auto answer = finish(TransferService::instance().fetchTransactionsWithUsage(100));
            for (const QVariant &row : answer->value.value_or(QVariantMap()).value("transactions").toList())
                ids << row.toMap().value("id").toString();
            return ids;
        };
        QCOMPARE(historyIds(), QStringList());
        f.backend.control("POST", "/__test/seed/transfers",
                          QJsonObject{{"id", "t-remote"}, {"sender_id", f.userId}, {"kind", "text"}, {"text_payload", "hi"}});
        QCOMPARE(historyIds(), QStringList()); // the cached answer
        f.notify("Text from Ann", QJsonObject{{"transferId", "t-remote"}, {"kind", "text"}, {"textPayload", "hi"}});
        QTRY_COMPARE_WITH_TIMEOUT(f.toasts.shown.size(), 1, 10000);
        QCOMPARE(historyIds(), QStringList({"t-remote"}));
    }

    void rowsWrittenBeforeTheFeedCameUpAreCaughtUp()
    {
        FeedFixture f(60'000);
        f.notify("Old one", QJsonValue::Null);
        f.notify("Old two");
        f.start();
        QTRY_COMPARE_WITH_TIMEOUT(f.toasts.titles(), QStringList({"Old one", "Old two"}), 10000);
        QVERIFY(feed().isRealtimeConnected());
        // A polled row carries no payload record: no copy button, the row's text as given.
        QCOMPARE(f.toasts.shown[0].launchArgument, QString("null"));
        QCOMPARE(f.toasts.shown[0].buttons.size(), 1);
        QTRY_COMPARE(f.unseen(), 0);
    }

    void refusedJoinsFallBackToPollingOnTheTick()
    {
        FeedFixture f(100);
        f.backend.control("POST", "/__test/realtime/joins", QJsonObject{{"mode", "refuse"}});
        f.start();
        QTRY_VERIFY(feed().isPolling());
        QVERIFY(!feed().isRealtimeConnected());
        f.notify("Polled", QJsonObject{{"transferId", "t1"}, {"kind", "text"}, {"textPayload", "x"}});
        QTRY_COMPARE_WITH_TIMEOUT(f.toasts.titles(), QStringList({"Polled"}), 10000);
        QCOMPARE(f.toasts.shown[0].buttons.size(), 1);
        QTRY_COMPARE(f.unseen(), 0);
        // Joins accepted again: the rejoin confirms and polling stops.
        f.backend.control("POST", "/__test/realtime/joins", QJsonObject{{"mode", "accept"}});
        QTRY_VERIFY_WITH_TIMEOUT(feed().isRealtimeConnected(), 15000);
        QVERIFY(!feed().isPolling());
        QCOMPARE(f.toasts.shown.size(), 1);
    }

    void thePushSwitch()
    {
        FeedFixture f(100);
        f.backend.control("POST", "/__test/realtime/joins", QJsonObject{{"mode", "refuse"}});
        QVERIFY(!finish(DeviceService::instance().updateDevice(f.thisRow, false))->error);
        f.notify("Muted");
        f.start();
        // Polled rows are marked seen and never shown.
        QTRY_COMPARE_WITH_TIMEOUT(f.unseen(), 0, 10000);
        QTest::qWait(300);
        QCOMPARE(f.toasts.shown.size(), 0);
    }

    void anUnreadablePolledRowIsMarkedSeenAndSkipped()
    {
        FeedFixture f(100);
        f.backend.control("POST", "/__test/realtime/joins", QJsonObject{{"mode", "refuse"}});
        const QString first = f.notify("First");
        const QString bad = f.notify("Bad");
        const QString third = f.notify("Third");
        // The stand-in keeps titles as text; the first poll's answer is
        // staged with a number where the title belongs.
        const QJsonArray staged{QJsonObject{{"id", first}, {"title", "First"}, {"body", "b"}, {"data", QJsonValue::Null}},
                                QJsonObject{{"id", bad}, {"title", 42}, {"body", "b"}, {"data", QJsonValue::Null}},
                                QJsonObject{{"id", third}, {"title", "Third"}, {"body", "b"}, {"data", QJsonValue::Null}}};
        f.backend.fault({{"path", "/rest/v1/rpc/get_unseen_notifications"}, {"status", 200}, {"body", staged}});
        f.start();
        QTRY_COMPARE_WITH_TIMEOUT(f.unseen(), 0, 10000);
        QTest::qWait(300);
        // Shown once each: a later poll does not bring back what an earlier one showed.
        QCOMPARE(f.toasts.titles(), QStringList({"First", "Third"}));
    }

    void aDroppedConnectionLosesNothingAndShowsNothingTwice()
    {
        FeedFixture f(100);
        f.start();
        QTRY_VERIFY_WITH_TIMEOUT(feed().isRealtimeConnected(), 10000);
        QStringList sent;
        for (int round = 0; round < 3; ++round) {
            f.backend.control("POST", "/__test/realtime/drop");
            for (int i = 0; i < 3; ++i) {
                const QString title = QString("n%1-%2").arg(round).arg(i);
                f.notify(title);
                sent << title;
                QTest::qWait(30);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.unseen(), 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(f.toasts.shown.size(), sent.size(), 10000);
        QStringList shown = f.toasts.titles();
        shown.sort();
        QCOMPARE(shown, sent);
    }

    // Device setup creates this computer's row after the feed came up
    // without one: the feed subscribes then, not at its next poll tick
    // (far off here), and a transfer to the new row arrives over it.
    void aRowCreatedAfterStartIsSubscribedAtOnce()
    {
        FeedFixture f(60'000);
        finish(DeviceService::instance().deleteDevice(f.thisRow));
        f.start();
        QVERIFY(!feed().subscribedDeviceRow());
        QVERIFY(feed().isPolling());

        auto registered = finish(DeviceService::instance().registerCurrentDevice("Mine", "MIN", "laptop", QColor(Qt::blue)));
        QVERIFY(registered->done && !registered->error);
        const auto row = finish(DeviceService::instance().getDatabaseDeviceId());
        QVERIFY(row->value && row->value->has_value());
        QTRY_COMPARE_WITH_TIMEOUT(feed().subscribedDeviceRow(), *row->value, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(feed().isRealtimeConnected(), 5000);
        QVERIFY(!feed().isPolling());
        f.thisRow = **row->value;
        f.notify("To the new row");
        QTRY_COMPARE_WITH_TIMEOUT(f.toasts.titles(), QStringList({"To the new row"}), 5000);
    }

    void aSignOutDropsThePendingClickAndTheSubscription()
    {
        FeedFixture f(60'000);
        f.start();
        QTRY_VERIFY_WITH_TIMEOUT(feed().isRealtimeConnected(), 10000);
        NotificationClickService::instance().setPendingClick(QVariantMap{{"id", "t1"}});
        finish(SupabaseService::instance().signOut());
        QTRY_VERIFY(!NotificationClickService::instance().hasPendingClick());
        QVERIFY(!feed().subscribedDeviceRow());
        QVERIFY(feed().isPolling());
        // Signed in again: the feed follows this computer's row.
        QVERIFY(f.backend.signIn("ann@x.test"));
        QTRY_VERIFY_WITH_TIMEOUT(feed().isRealtimeConnected(), 10000);
        f.notify("After sign-in");
        QTRY_COMPARE_WITH_TIMEOUT(f.toasts.titles(), QStringList({"After sign-in"}), 10000);
    }
};

QTEST_GUILESS_MAIN(NotificationFeedTest)
#include "notification_feed_test.moc"
