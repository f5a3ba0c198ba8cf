// One large received file through the details dialog's download road (the
// transfer row read, the download address, the streamed GET into a claimed
// name in ~/Downloads/quorvel), against a stand-in process started for the
// run, beside curl fetching the same signed address in the same run:
// throughput as a ratio to curl (plain, and against curl plus a flush of
// its file, since our save ends flushed) and this process's peak memory
// growth.
//
//   download_bench --server <quorvel-localbackend> --size-mib 1024 --dir <scratch folder> [--runs 3]
//
// Built with the main project (it needs the app's services).

#include "bench_support.h"

#include "services/download_runs.h"
#include "services/multipart_upload_service.h"
#include "services/supabase_service.h"
#include "services/transfer_service.h"
#include "supabase/secret_store.h"
#include "ui/screens/transaction_details_screen.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>

#include <fcntl.h>
#include <unistd.h>

using namespace bench;
using namespace quorvel;

namespace {

// Flushes one file's data to disk, as our save does before its rename.
void flushFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::close(fd);
    }
}

// Kept out of the coroutine: GCC 12 mis-builds some braced initialisers there.
QVariantMap rowOf(const QString &transferId) { return QVariantMap{{QStringLiteral("id"), transferId}}; }

double curlInto(const QString &url, const QString &file, QString *code)
{
    return curlSeconds(QStringList{QStringLiteral("-s"), QStringLiteral("-o"), file, QStringLiteral("-w"),
                                   QStringLiteral("%{http_code}"), url},
                       code);
}

QCoro::Task<int> run(Server &server, QString dir, qint64 size, int runs)
{
    QTextStream out(stdout);
    const QString source = QDir(dir).filePath(QStringLiteral("download-bench-source.bin"));
    out << "preparing " << size / kMiB << " MiB of random bytes in " << source << Qt::endl;
    if (!makeFile(source, size))
        throw std::runtime_error("cannot write the source file");
    const QString home = QDir(dir).filePath(QStringLiteral("home"));
    QDir(home).removeRecursively();
    qputenv("HOME", home.toUtf8());

    const QJsonObject userSeed{{"email", "bench@x.test"}, {"password", "secret123"}};
    const QString uid =
        (co_await control(server, QByteArrayLiteral("POST"), QStringLiteral("/seed/user"), userSeed)).toObject().value("id").toString();
    const QJsonArray devices{QJsonObject{{"user_id", uid}, {"device_id", "bench"}, {"name", "Bench"}, {"platform", "linux"}},
                             QJsonObject{{"user_id", uid}, {"device_id", "peer"}, {"name", "Peer"}, {"platform", "windows"}}};
    const QJsonArray seeded = (co_await control(server, QByteArrayLiteral("POST"), QStringLiteral("/seed/devices"), devices)).toArray();
    supabase::MemorySecretStore secrets;
    auto &service = SupabaseService::instance();
    service.setBackendConfig({server.baseUrl, server.anonKey, &secrets});
    co_await service.initialize();
    co_await service.signInWithEmail(QStringLiteral("bench@x.test"), QStringLiteral("secret123"));

    const PickedFile picked{source, QStringLiteral("bench.bin"), size};
    const MultipartUpload upload =
        co_await MultipartUploadService::instance().uploadLargeFile(picked, QStringLiteral("application/octet-stream"), {});
    QStringList recipients;
    recipients << seeded.at(1).toObject().value("id").toString();
    const QJsonObject transfer = co_await TransferService::instance().createTransfer(
        size, QStringLiteral("file"), QStringLiteral("application/octet-stream"), recipients, std::nullopt,
        QStringLiteral("bench.bin"), QStringLiteral("quorvel/") + upload.objectKey);
    const QString transferId = transfer.value("transfer_id").toString();
    const QByteArray sourceMd5 = md5Of(source);
    const double mib = double(size) / double(kMiB);
    out << QString::asprintf("file %.0f MiB, load average %.2f\n", mib, loadAverage());

    int rc = 0;
    for (int i = 1; i <= runs; ++i) {
        // The dialog's road: a details dialog state, one press of "download".
        TransactionDetailsDialogState dialog;
        dialog.setTransaction(rowOf(transferId));
        Meter self;
        ::sync();
        self.start();
        QElapsedTimer clock;
        clock.start();
        const DownloadOutcome outcome =
            co_await FileDownloadRun::run(&dialog, transferId, QStringLiteral("bench.bin"), FileDownloadRun::Kind::File);
        const double appSeconds = double(clock.elapsed()) / 1000.0;
        const double growth = self.growthMiB();
        if (outcome.saved.size() != 1)
            throw std::runtime_error("download failed: " + outcome.failure.toStdString());
        const bool identical = md5Of(outcome.saved.first()) == sourceMd5;
        QFile::remove(outcome.saved.first());

        // curl on the same address form, fetched fresh.
        const QString url = co_await TransferService::instance().getDownloadUrl(upload.objectKey);
        const QString curlFile = QDir(dir).filePath(QStringLiteral("download-bench-curl.bin"));
        QString code;
        ::sync();
        QElapsedTimer curlClock;
        curlClock.start();
        const double curlPlain = curlInto(url, curlFile, &code);
        flushFile(curlFile);
        const double curlDurable = double(curlClock.elapsed()) / 1000.0;
        if (code != QLatin1String("200"))
            throw std::runtime_error("curl download answered " + code.toStdString());
        QFile::remove(curlFile);

        out << QString::asprintf("run %d  app %7.1f MiB/s   curl %7.1f MiB/s   ratio %.2f   durable ratio %.2f   "
                                 "growth %.1f MiB   identical %s\n",
                                 i, mib / appSeconds, mib / curlPlain, curlPlain / appSeconds, curlDurable / appSeconds,
                                 growth, identical ? "yes" : "NO");
        out.flush();
        rc = identical ? rc : 1;
    }
    co_return rc;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"server", "quorvel-localbackend executable", "path"});
    parser.addOption({"size-mib", "file size in MiB", "n", "1024"});
    parser.addOption({"dir", "scratch folder (needs three times the size)", "path", QDir::tempPath()});
    parser.addOption({"runs", "downloads, each beside one of curl", "n", "3"});
    parser.process(app);
    const QString dir = parser.value("dir");
    const qint64 size = parser.value("size-mib").toLongLong() * kMiB;
    const int runs = parser.value("runs").toInt();
    const int rc = runAgainstServer(app, parser.value("server"), [&](Server &server) { return run(server, dir, size, runs); });
    QFile::remove(QDir(dir).filePath(QStringLiteral("download-bench-source.bin")));
    QDir(QDir(dir).filePath(QStringLiteral("home"))).removeRecursively();
    return rc;
}
