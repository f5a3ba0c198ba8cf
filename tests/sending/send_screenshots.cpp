// Pictures of the send road for review, against the in-process stand-in:
// the content step with a dropped small file and a 100 MiB one, the
// recipients step, the confirmation, the upload dialog with progress and
// with success, the page afterwards, a part refused mid-way, the content
// step dark and compact, and a file of every kind, dark and light. Material elevation needs a real X server:
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb
//       build/bin/send_screenshots docs/screenshots
#include "backend_fixture.h"

#include "app_environment.h"
#include "providers/preference_store.h"
#include "providers/theme_provider.h"
#include "services/send_job.h"
#include "quick_items.h"
#include "screenshot_app.h"
#include "screenshot_support.h"
#include "shell_test_support.h"
#include "startup.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "ui/screens/send_screen.h"

#include <QApplication>
#include <QFile>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Looks up the object named "sendScreen" anywhere under the window's content item and reads its
// "state" property as a SendScreenState. It returns null when that object is missing, and main
// treats a null result as fatal.
SendScreenState *sendPage(QQuickWindow *window)
{
    QObject *page = findObject(window->contentItem(), QStringLiteral("sendScreen"));
    return page ? page->property("state").value<SendScreenState *>() : nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ScreenshotSet shots(argc, argv, QStringLiteral("sending"), 700);

    coretest::BackendFixture backend;
    const QString ann = ScreenshotApp::seedUser(backend, "ann@x.test", "Ann", "Lee");
    ScreenshotApp::seedOtherDevices(backend, ann);
    // The window is 1400 by 900, the same size it is set back to after the compact picture near
    // the end.
    ScreenshotApp started(backend, QSize{1400, 900});
    QQuickWindow *window = started.window;

    // Sign-in and device setup both have to finish before the send page exists, so the page is
    // looked up only after them.
    started.signInToDeviceSetup("ann@x.test");
    started.finishDeviceSetup(QStringLiteral("DSK"));

    SendScreenState *page = sendPage(window);
    if (!page)
        qFatal("no send page");
    QTemporaryDir files;
    // The small file holds 2048 bytes of 'n'. Its size shows up again in the summed file size
    // checked on the transfer row.
    QFile notes(files.filePath("notes.txt"));
    notes.open(QIODevice::WriteOnly);
    notes.write(QByteArray(2048, 'n'));
    notes.close();
    QFile big(files.filePath("big.bin"));
    big.open(QIODevice::WriteOnly);
    // 104,857,600 bytes is 100 × 1024 × 1024, so 100 MiB. The length is set with resize and no
    // data is written.
    big.resize(104'857'600);
    big.close();
    // Both files go in through one call, in this order. The transfer row checked later depends on
    // that order: the names are joined as "notes.txt | big.bin" and the MIME type is the first
    // file's.
    page->addFiles({QUrl::fromLocalFile(notes.fileName()), QUrl::fromLocalFile(big.fileName())});
    page->setMessage(QStringLiteral("The notes from today, and the recording."));
    shots.shoot(window, QStringLiteral("content"));

    // The 300 ms wait lets the recipients step appear before any recipient is toggled.
    page->next();
    QTest::qWait(300);
    page->toggleRecipient(QStringLiteral("desk"));
    page->toggleRecipient(QStringLiteral("phone"));
    shots.shoot(window, QStringLiteral("recipients"));

    // The parts road, slowed so its progress can be seen.
    backend.control("POST", "/__test/transfer-settings", QJsonObject{{"max_concurrency", 1}});
    // With one part at a time and every sign-part call held back by 300 ms, the upload stays in
    // progress long enough for the progress picture.
    backend.fault({{"path", "/functions/v1/multipart-sign-part"}, {"delay_ms", 300}, {"times", -1}});
    page->send();
    // Sending opens a confirmation first. The wait ends when exactly one dialog is open.
    shots.expect(QTest::qWaitFor([] { return DialogHost::instance().openDialogs() == 1; }, 5000), "waited in vain");
    shots.shoot(window, QStringLiteral("confirmation"));
    // The spy is attached before the confirmation is answered, so the upload dialog's request,
    // which follows the answer, cannot be missed.
    QSignalSpy opened(&DialogHost::instance(), &DialogHost::dialogRequested);
    DialogHost::instance().answerShownDialog(true);
    shots.expect(QTest::qWaitFor([&] { return opened.count() == 1; }, 5000), "waited in vain");
    // The job comes from the third argument of the first dialogRequested emission, a map holding
    // it under "job". As a QPointer it turns null once the job object is deleted, and the later
    // waits rely on that.
    QPointer<SendJob> job = opened.isEmpty() ? nullptr : opened.at(0).at(2).toMap().value("job").value<SendJob *>();
    shots.expect(job, "no send job");
    // Each wait also ends early if the job is already gone, so a vanished job does not stall the
    // run until the timeout.
    shots.expect(QTest::qWaitFor([&] { return !job || (job->currentFileIndex() == 2 && job->progress() > 0.3); }, 30000), "waited in vain");
    shots.shoot(window, QStringLiteral("progress"), 200);
    shots.expect(QTest::qWaitFor([&] { return !job || job->hasSucceeded(); }, 60000), "waited in vain");
    shots.shoot(window, QStringLiteral("success"), 300);
    // The job pointer going null is the sign that the dialog has closed on its own after success.
    shots.expect(QTest::qWaitFor([&] { return !job; }, 10000), "waited in vain");
    shots.shoot(window, QStringLiteral("after"), 900);

    // One send to two devices still makes a single transfer row.
    const QJsonArray transfers = backend.control("GET", "/__test/table/transfers").json.toArray();
    shots.expect(transfers.size() == 1, "one transfer");
    if (!transfers.isEmpty()) {
        shots.expect(transfers.at(0)["file_name"].toString() == QLatin1String("notes.txt | big.bin"), "joined names");
        shots.expect(transfers.at(0)["mime_type"].toString() == QLatin1String("text/plain"), "first MIME type");
        // The size is summed over both files: 2048 + 104,857,600 = 104,859,648.
        shots.expect(transfers.at(0)["file_size"].toInteger() == 2048 + 104'857'600, "summed size");
    }
    // One notification per chosen recipient: desk and phone.
    shots.expect(backend.control("GET", "/__test/table/realtime_notifications").json.toArray().size() == 2, "two notifications");

    // A refused part: the dialog closes at once and the red bar shows why.
    backend.control("DELETE", "/__test/faults");
    // Clearing the faults lifts the sign-part delay, and two parts may now run at once.
    backend.control("POST", "/__test/transfer-settings", QJsonObject{{"max_concurrency", 2}});
    // Only PUTs to the object store whose query holds "partNumber=3&" are answered with 500. If
    // the match is a substring test, the ampersand keeps parts 30 to 39 out, because their text
    // continues with a digit.
    backend.fault({{"method", "PUT"}, {"path", "/objects/quorvel/*"}, {"query_contains", "partNumber=3&"}, {"status", 500}});
    page->addFiles({QUrl::fromLocalFile(big.fileName())});
    page->next();
    page->toggleRecipient(QStringLiteral("desk"));
    page->send();
    shots.expect(QTest::qWaitFor([] { return DialogHost::instance().openDialogs() == 1; }, 5000), "waited in vain");
    DialogHost::instance().answerShownDialog(true);
    // After confirming, the run waits for sending to stop, which is the point where the refusal
    // has ended the send.
    QTest::qWait(300);
    shots.expect(QTest::qWaitFor([&] { return !page->isSending(); }, 60000), "waited in vain");
    shots.shoot(window, QStringLiteral("failed"), 400);
    // The red bar is removed so it does not appear in the pictures that follow.
    DialogHost::instance().clearBars();

    // back returns to the content step for the dark pictures.
    page->back();
    ThemeProvider::instance().setThemeMode(ThemeProvider::Dark);
    shots.shoot(window, QStringLiteral("content-dark"));
    // 420 wide falls in the narrow layout band. The height stays 860.
    window->resize(420, 860);
    shots.shoot(window, QStringLiteral("content-compact-dark"));
    // Every kind of file with its own pictogram and colour.
    window->resize(1400, 900);
    // Files are removed at index 0 until the list is empty, so only the new kinds appear.
    while (!page->files().isEmpty())
        page->removeFile(0);
    QList<QUrl> kinds;
    // Each of the seven names gets a 4096-byte file in the same temporary directory.
    for (const char *name : {"holiday.jpg", "clip.mp4", "song.mp3", "paper.pdf", "minutes.docx", "bundle.zip", "data.bin"}) {
        QFile kind(files.filePath(QLatin1String(name)));
        kind.open(QIODevice::WriteOnly);
        kind.write(QByteArray(4096, 'k'));
        kind.close();
        kinds << QUrl::fromLocalFile(kind.fileName());
    }
    page->addFiles(kinds);
    shots.shoot(window, QStringLiteral("content-types-dark"));
    // Switching back to the light theme gives the light counterpart of the same list.
    ThemeProvider::instance().setThemeMode(ThemeProvider::Light);
    shots.shoot(window, QStringLiteral("content-types"));
    return shots.exitCode();
}
