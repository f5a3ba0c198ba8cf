// Downloads from the details dialog against the stand-in: transfers seeded
// with hostile names (files stay in the folder, nothing is overwritten, a
// key paired with another file's name is refused), the outcomes of one file
// and of all files with their bars, and a dialog closed while its run waits.
#include "fake_file_manager.h"
#include "sending_fixture.h"

#include "providers/preference_store.h"
#include "services/download_runs.h"
#include "services/file_service.h"
#include "services/received_files.h"
#include "services/unfinished_downloads.h"
#include "services/upload_service.h"
#include "ui/dialog_host.h"
#include "ui/screens/transaction_details_screen.h"

#include <object_key_name.h>
#include <supabase/signed_transfer.h>

#include <QClipboard>
#include <QDBusConnection>
#include <QProcess>
#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUuid>

#include <sys/stat.h>

using namespace quorvel;
using namespace sendingtest;

namespace {

// Each name gets its own recognisable bytes, so a file saved under another name's key fails the
// byte comparison. The bytes are the UTF-8 of "contents of " plus the name, repeated 50 times;
// "a.txt" gives a 17-byte piece, so 850 bytes.
QByteArray bytesFor(const QString &name) { return ("contents of " + name).toUtf8().repeated(50); }

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as the marker "<missing>" rather than as empty bytes, so
    // comparing it with expected contents fails visibly.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Everything under a folder (hidden files included), relative to it.
QStringList everything(const QString &folder)
{
    QStringList out;
    // Hidden and system entries are included so dot-prefixed bodies waiting on disk show up.
    // Subdirectories makes the walk recursive, so nested entries appear as relative paths such as
    // "Downloads/quorvel/x".
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // Sorted so that comparisons do not depend on the order in which the directory is walked.
    out.sort();
    return out;
}

// One request to DialogHost::messageRequested, kept in arrival order in DownloadFixture::bars.
struct Bar {
    QString text;
    DialogHost::MessageKind kind;
};

// A signed-in user whose downloads go to <home>/Downloads/quorvel, with the
// save dialog answered by the test and every new message bar recorded.
struct DownloadFixture {
    SendingFixture s;
    // Temporary home folder. HOME points here for the fixture's lifetime, so the download folder
    // and anything a run writes under home go away with it.
    QTemporaryDir home;
    // Member initialisers run before the constructor body, so this captures the caller's HOME
    // before it is replaced, and the destructor can put it back.
    QByteArray oldHome = qgetenv("HOME");
    // In-memory preferences installed as the app's store; askWhereToSave flips the option in it.
    std::shared_ptr<MemoryPreferenceStore> preferences = std::make_shared<MemoryPreferenceStore>();
    QList<Bar> bars;
    QStringList dialogCalls;          // "<suggested name>|<starting folder>"
    // Consumed front first. Once the list is empty the dialog answers std::nullopt, which the runs
    // treat as a cancelled dialog.
    QList<std::optional<QString>> answers; // the save dialog's answers, in turn
    // Kept so the destructor can disconnect the lambda, which captures this and would otherwise
    // append bars into a destroyed fixture.
    QMetaObject::Connection watch;
    // Lets a test aim a fault at one object's path, as allFiles does with the second key.
    QStringList lastKeys; // of the last seeded transfer

    DownloadFixture()
    {
        // HOME is pointed at the temporary folder and USERPROFILE is cleared, so folder() and the
        // runs are expected to agree on <home>/Downloads/quorvel.
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("USERPROFILE");
        PreferenceStore::setApp(preferences);
        // Bars are cleared before the connection is made, so both the recorded list and
        // DialogHost's current bar reflect only this fixture's runs.
        DialogHost::instance().clearBars();
        watch = QObject::connect(&DialogHost::instance(), &DialogHost::messageRequested,
                                 [this](const QString &text, DialogHost::MessageKind kind) { bars.append({text, kind}); });
        // Records each request as "name|folder" and returns the next queued answer. An empty
        // starting folder shows up as a trailing "|", as in "a.txt|".
        FileService::instance().setSaveDialogForTest([this](const QString &name, const QString &folder) {
            dialogCalls << name + "|" + folder;
            return answers.isEmpty() ? std::nullopt : answers.takeFirst();
        });
    }
    ~DownloadFixture()
    {
        // Teardown undoes the constructor: it disconnects first so a late run cannot append to the
        // list being destroyed, then drops the dialog hook and the store, clears bars and restores
        // HOME.
        QObject::disconnect(watch);
        FileService::instance().setSaveDialogForTest({});
        PreferenceStore::setApp(nullptr);
        DialogHost::instance().clearBars();
        qputenv("HOME", oldHome);
    }

    // The folder every expectation checks: <home>/Downloads/quorvel.
    QString folder() const { return home.filePath("Downloads/quorvel"); }
    // Stored as the string "true". Later runs in the same fixture open the save dialog, as
    // savedFilesTakeTheUsersUmask relies on for its third download.
    void askWhereToSave() { preferences->values.insert("ask_where_to_save_files", "true"); }

    // Uploads a file's bytes under the key the sender derives from its name.
    QString upload(const QString &name)
    {
        // Derives the name the sender would upload under, so seeded keys match those a real send
        // produces.
        const QString sent = transfernames::nameAsSent(name);
        // A missing value aborts the whole test binary with qFatal, since no later check would
        // mean anything without the uploaded object.
        auto signedUpload = finish(UploadService::instance().getSignedUploadUrl(sent, "application/octet-stream"));
        if (!signedUpload->value)
            qFatal("no upload address: %s", qPrintable(signedUpload->error.value_or("")));
        // A UUID-named source file keeps repeated uploads of the same name from overwriting each
        // other's bytes.
        const QString source = s.dir.filePath("upload-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the upload");
        file.write(bytesFor(name));
        file.close();
        // The bytes are PUT to the signed address. A transport failure and a non-ok HTTP status
        // both abort.
        auto put = finish(supabase::putFile(QUrl(signedUpload->value->signedUrl), source, "application/octet-stream"));
        if (!put->value || !put->value->ok())
            qFatal("upload failed");
        // Returns the key from the signed-upload answer; seed joins these keys into the transfer's
        // r2_key.
        return signedUpload->value->key;
    }

    // A transfer of this user: the names as listed, each file uploaded
    // under its own name's key unless `keys` says otherwise.
    QString seed(const QStringList &names, const QString &joinedNames = {}, std::optional<QStringList> keys = std::nullopt,
                 const QString &sender = {})
    {
        // Without keys, each name is uploaded in order, one key per name. An explicit list, even
        // an empty one, skips uploading; rows use this to pair names with foreign keys or with
        // none.
        if (!keys) {
            keys = QStringList();
            for (const QString &name : names)
                keys->append(upload(name));
        }
        // Stored before the row is written, so a test can fault, say, lastKeys.at(1), the object
        // of the second name.
        lastKeys = *keys;
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Writes the row through the backend's test route. Names are joined with " | " unless
        // joinedNames overrides them, and keys with ","; {"a.txt","b.txt"} gives "a.txt | b.txt"
        // and "k1,k2". hostileNames has rows whose names contain those separators. An empty sender
        // means this user.
        s.backend.control("POST", "/__test/seed/transfers",
                          QJsonObject{{"id", id}, {"sender_id", sender.isEmpty() ? s.userId : sender}, {"kind", "file"},
                                      {"file_name", joinedNames.isEmpty() ? names.join(" | ") : joinedNames},
                                      {"r2_key", keys->join(",")}});
        return id;
    }

    DownloadOutcome download(QPointer<TransactionDetailsDialogState> dialog, const QString &id, const QString &name,
                             FileDownloadRun::Kind kind = FileDownloadRun::Kind::File)
    {
        // An unfinished run becomes an outcome whose failure is "<unfinished>", so a comparison
        // reports a plain mismatch instead of reading an empty optional.
        auto run = finish(FileDownloadRun::run(dialog, id, name, kind));
        return run->value.value_or(DownloadOutcome{{}, 0, "<unfinished>", false});
    }

    DownloadOutcome downloadAll(QPointer<TransactionDetailsDialogState> dialog, const QString &id, const QStringList &names)
    {
        auto run = finish(DownloadAllRun::run(dialog, id, names));
        // Same fallback as download, for the run over several names.
        return run->value.value_or(DownloadOutcome{{}, 0, "<unfinished>", false});
    }

    // Only the texts, in the order the bars were requested.
    QStringList barTexts() const
    {
        QStringList out;
        for (const Bar &bar : bars)
            out << bar.text;
        return out;
    }
};

// The desktop's file manager on a private bus: the calls it gets.
std::unique_ptr<TransactionDetailsDialogState> dialogFor(const QString &id)
{
    // The state knows only the transaction id. Tests hand its raw pointer to runs that take a
    // QPointer, which lets aDialogClosedMidRun destroy it mid-run.
    auto state = std::make_unique<TransactionDetailsDialogState>();
    state->setTransaction({{"id", id}});
    return state;
}

} // namespace

class DownloadsTest : public QObject {
    Q_OBJECT
private slots:
    // Each row seeds a transfer, presses one name and expects either that name's bytes under a
    // reduced name in the folder, or a refusal with nothing written. A pre-existing "x" makes rows
    // that reduce to "x" show that the run picks "x (1)" and leaves the user's file alone.
    void hostileNames_data()
    {
        QTest::addColumn<QStringList>("names");     // the transfer's files, in order
        QTest::addColumn<QString>("joined");        // the listed names as stored ("" = names joined with " | ")
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<QString>("saved");         // the saved file's name in the folder, or "" when refused
        // Only the final component "x" survives, and it is taken, so the file is saved as "x (1)".
        QTest::newRow("up and out") << QStringList{"../../x", "b.txt"} << "" << "../../x" << "x (1)";
        QTest::newRow("absolute") << QStringList{"/etc/x", "b.txt"} << "" << "/etc/x" << "x (1)";
        // The backslash counts as a separator here, leaving "b".
        QTest::newRow("backslash") << QStringList{"a\\b", "c.txt"} << "" << "a\\b" << "b";
        // A bare "." or ".." leaves no usable name, so the fallback "file" is expected.
        QTest::newRow("dot") << QStringList{".", "c.txt"} << "" << "." << "file";
        QTest::newRow("dot dot") << QStringList{"..", "c.txt"} << "" << ".." << "file";
        // The control characters are dropped from the name, leaving "rport.txt".
        QTest::newRow("control characters") << QStringList{QString("r\x01\x1bport.txt"), "c.txt"} << "" << QString("r\x01\x1bport.txt")
                                            << "rport.txt";
        // 296 'n's plus ".txt" is 300 bytes. The expected name keeps ".txt" and shortens the stem
        // to kMaxNameBytes - 4, so it is exactly kMaxNameBytes bytes long.
        QTest::newRow("300 bytes") << QStringList{QString(296, 'n') + ".txt", "c.txt"} << "" << QString(296, 'n') + ".txt"
                                   << QString(ReceivedFiles::kMaxNameBytes - 4, 'n') + ".txt";
        // A blank name is dropped from the list, so the next name pairs with its key.
        QTest::newRow("empty name shifts the pairs") << QStringList{"", "b.txt"} << "" << "b.txt" << "";
        // "March.pdf" exists only as the piece after the comma in a listed name; pressing it must
        // not reach any key.
        QTest::newRow("comma inside a name") << QStringList{"Invoice, March.pdf", "b.pdf"} << "" << "March.pdf" << "";
        // The whole name after the comma row is refused too: the expected failure shows no key is
        // matched for "b.pdf".
        QTest::newRow("comma, the name after it") << QStringList{"Invoice, March.pdf", "b.pdf"} << "" << "b.pdf" << "";
        // The piece after a bar inside a name is refused like the comma piece.
        QTest::newRow("bar inside a name") << QStringList{"a|b.txt", "c.txt"} << "" << "b.txt" << "";
        // Listed names in the reverse of upload order would pair "a.txt" with b.txt's key, so the
        // press is refused.
        QTest::newRow("listed names of other files") << QStringList{"a.txt", "b.txt"} << "b.txt | a.txt" << "a.txt" << "";
    }
    void hostileNames()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, joined);
        QFETCH(QString, pressed);
        QFETCH(QString, saved);
        DownloadFixture f;
        QVERIFY(QDir().mkpath(f.folder()));
        // A file of the user already holds the name "x".
        QFile mine(QDir(f.folder()).filePath("x"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("mine");
        mine.close();
        // An empty joined value lets seed join the names itself.
        const QString id = f.seed(names, joined);

        // A null dialog runs without a dialog state; only the outcome and the disk are checked.
        const DownloadOutcome outcome = f.download(nullptr, id, pressed);

        if (saved.isEmpty()) {
            // Listing the whole home, not just the folder, proves that paths like "../../x" wrote
            // nothing beside Downloads either: only the folder and the user's "x" remain.
            QCOMPARE(outcome.failure, "Could not find matching download key for " + pressed);
            QCOMPARE(everything(f.home.path()), QStringList({"Downloads", "Downloads/quorvel", "Downloads/quorvel/x"}));
        } else {
            QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));
            QCOMPARE(outcome.saved, QStringList{QDir(f.folder()).filePath(saved)});
            // The saved bytes are those uploaded under the pressed name, which proves the matching
            // key was used.
            QCOMPARE(readAll(outcome.saved.first()), bytesFor(pressed));
            QStringList expected{"Downloads", "Downloads/quorvel", "Downloads/quorvel/" + saved, "Downloads/quorvel/x"};
            expected.sort();
            QCOMPARE(everything(f.home.path()), expected);
        }
        // In every row, refused or saved, the user's "x" still holds "mine".
        QCOMPARE(readAll(mine.fileName()), QByteArray("mine"));
    }

    // Two names with one final component, downloaded at the same time: two
    // files, each with its own bytes.
    void twoNamesWithOneFinalComponent()
    {
        DownloadFixture f;
        const QString id = f.seed({"a/report.pdf", "b/report.pdf"});
        // The next two download-url calls are delayed by 150 ms, so both runs are in flight
        // together and choose their names at about the same time.
        f.s.backend.fault({{"path", "/functions/v1/download-url"}, {"delay_ms", 150}, {"times", 2}});
        auto first = coretest::start(FileDownloadRun::run(nullptr, id, "a/report.pdf", FileDownloadRun::Kind::File));
        auto second = coretest::start(FileDownloadRun::run(nullptr, id, "b/report.pdf", FileDownloadRun::Kind::File));
        QTRY_VERIFY_WITH_TIMEOUT(first->done && second->done, 15000);
        // Which run finishes first is not fixed, so both saved lists are merged and sorted before
        // comparing.
        QStringList saved = first->value->saved + second->value->saved;
        saved.sort();
        const QDir folder(f.folder());
        QCOMPARE(saved, QStringList({folder.filePath("report (1).pdf"), folder.filePath("report.pdf")}));
        // Whichever name each run ended up with, its file holds its own source's bytes.
        QCOMPARE(readAll(first->value->saved.first()), bytesFor("a/report.pdf"));
        QCOMPARE(readAll(second->value->saved.first()), bytesFor("b/report.pdf"));
        QCOMPARE(everything(f.folder()), QStringList({"report (1).pdf", "report.pdf"}));
    }

    void oneFile_data()
    {
        QTest::addColumn<QString>("setup");   // what is arranged before the run
        QTest::addColumn<QString>("failure"); // "" = saved
        QTest::addColumn<QString>("bar");     // the last bar's text
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QStringList>("files"); // under the home folder
        // Rows that fail after the folder was made expect only the folder; rows expecting an empty
        // list fail before anything is created.
        const QStringList folderOnly{"Downloads", "Downloads/quorvel"};
        QTest::newRow("saved") << "" << "" << "transaction_details.file_saved" << QStringList{}
                               << QStringList{"Downloads", "Downloads/quorvel", "Downloads/quorvel/a.txt"};
        QTest::newRow("saved twice") << "existing" << "" << "transaction_details.file_saved" << QStringList{}
                                     << QStringList{"Downloads", "Downloads/quorvel", "Downloads/quorvel/a (1).txt",
                                                    "Downloads/quorvel/a.txt"};
        // Every object GET answers 404. The file and image rows differ only in failure wording and
        // bar key.
        QTest::newRow("object answers 404") << "404" << "Failed to download file: HTTP 404"
                                            << "transaction_details.download_failed" << QStringList{} << folderOnly;
        QTest::newRow("object answers 404 (image)") << "404 image" << "Failed to download image: HTTP 404"
                                                    << "transaction_details.failed_save_image" << QStringList{} << folderOnly;
        QTest::newRow("another account's transfer") << "stranger" << "Transfer not found"
                                                    << "transaction_details.download_failed" << QStringList{} << QStringList{};
        QTest::newRow("no object key") << "no key" << "File not available for download (r2_key missing)"
                                       << "transaction_details.download_failed" << QStringList{} << QStringList{};
        QTest::newRow("no id") << "no id" << "Transaction ID not found" << "transaction_details.download_failed"
                               << QStringList{} << QStringList{};
        QTest::newRow("download address refused") << "url 500" << "Failed to get download URL"
                                                  << "transaction_details.download_failed" << QStringList{} << QStringList{};
        QTest::newRow("a local file's address") << "file url" << "Invalid download URL" << "transaction_details.download_failed"
                                                << QStringList{} << QStringList{};
        // With no queued answer the dialog reports a cancel. That yields the cancelled bar, an
        // empty failure and no files.
        QTest::newRow("ask, cancelled") << "ask" << "" << "transaction_details.download_cancelled" << QStringList{"a.txt|"}
                                        << QStringList{};
        QTest::newRow("ask, chosen") << "ask chosen" << "" << "transaction_details.file_saved" << QStringList{"a.txt|"}
                                     << QStringList{"chosen.txt"};
        // A plain file named "Downloads" stops the folder from being made, so the dialog opens at
        // folder(). With no answers it cancels, and the run reports "User cancelled save dialog"
        // with only the blocker under home.
        QTest::newRow("folder cannot be made, dialog there cancelled")
            << "blocked" << "User cancelled save dialog" << "transaction_details.download_failed"
            << QStringList{"a.txt|<folder>"} << QStringList{"Downloads"};
    }
    void oneFile()
    {
        QFETCH(QString, setup);
        QFETCH(QString, failure);
        QFETCH(QStringList, dialogs);
        DownloadFixture f;
        QString id = f.seed({"a.txt", "b.txt"});
        QString pressed = "a.txt";
        auto kind = FileDownloadRun::Kind::File;
        // A file already holding "a.txt" forces the download into "a (1).txt".
        if (setup == "existing") {
            QVERIFY(QDir().mkpath(f.folder()));
            QFile taken(QDir(f.folder()).filePath("a.txt"));
            QVERIFY(taken.open(QIODevice::WriteOnly));
            taken.write("mine");
        } else if (setup.startsWith("404")) {
            f.s.backend.fault({{"method", "GET"}, {"path", "/objects/quorvel/*"}, {"status", 404}});
            // The image row reseeds with "p.png" and Kind::Image, which changes the failure text
            // and the bar key.
            if (setup.endsWith("image")) {
                id = f.seed({"p.png", "b.txt"});
                pressed = "p.png";
                kind = FileDownloadRun::Kind::Image;
            }
        } else if (setup == "stranger") {
            // A transfer owned by another user, with a key under that user's uploads; this user
            // must get "Transfer not found" and no folder.
            const QString other = f.s.backend.seedUser("bo@x.test");
            id = f.seed({"a.txt"}, {}, QStringList{"quorvel/uploads/" + other + "/1/a.txt"}, other);
        } else if (setup == "no key") {
            // An empty key list leaves r2_key empty without uploading anything.
            id = f.seed({"a.txt"}, {}, QStringList{});
        } else if (setup == "no id") {
            id.clear();
        } else if (setup == "url 500") {
            f.s.backend.fault({{"path", "/functions/v1/download-url"}, {"status", 500}, {"body", QJsonObject{{"message", "m"}}}});
        } else if (setup == "file url") {
            f.s.backend.fault({{"path", "/functions/v1/download-url"}, {"status", 200},
                               {"body", QJsonObject{{"url", "file://" + f.s.dir.filePath("machine-id")}}}});
        } else if (setup.startsWith("ask")) {
            f.askWhereToSave();
            if (setup == "ask chosen")
                f.answers << f.home.filePath("chosen.txt");
        } else if (setup == "blocked") {
            // Opening for writing creates the empty blocking file, which is closed when the QFile
            // goes out of scope.
            QFile blocker(f.home.filePath("Downloads"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const auto dialog = dialogFor(id);

        const DownloadOutcome outcome = f.download(dialog.get(), id, pressed, kind);

        QCOMPARE(outcome.failure, failure);
        // QTEST compares against the row's "bar" column.
        QTEST(f.bars.last().text, "bar");
        for (QString &call : dialogs)
            call.replace("<folder>", f.folder());
        QCOMPARE(f.dialogCalls, dialogs);
        QTEST(everything(f.home.path()), "files");
        if (!outcome.saved.isEmpty())
            QCOMPARE(readAll(outcome.saved.first()), bytesFor("a.txt"));
        // The progress bar went with the run; a success names the file and offers its folder.
        MessageBar *shown = DialogHost::instance().currentBar();
        // Once the run ends, the shown bar is its result rather than a progress bar, and no bars
        // are queued behind it.
        QVERIFY(shown && shown->kind() != DialogHost::Progress && DialogHost::instance().waitingBars() == 0);
        QTEST(shown->text(), "bar");
        if (!outcome.saved.isEmpty()) {
            // A success bar's second line is the saved file's name, for example "a (1).txt" in the
            // "saved twice" row.
            QCOMPARE(shown->secondLine(), QFileInfo(outcome.saved.first()).fileName());
            QCOMPARE(shown->actionLabel(), QString("Show in Folder"));
        }
    }

    void allFiles_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("pressed");
        QTest::addColumn<QString>("result");     // the result bar
        QTest::addColumn<QString>("secondLine"); // of the result bar
        QTest::addColumn<QStringList>("files");  // in the folder (or the home folder when asked)
        // Any row with at least one saved file expects this second line; rows with none expect an
        // empty one.
        const QString line = "Saved to Quorvel folder";
        QTest::newRow("all saved") << "" << QStringList{"a.txt", "b.txt", "c.txt"} << "All 3 files saved!" << line
                                   << QStringList{"a.txt", "b.txt", "c.txt"};
        // "zzz.txt" has no key, so it is counted as a failure while the other two save.
        QTest::newRow("a name not listed") << "" << QStringList{"a.txt", "zzz.txt", "c.txt"} << "2 saved, 1 failed" << line
                                           << QStringList{"a.txt", "c.txt"};
        QTest::newRow("one object fails") << "second GET 500" << QStringList{"a.txt", "b.txt", "c.txt"} << "2 saved, 1 failed"
                                          << line << QStringList{"a.txt", "c.txt"};
        QTest::newRow("every object fails") << "GET 500" << QStringList{"a.txt", "b.txt", "c.txt"} << "0 saved, 3 failed" << ""
                                            << QStringList{};
        // The same name pressed twice saves two files, "a.txt" and "a (1).txt".
        QTest::newRow("a name twice") << "" << QStringList{"a.txt", "a.txt"} << "All 2 files saved!" << line
                                      << QStringList{"a (1).txt", "a.txt"};
        // The first dialog is cancelled and counts as a failure; the second is answered with
        // "chosen-b.txt" in the home folder.
        QTest::newRow("ask: cancel, then choose") << "ask" << QStringList{"a.txt", "b.txt"} << "1 saved, 1 failed" << line
                                                  << QStringList{"chosen-b.txt"};
        // With no keys at all, the run ends with the general failure bar rather than with counts.
        QTest::newRow("no object key") << "no key" << QStringList{"a.txt", "b.txt"}
                                       << "transaction_details.download_failed" << "" << QStringList{};
        // Counted like any other file that could not be saved.
        QTest::newRow("folder cannot be made") << "blocked" << QStringList{"a.txt", "b.txt"} << "0 saved, 2 failed" << ""
                                               << QStringList{};
    }
    void allFiles()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, pressed);
        QFETCH(QString, result);
        QFETCH(QStringList, files);
        DownloadFixture f;
        // The "no key" row seeds two names with an empty key list; every other row uploads three
        // files.
        QString id = setup == "no key" ? f.seed({"a.txt", "b.txt"}, {}, QStringList{}) : f.seed({"a.txt", "b.txt", "c.txt"});
        QString where = f.folder();
        if (setup == "second GET 500")
            f.s.backend.fault({{"method", "GET"}, {"path", "/objects/" + f.lastKeys.at(1)}, {"status", 500}});
        if (setup == "GET 500")
            f.s.backend.fault({{"method", "GET"}, {"path", "/objects/quorvel/*"}, {"status", 500}, {"times", -1}});
        if (setup == "ask") {
            f.askWhereToSave();
            f.answers << std::nullopt << f.home.filePath("chosen-b.txt");
            where = f.home.path();
        }
        if (setup == "blocked") {
            QFile blocker(f.home.filePath("Downloads"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            where = f.home.filePath("nowhere");
        }
        const auto dialog = dialogFor(id);

        const DownloadOutcome outcome = f.downloadAll(dialog.get(), id, pressed);

        // The first bar announces the count pressed, e.g. "Preparing 3 files...".
        QCOMPARE(f.bars.first().text, QString("Preparing %1 files...").arg(pressed.size()));
        QCOMPARE(f.bars.last().text, result);
        MessageBar *shown = DialogHost::instance().currentBar();
        QVERIFY(shown && shown->text() == result);
        QTEST(shown->secondLine(), "secondLine");
        // The action exists only when something was saved, that is, when the second line is not
        // empty.
        QCOMPARE(shown->actionLabel(), shown->secondLine().isEmpty() ? QString() : QString("Show in Folder"));
        // The run-all flag must be cleared when the run ends, failure rows included.
        QVERIFY(!dialog->downloadingAll());
        QCOMPARE(everything(where), files);
        for (const QString &path : outcome.saved) {
            const QString name = QFileInfo(path).fileName();
            // Maps each saved file back to its source name: "chosen-b.txt".mid(7) is "b.txt"
            // ("chosen-" is 7 characters), and "a (1).txt" came from "a.txt".
            QCOMPARE(readAll(path), bytesFor(name.startsWith("chosen-") ? name.mid(7) : name == "a (1).txt" ? "a.txt" : name));
        }
        if (setup == "ask")
            QCOMPARE(f.dialogCalls, QStringList({"a.txt|", "b.txt|"}));
        // Temporary files never stay behind, wherever they were.
        QCOMPARE(QDir::temp().entryList({".quorvel-download-*"}, QDir::Files | QDir::Hidden), QStringList());
    }

    // A saved file gets the mode any new file of the user gets, whether it
    // came alone or with the others, into the folder or through the dialog.
    void savedFilesTakeTheUsersUmask_data()
    {
        QTest::addColumn<int>("umask");
        QTest::newRow("022") << 022;
        QTest::newRow("002") << 002;
        QTest::newRow("077") << 077;
    }
    void savedFilesTakeTheUsersUmask()
    {
        QFETCH(int, umask);
        // Sets the process umask for this row. The scope guard restores it even when a QCOMPARE
        // returns early.
        const mode_t before = ::umask(mode_t(umask));
        const auto restore = qScopeGuard([before] { ::umask(before); });
        DownloadFixture f;
        const QString id = f.seed({"a.txt", "b.txt", "c.txt"});
        const auto dialog = dialogFor(id);
        // One file alone, two through the run over several names and one through the dialog: four
        // paths in all.
        QStringList saved = f.download(dialog.get(), id, "a.txt").saved;
        saved += f.downloadAll(dialog.get(), id, {"b.txt", "c.txt"}).saved;
        f.askWhereToSave();
        f.answers << f.home.filePath("chosen-b.txt");
        saved += f.downloadAll(dialog.get(), id, {"b.txt"}).saved;
        QCOMPARE(saved.size(), 4);
        // A new file's mode is 0666 masked by the umask: 022 gives 0644, 002 gives 0664, 077 gives
        // 0600.
        const mode_t expected = 0666 & ~mode_t(umask);
        for (const QString &path : saved) {
            struct stat info {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
            // Compared as octal strings so a mismatch reads as a mode.
            QCOMPARE(QString::number(info.st_mode & 0777, 8), QString::number(expected, 8));
        }
    }

    // The session ends while the object store holds the bodies back (a quit,
    // or the display going away at a log-out, and the run never resumes):
    // nothing is left under a file's name, and no temporary file anywhere.
    // Until then the bodies waiting on disk are the user's alone, even in
    // the system's temporary folder.
    void aSessionEndedMidDownloadLeavesNothing_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<bool>("ask");
        QTest::newRow("one file") << false << false;
        QTest::newRow("all files") << true << false;
        QTest::newRow("all files, asked where to save") << true << true;
    }
    void aSessionEndedMidDownloadLeavesNothing()
    {
        QFETCH(bool, all);
        QFETCH(bool, ask);
        DownloadFixture f;
        const QString id = f.seed({"report.pdf", "b.txt"});
        // A private folder set as TMPDIR, so bodies waiting for asked saves can be listed and
        // checked.
        QTemporaryDir systemTemp;
        const QByteArray oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", systemTemp.path().toUtf8());
        const auto restore = qScopeGuard([oldTemp] { qputenv("TMPDIR", oldTemp); });
        if (ask) {
            f.askWhereToSave();
            // Answers for both names point into home, so nothing waits in the folder in this row.
            f.answers << f.home.filePath("report.pdf") << f.home.filePath("b.txt");
        }
        // Every object GET is held back 8 seconds, long enough to inspect the bodies waiting on
        // disk.
        f.s.backend.fault({{"method", "GET"}, {"path", "/objects/quorvel/*"}, {"delay_ms", 8000}, {"times", -1}});
        const auto dialog = dialogFor(id);
        auto run = all ? coretest::start(DownloadAllRun::run(dialog.get(), id, {"report.pdf", "b.txt"}))
                       : coretest::start(FileDownloadRun::run(dialog.get(), id, "report.pdf", FileDownloadRun::Kind::File));
        // Asked saves wait in the system temporary folder; other runs wait in the download folder.
        const QString landing = ask ? systemTemp.path() : f.folder();
        const auto waiting = [&] {
            QStringList hidden;
            for (const QString &entry : everything(landing))
                if (entry.startsWith('.'))
                    hidden << entry;
            return hidden;
        };
        // One file expects one hidden entry and the all-files run four, within 7 seconds, before
        // the 8-second delay ends.
        QTRY_COMPARE_WITH_TIMEOUT(waiting().size(), all ? 4 : 1, 7000);
        for (const QString &body : waiting()) {
            struct stat info {};
            QCOMPARE(::stat(QFile::encodeName(QDir(landing).filePath(body)).constData(), &info), 0);
            // Group and other permission bits must all be zero on every waiting body.
            QVERIFY2((info.st_mode & 077) == 0, qPrintable(body + " " + QString::number(info.st_mode & 0777, 8)));
        }
        if (!all)
            QCOMPARE(everything(f.folder()).filter(QRegularExpression("^[^.]")), QStringList{"report.pdf"});

        // Stands in for the session ending: the folder, the private temporary folder and the held
        // count must all be emptied.
        UnfinishedDownloads::removeAll();
        QCOMPARE(everything(f.folder()), QStringList());
        QCOMPARE(everything(systemTemp.path()), QStringList());
        QCOMPARE(UnfinishedDownloads::heldCount(), 0);
        // Were the run to wake after all, it finds its files gone and saves nothing.
        QTRY_VERIFY_WITH_TIMEOUT(run->done, 20000);
        QCOMPARE(run->value->saved, QStringList());
        QCOMPARE(everything(f.folder()), QStringList());
        QCOMPARE(everything(systemTemp.path()), QStringList());
    }

    void aSecondPressWhileAllRunChangesNothing()
    {
        DownloadFixture f;
        const QString id = f.seed({"a.txt", "b.txt"});
        f.s.clearJournal();
        // Reading the transfer is delayed 200 ms, so the first press is still running when the
        // second arrives.
        f.s.backend.fault({{"path", "/rest/v1/transfers"}, {"delay_ms", 200}});
        const auto dialog = dialogFor(id);
        dialog->downloadAllFiles({"a.txt", "b.txt"});
        QVERIFY(dialog->downloadingAll());
        dialog->downloadAllFiles({"a.txt", "b.txt"});
        // A direct run while one is active returns at once with nothing saved and nothing failed.
        auto again = finish(DownloadAllRun::run(dialog.get(), id, {"a.txt"}));
        QVERIFY(again->value && again->value->saved.isEmpty() && again->value->failed == 0);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->downloadingAll(), 15000);
        // Only the first press fetched addresses: two calls, one for each of its files.
        QCOMPARE(f.s.backend.calls("/functions/v1/download-url"), 2);
        QCOMPARE(everything(f.folder()), QStringList({"a.txt", "b.txt"}));
    }

    // The dialog goes while its runs wait for their download addresses: the
    // files still land, no bar follows, and nothing touches the freed state.
    void aDialogClosedMidRun()
    {
        DownloadFixture f;
        const QString id = f.seed({"a.txt", "b.txt", "c.txt"});
        // Every download-url call waits 300 ms, so both runs are waiting when the dialog goes.
        f.s.backend.fault({{"path", "/functions/v1/download-url"}, {"delay_ms", 300}, {"times", -1}});
        auto dialog = dialogFor(id);
        dialog->downloadFile("c.txt");
        auto all = coretest::start(DownloadAllRun::run(dialog.get(), id, {"a.txt", "b.txt"}));
        QVERIFY(dialog->downloadingAll());
        // Both runs have read the transfer and wait for their addresses.
        QTRY_VERIFY(f.s.backend.calls("/rest/v1/transfers") >= 2);
        const int barsBefore = int(f.bars.size());
        // Freeing the state nulls the QPointers the runs hold.
        dialog.reset();

        QTRY_VERIFY_WITH_TIMEOUT(all->done, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(everything(f.folder()), QStringList({"a.txt", "b.txt", "c.txt"}), 15000);
        QCOMPARE(all->value->saved.size(), 2);
        // No bar appears after the close: the count equals the snapshot, nothing is shown and
        // nothing is queued.
        QCOMPARE(int(f.bars.size()), barsBefore);
        QVERIFY(!DialogHost::instance().currentBar());
        QCOMPARE(DialogHost::instance().waitingBars(), 0);
    }

    // "Show in Folder" on the result bars selects the saved file (one file:
    // that file; all files: the last one saved) in the file manager.
    void showInFolderSelectsTheSavedFile()
    {
        {
            // A fake file manager on a private bus records each show request. The fixture is
            // destroyed first, inside the inner scope.
            coretest::FakeFileManagerBus bus;
            QVERIFY(bus.ready());
            auto &manager = bus.manager;
            {
                DownloadFixture f;
                // The space and '#' make the expected URL depend on full percent-encoding.
                const QString id = f.seed({"a b#1.txt", "c.txt"});
                const auto dialog = dialogFor(id);
                const DownloadOutcome one = f.download(dialog.get(), id, "a b#1.txt");
                QCOMPARE(one.saved.size(), 1);
                // Triggering the result bar's action sends the file's URL to the file manager.
                DialogHost::instance().currentBar()->triggerAction();
                QTRY_COMPARE(manager.shown.size(), 1);
                QCOMPARE(manager.shown.last(), QStringList{QUrl::fromLocalFile(one.saved.first()).toString(QUrl::FullyEncoded)});

                const DownloadOutcome all = f.downloadAll(dialog.get(), id, {"a b#1.txt", "c.txt"});
                QCOMPARE(all.saved.size(), 2);
                DialogHost::instance().currentBar()->triggerAction();
                QTRY_COMPARE(manager.shown.size(), 2);
                // For the run over several names, the selected file is the last one saved.
                QCOMPARE(manager.shown.last(), QStringList{QUrl::fromLocalFile(all.saved.last()).toString(QUrl::FullyEncoded)});
            }
        }
    }

    void copyText()
    {
        DownloadFixture f;
        const auto dialog = dialogFor("t");
        // Leading and trailing spaces and the markup must reach the clipboard unchanged.
        dialog->copyText("  hello <b>there</b> ");
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("  hello <b>there</b> "));
        QCOMPARE(f.barTexts(), QStringList{"transaction_details.text_copied"});
        // The copied-text bar uses the short duration.
        QCOMPARE(DialogHost::instance().currentBar()->durationMs(), DialogHost::kShortMs);
    }
};

int main(int argc, char **argv)
{
    // A QGuiApplication is needed for the clipboard and the GUI-side classes the tests touch.
    QGuiApplication app(argc, argv);
    DownloadsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "downloads_test.moc"
