// The app's own parts road on one large file, against a stand-in process
// started for the run, beside curl moving the same bytes to the same server:
// throughput as a ratio to curl and the peak memory growth of this process.
//
//   send_bench --server <quorvel-localbackend> --size-mib 1024 --dir <scratch folder>
//
// Built with the main project (it needs the app's services), not by the
// Release bench project: configure a Release build of the main project to
// measure.

#include "bench_support.h"

#include "services/multipart_upload_service.h"
#include "services/supabase_service.h"
#include "services/transfer_service.h"
#include "supabase/secret_store.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

using namespace bench;
using namespace quorvel;

namespace {

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').first().toDouble() : -1;
}

QCoro::Task<int> run(Server &server, QString dir, qint64 size)
{
    QTextStream out(stdout);
    const QString source = QDir(dir).filePath(QStringLiteral("send-bench-source.bin"));
    out << "preparing " << size / kMiB << " MiB of random bytes in " << source << Qt::endl;
    if (!makeFile(source, size))
        throw std::runtime_error("cannot write the source file");

    const QJsonObject userSeed{{"email", "bench@x.test"}, {"password", "secret123"}};
    const QString uid = (co_await control(server, QByteArrayLiteral("POST"), QStringLiteral("/seed/user"), userSeed)).toObject().value("id").toString();
    const QJsonArray devices{QJsonObject{{"user_id", uid}, {"device_id", "bench"}, {"name", "Bench"}, {"platform", "linux"}},
                             QJsonObject{{"user_id", uid}, {"device_id", "peer"}, {"name", "Peer"}, {"platform", "windows"}}};
    const QJsonArray seeded = (co_await control(server, QByteArrayLiteral("POST"), QStringLiteral("/seed/devices"), devices)).toArray();
    const QString recipient = seeded.at(1).toObject().value("id").toString();

    supabase::MemorySecretStore secrets;
    auto &service = SupabaseService::instance();
    service.setBackendConfig({server.baseUrl, server.anonKey, &secrets});
    co_await service.initialize();
    co_await service.signInWithEmail(QStringLiteral("bench@x.test"), QStringLiteral("secret123"));

    Meter self, backend;
    backend.pid = server.process.processId();
    int reports = 0;
    const UploadProgressCallback progress = [&reports](double, double) { ++reports; };

    ::sync();
    self.start();
    backend.start();
    QElapsedTimer clock;
    clock.start();
    const PickedFile picked{source, QStringLiteral("bench.bin"), size};
    const MultipartUpload upload =
        co_await MultipartUploadService::instance().uploadLargeFile(picked, QStringLiteral("application/octet-stream"), progress);
    const double upSeconds = double(clock.elapsed()) / 1000.0;
    const double upGrowth = self.growthMiB();
    const double serverGrowth = backend.growthMiB();

    clock.restart();
    const QStringList recipients{recipient};
    const QString storedKey = QStringLiteral("quorvel/") + upload.objectKey;
    co_await TransferService::instance().createTransfer(size, QStringLiteral("file"), QStringLiteral("application/octet-stream"),
                                                        recipients, std::nullopt, QStringLiteral("bench.bin"), storedKey);
    const double tailSeconds = double(clock.elapsed()) / 1000.0;

    // The stored object against the source: the blob the stand-in lists.
    const QJsonValue objects = co_await control(server, QByteArrayLiteral("GET"), QStringLiteral("/objects"), QJsonValue());
    QString storedPath;
    for (const QJsonValue &o : objects.toArray())
        if (o.toObject().value("key").toString().endsWith(upload.objectKey))
            storedPath = o.toObject().value("path").toString();
    const bool identical = !storedPath.isEmpty() && md5Of(storedPath) == md5Of(source);

    // curl: the same bytes to the same server.
    const QString curlKey = QStringLiteral("uploads/%1/curl/bench.bin").arg(uid);
    const QJsonObject signRequest{{"key", curlKey}, {"contentType", "application/octet-stream"}};
    const QString putUrl = (co_await service.client().invoke(QStringLiteral("signed-url"), signRequest))
                               .data.toObject()
                               .value("signed_url")
                               .toString();
    QString code;
    ::sync();
    const double curlUp = curlSeconds({"-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", "Expect:", "-H",
                                       "Content-Type: application/octet-stream", "-T", source, putUrl},
                                      &code);
    if (code != QLatin1String("200"))
        throw std::runtime_error("curl upload answered " + code.toStdString());

    const double mib = double(size) / double(kMiB);
    out << QString::asprintf("file %.0f MiB, object identical: %s, load average %.2f\n", mib,
                             identical ? "yes" : (storedPath.isEmpty() ? "NOT FOUND" : "NO"), loadAverage());
    out << QString::asprintf("upload   app %7.1f MiB/s   curl %7.1f MiB/s   ratio %.2f\n", mib / upSeconds, mib / curlUp,
                             curlUp / upSeconds);
    out << QString::asprintf("client peak growth %.1f MiB (bound 48 MiB at 4 x 8 MiB parts), server growth %.1f MiB\n",
                             upGrowth, serverGrowth);
    out << QString::asprintf("create-transfer tail %.3f s, progress reports %d\n", tailSeconds, reports);
    co_return identical ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"server", "quorvel-localbackend executable", "path"});
    parser.addOption({"size-mib", "file size in MiB", "n", "1024"});
    parser.addOption({"dir", "scratch folder (needs the size once)", "path", QDir::tempPath()});
    parser.process(app);

    const QString dir = parser.value("dir");
    const qint64 size = parser.value("size-mib").toLongLong() * kMiB;
    const int rc = runAgainstServer(app, parser.value("server"), [&](Server &server) { return run(server, dir, size); });
    QFile::remove(QDir(parser.value("dir")).filePath(QStringLiteral("send-bench-source.bin")));
    return rc;
}
