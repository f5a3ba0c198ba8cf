// Peak memory growth of the app's support attachment paths, against a
// stand-in run as its own process (an in-process stand-in buffers request
// bodies in this process and would blur the figure):
//   upload  - one large file through SupportAttachments::upload (streamed)
//   thumbs  - a conversation whose replies carry twenty large images, shown
//             as thumbnails by the real conversation page
// Growth is the peak resident size (VmHWM, reset through clear_refs just
// before) minus the resident size at that moment.
//
//   support_memory_bench --server build/bin/quorvel-localbackend --mode upload --size-mib 200 --dir /tmp
//   support_memory_bench --server build/bin/quorvel-localbackend --mode thumbs --images 20 --dir /tmp

#include "bench_support.h"

#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "services/supabase_service.h"
#include "services/support_attachments.h"
#include "ui/screens/support_ticket_detail_screen.h"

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
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

template<typename T>
std::optional<T> runTask(QCoro::Task<T> task, QString *error, int ms = 600000)
{
    std::optional<T> result;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            result = co_await std::move(task);
        } catch (const std::exception &e) {
            *error = QString::fromUtf8(e.what());
        }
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
    const std::optional<QJsonValue> answer = runTask(bench::control(server, QByteArray(method), path, body), &error, 30000);
    if (!answer)
        std::fprintf(stderr, "control %s failed: %s\n", qPrintable(path), qPrintable(error));
    return answer.value_or(QJsonValue());
}

int measureUpload(const QString &dir, qint64 size)
{
    const QString path = QDir(dir).filePath(QStringLiteral("support-bench-%1mib.bin").arg(size / kMiB));
    {
        // Sparse: the bytes read are zeros, the disk holds almost nothing.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size)) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
            return 2;
        }
    }
    Meter meter;
    meter.start();
    QElapsedTimer clock;
    clock.start();
    QString error;
    const std::optional<QString> address = runTask(SupportAttachments::upload(path, QString()), &error);
    const qint64 ms = clock.elapsed();
    const double growth = meter.growthMiB();
    QFile::remove(path);
    if (!address || address->isEmpty()) {
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(error));
        return 1;
    }
    // The stored object has the whole file.
    QNetworkAccessManager net;
    QNetworkReply *head = net.head(QNetworkRequest(QUrl(*address)));
    waitFor([head] { return head->isFinished(); }, 30000);
    const qint64 stored = head->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    head->deleteLater();
    std::printf("upload %lld MiB: %lld ms, stored %lld bytes, client peak memory growth %.1f MiB\n", size / kMiB, ms,
                stored, growth);
    return stored == size ? 0 : 1;
}

int measureThumbnails(Server &server, const QString &user, const QString &dir, int count, bool withImages)
{
    // A 20 MP photograph-like picture (5472 × 3648) with a gradient, so the
    // JPEG is of realistic size and the decoder has real work.
    QImage picture(5472, 3648, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb(x * 255 / picture.width(), y * 255 / picture.height(),
                           int(QRandomGenerator::global()->bounded(256)));
    }
    const QString path = QDir(dir).filePath(QStringLiteral("support-bench-20mp.jpg"));
    if (!picture.save(path, "JPG", 90)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 2;
    }
    picture = QImage();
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
        replies.append(QJsonObject{{"ticket_id", "bench"}, {"user_id", user}, {"message", QStringLiteral("Picture %1").arg(i)},
                                   {"created_at", QStringLiteral("2026-01-01T00:%1:00Z").arg(i + 1, 2, 10, QLatin1Char('0'))},
                                   {"attached_files", withImages ? QJsonArray{*address} : QJsonArray{}}});
    }
    QFile::remove(path);
    control(server, "POST", "/seed/support_tickets",
                   QJsonObject{{"id", "bench"}, {"user_id", user}, {"subject", "Pictures"}, {"status", "in_progress"},
                               {"created_at", "2026-01-01T00:00:00Z"}});
    control(server, "POST", "/seed/support_ticket_replies", replies);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    Localization::instance().attachEngine(&engine);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/SupportTicketDetailScreen.qml")));
    if (!component.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 2;
    }
    QQuickWindow window;
    window.resize(1100, 800);
    window.show();
    waitFor([&] { return window.isExposed(); }, 5000);
    QCoreApplication::processEvents();

    Meter meter;
    meter.start();
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{"ticket", QVariantMap{{"id", "bench"}, {"subject", "Pictures"}, {"status", "in_progress"},
                                 {"created_at", "2026-01-01T00:00:00Z"}}}}));
    auto *screen = qobject_cast<QQuickItem *>(object.get());
    screen->setParentItem(window.contentItem());
    screen->setSize(QSizeF(1100, 800));
    auto *chat = screen->findChild<SupportTicketDetailState *>();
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
    list = find(screen);
    QSet<QString> readySources, failedSources;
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
        list->setProperty("contentY", std::max<qreal>(0, span) * step / steps + list->property("originY").toReal());
        waitFor([&] {
            int all = 0, ready = 0;
            countThumbs(screen, all, ready);
            return all == ready;
        }, 20000);
        int all = 0, ready = 0;
        countThumbs(screen, all, ready);
        decoded = std::max(decoded, ready);
    }
    const double growth = meter.growthMiB();
    if (!withImages) {
        std::printf("conversation with %d replies without images: client peak memory growth %.1f MiB\n", count, growth);
        return 0;
    }
    std::printf("conversation with %d images of 20 MP (JPEG %.1f MiB each): %lld ms, %lld thumbnails shown, %lld failed, "
                "at most %d at once, client peak memory growth %.1f MiB\n",
                count, double(bytes) / kMiB, clock.elapsed(), qint64(readySources.size()), qint64(failedSources.size()),
                decoded, growth);
    if (readySources.size() != count)
        return 1;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QCommandLineParser parser;
    parser.addOption({"server", "quorvel-localbackend executable", "path"});
    parser.addOption({"mode", "upload, thumbs, or plain (thumbs' conversation without images)", "mode", "upload"});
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
    control(server, "POST", "/settings", QJsonObject{{"max_upload_body_bytes", double(size + 16 * kMiB)}});
    const QString user = control(server, "POST", "/seed/user", QJsonObject{{"email", "bench@x.test"}, {"password", "secret123"}})
                             .toObject()
                             .value("id")
                             .toString();

    static MemoryPreferenceStore store;
    Localization::instance().initialize(&store, QStringLiteral("en_US"));
    supabase::MemorySecretStore secrets;
    auto &service = SupabaseService::instance();
    service.setBackendConfig({server.baseUrl, server.anonKey, &secrets});
    QString error;
    runTask([&]() -> QCoro::Task<bool> { co_await service.initialize(); co_return true; }(), &error, 10000);
    if (!runTask([&]() -> QCoro::Task<bool> {
            co_await service.signInWithEmail(QStringLiteral("bench@x.test"), QStringLiteral("secret123"));
            co_return true;
        }(), &error, 10000)) {
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(error));
        return 2;
    }

    const QString mode = parser.value("mode");
    const int rc = mode == QLatin1String("thumbs") || mode == QLatin1String("plain")
                       ? measureThumbnails(server, user, parser.value("dir"), parser.value("images").toInt(),
                                           mode == QLatin1String("thumbs"))
                       : measureUpload(parser.value("dir"), size);
    server.process.terminate();
    server.process.waitForFinished(5000);
    return rc;
}
