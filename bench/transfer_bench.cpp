// Moves one large file through the parts road and back with the backend
// client, against a stand-in started for the run, and moves the same bytes
// with curl to the same server, then prints throughput as a ratio to curl
// and the peak memory growth of this process (and of the server).
//
//   transfer_bench --server <quorvel-localbackend> --size-mib 1024 --dir <scratch folder>

#include "supabase/client.h"
#include "supabase/signed_transfer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <unistd.h>
#include <memory>

using namespace supabase;

#include "bench_support.h"
#include "supabase/client.h"

namespace {

using namespace bench;

// Invokes the named backend function and keeps only the answer's data; data that is not a JSON
// object comes back as an empty object.
QCoro::Task<QJsonObject> call(Client &client, QString name, QJsonObject body)
{
    co_return (co_await client.invoke(name, body)).data.toObject();
}

// The parts of one upload, shared by the workers; a worker claims the next
// part before its first wait, so none is sent twice.
struct PartsRun
{
    Client *client;
    QString source, key, uploadId;
    qint64 size, partSize, parts;
    QJsonArray list;
    // Index of the next unclaimed part, counting from 0; workers stop once it reaches parts.
    qint64 next;
    // Stays empty while every part succeeds; once any worker sets it, each worker leaves at its
    // next loop check, though parts already in flight still finish.
    QString failure;
};

QCoro::Task<> partWorker(PartsRun *run)
{
    while (run->next < run->parts && run->failure.isEmpty()) {
        const qint64 i = run->next++;
        try {
            // Part numbers sent to the backend are 1-based while i is 0-based.
            const QJsonObject request{{"object_key", run->key}, {"upload_id", run->uploadId}, {"part_number", i + 1}};
            const QJsonObject signedPart = co_await call(*run->client, QStringLiteral("multipart-sign-part"), request);
            const QUrl url(signedPart.value("url").toString());
            // Each part covers bytes from i × partSize, and the last one is shorter: with size 10
            // MiB and partSize 4 MiB, part index 2 starts at 8 MiB and sends 2 MiB.
            const PutResult put = co_await putFileRange(url, run->source, i * run->partSize,
                                                        std::min(run->partSize, run->size - i * run->partSize),
                                                        QByteArrayLiteral("application/octet-stream"));
            if (!put.ok())
                run->failure = QStringLiteral("part %1 answered %2").arg(i + 1).arg(put.status);
            // Writing into slot i keeps the list in part-number order, whichever worker finishes
            // first.
            run->list[i] = QJsonObject{{"PartNumber", i + 1}, {"ETag", QString::fromLatin1(put.etag)}};
        } catch (const std::exception &e) {
            // An exception from signing or sending ends the whole run through failure rather than
            // leaving the worker.
            run->failure = QString::fromUtf8(e.what());
        }
    }
}

QCoro::Task<int> run(Server &server, QString dir, qint64 size)
{
    QTextStream out(stdout);
    const QString source = QDir(dir).filePath(QStringLiteral("bench-source.bin"));
    out << "preparing " << size / kMiB << " MiB of random bytes in " << source << Qt::endl;
    if (!makeFile(source, size))
        throw std::runtime_error("cannot write the source file");

    const QJsonObject userSeed{{"email", "bench@x.test"}, {"password", "secret123"}};
    const QJsonValue seededUser = co_await control(server, QByteArrayLiteral("POST"), QStringLiteral("/seed/user"), userSeed);
    const QString uid = seededUser.toObject().value("id").toString();
    const QJsonObject deviceSeed{{"user_id", uid}, {"device_id", "bench"}, {"name", "Bench"}};
    const QJsonValue seededDevice = co_await control(server, QByteArrayLiteral("POST"), QStringLiteral("/seed/devices"), deviceSeed);
    // The first seeded device row's id becomes the transfer's target device below.
    const QString device = seededDevice.toArray().first().toObject().value("id").toString();
    ClientOptions options;
    options.requestTimeout = std::chrono::seconds(60);
    Client client(Config(server.baseUrl, server.anonKey), options);
    co_await client.auth().signInWithPassword(QStringLiteral("bench@x.test"), QStringLiteral("secret123"));

    const qint64 serverPid = server.process.processId();
    Meter self, backend;
    // The second meter watches the server process by its pid, so server memory growth is reported
    // apart from this process's.
    backend.pid = serverPid;

    // Every timed phase starts with nothing left to write back, so no phase
    // pays for the disk writes of the one before.
    ::sync();

    // ---- upload through the parts road ----
    self.start();
    backend.start();
    QElapsedTimer clock;
    clock.start();
    const QJsonObject initRequest{{"filename", "bench.bin"}, {"mime_type", "application/octet-stream"},
                                  {"size_bytes", size}, {"kind", "file"}};
    // The server's answer fixes the object key, upload id, part size and how many workers send
    // parts at once.
    const QJsonObject init = co_await call(client, QStringLiteral("multipart-init"), initRequest);
    const QString key = init.value("object_key").toString();
    const QString uploadId = init.value("upload_id").toString();
    const qint64 partSize = init.value("part_size").toInteger();
    const int concurrency = init.value("max_concurrency").toInt();
    // Rounds up so a partial tail gets its own part: 1000 MiB with 64 MiB parts gives 16 parts,
    // the last of 40 MiB.
    const qint64 parts = (size + partSize - 1) / partSize;
    // Prefilled with empty objects so workers can assign by index instead of appending out of
    // order.
    QJsonArray list;
    for (qint64 i = 0; i < parts; ++i)
        list.append(QJsonObject{});
    PartsRun partsRun{&client, source, key, uploadId, size, partSize, parts, list, 0, {}};
    std::vector<QCoro::Task<>> workers;
    for (int w = 0; w < concurrency; ++w)
        workers.push_back(partWorker(&partsRun));
    for (auto &w : workers)
        co_await w;
    if (!partsRun.failure.isEmpty())
        throw std::runtime_error(partsRun.failure.toStdString());
    const QJsonObject completeRequest{{"object_key", key}, {"upload_id", uploadId}, {"parts", partsRun.list}};
    co_await call(client, QStringLiteral("multipart-complete"), completeRequest);
    // The upload time spans init, all parts and complete, so it includes the signing calls.
    const double upSeconds = double(clock.elapsed()) / 1000.0;
    const double upGrowth = self.growthMiB();
    const double serverUpGrowth = backend.growthMiB();

    // ---- download ----
    const QJsonObject transferRequest{{"kind", "file"}, {"file_name", "bench.bin"}, {"file_size", size},
                                      {"r2_key", "quorvel/" + key}, {"target_device_ids", QJsonArray{device}},
                                      {"origin_device_id", "bench"}};
    // The transfer is registered before asking for a download URL for the same key.
    co_await call(client, QStringLiteral("create-transfer"), transferRequest);
    const QJsonObject downloadRequest{{"object_key", key}, {"ttl_seconds", 900}};
    const QJsonObject download = co_await call(client, QStringLiteral("download-url"), downloadRequest);
    const QUrl downloadUrl(download.value("url").toString());
    const QString received = QDir(dir).filePath(QStringLiteral("bench-received.bin"));
    // Any file left from an earlier run is removed so the download writes a fresh one.
    QFile::remove(received);
    ::sync();
    self.start();
    backend.start();
    // Restarting here keeps the transfer and URL calls out of the download time.
    clock.restart();
    const DownloadResult got = co_await downloadToFile(downloadUrl, received);
    const double downSeconds = double(clock.elapsed()) / 1000.0;
    const double downGrowth = self.growthMiB();
    const double serverDownGrowth = backend.growthMiB();
    if (!got.ok())
        throw std::runtime_error("download answered " + std::to_string(got.status));

    out << "checking the bytes..." << Qt::endl;
    // The run's exit code depends on this check; throughput is printed either way.
    const bool identical = md5Of(received) == md5Of(source);

    // ---- curl, same bytes, same server ----
    const QString curlKey = QStringLiteral("uploads/%1/curl/bench.bin").arg(uid);
    const QJsonObject signRequest{{"key", curlKey}, {"contentType", "application/octet-stream"}};
    const QJsonObject signedPut = co_await call(client, QStringLiteral("signed-url"), signRequest);
    const QString putUrl = signedPut.value("signed_url").toString();
    QString code;
    ::sync();
    // Only the server is metered during curl's upload, because curl runs as a separate process
    // whose memory is not part of this one.
    backend.start();
    // An empty Expect header stops curl waiting for a 100-continue reply, and -T sends the file as
    // a PUT body.
    const double curlUp = curlSeconds({"-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", "Expect:", "-H",
                                       "Content-Type: application/octet-stream", "-T", source, putUrl},
                                      &code);
    const double serverCurlGrowth = backend.growthMiB();
    if (code != QLatin1String("200"))
        throw std::runtime_error("curl upload answered " + code.toStdString());
    const QString curlFile = QDir(dir).filePath(QStringLiteral("bench-curl.bin"));
    ::sync();
    const double curlDown = curlSeconds({"-s", "-o", curlFile, "-w", "%{http_code}", downloadUrl.toString(QUrl::FullyEncoded)}, &code);
    if (code != QLatin1String("200"))
        throw std::runtime_error("curl download answered " + code.toStdString());
    // Our download ends with the file on disk (the save flushes it before the
    // rename); curl's ends in the page cache. The durable figure adds what
    // flushing curl's file takes, so both sides deliver the same thing.
    QElapsedTimer flushClock;
    flushClock.start();
    {
        QFile written(curlFile);
        // fdatasync pushes curl's file to disk; the elapsed time of this block is what the durable
        // figure adds.
        if (written.open(QIODevice::ReadWrite))
            ::fdatasync(written.handle());
    }
    const double curlDownDurable = curlDown + double(flushClock.elapsed()) / 1000.0;

    const double mib = double(size) / double(kMiB);
    // The ratio is curl's time over the client's, so above 1 means the client was faster: curl 10
    // s against client 8 s gives 1.25.
    const auto line = [&](const char *what, double seconds, double curlSeconds) {
        out << QString::asprintf("%-9s client %7.1f MiB/s   curl %7.1f MiB/s   ratio %.2f\n", what, mib / seconds,
                                 mib / curlSeconds, curlSeconds / seconds);
    };
    out << QString::asprintf("file %.0f MiB, part size %lld MiB, concurrency %d, bytes identical: %s\n", mib,
                             partSize / kMiB, concurrency, identical ? "yes" : "NO");
    line("upload", upSeconds, curlUp);
    line("download", downSeconds, curlDown);
    line("durable", downSeconds, curlDownDurable);
    out << QString::asprintf("client peak memory growth: upload %.1f MiB (bound %.0f MiB), download %.1f MiB (bound 16 MiB)\n",
                             upGrowth, double(concurrency * partSize) / double(kMiB) + 16, downGrowth);
    out << QString::asprintf("server peak memory growth: parts upload %.1f MiB, download %.1f MiB, curl single PUT %.1f MiB\n",
                             serverUpGrowth, serverDownGrowth, serverCurlGrowth);
    // The received and curl copies are deleted, while the source file stays in the folder.
    QFile::remove(received);
    QFile::remove(curlFile);
    // Errors elsewhere throw, so a returned 1 means only that the downloaded bytes differed from
    // the source.
    co_return identical ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"server", "quorvel-localbackend executable", "path"});
    parser.addOption({"size-mib", "file size in MiB", "n", "1024"});
    // Three times the size covers the source, the client's received copy and curl's copy, all
    // written to this folder.
    parser.addOption({"dir", "scratch folder (needs about three times the size)", "path", QDir::tempPath()});
    parser.process(app);

    const QString dir = parser.value("dir");
    // Whole MiB are turned into bytes, so 1024 gives a file of exactly 1 GiB.
    const qint64 size = parser.value("size-mib").toLongLong() * kMiB;
    // The exit code is whatever run returns through runAgainstServer, which starts the server from
    // the given executable.
    const int rc = runAgainstServer(app, parser.value("server"), [&](Server &server) { return run(server, dir, size); });
    return rc;
}
