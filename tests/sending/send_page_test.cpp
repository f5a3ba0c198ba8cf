// The send page's controller against the stand-in: what a drop or a pick
// lists, when next and send are enabled, the device tiles, the
// confirmation, and what the page keeps after each outcome of a send.
#include "sending_fixture.h"

#include "services/send_job.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "ui/screens/send_screen.h"

#include <QFile>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace quorvel;
using namespace sendingtest;

namespace {

// Creates the file only if it does not exist yet, so calling this again for the same path keeps
// its contents.
QUrl fileUrl(const QString &path, const QByteArray &bytes = "x")
{
    QFile file(path);
    if (!file.exists() && (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()))
        qFatal("cannot write %s", qPrintable(path));
    return QUrl::fromLocalFile(path);
}

// Collects the "name" of each listed row, in list order.
QStringList names(const SendScreenState &page)
{
    QStringList out;
    for (const QVariant &file : page.files())
        out << file.toMap().value("name").toString();
    return out;
}

// A page with its devices loaded.
std::unique_ptr<SendScreenState> openPage()
{
    // Waits up to ten seconds for devicesChanged after start; a timeout only warns.
    auto page = std::make_unique<SendScreenState>();
    QSignalSpy loaded(page.get(), &SendScreenState::devicesChanged);
    page->start();
    if (!loaded.wait(10000))
        qWarning("devices did not load");
    return page;
}

// Returns the device map with this id, or an empty map, so reading a missing tile yields default
// values.
QVariantMap tile(const SendScreenState &page, const QString &id)
{
    for (const QVariant &device : page.devices())
        if (device.toMap().value("id") == id)
            return device.toMap();
    return {};
}

} // namespace

class SendPageTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        // Closes dialogs and bars so each test starts with no dialogs open and no bars showing.
        DialogHost::instance().closeAllDialogs();
        DialogHost::instance().clearBars();
    }

    // ---- rules without the backend ----

    void confirmationTexts_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("devices");
        QTest::addColumn<bool>("hasMessage");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("arguments");
        // Arguments come in pairs, a count and its plural suffix, so one device gives "1" and "".
        QTest::newRow("message to one") << 0 << 1 << true << "client_custom.send.message_recipients" << QStringList{"1", ""};
        QTest::newRow("message to two") << 0 << 2 << true << "client_custom.send.message_recipients" << QStringList{"2", "s"};
        // With both files and a message, the file pair comes first: 1 file and 2 devices give 1,
        // "", 2, "s".
        QTest::newRow("files and message") << 1 << 2 << true << "client_custom.send.files_message_recipients"
                                           << QStringList{"1", "", "2", "s"};
        QTest::newRow("files alone") << 2 << 1 << false << "client_custom.send.files_recipients" << QStringList{"2", "s", "1", ""};
    }
    void confirmationTexts()
    {
        QFETCH(int, files);
        QFETCH(int, devices);
        QFETCH(bool, hasMessage);
        QFETCH(QString, key);
        QFETCH(QStringList, arguments);
        const auto text = SendScreenState::confirmation(files, devices, hasMessage);
        QCOMPARE(text.key, key);
        QCOMPARE(text.arguments, arguments);
    }

    void tilesLook()
    {
        // Below 600 one column, from 600 through 999 two, and from 1000 three.
        QCOMPARE(SendScreenState::columnsFor(599), 1);
        QCOMPARE(SendScreenState::columnsFor(600), 2);
        QCOMPARE(SendScreenState::columnsFor(999), 2);
        QCOMPARE(SendScreenState::columnsFor(1000), 3);
        // Empty, one-letter and three-letter ids are pinned to fixed colours, so any change in how
        // ids map to accents shows here.
        QCOMPARE(SendScreenState::accentFor(""), QColor(0xFF2196F3));
        QCOMPARE(SendScreenState::accentFor("a"), QColor(0xFF4CAF50));
        QCOMPARE(SendScreenState::accentFor("abc"), QColor(0xFF3F51B5));
        // Long ids run the hash past 31 bits many times over.
        QVERIFY(SendScreenState::accentFor(QString(500, QChar(u'\uffff'))).isValid());
        // Platform names match regardless of case.
        QCOMPARE(SendScreenState::iconForPlatform("WinDows"), QStringLiteral("laptop_windows"));
        QCOMPARE(SendScreenState::typeKeyForPlatform("WinDows"), QStringLiteral("client_custom.quick_share.device_type_windows"));
        QCOMPARE(SendScreenState::iconForPlatform("Linux"), QStringLiteral("laptop"));
        QCOMPARE(SendScreenState::iconForPlatform("iOS"), QStringLiteral("phone_iphone"));
        // An unknown platform falls back to the unknown icon and the generic type key.
        QCOMPARE(SendScreenState::iconForPlatform("tizen"), QStringLiteral("device_unknown"));
        QCOMPARE(SendScreenState::typeKeyForPlatform("tizen"), QStringLiteral("client_custom.quick_share.device_type_generic"));
    }

    void dropsListRegularFilesOnly()
    {
        QTemporaryDir dir;
        SendScreenState page;
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        const QString fifo = dir.filePath("pipe");
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QUrl one = fileUrl(dir.filePath("one file.txt"), "12345");
        const QUrl two = fileUrl(dir.filePath("two.pdf"));
        // A folder, a pipe, an http URL, a missing file and /dev/zero are all dropped; only the
        // two regular files are listed, in drop order.
        page.addFiles({QUrl::fromLocalFile(dir.filePath("folder")), one, QUrl::fromLocalFile(fifo),
                       QUrl("http://example.test/x.txt"), QUrl::fromLocalFile(dir.filePath("gone.txt")), two,
                       QUrl::fromLocalFile("/dev/zero")});
        QCOMPARE(names(page), QStringList({"one file.txt", "two.pdf"}));
        // The size comes from disk, and 5 bytes is shown as "5 B".
        QCOMPARE(page.pickedFiles().at(0).size, 5);
        QCOMPARE(page.files().at(0).toMap().value("size").toString(), QStringLiteral("5 B"));
        QCOMPARE(page.files().at(1).toMap().value("type").toString(), QStringLiteral("pdf"));
        // The same file twice gives two rows; removing one keeps the other.
        page.addFiles({one});
        QCOMPARE(names(page), QStringList({"one file.txt", "two.pdf", "one file.txt"}));
        // Removing index 0 removes only the first of the two identical rows.
        page.removeFile(0);
        QCOMPARE(names(page), QStringList({"two.pdf", "one file.txt"}));
        // An index past the end changes nothing.
        page.removeFile(7);
        QCOMPARE(page.files().size(), 2);
        // Nothing usable changes nothing, as a cancelled picker.
        QSignalSpy changed(&page, &SendScreenState::filesChanged);
        page.addFiles({});
        page.addFiles({QUrl::fromLocalFile(dir.filePath("folder"))});
        QCOMPARE(changed.count(), 0);
    }

    // Each row's pictogram and its colour follow the file's type; an archive
    // is a plain file.
    void fileRowsShowTheirType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QColor>("color");
        // An uppercase extension is still recognised as an image.
        QTest::newRow("image") << "photo.JPG" << "image" << QColor(0xFF9C27B0);
        QTest::newRow("video") << "clip.mp4" << "video_file" << QColor(0xFFF44336);
        QTest::newRow("audio") << "song.flac" << "audio_file" << QColor(0xFFFF9800);
        QTest::newRow("pdf") << "paper.pdf" << "picture_as_pdf" << QColor(0xFFF44336);
        QTest::newRow("document") << "notes.docx" << "description" << QColor(0xFF2196F3);
        QTest::newRow("archive") << "bundle.zip" << "insert_drive_file" << QColor(0xFF9E9E9E);
        QTest::newRow("anything else") << "data.bin" << "insert_drive_file" << QColor(0xFF9E9E9E);
    }
    void fileRowsShowTheirType()
    {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QFETCH(QColor, color);
        QTemporaryDir dir;
        SendScreenState page;
        page.addFiles({fileUrl(dir.filePath(name))});
        const QVariantMap row = page.files().at(0).toMap();
        QCOMPARE(row.value("icon").toString(), icon);
        QCOMPARE(row.value("color").value<QColor>(), color);
    }

    // A gigabyte file is listed at once: its size comes from disk, its bytes stay there.
    void aLargeDropIsNotRead()
    {
        QTemporaryDir dir;
        QFile big(dir.filePath("big.bin"));
        // Resizing to 2^30 bytes makes the file without writing its contents; that size is shown
        // as "1.0 GB".
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(1) << 30));
        big.close();
        SendScreenState page;
        page.addFiles({QUrl::fromLocalFile(big.fileName())});
        QCOMPARE(page.pickedFiles().at(0).size, qint64(1) << 30);
        QCOMPARE(page.files().at(0).toMap().value("size").toString(), QStringLiteral("1.0 GB"));
    }

    // ---- with the account's devices ----

    void stepsAndChoices()
    {
        SendingFixture s;
        auto page = openPage();
        QCOMPARE(page->devices().size(), 3);
        // This computer's own row is marked as current.
        const QVariantMap self = tile(*page, s.thisRow);
        QVERIFY(self.value("isCurrent").toBool());
        QCOMPARE(self.value("icon").toString(), QStringLiteral("laptop"));
        QCOMPARE(tile(*page, s.desk).value("icon").toString(), QStringLiteral("laptop_windows"));

        QVERIFY(!page->canNext());
        // A message of only whitespace does not enable next, and next then keeps the page at step
        // 0.
        page->setMessage(" \n \t\n");
        QVERIFY(!page->canNext());
        page->next();
        QCOMPARE(page->currentStep(), 0);
        page->setMessage(" hi ");
        // Any non-blank text enables next, but send also needs a recipient.
        QVERIFY(page->canNext() && !page->canSend());
        page->next();
        QCOMPARE(page->currentStep(), 1);

        page->toggleRecipient(s.thisRow); // this computer cannot be chosen
        QCOMPARE(page->chosenCount(), 0);
        page->toggleRecipient(s.phone);
        page->toggleRecipient(s.desk);
        // Chosen ids follow the order in which devices were toggled on.
        QCOMPARE(page->chosenIds(), QStringList({s.phone, s.desk}));
        QVERIFY(page->canSend());
        page->toggleRecipient(s.phone);
        QCOMPARE(page->chosenIds(), QStringList({s.desk}));
        QVERIFY(tile(*page, s.desk).value("chosen").toBool());

        // Back and next keep everything.
        page->back();
        QCOMPARE(page->currentStep(), 0);
        page->next();
        // The message keeps its spaces; trimming happens only when sending.
        QCOMPARE(page->message(), QStringLiteral(" hi "));
        QCOMPARE(page->chosenIds(), QStringList({s.desk}));
    }

    void aRowWithoutPlatformEmptiesTheList()
    {
        SendingFixture s;
        // A device row without a platform, seeded for this account, empties the whole list rather
        // than just hiding that one row, so no device can be chosen.
        s.backend.control("POST", "/__test/seed/devices", QJsonObject{{"id", "bare"}, {"user_id", s.userId}, {"device_id", "bare"}, {"name", "Bare"}});
        auto page = openPage();
        QVERIFY(page->devices().isEmpty());
        page->setMessage("hi");
        page->toggleRecipient(s.desk);
        QVERIFY(!page->canSend());
    }

    void cancellingTheConfirmationSendsNothing()
    {
        SendingFixture s;
        auto page = openPage();
        page->setMessage("hi");
        page->next();
        page->toggleRecipient(s.desk);
        page->toggleRecipient(s.phone);
        page->send();
        QTRY_COMPARE(DialogHost::instance().openDialogs(), 1);
        QCOMPARE(DialogHost::instance().shownDialog(), SendScreenState::confirmationDialog());
        // A No answer sends nothing, and a second send reopens the confirmation.
        QVERIFY(DialogHost::instance().answerShownDialog(false));
        page->send();
        QTRY_COMPARE(DialogHost::instance().openDialogs(), 1);
        // Closing the dialog without any answer also sends nothing.
        QVERIFY(DialogHost::instance().closeShownDialog());
        // Waiting 100 ms gives any send started by mistake time to show up.
        QTest::qWait(100);
        QVERIFY(!page->isSending());
        QCOMPARE(s.functionCalls(), QStringList());
        QCOMPARE(page->message(), QStringLiteral("hi"));
        QCOMPARE(page->chosenCount(), 2);
    }

    // After a send nothing is chosen and the page is where the next send
    // starts; a text, which has no upload dialog, says in a bar that it went.
    void aSuccessfulSendLeavesThePageReadyForTheNext_data()
    {
        QTest::addColumn<bool>("withFiles");
        QTest::newRow("a message alone") << false;
        QTest::newRow("a file and a message") << true;
    }
    void aSuccessfulSendLeavesThePageReadyForTheNext()
    {
        QFETCH(bool, withFiles);
        SendingFixture s;
        ManualScreenTimers timers;
        auto page = openPage();
        if (withFiles)
            page->addFiles({fileUrl(s.dir.filePath("a.txt"))});
        page->setMessage("  hello ");
        page->next();
        page->toggleRecipient(s.desk);
        page->toggleRecipient(s.phone);
        QSignalSpy bars(&DialogHost::instance(), &DialogHost::messageRequested);
        page->send();
        QTRY_COMPARE(DialogHost::instance().openDialogs(), 1);
        QVERIFY(DialogHost::instance().answerShownDialog(true));
        QTRY_VERIFY(page->isSending());
        // The second press is ignored, so only one transfer is created.
        page->send(); // a second press during the send starts nothing
        QTRY_VERIFY_WITH_TIMEOUT(!page->isSending(), 10000);
        // The page is reset: empty message, no files, nothing chosen, back to step 0.
        QCOMPARE(page->message(), QString());
        QCOMPARE(page->files().size(), 0);
        QCOMPARE(page->chosenCount(), 0);
        QCOMPARE(page->currentStep(), 0);
        QCOMPARE(s.functionCalls().count("create-transfer"), 1);
        // "  hello " is sent trimmed.
        QCOMPARE(s.journalSince("/functions/v1/create-transfer").at(0)["json"]["text_payload"].toString(), QStringLiteral("hello"));
        if (withFiles) {
            // The upload dialog tells the outcome; no bar on top of it.
            QCOMPARE(DialogHost::instance().shownDialog(), SendScreenState::uploadDialog());
            QCOMPARE(bars.count(), 0);
        } else {
            QCOMPARE(DialogHost::instance().openDialogs(), 0);
            QCOMPARE(bars.count(), 1);
            // The bar reports the number of recipients, "2".
            QCOMPARE(bars.at(0).at(0).toString(), trKey("client_custom.quick_share.sent_to_recipients", {"2"}));
            QCOMPARE(bars.at(0).at(1).value<DialogHost::MessageKind>(), DialogHost::Success);
        }
    }

    void aFailedSendKeepsEveryChoice()
    {
        SendingFixture s;
        auto page = openPage();
        page->addFiles({fileUrl(s.dir.filePath("a.txt")), fileUrl(s.dir.filePath("b.txt"))});
        page->setMessage("m");
        page->next();
        page->toggleRecipient(s.desk);
        s.backend.fault({{"path", "/functions/v1/create-transfer"}, {"status", 500}, {"body", QJsonObject{{"error", "Quota"}}}});
        QSignalSpy bars(&DialogHost::instance(), &DialogHost::messageRequested);
        page->send();
        QTRY_COMPARE(DialogHost::instance().openDialogs(), 1);
        QVERIFY(DialogHost::instance().answerShownDialog(true));
        // After confirming, the upload dialog takes the confirmation's place, so one dialog is
        // still open.
        QTRY_COMPARE(DialogHost::instance().openDialogs(), 1);
        QCOMPARE(DialogHost::instance().shownDialog(), SendScreenState::uploadDialog());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isSending(), 10000);
        // Both files were uploaded before the transfer creation was refused.
        QCOMPARE(s.functionCalls().count("PUT"), 2);
        QTRY_COMPARE(bars.count(), 1);
        // The send page's failure bar uses its own text key, not the quick share one.
        QCOMPARE(bars.at(0).at(0).toString(), trKey("send.failed_send", {"Exception: Quota"}));
        QCOMPARE(bars.at(0).at(1).value<DialogHost::MessageKind>(), DialogHost::Error);
        QCOMPARE(page->files().size(), 2);
        QCOMPARE(page->message(), QStringLiteral("m"));
        QCOMPARE(page->chosenIds(), QStringList({s.desk}));
        // The page stays on the recipients step.
        QCOMPARE(page->currentStep(), 1);
    }

    // The send goes on without its page, and its dialog still closes.
    void aSendOutlivesItsPage()
    {
        SendingFixture s;
        ManualScreenTimers timers;
        auto page = openPage();
        page->addFiles({fileUrl(s.dir.filePath("a.txt")), fileUrl(s.dir.filePath("b.txt"))});
        page->next();
        page->toggleRecipient(s.desk);
        page->toggleRecipient(s.phone);
        // Delaying every signed-url call, with times set to -1, keeps the send running after the
        // page is destroyed.
        s.backend.fault({{"path", "/functions/v1/signed-url"}, {"delay_ms", 200}, {"times", -1}});
        QSignalSpy opened(&DialogHost::instance(), &DialogHost::dialogRequested);
        page->send();
        QTRY_COMPARE(DialogHost::instance().openDialogs(), 1);
        QVERIFY(DialogHost::instance().answerShownDialog(true));
        QTRY_VERIFY(page->isSending());
        QTRY_COMPARE(opened.count(), 2); // the confirmation, then the upload dialog
        // The second dialog request carries the job in the "job" entry of its third argument.
        QPointer<SendJob> job = opened.at(1).at(2).toMap().value("job").value<SendJob *>();
        QVERIFY(job);
        // The page is destroyed while its send is still running.
        page.reset();
        QTRY_VERIFY_WITH_TIMEOUT(job && job->hasSucceeded(), 10000);
        // The dialog still says two devices while the page is long gone.
        QCOMPARE(job->deviceCount(), 2);
        QCOMPARE(job->files().size(), 2);
        // Advancing by both delays at once closes the dialog, after which the job deletes itself.
        timers.advance(SendJob::kCloseAfterSuccessMs + SendJob::kCloseStepMs);
        QTRY_VERIFY(!job);
        QCOMPARE(s.table("transfers").size(), 1);
    }
};

QTEST_GUILESS_MAIN(SendPageTest)
#include "send_page_test.moc"
