// The quick-share screen's controller against the stand-in, with a share
// channel standing in for the host: the path checks before any upload,
// later hand-overs, the preview, the choice of devices, and what a send
// leaves behind.
#include "sending_fixture.h"

#include "shell_seams.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "ui/screens/quick_share_screen.h"

#include <QFile>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace quorvel;
using namespace sendingtest;

namespace {

// The host's side of the share channel, as far as the screen reaches it.
class FakeShare final : public ShareIntentPort {
public:
    int clears = 0;
    int minimizes = 0;
    QCoro::Task<bool> wasLaunchedWithShareIntent() override { co_return false; }
    QCoro::Task<> handleShareIntent(QPointer<Navigator>) override { co_return; }
    void clearShareIntent() override { ++clears; }
    void minimizeApp() override { ++minimizes; }
    void publish(const QStringList &files) { emit shareDataPublished({{"files", files}, {"app", "Windows App"}}); }
};

QString makeFile(const QString &path, const QByteArray &bytes = "data")
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

struct Screen {
    FakeShare share;
    std::unique_ptr<QuickShareScreenState> state = std::make_unique<QuickShareScreenState>();

    Screen(const QStringList &files, const QString &text = {})
    {
        Shell::setShareIntent(&share);
        QSignalSpy loaded(state.get(), &QuickShareScreenState::loadingChanged);
        state->start(text.isEmpty() ? QVariant() : QVariant(text), files, QStringLiteral("Windows App"));
        if (!loaded.wait(10000))
            qWarning("devices did not load");
    }
    ~Screen()
    {
        state.reset();
        Shell::setShareIntent(nullptr);
    }
};

} // namespace

class QuickShareTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { DialogHost::instance().clearBars(); }

    void previews_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("icon");
        const QString thirtyOne = QString(30, QChar(u'a')) + "b";
        QTest::newRow("text and two files") << thirtyOne << QStringList{"/a", "/b"} << QString(30, QChar(u'a')) + "... + 2 file(s)"
                                            << "attachment";
        QTest::newRow("exactly 60") << QString(60, QChar(u'x')) << QStringList{} << QString(60, QChar(u'x')) << "format_quote";
        QTest::newRow("61 cut") << QString(61, QChar(u'x')) << QStringList{} << QString(60, QChar(u'x')) + "..." << "format_quote";
        QTest::newRow("www") << "www.example.org" << QStringList{} << "www.example.org" << "link";
        QTest::newRow(".com inside") << "see shop.com/x" << QStringList{} << "see shop.com/x" << "link";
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
        QCOMPARE(QuickShareScreenState::sendLabelArguments(2), QStringList({"2", "s"}));
        QCOMPARE(QuickShareScreenState::sendLabelArguments(1), QStringList({"1", ""}));
    }

    // Every path is checked before anything is stored.
    void badPathsFailBeforeAnyUpload_data()
    {
        QTest::addColumn<QString>("bad");
        QTest::addColumn<QString>("failure");
        const QString integration = "Exception: Windows integration error: File path placeholder was not expanded.";
        QTest::newRow("bare placeholder") << "%1" << integration;
        QTest::newRow("double quotes") << "\"%1\"" << integration;
        QTest::newRow("single quotes") << "'%1'" << integration;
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
        if (bad == "MISSING")
            path = s.dir.filePath("gone.txt");
        if (bad == "FOLDER") {
            path = s.dir.filePath("folder");
            QVERIFY(QDir().mkpath(path));
        }
        if (bad == "FIFO") {
            path = s.dir.filePath("pipe");
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        failure.replace(bad, path);
        Screen screen({good, path});
        screen.state->toggleDevice(s.desk);
        QSignalSpy bars(&DialogHost::instance(), &DialogHost::messageRequested);
        screen.state->send();
        QTRY_VERIFY(!screen.state->isSending());
        QCOMPARE(bars.count(), 1);
        QCOMPARE(bars.at(0).at(0).toString(), trKey("client_custom.quick_share.failed_send", {failure}));
        QCOMPARE(s.functionCalls(), QStringList());
    }

    void laterHandOversAddOnlyNewPaths()
    {
        SendingFixture s;
        const QString a = makeFile(s.dir.filePath("a.txt"));
        const QString b = makeFile(s.dir.filePath("b.txt"));
        Screen screen({a});
        QVERIFY(screen.share.quickShareOpen);
        QCOMPARE(screen.state->previewText(), QStringLiteral("a.txt"));
        screen.share.publish({a});
        QCOMPARE(screen.state->files(), QStringList({a}));
        screen.share.publish({a, b});
        QCOMPARE(screen.state->files(), QStringList({a, b}));
        QCOMPARE(screen.state->previewText(), trKey("client_custom.quick_share.sharing_files_selected", {"2"}));
        screen.state.reset();
        QVERIFY(!screen.share.quickShareOpen);
        QCOMPARE(screen.share.clears, 1);
    }

    void thisComputerCannotBeChosen()
    {
        SendingFixture s;
        Screen screen({});
        QCOMPARE(screen.state->devices().size(), 3);
        screen.state->toggleDevice(s.thisRow);
        screen.state->toggleDevice(s.desk);
        screen.state->toggleDevice(s.phone);
        QCOMPARE(screen.state->chosenIds(), QStringList({s.desk, s.phone}));
        screen.state->toggleDevice(s.desk);
        QCOMPARE(screen.state->chosenIds(), QStringList({s.phone}));
        // Without a device nothing is sent, and the user is told so.
        screen.state->toggleDevice(s.phone);
        QSignalSpy bars(&DialogHost::instance(), &DialogHost::messageRequested);
        screen.state->send();
        QCOMPARE(bars.count(), 1);
        QCOMPARE(bars.at(0).at(1).value<DialogHost::MessageKind>(), DialogHost::Warning);
        QVERIFY(!screen.state->isSending());
    }

    void aSuccessfulSendWaitsThenLeavesForTheDashboard()
    {
        SendingFixture s;
        ManualScreenTimers timers;
        Navigator::instance().replace("/dashboard");
        Navigator::instance().push("/quick-share", QVariantMap{});
        const QString a = makeFile(s.dir.filePath("a.txt"), "aaa");
        const QString b = makeFile(s.dir.filePath("b.pdf"), "bb");
        Screen screen({a, b}, "see this");
        screen.state->toggleDevice(s.desk);
        screen.state->send();
        QTRY_COMPARE_WITH_TIMEOUT(timers.pending(), 1, 10000);
        QVERIFY(screen.state->isSending()); // busy until it leaves
        const QJsonObject create = s.journalSince("/functions/v1/create-transfer").at(0)["json"].toObject();
        QCOMPARE(create["kind"].toString(), QStringLiteral("file"));
        QCOMPARE(create["file_name"].toString(), QStringLiteral("a.txt | b.pdf"));
        QCOMPARE(create["file_size"].toInteger(), 5);
        QCOMPARE(create["text_payload"].toString(), QStringLiteral("see this"));
        QCOMPARE(create["r2_key"].toString().count("quorvel/uploads/" + s.userId + "/"), 2);
        QCOMPARE(s.table("realtime_notifications").size(), 1);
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
        QTRY_COMPARE_WITH_TIMEOUT(s.functionCalls().count("update-status"), 1, 10000);
        const QJsonObject create = s.journalSince("/functions/v1/create-transfer").at(0)["json"].toObject();
        QCOMPARE(create["kind"].toString(), QStringLiteral("text"));
        QVERIFY(create["file_size"].isNull() && create["mime_type"].isNull() && create["r2_key"].isNull());
    }

    // Paths handed over during a send stay listed after it.
    void pathsArrivingDuringASendStay()
    {
        SendingFixture s;
        ManualScreenTimers timers;
        const QString a = makeFile(s.dir.filePath("a.txt"));
        const QString late = makeFile(s.dir.filePath("late.txt"));
        Screen screen({a});
        screen.state->toggleDevice(s.desk);
        s.backend.fault({{"path", "/functions/v1/signed-url"}, {"delay_ms", 200}});
        screen.state->send();
        screen.share.publish({a, late});
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state->isSending(), 10000);
        QCOMPARE(screen.state->files(), QStringList({late}));
        QCOMPARE(timers.pending(), 0); // it does not leave
        QCOMPARE(s.functionCalls().count("PUT"), 1);
    }

    void aFailureKeepsTheChoicesAndARetryUploadsAgain()
    {
        SendingFixture s;
        ManualScreenTimers timers;
        const QString a = makeFile(s.dir.filePath("a.txt"));
        Screen screen({a});
        screen.state->toggleDevice(s.desk);
        s.backend.fault({{"path", "/functions/v1/create-transfer"}, {"status", 500}, {"body", QJsonObject{{"error", "Quota"}}}});
        QSignalSpy bars(&DialogHost::instance(), &DialogHost::messageRequested);
        screen.state->send();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state->isSending(), 10000);
        QCOMPARE(bars.at(0).at(0).toString(), trKey("client_custom.quick_share.failed_send", {"Exception: Quota"}));
        QCOMPARE(screen.state->chosenIds(), QStringList({s.desk}));
        QCOMPARE(screen.state->files(), QStringList({a}));
        screen.state->send();
        QTRY_COMPARE_WITH_TIMEOUT(timers.pending(), 1, 10000);
        QCOMPARE(s.functionCalls().count("PUT"), 2);
        QCOMPARE(s.table("transfers").size(), 1);
    }
};

QTEST_GUILESS_MAIN(QuickShareTest)
#include "quick_share_test.moc"
