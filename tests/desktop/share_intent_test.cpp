// The share-intent service against a host whose share channel answers from
// a table: which share maps it builds, publishes and opens.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "quorvel_app.h"
#include "services/share_intent_service.h"
#include "shell_test_support.h"
#include "ui/navigator.h"
#include "utils/screen_timers.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// QCoro::waitFor runs an event loop until the task finishes, which lets tests call the service's
// coroutines as if they were blocking.
template<typename T>
T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// This builds the form the host gives for getSharedFiles: a codec list of string values wrapped in
// one Value.
codec::Value pathList(const QStringList &paths)
{
    codec::List list;
    for (const QString &path : paths)
        list.emplace_back(path.toStdString());
    return codec::Value(list);
}

using Answers = QHash<QString, codec::Value>;

} // namespace

// The registration lets the answer table be a QTest data column.
Q_DECLARE_METATYPE(Answers)

class ShareIntentTest : public QObject {
    Q_OBJECT

    TableMessenger messenger;
    // The service is a singleton shared by all tests, which is why init and cleanup reset it.
    ShareIntentService &service = ShareIntentService::instance();

    // This fills the table so that all four reads succeed: the store reports data, there is no
    // text, the given paths are returned and there is no source app.
    void hostHolds(const QStringList &paths)
    {
        messenger.answers.insert(QStringLiteral("hasShareData"), codec::Value(true));
        messenger.answers.insert(QStringLiteral("getSharedText"), codec::Value());
        messenger.answers.insert(QStringLiteral("getSharedFiles"), pathList(paths));
        messenger.answers.insert(QStringLiteral("getSourceApp"), codec::Value());
    }

private slots:
    // Each test starts with a reset service, an empty table, an empty call log and a messenger
    // that answers.
    void init()
    {
        service.resetForTest();
        messenger.answers.clear();
        messenger.calls.clear();
        messenger.silent = false;
        service.setMessenger(&messenger);
    }
    // The reset means no pending map or open flag carries over to the next test.
    void cleanup() { service.resetForTest(); }

    void hostAnswersBecomeAShareMapOrNothing_data()
    {
        QTest::addColumn<Answers>("answers");
        // Empty: no map. Otherwise "text|files joined by ,|app".
        QTest::addColumn<QString>("expected");
        // The row helper turns the char literal into the expected QString column.
        const auto row = [](const char *name, Answers answers, const char *expected) {
            QTest::newRow(name) << answers << QString::fromUtf8(expected);
        };
        const codec::Value yes(true);
        row("nothing stored", {{"hasShareData", codec::Value(false)}}, "");
        row("true, empty list and no text", {{"hasShareData", yes}, {"getSharedFiles", codec::Value(codec::List{})},
                                             {"getSharedText", codec::Value()}}, "");
        row("not a boolean", {{"hasShareData", codec::Value("true")}, {"getSharedText", codec::Value("x")}}, "");
        row("not implemented", {}, "");
        row("two paths, no app", {{"hasShareData", yes}, {"getSharedFiles", codec::Value(codec::List{"/a", "/b"})}},
            "<none>|/a,/b|Windows App");
        row("empty app stays empty", {{"hasShareData", yes}, {"getSharedText", codec::Value("hi")},
                                      {"getSourceApp", codec::Value("")}}, "hi|<none>|");
        row("a non-text element drops the list",
            {{"hasShareData", yes}, {"getSharedText", codec::Value("t")},
             {"getSharedFiles", codec::Value(codec::List{"/a", codec::Value(std::int32_t(3))})},
             {"getSourceApp", codec::Value("Files")}},
            "t|<none>|Files");
        row("a non-text element and no text", {{"hasShareData", yes},
                                               {"getSharedFiles", codec::Value(codec::List{codec::Value(true)})}}, "");
        row("text of the wrong type", {{"hasShareData", yes}, {"getSharedText", codec::Value(std::int32_t(1))},
                                       {"getSharedFiles", codec::Value(codec::List{"/a"})}},
            "<none>|/a|Windows App");
    }

    void hostAnswersBecomeAShareMapOrNothing()
    {
        QFETCH(Answers, answers);
        QFETCH(QString, expected);
        messenger.answers = answers;
        const std::optional<ShareData> data = wait(service.readSharedData());
        if (expected.isEmpty()) {
            QVERIFY(!data);
            return;
        }
        QVERIFY(data);
        const QString got = data->text.value_or(QStringLiteral("<none>")) + QLatin1Char('|')
                            + (data->files ? data->files->join(QLatin1Char(',')) : QStringLiteral("<none>"))
                            + QLatin1Char('|') + data->app;
        QCOMPARE(got, expected);
        // This order is checked only when a map is built: hasShareData first, then text, files and
        // app, one call each.
        QCOMPARE(messenger.calls, (QStringList{QStringLiteral("hasShareData"), QStringLiteral("getSharedText"),
                                               QStringLiteral("getSharedFiles"), QStringLiteral("getSourceApp")}));
    }

    // With hasShareData false, handling publishes nothing, leaves nothing pending and pushes no
    // route, even with a live, attached navigator and navigation not deferred.
    void nothingStoredChangesNothing()
    {
        messenger.answers.insert(QStringLiteral("hasShareData"), codec::Value(false));
        QSignalSpy published(&service, &ShareIntentService::shareDataPublished);
        // A local navigator is used instead of the singleton, so its route stack starts empty.
        Navigator navigator(nullptr);
        navigator.attach();
        service.deferNavigation = false;
        wait(service.handleShareIntent(QPointer<Navigator>(&navigator)));
        QCOMPARE(published.count(), 0);
        QVERIFY(!service.hasPendingShare);
        QVERIFY(navigator.routeStack().isEmpty());
    }

    // With a null navigator and deferNavigation left as the reset set it, the map is published
    // once and kept pending.
    void deferredShareStaysPendingAndAnswersWithoutACall()
    {
        hostHolds({QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/b.txt")});
        QSignalSpy published(&service, &ShareIntentService::shareDataPublished);
        wait(service.handleShareIntent(QPointer<Navigator>()));
        QCOMPARE(published.count(), 1);
        QVERIFY(service.hasPendingShare);
        QVERIFY(service.pendingShareData());
        messenger.calls.clear();
        // wasLaunchedWithShareIntent answers true from the pending map, and the empty log shows
        // the host was not asked again.
        QVERIFY(wait(service.wasLaunchedWithShareIntent()));
        QVERIFY(messenger.calls.isEmpty());
    }

    // With navigation not deferred, the map is pushed as the properties of /quick-share, and
    // nothing stays pending afterwards.
    void pushesQuickShareWithTheExactMap()
    {
        hostHolds({QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/b.txt")});
        service.deferNavigation = false;
        Navigator navigator(nullptr);
        navigator.attach();
        QSignalSpy requested(&navigator, &Navigator::navigationRequested);
        wait(service.handleShareIntent(QPointer<Navigator>(&navigator)));
        QCOMPARE(navigator.routeStack(), QStringList{QStringLiteral("/quick-share")});
        QCOMPARE(requested.count(), 1);
        const QVariantMap properties = requested.first().at(2).toMap();
        QCOMPARE(properties.value(QStringLiteral("files")).toStringList(),
                 (QStringList{QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/b.txt")}));
        // A share with no text pushes a null "text", and a missing source app becomes "Windows
        // App".
        QVERIFY(properties.value(QStringLiteral("text")).isNull());
        QCOMPARE(properties.value(QStringLiteral("sourceApp")).toString(), QStringLiteral("Windows App"));
        QVERIFY(!service.pendingShareData());
        ShareData expected;
        expected.files = QStringList{QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/b.txt")};
        expected.app = QStringLiteral("Windows App");
        // ShareData keeps a fixed key order, and its map always marks the share as coming from the
        // share sheet.
        QCOMPARE(expected.keys(), (QStringList{QStringLiteral("text"), QStringLiteral("files"), QStringLiteral("app"),
                                               QStringLiteral("fromShareSheet")}));
        QCOMPARE(expected.toVariantMap().value(QStringLiteral("fromShareSheet")), QVariant(true));
    }

    void contextFallbackAndNoNavigatorAtAll()
    {
        hostHolds({QStringLiteral("/tmp/a.txt")});
        service.deferNavigation = false;
        // Neither a navigator nor a living context: the map stays pending.
        auto context = std::make_unique<QObject>();
        // The QPointer turns null when the object is deleted, so this context is already dead when
        // it is passed.
        QPointer<QObject> gone(context.get());
        context.reset();
        wait(service.handleShareIntent(QPointer<Navigator>(), gone));
        QVERIFY(service.pendingShareData());
        // A living context reaches the application's navigator.
        Navigator::instance().reset();
        Navigator::instance().attach();
        QObject alive;
        wait(service.handleShareIntent(QPointer<Navigator>(), QPointer<QObject>(&alive)));
        QCOMPARE(Navigator::instance().currentRoute(), QStringLiteral("/quick-share"));
        QVERIFY(!service.pendingShareData());
        Navigator::instance().detach();
        Navigator::instance().reset();
    }

    // While quick share is open, a new share is only published with both paths. No route is pushed
    // and nothing is left pending.
    void openQuickSharePublishesOnly()
    {
        hostHolds({QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/b.txt")});
        service.deferNavigation = false;
        service.setQuickShareOpen(true);
        Navigator navigator(nullptr);
        navigator.attach();
        QSignalSpy published(&service, &ShareIntentService::shareDataPublished);
        wait(service.handleShareIntent(QPointer<Navigator>(&navigator)));
        QCOMPARE(published.count(), 1);
        QCOMPARE(published.first().first().toMap().value(QStringLiteral("files")).toStringList().size(), 2);
        QVERIFY(navigator.routeStack().isEmpty());
        QVERIFY(!service.pendingShareData());
    }

    // Both calls finish even though the host table lacks them. The host-side names recorded are
    // clearShareData and minimizeApp.
    void clearAndMinimizeSwallowNotImplemented()
    {
        // Neither method is in the table: the host answers "not implemented".
        wait(service.clearShareData());
        wait(service.askHostToMinimize());
        QCOMPARE(messenger.calls, (QStringList{QStringLiteral("clearShareData"), QStringLiteral("minimizeApp")}));
        // With the messenger silent, wasLaunchedWithShareIntent yields false.
        messenger.silent = true;
        QVERIFY(!wait(service.wasLaunchedWithShareIntent()));
    }

    // A path handed over just before the quick-share screen closes is read
    // once more before the store is emptied, and opens quick share again.
    void closingPicksUpUnseenPathsBeforeClearing()
    {
        // The host holds a.txt and late.txt, but only a.txt is reported as seen.
        hostHolds({QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/late.txt")});
        service.deferNavigation = false;
        Navigator::instance().reset();
        Navigator::instance().attach();
        wait(service.finishQuickShare(QStringList{QStringLiteral("/tmp/a.txt")}));
        // The full four-call read comes before the clear, and then the unseen late.txt opens
        // /quick-share again.
        QCOMPARE(messenger.calls.mid(0, 5),
                 (QStringList{QStringLiteral("hasShareData"), QStringLiteral("getSharedText"),
                              QStringLiteral("getSharedFiles"), QStringLiteral("getSourceApp"),
                              QStringLiteral("clearShareData")}));
        QCOMPARE(Navigator::instance().currentRoute(), QStringLiteral("/quick-share"));
        Navigator::instance().detach();
        Navigator::instance().reset();
        // Nothing unseen: the store is emptied and nothing opens.
        messenger.calls.clear();
        // When every held path is listed as seen, the clear is the last call and nothing is left
        // pending.
        wait(service.finishQuickShare(QStringList{QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/late.txt")}));
        QCOMPARE(messenger.calls.last(), QStringLiteral("clearShareData"));
        QVERIFY(!service.pendingShareData());
    }

    // Asked without a list, what the stream gave counts as seen.
    void closingWithoutAListUsesWhatWasPublished()
    {
        hostHolds({QStringLiteral("/tmp/a.txt")});
        service.deferNavigation = false;
        service.setQuickShareOpen(true);
        // With the screen open, this handling only publishes a.txt, which the service then counts
        // as seen.
        wait(service.handleShareIntent(QPointer<Navigator>()));
        hostHolds({QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/late.txt")});
        service.setQuickShareOpen(false);
        Navigator::instance().reset();
        Navigator::instance().attach();
        QSignalSpy requested(&Navigator::instance(), &Navigator::navigationRequested);
        // With no list given, the published a.txt is taken as seen, so only late.txt is pushed.
        // The request may come after the task returns, so it is polled.
        wait(service.finishQuickShare());
        QTRY_COMPARE(requested.count(), 1);
        QCOMPARE(requested.first().at(2).toMap().value(QStringLiteral("files")).toStringList(),
                 QStringList{QStringLiteral("/tmp/late.txt")});
        QVERIFY(messenger.calls.contains(QStringLiteral("clearShareData")));
        Navigator::instance().detach();
        Navigator::instance().reset();
    }

    // Three hand-offs 50 ms apart: one pick-up, 200 ms after the last.
    void burstOfHandOffsLeadsToOnePickUp()
    {
        hostHolds({QStringLiteral("/tmp/a.txt")});
        int pickUps = 0;
        // Each pick-up is counted and runs a full blocking read of the host store.
        ShareChannelListener listener([&] {
            ++pickUps;
            QCoro::waitFor(service.handleShareIntent(QPointer<Navigator>()));
        });
        listener.install(&messenger);
        // The quiet time on timers moved by hand: no stall of the machine
        // can split the burst.
        ManualScreenTimers timers;
        // The notifications come at 0, 50 and 100 ms, and the loop ends at 150 ms, which is 50 ms
        // after the last one.
        for (int i = 0; i < 3; ++i) {
            messenger.notifyNewShareData();
            timers.advance(50);
        }
        // This brings the clock to kDebounceMs minus 1 after the last notification, so nothing has
        // fired yet.
        timers.advance(ShareChannelListener::kDebounceMs - 51);
        QCOMPARE(pickUps, 0);
        // One more millisecond reaches kDebounceMs after the last notification, and the single
        // pick-up fires.
        timers.advance(1);
        QCOMPARE(pickUps, 1);
        // A further 250 ms adds no second pick-up, so the burst is not re-armed.
        timers.advance(250);
        QCOMPARE(pickUps, 1);
        // One pick-up is one read: four host calls, and the log shows no clear.
        QCOMPARE(messenger.calls, (QStringList{QStringLiteral("hasShareData"), QStringLiteral("getSharedText"),
                                               QStringLiteral("getSharedFiles"), QStringLiteral("getSourceApp")}));
    }

    // A list of 1000 paths still needs one read of four calls and one publish carrying every path.
    // The elapsed time is only logged, not asserted.
    void thousandPathsMakeOnePickUpAndOnePublish()
    {
        QStringList paths;
        for (int i = 0; i < 1000; ++i)
            paths << QStringLiteral("/tmp/share/file-%1.txt").arg(i);
        hostHolds(paths);
        service.setQuickShareOpen(true);
        QSignalSpy published(&service, &ShareIntentService::shareDataPublished);
        QElapsedTimer timer;
        timer.start();
        wait(service.handleShareIntent(QPointer<Navigator>()));
        const qint64 ms = timer.elapsed();
        QCOMPARE(published.count(), 1);
        QCOMPARE(published.first().first().toMap().value(QStringLiteral("files")).toStringList().size(), 1000);
        QCOMPARE(messenger.calls.size(), 4);
        qInfo("1000 paths: one pick-up, one map, one publish in %lld ms", ms);
    }
};

QTEST_MAIN(ShareIntentTest)
#include "share_intent_test.moc"
