// The quick-share screen's controller against the stand-in, with a share
// channel standing in for the host: the path checks before any upload,
// later hand-overs, the preview, the choice of devices, and what a send
// leaves behind.
#include "sending_fixture.h"

#include "hostapi.h"
#include "method_codec.h"
#include "services/share_intent_service.h"
#include "shell_seams.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "ui/screens/quick_share_screen.h"

#include <QFile>
#include <QSignalSpy>
#include <QTimer>

#include <sys/stat.h>

using namespace quorvel;
using namespace sendingtest;

namespace {

// The host's side of the share channel, as far as the screen reaches it.
class FakeShare final : public ShareIntentPort {
public:
    // Each clearShareIntent call appends the list it was given, so a test can compare the whole
    // history of what the screen reported handled; closing after two publishes is expected to
    // leave exactly one entry holding both paths.
    QList<QStringList> clears; // what the screen said it handled, per close
    // Counts minimizeApp calls; a successful send is expected to raise this to one once its leave
    // delay has run.
    int minimizes = 0;
    // Always reports that the program was not launched with a share, so nothing beyond the files
    // given to start reaches the screen through this port.
    QCoro::Task<bool> wasLaunchedWithShareIntent() override { co_return false; }
    QCoro::Task<> handleShareIntent(QPointer<Navigator>) override { co_return; }
    void clearShareIntent(const QStringList &handled) override { clears << handled; }
    void minimizeApp() override { ++minimizes; }
    // Emits the same map shape the screen receives from the host, a "files" list and an "app"
    // name; tests publish overlapping lists to check that only paths not yet listed are added.
    void publish(const QStringList &files) { emit shareDataPublished({{"files", files}, {"app", "Windows App"}}); }
};

// The host's end of the share channel: it repeats every path handed over
// until it is told to clear them.
class HostStore final : public hostapi::BinaryMessenger {
public:
    // Pending paths on the host side; only clearShareData empties them, so each getSharedFiles
    // returns everything handed over since the last clear, including paths a send already took.
    QStringList paths;

    // Decodes the method call, answers the share methods on kShareChannel, and posts the encoded
    // reply on a zero-delay timer, so the caller receives it from the event loop and never from
    // inside send.
    void send(const QString &channel, const QByteArray &message, Reply onReply) override
    {
        const auto call = codec::decodeMethodCall(codec::Bytes(message.begin(), message.end()));
        // A message on another channel, or one that does not decode, gets an empty method name;
        // that matches no branch below and so receives an empty reply.
        const std::string method = call && channel == QLatin1String(hostapi::kShareChannel) ? call->method : std::string();
        std::optional<codec::Value> answer;
        if (method == "hasShareData") {
            // True while at least one path is pending, false once clearShareData has run.
            answer = codec::Value(!paths.isEmpty());
        } else if (method == "getSharedFiles") {
            codec::List list;
            for (const QString &path : paths)
                list.emplace_back(path.toStdString());
            answer = codec::Value(list);
        } else if (method == "getSharedText" || method == "getSourceApp") {
            // Text and source app always answer with an empty value, so the service only ever sees
            // files from this host.
            answer = codec::Value();
        } else if (method == "clearShareData") {
            // Clearing drops every pending path at once, not just the ones the caller handled.
            paths.clear();
            answer = codec::Value();
        }
        // Nothing for a method the host does not implement.
        const codec::Bytes reply = answer ? codec::encodeSuccess(*answer) : codec::Bytes();
        // QByteArray copies the encoded bytes out of the local reply buffer, which is gone by the
        // time the timer fires; the lambda then holds its own copy.
        const QByteArray bytes(reinterpret_cast<const char *>(reply.data()), qsizetype(reply.size()));
        QTimer::singleShot(0, [onReply, bytes] { onReply(bytes); });
    }
    // Incoming handlers are ignored because this host never calls into the program.
    void setHandler(const QString &, Handler) override {}
};

// The share-intent service over that host, as the running program has it.
struct HostShare {
    HostStore store;
    // The service is a process-wide singleton, so whatever this object changes on it would
    // otherwise carry over into later tests.
    ShareIntentService &service = ShareIntentService::instance();

    HostShare()
    {
        // Resetting first drops whatever an earlier test left in the service before it is pointed
        // at this store; the destructor resets again because the store dies with this object.
        service.resetForTest();
        service.setMessenger(&store);
    }
    ~HostShare() { service.resetForTest(); }
    // Another start of the program hands paths over and the window takes
    // them up; with nothing new it is a plain pick-up (the window gaining focus).
    void handOver(const QStringList &more)
    {
        // Only paths not already pending are appended, so repeating a hand-over keeps one copy;
        // for example pending {a} and handOver({a, late}) leaves {a, late}.
        for (const QString &path : more) {
            if (!store.paths.contains(path))
                store.paths << path;
        }
        // Runs the service's pick-up with a null navigator; with an empty list nothing is added,
        // and the service still re-reads whatever the host has pending.
        finish(service.handleShareIntent(QPointer<Navigator>()));
    }
};

// Writes the bytes and stops the whole run with qFatal if the file cannot be opened or the write
// falls short; returning the path lets callers create and use it in one expression.
QString makeFile(const QString &path, const QByteArray &bytes = "data")
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Opens the quick-share controller on a port and waits up to ten seconds for loadingChanged; a
// timeout only warns, so the test goes on and fails at its own checks.
struct Screen {
    FakeShare share;
    // Held by unique_ptr so a test can destroy the controller midway, as the user closing the
    // screen, and then inspect what the port was told.
    std::unique_ptr<QuickShareScreenState> state = std::make_unique<QuickShareScreenState>();

    Screen(const QStringList &files, const QString &text = {}, ShareIntentPort *port = nullptr)
    {
        // Without a caller's port the member FakeShare is installed, so its clears and minimizes
        // can be read afterwards.
        Shell::setShareIntent(port ? port : &share);
        QSignalSpy loaded(state.get(), &QuickShareScreenState::loadingChanged);
        // An empty text is passed as a null QVariant, meaning the share carries no text, while the
        // source app name is always given.
        state->start(text.isEmpty() ? QVariant() : QVariant(text), files, QStringLiteral("Windows App"));
        if (!loaded.wait(10000))
            qWarning("devices did not load");
    }
    ~Screen()
    {
        // The controller is destroyed before the port is uninstalled, so anything it reports while
        // closing still reaches the port it started with.
        state.reset();
        Shell::setShareIntent(nullptr);
    }
};

} // namespace

class QuickShareTest : public QObject {
    Q_OBJECT
private slots:
    // Clears the dialog host's message bars after every test so no bar from one test remains for
    // the next.
    void cleanup() { DialogHost::instance().clearBars(); }

    void previews_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("icon");
        // Thirty 'a' then 'b' makes 31 characters; with files present the expected preview keeps
        // only the first 30 and appends "... + 2 file(s)".
        const QString thirtyOne = QString(30, QChar(u'a')) + "b";
        QTest::newRow("text and two files") << thirtyOne << QStringList{"/a", "/b"} << QString(30, QChar(u'a')) + "... + 2 file(s)"
                                            << "attachment";
        QTest::newRow("exactly 60") << QString(60, QChar(u'x')) << QStringList{} << QString(60, QChar(u'x')) << "format_quote";
        // Text alone is kept whole up to 60 characters; at 61 it is cut to 60 and "..." is
        // appended.
        QTest::newRow("61 cut") << QString(61, QChar(u'x')) << QStringList{} << QString(60, QChar(u'x')) + "..." << "format_quote";
        QTest::newRow("www") << "www.example.org" << QStringList{} << "www.example.org" << "link";
        QTest::newRow(".com inside") << "see shop.com/x" << QStringList{} << "see shop.com/x" << "link";
        // With no text and one file, the preview shows only the file's base name, not the full
        // path.
        QTest::newRow("one file: its base name") << "" << QStringList{"/tmp/a\\b/report.pdf"} << "report.pdf"
                                                 << "insert_drive_file";
        QTest::newRow("nothing") << "" << QStringList{} << "" << "share";
    }
    void previews()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, files);
        QFETCH(QString, shown);
        QFETCH(QString, icon);
        const auto preview = QuickShareScreenState::preview(text, files);
        QCOMPARE(preview.text, shown);
        QCOMPARE(preview.icon, icon);
        // The send label's arguments are the count and a plural suffix, "s" for 2 and empty for 1;
        // they do not depend on the row and are checked in every row.
        QCOMPARE(QuickShareScreenState::sendLabelArguments(2), QStringList({"2", "s"}));
        QCOMPARE(QuickShareScreenState::sendLabelArguments(1), QStringList({"1", ""}));
    }

    // Every path is checked before anything is stored.
    void badPathsFailBeforeAnyUpload_data()
    {
        QTest::addColumn<QString>("bad");
        QTest::addColumn<QString>("failure");
        // All three placeholder forms, bare, double-quoted and single-quoted, are expected to
        // produce this same failure message.
        const QString integration = "Exception: Windows integration error: File path placeholder was not expanded.";
        QTest::newRow("bare placeholder") << "%1" << integration;
        QTest::newRow("double quotes") << "\"%1\"" << integration;
        QTest::newRow("single quotes") << "'%1'" << integration;
        // MISSING, FOLDER and FIFO are markers the test body swaps for real paths; each is
        // expected to fail as not found.
        QTest::newRow("missing") << "MISSING" << "Exception: File not found: MISSING";
        QTest::newRow("folder") << "FOLDER" << "Exception: File not found: FOLDER";
        QTest::newRow("fifo") << "FIFO" << "Exception: File not found: FIFO";
    }
    void badPathsFailBeforeAnyUpload()
    {
        QFETCH(QString, bad);
        QFETCH(QString, failure);
        SendingFixture s;
        const QString good = makeFile(s.dir.filePath("good.txt"));
        QString path = bad;
        // The marker becomes a file in the fixture directory that is never created.
        if (bad == "MISSING")
            path = s.dir.filePath("gone.txt");
        if (bad == "FOLDER") {
            path = s.dir.filePath("folder");
            QVERIFY(QDir().mkpath(path));
        }
        if (bad == "FIFO") {
            path = s.dir.filePath("pipe");
            // mkfifo with mode 0600 must return 0, otherwise the row would not be testing a pipe
            // at all.
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        // Writes the real path into the expected message; the placeholder rows are left unchanged
        // because their message never contains the marker text.
        failure.replace(bad, path);
        // The good file is listed first, so an empty call list afterwards shows every path was
        // checked before even a valid file was uploaded.
        Screen screen({good, path});
        screen.state->toggleDevice(s.desk);
        QSignalSpy bars(&DialogHost::instance(), &DialogHost::messageRequested);
        screen.state->send();
        QTRY_VERIFY(!screen.state->isSending());
        QCOMPARE(bars.count(), 1);
        // Exactly one bar carries the path failure wrapped in the quick share's failed-send text.
        QCOMPARE(bars.at(0).at(0).toString(), trKey("client_custom.quick_share.failed_send", {failure}));
        // No backend function and no upload was called at all.
        QCOMPARE(s.functionCalls(), QStringList());
    }

    void laterHandOversAddOnlyNewPaths()
    {
        SendingFixture s;
        const QString a = makeFile(s.dir.filePath("a.txt"));
        const QString b = makeFile(s.dir.filePath("b.txt"));
        Screen screen({a});
        // Starting the controller marks the port's quick share as open; destroying it clears the
        // mark again.
        QVERIFY(screen.share.quickShareOpen);
        QCOMPARE(screen.state->previewText(), QStringLiteral("a.txt"));
        // Publishing a path that is already listed adds nothing.
        screen.share.publish({a});
        QCOMPARE(screen.state->files(), QStringList({a}));
        screen.share.publish({a, b});
        QCOMPARE(screen.state->files(), QStringList({a, b}));
        // With two files the preview switches from a base name to the count of selected files.
        QCOMPARE(screen.state->previewText(), trKey("client_custom.quick_share.sharing_files_selected", {"2"}));
        // Closed by the user: every path it listed is done with.
        screen.state.reset();
        QVERIFY(!screen.share.quickShareOpen);
        // One clear holding both paths, in the order they were listed.
        QCOMPARE(screen.share.clears, QList<QStringList>({{a, b}}));
    }

    void thisComputerCannotBeChosen()
    {
        SendingFixture s;
        Screen screen({});
        // The three devices include this computer's own row.
        QCOMPARE(screen.state->devices().size(), 3);
        // Toggling this computer is ignored; the chosen ids keep the order in which devices were
        // toggled on.
        screen.state->toggleDevice(s.thisRow);
        screen.state->toggleDevice(s.desk);
        screen.state->toggleDevice(s.phone);
        QCOMPARE(screen.state->chosenIds(), QStringList({s.desk, s.phone}));
        // Toggling a chosen device again removes it.
        screen.state->toggleDevice(s.desk);
        QCOMPARE(screen.state->chosenIds(), QStringList({s.phone}));
        // Without a device nothing is sent, and the user is told so.
        screen.state->toggleDevice(s.phone);
        QSignalSpy bars(&DialogHost::instance(), &DialogHost::messageRequested);
        screen.state->send();
        QCOMPARE(bars.count(), 1);
        // The bar is a warning, and the send never starts.
        QCOMPARE(bars.at(0).at(1).value<DialogHost::MessageKind>(), DialogHost::Warning);
        QVERIFY(!screen.state->isSending());
    }

    void aSuccessfulSendWaitsThenLeavesForTheDashboard()
    {
        SendingFixture s;
        // Here the screen timers only fire when advanced, so the test can see the leave delay as
        // pending and then run it on demand.
        ManualScreenTimers timers;
        Navigator::instance().replace("/dashboard");
        // Dashboard under quick share, so leaving is expected to pop back to the dashboard.
        Navigator::instance().push("/quick-share", QVariantMap{});
        const QString a = makeFile(s.dir.filePath("a.txt"), "aaa");
        const QString b = makeFile(s.dir.filePath("b.pdf"), "bb");
        Screen screen({a, b}, "see this");
        screen.state->toggleDevice(s.desk);
        screen.state->send();
        // One pending timer means the send has finished and the leave has been scheduled.
        QTRY_COMPARE_WITH_TIMEOUT(timers.pending(), 1, 10000);
        QVERIFY(screen.state->isSending()); // busy until it leaves
        const QJsonObject create = s.journalSince("/functions/v1/create-transfer").at(0)["json"].toObject();
        QCOMPARE(create["kind"].toString(), QStringLiteral("file"));
        // File names are joined with " | ", and the size is the sum of their bytes: "aaa" 3 plus
        // "bb" 2 gives 5.
        QCOMPARE(create["file_name"].toString(), QStringLiteral("a.txt | b.pdf"));
        QCOMPARE(create["file_size"].toInteger(), 5);
        QCOMPARE(create["text_payload"].toString(), QStringLiteral("see this"));
        // The key field carries one key per file under this user's upload prefix, so the prefix
        // appears twice for two files.
        QCOMPARE(create["r2_key"].toString().count("quorvel/uploads/" + s.userId + "/"), 2);
        QCOMPARE(s.table("realtime_notifications").size(), 1);
        // Advancing by the leave delay minimizes the app once and returns to the dashboard.
        timers.advance(QuickShareScreenState::kLeaveAfterSuccessMs);
        QCOMPARE(screen.share.minimizes, 1);
        QCOMPARE(Navigator::instance().currentRoute(), QStringLiteral("/dashboard"));
    }

    void aTextAloneHasNoSizeOrType()
    {
        SendingFixture s;
        Screen screen({}, "https://example.test");
        screen.state->toggleDevice(s.phone);
        screen.state->send();
        // update-status is the last call of a text send, so once it appears the creation request
        // is in the journal.
        QTRY_COMPARE_WITH_TIMEOUT(s.functionCalls().count("update-status"), 1, 10000);
        const QJsonObject create = s.journalSince("/functions/v1/create-transfer").at(0)["json"].toObject();
        QCOMPARE(create["kind"].toString(), QStringLiteral("text"));
        // Quick share sends a text alone with size, mime type and key all null.
        QVERIFY(create["file_size"].isNull() && create["mime_type"].isNull() && create["r2_key"].isNull());
    }

    // Paths handed over during a send stay listed after it; what the send
    // took is never offered again, however often the host repeats it.
    void pathsArrivingDuringASendStay()
    {
        SendingFixture s;
        ManualScreenTimers timers;
        // Hand-overs in this test go through the real service and the host store rather than
        // through publish.
        HostShare host;
        const QString a = makeFile(s.dir.filePath("a.txt"));
        const QString late = makeFile(s.dir.filePath("late.txt"));
        // The path is pending on the host before the screen opens, as when the program is started
        // with a share.
        host.handOver({a});
        Screen screen({a}, {}, &host.service);
        screen.state->toggleDevice(s.desk);
        // Delaying signed-url by 200 ms keeps the send running while the later path arrives.
        s.backend.fault({{"path", "/functions/v1/signed-url"}, {"delay_ms", 200}});
        screen.state->send();
        host.handOver({late});
        // A path handed over during the send is added to the list immediately.
        QCOMPARE(screen.state->files(), QStringList({a, late}));
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state->isSending(), 10000);
        // After the send only the late path remains; the one that was uploaded is removed.
        QCOMPARE(screen.state->files(), QStringList({late}));
        // With a path still listed the screen stays, so no leave timer is scheduled.
        QCOMPARE(timers.pending(), 0); // it does not leave
        // Only the first file was uploaded.
        QCOMPARE(s.functionCalls().count("PUT"), 1);

        host.handOver({});
        // A plain pick-up re-reads the host, which may still list a, yet a is not offered again.
        QCOMPARE(screen.state->files(), QStringList({late}));
        QCOMPARE(screen.state->previewText(), QStringLiteral("late.txt"));
        // The screen eventually has the host drop the path it sent.
        QTRY_VERIFY(!host.store.paths.contains(a));
        // Clearing the journal makes the checks below count only the second send.
        s.clearJournal();
        screen.state->send();
        QTRY_COMPARE_WITH_TIMEOUT(timers.pending(), 1, 10000);
        const QJsonObject create = s.journalSince("/functions/v1/create-transfer").at(0)["json"].toObject();
        QCOMPARE(create["file_name"].toString(), QStringLiteral("late.txt"));
        // Again one upload, this time for the late file alone.
        QCOMPARE(s.functionCalls().count("PUT"), 1);
    }

    // Between a success and leaving, a new path is not listed on a screen
    // that is going; it opens the next quick share once this one is gone.
    void aPathHandedOverWhileLeavingOpensTheNextQuickShare()
    {
        SendingFixture s;
        ManualScreenTimers timers;
        HostShare host;
        host.service.deferNavigation = false;
        Navigator &navigator = Navigator::instance();
        navigator.reset();
        navigator.attach();
        navigator.replace("/dashboard");
        // The quick-share route sits on the dashboard, so the leave pops back to the dashboard.
        navigator.push("/quick-share", QVariantMap{});
        const QString a = makeFile(s.dir.filePath("a.txt"));
        const QString next = makeFile(s.dir.filePath("next.txt"));
        host.handOver({a});
        Screen screen({a}, {}, &host.service);
        screen.state->toggleDevice(s.desk);
        screen.state->send();
        // A pending timer marks a finished send waiting to leave.
        QTRY_COMPARE_WITH_TIMEOUT(timers.pending(), 1, 10000);
        host.handOver({next});
        // A path arriving while the screen waits to leave is not added to its files.
        QCOMPARE(screen.state->files(), QStringList({a}));
        // The spy starts here, so it records only the navigations caused by leaving.
        QSignalSpy requested(&navigator, &Navigator::navigationRequested);
        timers.advance(QuickShareScreenState::kLeaveAfterSuccessMs);
        // The leave pops the quick-share route, leaving only the dashboard.
        QCOMPARE(navigator.routeStack(), QStringList({"/dashboard"}));
        // The stack view destroys the page it left.
        screen.state.reset();
        QTRY_COMPARE(navigator.currentRoute(), QStringLiteral("/quick-share"));
        // The new quick share's third navigation argument carries the handed-over path as its
        // "files" entry.
        QCOMPARE(requested.last().at(2).toMap().value("files").toStringList(), QStringList({next}));
        QVERIFY(host.store.paths.isEmpty());
        QCOMPARE(s.table("transfers").size(), 1);
        // Detaching and resetting the shared navigator keeps its routes out of later tests.
        navigator.detach();
        navigator.reset();
    }

    // Opened from the share test page, the screen goes back to that page.
    void leavingReturnsToTheOpener()
    {
        SendingFixture s;
        Navigator &navigator = Navigator::instance();
        navigator.reset();
        navigator.replace("/dashboard");
        navigator.push("/test-share");
        // A QML page is pushed on top of the test-share route, as the opener does.
        navigator.pushPage("QuickShareScreen.qml");
        Screen screen({});
        // backToOpener is set as a property, the way a page would set it; close then removes only
        // the quick share page.
        screen.state->setProperty("backToOpener", true);
        screen.state->close();
        QCOMPARE(navigator.routeStack(), QStringList({"/dashboard", "/test-share"}));
        navigator.reset();
    }

    void aFailureKeepsTheChoicesAndARetryUploadsAgain()
    {
        SendingFixture s;
        ManualScreenTimers timers;
        const QString a = makeFile(s.dir.filePath("a.txt"));
        Screen screen({a});
        screen.state->toggleDevice(s.desk);
        // Creating the transfer fails with 500 and an error body; the bar shows that error as
        // "Exception: Quota".
        s.backend.fault({{"path", "/functions/v1/create-transfer"}, {"status", 500}, {"body", QJsonObject{{"error", "Quota"}}}});
        QSignalSpy bars(&DialogHost::instance(), &DialogHost::messageRequested);
        screen.state->send();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state->isSending(), 10000);
        QCOMPARE(bars.at(0).at(0).toString(), trKey("client_custom.quick_share.failed_send", {"Exception: Quota"}));
        // The chosen device and the listed file both survive the failure.
        QCOMPARE(screen.state->chosenIds(), QStringList({s.desk}));
        QCOMPARE(screen.state->files(), QStringList({a}));
        screen.state->send();
        QTRY_COMPARE_WITH_TIMEOUT(timers.pending(), 1, 10000);
        // The retry uploads the file again, making two uploads in all, while only one transfer row
        // exists because the first creation failed.
        QCOMPARE(s.functionCalls().count("PUT"), 2);
        QCOMPARE(s.table("transfers").size(), 1);
    }
};

QTEST_GUILESS_MAIN(QuickShareTest)
#include "quick_share_test.moc"
