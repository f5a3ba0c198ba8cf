// Peak memory growth of the app's support attachment paths, against a
// stand-in run as its own process (an in-process stand-in buffers request
// bodies in this process and would blur the figure):
//   upload  - one large file through SupportAttachments::upload (streamed)
//   thumbs  - a conversation whose replies carry twenty large images, shown
//             as thumbnails by the real conversation page
//   bug-upload - one large screenshot filed through the bug-report
//             submission (streamed), with its row checked
//   bug-thumbs - the bug-report dialog with seven large screenshots picked
//             (bug-plain: the dialog alone)
// Growth is the peak resident size (VmHWM, reset through clear_refs just
// before) minus the resident size at that moment.
//
//   support_memory_bench --server build/bin/quorvel-localbackend --mode upload --size-mib 200 --dir /tmp
//   support_memory_bench --server build/bin/quorvel-localbackend --mode thumbs --images 20 --dir /tmp
//   support_memory_bench --server build/bin/quorvel-localbackend --mode bug-upload --size-mib 200 --dir /tmp
//   support_memory_bench --server build/bin/quorvel-localbackend --mode bug-thumbs --images 7 --dir /tmp

#include "bench_support.h"

#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "services/supabase_service.h"
#include "services/support_attachments.h"
#include "ui/screens/support_ticket_detail_screen.h"
#include "ui/widgets/bug_report_dialog.h"

#include <supabase/secret_store.h>

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <memory>
#include <optional>

using namespace quorvel;

namespace {

using bench::kMiB;
using bench::Meter;
using bench::Server;

// Spins the event loop until done() or the time runs out.
template<typename Done>
bool waitFor(Done done, int ms)
{
    // Measures the peak memory growth of this process along the app's support paths, with the
    // server running as a separate process started by main. main starts the server, raises its
    // upload body limit, seeds and signs in a user, runs the one measure function picked by
    // --mode, then terminates the server. runTask drives coroutines to completion by spinning the
    // event loop through waitFor, so each measure reads as sequential code, and control wraps the
    // asynchronous control request the same way. Each measure starts a Meter right before the
    // measured work and reads growthMiB right after it. Each returns 0 on success, 1 on a wrong or
    // failed result and 2 when setup fails.
    QElapsedTimer clock;
    clock.start();
    // Handles events for at most 20 ms per call, so done() is rechecked about that often. The
    // final done() call catches a completion that came at the last moment.
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

template<typename T>
std::optional<T> runTask(QCoro::Task<T> task, QString *error, int ms = 600000)
{
    // result stays empty on an exception or when the time runs out; only an exception writes
    // *error.
    std::optional<T> result;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            result = co_await std::move(task);
        } catch (const std::exception &e) {
            *error = QString::fromUtf8(e.what());
        }
        // Set after both success and failure, which is what ends the wait.
        done = true;
    };
    auto running = wrapper();
    waitFor([&] { return done; }, ms);
    return result;
}

// Test control, answered synchronously: the measured code runs between calls.
QJsonValue control(const Server &server, const char *method, const QString &path, const QJsonValue &body)
{
    QString error;
    // 30 s limit. A failure prints the path and error and yields a null QJsonValue, which callers
    // read as an empty object or array.
    const std::optional<QJsonValue> answer = runTask(bench::control(server, QByteArray(method), path, body), &error, 30000);
    if (!answer)
        std::fprintf(stderr, "control %s failed: %s\n", qPrintable(path), qPrintable(error));
    return answer.value_or(QJsonValue());
}

// Sparse: the bytes read are zeros, the disk holds almost nothing.
bool makeSparseFile(const QString &path, qint64 size)
{
    QFile file(path);
    // Resizing a freshly opened file extends it without writing the bytes.
    if (file.open(QIODevice::WriteOnly) && file.resize(size))
        return true;
    std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
    return false;
}

// The length of the object behind a public address.
qint64 storedLength(const QString &address)
{
    QNetworkAccessManager net;
    // HEAD asks only for headers. The stored size comes from Content-Length, which reads as 0 when
    // absent.
    QNetworkReply *head = net.head(QNetworkRequest(QUrl(address)));
    waitFor([head] { return head->isFinished(); }, 30000);
    const qint64 stored = head->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    head->deleteLater();
    return stored;
}

int measureUpload(const QString &dir, qint64 size)
{
    // The name carries the MiB count; for example, 200 MiB gives support-bench-200mib.bin.
    const QString path = QDir(dir).filePath(QStringLiteral("support-bench-%1mib.bin").arg(size / kMiB));
    if (!makeSparseFile(path, size))
        return 2;
    Meter meter;
    meter.start();
    QElapsedTimer clock;
    clock.start();
    QString error;
    const std::optional<QString> address = runTask(SupportAttachments::upload(path, QString()), &error);
    const qint64 ms = clock.elapsed();
    const double growth = meter.growthMiB();
    // The scratch file is removed before the result is checked, so it goes on failure too.
    QFile::remove(path);
    if (!address || address->isEmpty()) {
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(error));
        return 1;
    }
    // The stored object has the whole file.
    const qint64 stored = storedLength(*address);
    std::printf("upload %lld MiB: %lld ms, stored %lld bytes, client peak memory growth %.1f MiB\n", size / kMiB, ms,
                stored, growth);
    // Success requires the length reported by HEAD to equal the file's size exactly.
    return stored == size ? 0 : 1;
}

// A 20 MP photograph-like picture (5472 × 3648) with a gradient, so the
// JPEG is of realistic size and the decoder has real work.
bool writeLargeJpeg(const QString &path)
{
    // Format_RGB32 takes 4 bytes per pixel: 5472 × 3648 × 4 is 79,847,424 bytes, about 76 MiB, for
    // each decoded picture.
    QImage picture(5472, 3648, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb(x * 255 / picture.width(), y * 255 / picture.height(),
                           int(QRandomGenerator::global()->bounded(256)));
    }
    if (!picture.save(path, "JPG", 90)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Items of the visual tree under `root` with this object name.
QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    // A std::function lets the lambda call itself. It walks childItems depth first, so only visual
    // children are searched.
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (item->objectName() == name)
            found << item;
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(root);
    return found;
}

// A shown window and a ready component of one view, before the view is
// made (so the window's own memory is not counted with it).
struct ViewStage
{
    // Members are destroyed in reverse order, component first and engine last, so the component
    // never outlives its engine.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQmlComponent> component;

    bool prepare(const QString &url, QSize size)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        Localization::instance().attachEngine(&engine);
        component = std::make_unique<QQmlComponent>(&engine, QUrl(url));
        if (!component->isReady()) {
            std::fprintf(stderr, "%s\n", qPrintable(component->errorString()));
            return false;
        }
        // The window is exposed before any Meter starts, so its own buffers fall outside the
        // measurement. A window not exposed within 5 s does not make prepare fail.
        window.resize(size);
        window.show();
        waitFor([&] { return window.isExposed(); }, 5000);
        QCoreApplication::processEvents();
        return true;
    }
};

int measureThumbnails(Server &server, const QString &user, const QString &dir, int count, bool withImages)
{
    const QString path = QDir(dir).filePath(QStringLiteral("support-bench-20mp.jpg"));
    if (!writeLargeJpeg(path))
        return 2;
    // Size of the encoded JPEG, taken before the file is removed below.
    const qint64 bytes = QFileInfo(path).size();

    QJsonArray replies;
    for (int i = 0; i < count; ++i) {
        QString error;
        const std::optional<QString> address =
            withImages ? runTask(SupportAttachments::upload(path, QString()), &error) : std::optional<QString>(QString());
        if (!address) {
            std::fprintf(stderr, "upload failed: %s\n", qPrintable(error));
            return 1;
        }
        // Minutes count from 01 with two-digit padding: i = 0 gives 00:01:00Z and i = 9 gives
        // 00:10:00Z, so replies sort in order.
        replies.append(QJsonObject{{"ticket_id", "bench"}, {"user_id", user}, {"message", QStringLiteral("Picture %1").arg(i)},
                                   {"created_at", QStringLiteral("2026-01-01T00:%1:00Z").arg(i + 1, 2, 10, QLatin1Char('0'))},
                                   {"attached_files", withImages ? QJsonArray{*address} : QJsonArray{}}});
    }
    QFile::remove(path);
    // The ticket row that every reply points to through ticket_id "bench".
    control(server, "POST", "/seed/support_tickets",
                   QJsonObject{{"id", "bench"}, {"user_id", user}, {"subject", "Pictures"}, {"status", "in_progress"},
                               {"created_at", "2026-01-01T00:00:00Z"}});
    control(server, "POST", "/seed/support_ticket_replies", replies);

    ViewStage stage;
    if (!stage.prepare(QStringLiteral("qrc:/Quorvel/ui/screens/SupportTicketDetailScreen.qml"), QSize(1100, 800)))
        return 2;

    Meter meter;
    // Started after prepare, so only creating the screen, its messages and its thumbnails counts.
    meter.start();
    std::unique_ptr<QObject> object(stage.component->createWithInitialProperties(
        {{"ticket", QVariantMap{{"id", "bench"}, {"subject", "Pictures"}, {"status", "in_progress"},
                                 {"created_at", "2026-01-01T00:00:00Z"}}}}));
    auto *screen = qobject_cast<QQuickItem *>(object.get());
    screen->setParentItem(stage.window.contentItem());
    screen->setSize(QSizeF(1100, 800));
    auto *chat = screen->findChild<SupportTicketDetailState *>();
    // Expects count + 1 messages, one more than the replies seeded, with loading finished, and
    // waits up to 30 s.
    waitFor([&] { return chat->messages().size() == count + 1 && !chat->isLoading(); }, 30000);

    // Every thumbnail the list builds must be ready; scroll through so all
    // twenty are built once (a ListView builds only what is near the view).
    QQuickItem *list = nullptr;
    std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *item) -> QQuickItem * {
        if (item->objectName() == QLatin1String("messageList"))
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *hit = find(child))
                return hit;
        return nullptr;
    };
    // find stops at the first item named messageList. When there is none, list stays null and the
    // scroll loop does not run.
    list = find(screen);
    QSet<QString> readySources, failedSources;
    // A thumbnail counts as settled when its status is Ready or Error. Sets are keyed by source,
    // so a thumbnail rebuilt after scrolling is counted once.
    std::function<void(QQuickItem *, int &, int &)> countThumbs = [&](QQuickItem *item, int &all, int &ready) {
        if (item->objectName() == QLatin1String("attachmentThumbnail")) {
            ++all;
            const int status = item->property("status").toInt();
            const QString source = item->property("source").toString();
            if (status == 1 /* Ready */)
                readySources.insert(source);
            if (status == 3 /* Error */)
                failedSources.insert(source);
            ready += status == 1 || status == 3 ? 1 : 0;
        }
        for (QQuickItem *child : item->childItems())
            countThumbs(child, all, ready);
    };
    int decoded = 0;
    QElapsedTimer clock;
    clock.start();
    const int steps = 40;
    for (int step = 0; step <= steps && list; ++step) {
        const qreal span = list->property("contentHeight").toReal() - list->height();
        // 41 positions from top to bottom: step 20 of 40 puts contentY at half the span, offset by
        // originY. A negative span, when the content is shorter than the view, is clamped to 0.
        list->setProperty("contentY", std::max<qreal>(0, span) * step / steps + list->property("originY").toReal());
        // At each position, waits up to 20 s for every thumbnail currently built to settle.
        waitFor([&] {
            int all = 0, ready = 0;
            countThumbs(screen, all, ready);
            return all == ready;
        }, 20000);
        int all = 0, ready = 0;
        countThumbs(screen, all, ready);
        // Keeps the most thumbnails settled at any one position, printed as "at most at once".
        decoded = std::max(decoded, ready);
    }
    // Read after the whole scroll, so every decode done along the way falls within the peak.
    const double growth = meter.growthMiB();
    if (!withImages) {
        std::printf("conversation with %d replies without images: client peak memory growth %.1f MiB\n", count, growth);
        return 0;
    }
    std::printf("conversation with %d images of 20 MP (JPEG %.1f MiB each): %lld ms, %lld thumbnails shown, %lld failed, "
                "at most %d at once, client peak memory growth %.1f MiB\n",
                count, double(bytes) / kMiB, clock.elapsed(), qint64(readySources.size()), qint64(failedSources.size()),
                decoded, growth);
    // Success needs count distinct sources to have reached Ready at least once.
    if (readySources.size() != count)
        return 1;
    return 0;
}

// One large screenshot filed with a bug report: streamed from disk, then
// one row naming it.
int measureBugReportUpload(Server &server, const QString &user, const QString &dir, qint64 size)
{
    const QString path = QDir(dir).filePath(QStringLiteral("bug-bench-%1mib.png").arg(size / kMiB));
    if (!makeSparseFile(path, size))
        return 2;
    Meter meter;
    meter.start();
    QElapsedTimer clock;
    clock.start();
    QString error;
    // Built outside the coroutine: GCC 12 fails on brace lists inside one.
    const QStringList screenshots{path};
    // The immediately invoked lambda turns the submission into a Task<bool> that runTask can hold;
    // an exception leaves filed empty and fills error.
    const auto filed = runTask(
        [&]() -> QCoro::Task<bool> {
            co_await SupabaseService::instance().submitBugReport(QStringLiteral("Large screenshot"),
                                                                 QStringLiteral("One large picture"), screenshots);
            co_return true;
        }(),
        &error);
    const qint64 ms = clock.elapsed();
    const double growth = meter.growthMiB();
    QFile::remove(path);
    if (!filed) {
        std::fprintf(stderr, "bug report failed: %s\n", qPrintable(error));
        return 1;
    }
    // The last row of this user's bug reports is taken as the one just filed.
    const QJsonArray rows = control(server, "GET", "/table/bug_reports?user_id=" + user, QJsonValue()).toArray();
    const QJsonValue images = rows.isEmpty() ? QJsonValue() : rows.last().toObject().value("image_paths");
    // image_paths can arrive as JSON text or as an array; both are read into an array.
    const QJsonArray addresses = images.isString() ? QJsonDocument::fromJson(images.toString().toUtf8()).array()
                                                   : images.toArray();
    if (addresses.size() != 1) {
        std::fprintf(stderr, "the row does not name one screenshot\n");
        return 1;
    }
    // The stored size is checked against the sparse file's size, as in measureUpload.
    const qint64 stored = storedLength(addresses.first().toString());
    std::printf("bug report with a %lld MiB screenshot: %lld ms, stored %lld bytes, client peak memory growth %.1f MiB\n",
                size / kMiB, ms, stored, growth);
    return stored == size ? 0 : 1;
}

// The bug-report dialog with `count` large screenshots picked (each its own
// file, so no decoded picture is shared through the image cache).
int measureBugReportThumbnails(const QString &dir, int count)
{
    QStringList paths;
    if (count > 0) {
        // One JPEG is encoded and copied count - 1 times. The remove before each copy is needed
        // because QFile::copy does not overwrite an existing file.
        const QString first = QDir(dir).filePath(QStringLiteral("bug-bench-20mp-0.jpg"));
        if (!writeLargeJpeg(first))
            return 2;
        paths << first;
        for (int i = 1; i < count; ++i) {
            const QString copy = QDir(dir).filePath(QStringLiteral("bug-bench-20mp-%1.jpg").arg(i));
            QFile::remove(copy);
            QFile::copy(first, copy);
            paths << copy;
        }
    }
    // With no screenshots there is no file to size, so bytes stays 0.
    const qint64 bytes = count > 0 ? QFileInfo(paths.first()).size() : 0;

    ViewStage stage;
    if (!stage.prepare(QStringLiteral("qrc:/Quorvel/ui/widgets/BugReportDialog.qml"), QSize(700, 700)))
        return 2;

    Meter meter;
    meter.start();
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QObject> object(stage.component->create());
    auto *dialog = qobject_cast<QQuickItem *>(object.get());
    dialog->setParentItem(stage.window.contentItem());
    dialog->setSize(QSizeF(600, 600));
    // The dialog exposes its BugReportState through the reportState property; addImages takes the
    // pictures as local file URLs.
    auto *report = qvariant_cast<BugReportState *>(dialog->property("reportState"));
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    report->addImages(urls);
    int ready = 0;
    // Done when exactly count thumbnails exist and all are Ready. A thumbnail in Error never
    // counts, so a failure runs the full 60 s.
    waitFor([&] {
        const auto thumbs = itemsNamed(dialog, QStringLiteral("screenshotThumbnail"));
        ready = 0;
        for (QQuickItem *thumb : thumbs)
            ready += thumb->property("status").toInt() == 1 /* Ready */ ? 1 : 0;
        return thumbs.size() == count && ready == count;
    }, 60000);
    // A few frames, so what the renderer keeps of the thumbnails counts too.
    waitFor([] { return false; }, 300);
    // Time and growth include the extra frames above.
    const qint64 ms = clock.elapsed();
    const double growth = meter.growthMiB();
    for (const QString &path : paths)
        QFile::remove(path);
    // bug-plain mode passes 0 here, measuring the dialog alone.
    if (count == 0) {
        std::printf("bug-report dialog without screenshots: client peak memory growth %.1f MiB\n", growth);
        return 0;
    }
    std::printf("bug-report dialog with %d screenshots of 20 MP (JPEG %.1f MiB each): %lld ms, %d thumbnails ready, "
                "client peak memory growth %.1f MiB\n",
                count, double(bytes) / kMiB, ms, ready, growth);
    return ready == count ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The software scene-graph backend has to be chosen before any window is created.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QCommandLineParser parser;
    parser.addOption({"server", "quorvel-localbackend executable", "path"});
    parser.addOption({"mode",
                      "upload, thumbs, plain (thumbs' conversation without images), bug-upload, bug-thumbs, "
                      "or bug-plain (the bug-report dialog without screenshots)",
                      "mode", "upload"});
    parser.addOption({"size-mib", "upload size in MiB", "n", "200"});
    parser.addOption({"images", "number of 20 MP images", "n", "20"});
    parser.addOption({"dir", "scratch folder", "path", QDir::tempPath()});
    parser.process(app);

    Server server;
    if (!bench::startServer(server, parser.value("server"))) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 2;
    }
    const qint64 size = parser.value("size-mib").toLongLong() * kMiB;
    // The body limit is size plus 16 MiB, so 200 MiB allows 216 MiB and a body of the full file
    // size stays under it.
    control(server, "POST", "/settings", QJsonObject{{"max_upload_body_bytes", double(size + 16 * kMiB)}});
    const QString user = control(server, "POST", "/seed/user", QJsonObject{{"email", "bench@x.test"}, {"password", "secret123"}})
                             .toObject()
                             .value("id")
                             .toString();

    // static so the store lives until the program ends, past every use by Localization.
    static MemoryPreferenceStore store;
    Localization::instance().initialize(&store, QStringLiteral("en_US"));
    supabase::MemorySecretStore secrets;
    auto &service = SupabaseService::instance();
    service.setBackendConfig({server.baseUrl, server.anonKey, &secrets});
    QString error;
    // A failed initialize is not checked here; only a failed sign-in ends the run with 2.
    runTask([&]() -> QCoro::Task<bool> { co_await service.initialize(); co_return true; }(), &error, 10000);
    if (!runTask([&]() -> QCoro::Task<bool> {
            co_await service.signInWithEmail(QStringLiteral("bench@x.test"), QStringLiteral("secret123"));
            co_return true;
        }(), &error, 10000)) {
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(error));
        return 2;
    }

    const QString mode = parser.value("mode");
    int rc = 0;
    // Any mode not named here, including upload itself and misspellings, runs measureUpload.
    if (mode == QLatin1String("thumbs") || mode == QLatin1String("plain"))
        rc = measureThumbnails(server, user, parser.value("dir"), parser.value("images").toInt(),
                               mode == QLatin1String("thumbs"));
    else if (mode == QLatin1String("bug-upload"))
        rc = measureBugReportUpload(server, user, parser.value("dir"), size);
    else if (mode == QLatin1String("bug-thumbs") || mode == QLatin1String("bug-plain"))
        rc = measureBugReportThumbnails(parser.value("dir"),
                                        mode == QLatin1String("bug-plain") ? 0 : parser.value("images").toInt());
    else
        rc = measureUpload(parser.value("dir"), size);
    // The server process is stopped whatever the result, waiting up to 5 s for it to exit.
    server.process.terminate();
    server.process.waitForFinished(5000);
    return rc;
}
