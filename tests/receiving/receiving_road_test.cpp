// The receiving road end to end, against the in-process stand-in: one
// account with two devices, this computer receiving. Another device of the
// account sends through SendJob; the notification feed and the D-Bus toast
// service bring each transfer to a fake notification server on a private
// session bus (the test runs under dbus-run-session without service
// directories); the server's clicks fill the clipboard or bring the window
// forward with the dashboard's details dialog. A device of another account
// gets nothing, and sends while the realtime connection is down are each
// shown once.
#include "sending_fixture.h"
#include "shell_test_support.h"

#include "notifications/notification_service_desktop.h"
#include "services/notification_click_service.h"
#include "services/send_job.h"
#include "ui/screens/dashboard_screen.h"

#include <QClipboard>
#include "fake_notification_server.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QPointer>
#include <QSignalSpy>

using namespace quorvel;
using namespace receivingtest;
using namespace sendingtest;

namespace {

const QString kPath = "/org/freedesktop/Notifications";


NotificationServiceDesktop &feed() { return NotificationServiceDesktop::instance(); }

// Sends as another device of the account and answers when the send ended.
bool send(const QStringList &recipients, const QString &message, const QList<PickedFile> &files = {})
{
    QPointer<SendJob> job = SendJob::start({files, recipients, message});
    std::optional<bool> result;
    QObject::connect(job, &SendJob::finished, job, [&](bool ok, const QString &failure) {
        if (!ok)
            qWarning("send failed: %s", qPrintable(failure));
        result = ok;
    });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 30000))
        return false;
    return *result;
}

struct RoadFixture : SendingFixture {
    QDBusConnection serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-notification-server");
    std::unique_ptr<FakeNotificationServer> server;
    // The dashboard's quick open waits for a frame of the shown window.
    QQuickWindow window;
    quorvel::test::RecordingWindowController windowController{&window};

    explicit RoadFixture(int pollMs)
    {
        if (!serverBus.isConnected())
            qFatal("no private session bus (run under dbus-run-session)");
        server = std::make_unique<FakeNotificationServer>(serverBus);
        if (!serverBus.registerObject(kPath, server.get(), QDBusConnection::ExportAllSlots)
            || !serverBus.registerService("org.freedesktop.Notifications"))
            qFatal("cannot serve org.freedesktop.Notifications");
        feed().resetForTest();
        feed().setPollIntervalForTest(pollMs);
        feed().setActivationDelayForTest(50);
        NotificationClickService::instance().resetForTest();
        NotificationClickService::instance().setSettleDelayForTest(0);
        NotificationClickService::instance().setWindowController(&windowController);
        window.resize(640, 480);
    }
    ~RoadFixture()
    {
        feed().resetForTest();
        NotificationClickService::instance().resetForTest();
        serverBus.unregisterService("org.freedesktop.Notifications");
        serverBus.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus("fake-notification-server");
    }

    // The feed with its own toast service on the session bus, as the app starts it.
    void startFeed() { finish(feed().initialize()); }

    int unseen()
    {
        int count = 0;
        for (const QJsonValue &row : table("realtime_notifications?device_id=" + thisRow))
            count += row["seen_at"].isNull() ? 1 : 0;
        return count;
    }
    QString newestTransferId() { return table("transfers").last()["id"].toString(); }
};

} // namespace

class ReceivingRoadTest : public QObject {
    Q_OBJECT
private slots:
    void aSentTextReachesTheServerAndCopyTextFillsTheClipboard()
    {
        RoadFixture f(60'000);
        f.startFeed();
        QTRY_VERIFY_WITH_TIMEOUT(feed().isRealtimeConnected(), 15000);
        QGuiApplication::clipboard()->setText("before");

        QVERIFY(send({f.thisRow}, "meet at <b>noon</b>"));
        QTRY_COMPARE_WITH_TIMEOUT(f.server->calls.size(), 1, 15000);
        const auto toast = f.server->calls[0];
        QCOMPARE(toast.summary, QString("New Text Message"));
        QCOMPARE(toast.body, QString("From Ann: meet at <b>noon</b>"));
        QCOMPARE(toast.actions.size(), 6); // default, quick_open and copy_text, each with its label
        QCOMPARE(toast.actions[4], QString("copy_text"));

        QSignalSpy opened(&NotificationClickService::instance(), &NotificationClickService::quickOpen);
        f.server->click(toast.id, "copy_text");
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QString("meet at <b>noon</b>"), 10000);
        // Copying does not bring the window forward.
        QTest::qWait(200);
        QCOMPARE(opened.size(), 0);
        QVERIFY(f.windowController.calls.isEmpty());
        QTRY_COMPARE(f.unseen(), 0);
    }

    void aClickOnAFileToastOpensItsDetailsOnTheFirstPage_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("the toast's body") << "default";
        QTest::newRow("the open button") << "quick_open";
    }
    void aClickOnAFileToastOpensItsDetailsOnTheFirstPage()
    {
        QFETCH(QString, action);
        RoadFixture f(60'000);
        f.startFeed();
        QTRY_VERIFY_WITH_TIMEOUT(feed().isRealtimeConnected(), 15000);
        DashboardScreenState dashboard;
        dashboard.start();
        dashboard.onTabChanged(5);
        QSignalSpy dialogs(&dashboard, &DashboardScreenState::quickOpenDialogRequested);

        const QString path = f.dir.filePath("report.pdf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'x'));
        file.close();
        QVERIFY(send({f.thisRow}, {}, {PickedFile{path, "report.pdf", 2048}}));
        QTRY_COMPARE_WITH_TIMEOUT(f.server->calls.size(), 1, 15000);
        QCOMPARE(f.server->calls[0].summary, QString("New File"));
        QCOMPARE(f.server->calls[0].body, QString("From Ann: report.pdf"));
        // A file has nothing to copy.
        QCOMPARE(f.server->calls[0].actions.size(), 4);

        f.server->click(f.server->calls[0].id, action);
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.size(), 1, 10000);
        QCOMPARE(dashboard.selectedIndex(), 0);
        QVERIFY(f.windowController.calls.contains("focus"));
        QVERIFY(f.windowController.timesShown > 0);
        const QVariantMap record = dialogs[0][0].toMap();
        QCOMPARE(record.value("id").toString(), f.newestTransferId());
        // The dialog gets the transfer's history row, not the toast's guess.
        QCOMPARE(record.value("files").toString(), QString("report.pdf"));
        QCOMPARE(record.value("size").toString(), QString("2.00 KB"));
        QVERIFY(dashboard.isQuickOpenShowing());
    }

    void aDeviceOfAnotherAccountGetsNothing()
    {
        RoadFixture f(60'000);
        const QString bob = f.backend.control("POST", "/__test/seed/user", QJsonObject{{"email", "bob@x.test"}, {"password", "secret123"}})
                                .json.toObject()
                                .value("id")
                                .toString();
        const QString bobRow = f.backend.control("POST", "/__test/seed/devices",
                                                 QJsonObject{{"user_id", bob}, {"device_id", "bob-id"}, {"name", "Bob's"}, {"platform", "linux"}})
                                   .json.toArray()
                                   .first()["id"]
                                   .toString();
        f.startFeed();
        QTRY_VERIFY_WITH_TIMEOUT(feed().isRealtimeConnected(), 15000);

        // A send naming Bob's device is refused as a whole and leaves him no row.
        QVERIFY(!send({f.thisRow, bobRow}, "not for Bob"));
        QCOMPARE(f.table("realtime_notifications?device_id=" + bobRow).size(), 0);
        // A row of Bob's own, written while this computer listens, never reaches it.
        f.backend.control("POST", "/__test/seed/realtime_notifications",
                          QJsonObject{{"device_id", bobRow}, {"user_id", bob}, {"title", "For Bob"}, {"body", "Bob's row"}});
        QVERIFY(send({f.thisRow}, "for this computer"));
        QTRY_COMPARE_WITH_TIMEOUT(f.server->bodies(), QStringList({"From Ann: for this computer"}), 15000);
        QTest::qWait(300);
        QCOMPARE(f.server->bodies(), QStringList({"From Ann: for this computer"}));
    }

    void sendsWhileRealtimeIsDroppedAreEachShownOnce()
    {
        RoadFixture f(100);
        f.startFeed();
        QTRY_VERIFY_WITH_TIMEOUT(feed().isRealtimeConnected(), 15000);
        QStringList sent;
        const auto sendNumbered = [&](int round, int i) {
            const QString text = QString("r%1 n%2").arg(round).arg(i);
            QVERIFY(send({f.thisRow}, text));
            sent << "From Ann: " + text;
        };
        // Round 0: the connection drops and joins are refused, so the feed
        // polls; round 1: joins accepted again, the rejoin and its catch-up
        // poll meet the sends; round 2: dropped again and rejoining at once.
        f.backend.control("POST", "/__test/realtime/joins", QJsonObject{{"mode", "refuse"}});
        f.backend.control("POST", "/__test/realtime/drop");
        for (int i = 0; i < 4; ++i)
            sendNumbered(0, i);
        QTRY_VERIFY_WITH_TIMEOUT(feed().isPolling(), 15000);
        f.backend.control("POST", "/__test/realtime/joins", QJsonObject{{"mode", "accept"}});
        for (int i = 0; i < 4; ++i)
            sendNumbered(1, i);
        QTRY_VERIFY_WITH_TIMEOUT(feed().isRealtimeConnected(), 15000);
        f.backend.control("POST", "/__test/realtime/drop");
        for (int i = 0; i < 4; ++i)
            sendNumbered(2, i);

        QTRY_COMPARE_WITH_TIMEOUT(f.unseen(), 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(f.server->calls.size(), sent.size(), 15000);
        // Polls and the feed together still show nothing twice.
        QTest::qWait(500);
        QStringList shown = f.server->bodies();
        shown.sort();
        sent.sort();
        QCOMPARE(shown, sent);
    }
};

QTEST_MAIN(ReceivingRoadTest)
#include "receiving_road_test.moc"
