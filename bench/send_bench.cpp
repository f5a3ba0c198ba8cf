// The app's own parts road on one large file, against a stand-in process
// started for the run, beside curl moving the same bytes to the same server:
// throughput as a ratio to curl and the peak memory growth of this process.
// With --latency N it measures instead how long a short text takes from the
// moment its send starts to the recipient's notification row.
//
//   send_bench --server <quorvel-localbackend> --size-mib 1024 --dir <scratch folder>
//   send_bench --server <quorvel-localbackend> --latency 100
//
// Built with the main project (it needs the app's services), not by the
// Release bench project: configure a Release build of the main project to
// measure.

#include "bench_support.h"

#include "services/multipart_upload_service.h"
#include "services/send_job.h"
#include "services/sending_functions.h"
#include "services/supabase_service.h"
#include "services/transfer_service.h"
#include "supabase/secret_store.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTextStream>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include <unistd.h>

using namespace bench;
using namespace quorvel;

namespace {

// Times the app's upload path for one large file against curl moving the same bytes to the same
// server process, or, with --latency, times short text sends step by step. main parses the options
// and hands run or runLatency to runAgainstServer; both first call signInWithRecipient, which
// seeds a user and two device rows through control requests and signs in the shared
// SupabaseService instance. run writes a random file, meters this process and the server's process
// around the multipart upload, registers the transfer, compares checksums of the stored blob and
// the source, then times curl. runLatency hooks its own network manager into SendingFunctions and
// records when each reply arrives, per send, into Splits. Reports go to stdout with loadAverage,
// the first field of /proc/loadavg, or -1 when that file cannot be opened.
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').first().toDouble() : -1;
}

// Seeds a user, this computer and one recipient, and signs in; returns the
// user's id and the recipient's device row id.
QCoro::Task<QPair<QString, QString>> signInWithRecipient(Server &server, supabase::MemorySecretStore &secrets)
{
    const QJsonObject userSeed{{"email", "bench@x.test"}, {"password", "secret123"}};
    // The id in the seed answer becomes the user_id of both device rows posted below.
    const QString uid = (co_await control(server, QByteArrayLiteral("POST"), QStringLiteral("/seed/user"), userSeed)).toObject().value("id").toString();
    const QJsonArray devices{QJsonObject{{"user_id", uid}, {"device_id", "bench"}, {"name", "Bench"}, {"platform", "linux"}},
                             QJsonObject{{"user_id", uid}, {"device_id", "peer"}, {"name", "Peer"}, {"platform", "windows"}}};
    const QJsonArray seeded = (co_await control(server, QByteArrayLiteral("POST"), QStringLiteral("/seed/devices"), devices)).toArray();
    // Index 1 is taken as the second row posted, the "peer" device, so this assumes the answer
    // lists rows in the order they were sent.
    const QString recipient = seeded.at(1).toObject().value("id").toString();

    auto &service = SupabaseService::instance();
    // Configuration comes before initialize, and initialize before sign-in. The service is given
    // the caller's secret store by address, and both callers keep that store as a local for their
    // whole run.
    service.setBackendConfig({server.baseUrl, server.anonKey, &secrets});
    co_await service.initialize();
    co_await service.signInWithEmail(QStringLiteral("bench@x.test"), QStringLiteral("secret123"));
    co_return qMakePair(uid, recipient);
}

// Milliseconds since t0 of each step of one text send; -1 where the step
// was not seen.
struct Splits {
    // Each field is a millisecond offset from t0; a reply that never arrived leaves -1, which the
    // report's column filter drops.
    qint64 created = -1;
    qint64 notified = -1;
    qint64 lastStatus = -1;
    qint64 ended = -1;
    // Read from the server's created_at, so it compares the server's timestamp with this process's
    // clock rather than a reply arrival.
    qint64 row = -1;
};

// Works on a copy and returns -1 for empty input, which the report prints as is.
double percentile(std::vector<qint64> values, double fraction)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    // Nearest rank.
    const auto rank = size_t(std::max(1.0, std::ceil(fraction * double(values.size()))));
    return double(values[std::min(rank, values.size()) - 1]);
}

// Sorts a copy. An odd count takes the middle value; an even count averages the two middle ones,
// so {4, 9, 1, 7} sorts to 1 4 7 9 and gives 5.5. Empty input gives -1.
double median(std::vector<qint64> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? double(values[n / 2]) : (double(values[n / 2 - 1]) + double(values[n / 2])) / 2.0;
}

// Runs warmUp + count sends one after another, each awaited to its end, and keeps only the last
// count. It throws on a failed send, a wrong row count or an unreadable created_at.
QCoro::Task<int> runLatency(Server &server, int count, int warmUp)
{
    QTextStream out(stdout);
    supabase::MemorySecretStore secrets;
    const QString recipient = (co_await signInWithRecipient(server, secrets)).second;

    // The sending functions go through this manager, so each answer's
    // arrival is seen without touching the services.
    QNetworkAccessManager network;
    // Reset to nullptr after the loop, before this local manager is destroyed.
    SendingFunctions::setNetworkForTest(&network);
    qint64 t0 = 0;
    Splits current;
    // Replies are matched by the end of their URL path, and a path matching none is ignored. A
    // later reply of the same kind overwrites an earlier one, so lastStatus holds the last
    // update-status answer of the send.
    QObject::connect(&network, &QNetworkAccessManager::finished, [&](QNetworkReply *reply) {
        const qint64 at = QDateTime::currentMSecsSinceEpoch() - t0;
        const QString path = reply->url().path();
        if (path.endsWith(QLatin1String("/create-transfer")))
            current.created = at;
        else if (path.endsWith(QLatin1String("/notifications")))
            current.notified = at;
        else if (path.endsWith(QLatin1String("/update-status")))
            current.lastStatus = at;
    });

    const QString rowsPath = QStringLiteral("/table/realtime_notifications?device_id=") + recipient;
    std::vector<Splits> measured;
    for (int i = 0; i < warmUp + count; ++i) {
        // Reset per send, so a step not seen in this send stays -1 instead of keeping the previous
        // send's time.
        current = Splits{};
        // The confirmation has answered yes: the send starts here.
        t0 = QDateTime::currentMSecsSinceEpoch();
        QPointer<SendJob> job = SendJob::start({{}, {recipient}, QStringLiteral("hello")});
        // Waits for SendJob::finished, whose two arguments unpack into the success flag and the
        // failure text.
        const auto [success, failure] = co_await qCoro(job.data(), &SendJob::finished);
        current.ended = QDateTime::currentMSecsSinceEpoch() - t0;
        if (!success)
            throw std::runtime_error("send failed: " + failure.toStdString());

        const QJsonArray rows = (co_await control(server, QByteArrayLiteral("GET"), rowsPath, QJsonValue())).toArray();
        // The recipient's rows are never cleared, so after send i (from zero, warm-up included)
        // exactly i + 1 rows are expected, and the last row is taken as this send's.
        if (rows.size() != i + 1)
            throw std::runtime_error("expected one new notification row per send");
        const QDateTime created =
            QDateTime::fromString(rows.last().toObject().value("created_at").toString(), Qt::ISODateWithMs);
        if (!created.isValid())
            throw std::runtime_error("unreadable created_at");
        current.row = created.toMSecsSinceEpoch() - t0;
        if (i >= warmUp)
            measured.push_back(current);
    }
    SendingFunctions::setNetworkForTest(nullptr);

    // Gathers one member across the measured sends and skips -1 entries, so a line's "seen" count
    // can be lower than count.
    const auto column = [&](qint64 Splits::*member) {
        std::vector<qint64> values;
        for (const Splits &s : measured)
            if (s.*member >= 0)
                values.push_back(s.*member);
        return values;
    };
    out << QString::asprintf("text \"hello\" to one recipient, %d sends after %d warm-up, load average %.2f\n", count,
                             warmUp, loadAverage());
    out << QString::asprintf("%-28s %8s %8s %8s %6s\n", "ms after the send started", "median", "p90", "max", "seen");
    // Member pointers let one loop print every step with the same statistics; max is the
    // percentile at 1.0.
    const QList<QPair<const char *, qint64 Splits::*>> lines{{"create-transfer answered", &Splits::created},
                                                            {"notifications answered", &Splits::notified},
                                                            {"last update-status answered", &Splits::lastStatus},
                                                            {"send ended", &Splits::ended},
                                                            {"notification row created_at", &Splits::row}};
    for (const auto &[label, member] : lines) {
        const std::vector<qint64> values = column(member);
        out << QString::asprintf("%-28s %8.1f %8.0f %8.0f %6zu\n", label, median(values), percentile(values, 0.9),
                                 percentile(values, 1.0), values.size());
    }
    co_return 0;
}

// Returns 0 when the stored object's checksum equals the source's and 1 otherwise. It throws when
// the source cannot be written or curl's status is not 200.
QCoro::Task<int> run(Server &server, QString dir, qint64 size)
{
    QTextStream out(stdout);
    const QString source = QDir(dir).filePath(QStringLiteral("send-bench-source.bin"));
    out << "preparing " << size / kMiB << " MiB of random bytes in " << source << Qt::endl;
    if (!makeFile(source, size))
        throw std::runtime_error("cannot write the source file");

    supabase::MemorySecretStore secrets;
    const QPair<QString, QString> ids = co_await signInWithRecipient(server, secrets);
    const QString uid = ids.first;
    const QString recipient = ids.second;
    auto &service = SupabaseService::instance();

    Meter self, backend;
    // self meters this process; backend is pointed at the server's process id before it starts.
    backend.pid = server.process.processId();
    int reports = 0;
    // Only counts progress callbacks; the two values passed are ignored.
    const UploadProgressCallback progress = [&reports](double, double) { ++reports; };

    ::sync();
    self.start();
    backend.start();
    QElapsedTimer clock;
    clock.start();
    const PickedFile picked{source, QStringLiteral("bench.bin"), size};
    const MultipartUpload upload =
        co_await MultipartUploadService::instance().uploadLargeFile(picked, QStringLiteral("application/octet-stream"), progress);
    // Time and both growths are read right after the upload, so createTransfer below is not part
    // of them.
    const double upSeconds = double(clock.elapsed()) / 1000.0;
    const double upGrowth = self.growthMiB();
    const double serverGrowth = backend.growthMiB();

    clock.restart();
    const QStringList recipients{recipient};
    // The transfer names the object by its key with a fixed prefix in front.
    const QString storedKey = QStringLiteral("quorvel/") + upload.objectKey;
    co_await TransferService::instance().createTransfer(size, QStringLiteral("file"), QStringLiteral("application/octet-stream"),
                                                        recipients, std::nullopt, QStringLiteral("bench.bin"), storedKey);
    const double tailSeconds = double(clock.elapsed()) / 1000.0;

    // The stored object against the source: the blob the stand-in lists.
    const QJsonValue objects = co_await control(server, QByteArrayLiteral("GET"), QStringLiteral("/objects"), QJsonValue());
    QString storedPath;
    // Scans the listed objects for a key ending in the upload's key; the last match wins. No match
    // leaves storedPath empty, which prints NOT FOUND and makes run return 1.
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
    // An empty Expect header stops curl from waiting for 100-continue. -w prints only the status
    // code, captured into code, and the body is discarded.
    const double curlUp = curlSeconds({"-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", "Expect:", "-H",
                                       "Content-Type: application/octet-stream", "-T", source, putUrl},
                                      &code);
    if (code != QLatin1String("200"))
        throw std::runtime_error("curl upload answered " + code.toStdString());

    const double mib = double(size) / double(kMiB);
    out << QString::asprintf("file %.0f MiB, object identical: %s, load average %.2f\n", mib,
                             identical ? "yes" : (storedPath.isEmpty() ? "NOT FOUND" : "NO"), loadAverage());
    // The ratio is curlUp / upSeconds: curl at 10 s and the app at 12.5 s give 0.80, so values
    // below 1 mean the app is slower.
    out << QString::asprintf("upload   app %7.1f MiB/s   curl %7.1f MiB/s   ratio %.2f\n", mib / upSeconds, mib / curlUp,
                             curlUp / upSeconds);
    // The bound in the text is fixed wording, not computed here.
    out << QString::asprintf("client peak growth %.1f MiB (bound 48 MiB at 4 x 8 MiB parts), server growth %.1f MiB\n",
                             upGrowth, serverGrowth);
    out << QString::asprintf("create-transfer tail %.3f s, progress reports %d\n", tailSeconds, reports);
    co_return identical ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform lets a QGuiApplication start without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"server", "quorvel-localbackend executable", "path"});
    parser.addOption({"size-mib", "file size in MiB", "n", "1024"});
    parser.addOption({"dir", "scratch folder (needs the size once)", "path", QDir::tempPath()});
    parser.addOption({"latency", "instead of the file: N text sends, timed to the recipient's notification row", "n"});
    parser.addOption({"warm-up", "untimed text sends before the --latency ones", "n", "5"});
    parser.process(app);

    // --latency replaces the file run, so no source file is made or removed.
    if (parser.isSet("latency")) {
        const int count = parser.value("latency").toInt();
        const int warmUp = parser.value("warm-up").toInt();
        return runAgainstServer(app, parser.value("server"), [&](Server &server) { return runLatency(server, count, warmUp); });
    }

    const QString dir = parser.value("dir");
    // A non-numeric --size-mib converts to 0, giving a size of 0 bytes.
    const qint64 size = parser.value("size-mib").toLongLong() * kMiB;
    const int rc = runAgainstServer(app, parser.value("server"), [&](Server &server) { return run(server, dir, size); });
    // Rebuilds the name run used and removes that file after the run, whatever its result.
    QFile::remove(QDir(parser.value("dir")).filePath(QStringLiteral("send-bench-source.bin")));
    return rc;
}
