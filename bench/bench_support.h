// Pieces both benchmarks share: a stand-in process, the memory meter, the
// source file, curl through an argument list.
#pragma once

#include "supabase/signed_transfer.h"
#include "supabase/config.h"
#include "supabase/transport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QProcess>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include <stdexcept>

namespace bench {

using namespace supabase;


inline constexpr qint64 kMiB = 1024 * 1024;

// The one-minute load average, printed beside figures taken on a shared machine.
inline double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    // The value is the first space-separated field of /proc/loadavg; -1 when that file cannot be
    // opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').first().toDouble() : -1;
}

// Nearest-rank percentile; -1 for no values.
inline double percentile(std::vector<qint64> values, double fraction)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    // The rank is ceil(fraction × n), clamped to 1..n; for 10 values and fraction 0.95, ceil(9.5)
    // gives rank 10, the largest value.
    const auto rank = size_t(std::max(1.0, std::ceil(fraction * double(values.size()))));
    return double(values[std::min(rank, values.size()) - 1]);
}

inline double median(std::vector<qint64> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // An odd count gives the middle value; an even count averages the two middle ones, so {1, 2,
    // 3, 4} gives 2.5.
    return n % 2 ? double(values[n / 2]) : (double(values[n / 2 - 1]) + double(values[n / 2])) / 2.0;
}

// Answers the number after `key` in a /proc status file, for this process when pid is 0; -1 when
// the file cannot be read or no line starts with key.
inline qint64 statusValueKiB(qint64 pid, const char *key)
{
    QFile file(pid == 0 ? QStringLiteral("/proc/self/status") : QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Resets the peak resident size the kernel keeps (VmHWM) to the current size.
inline void resetPeak(qint64 pid)
{
    // A pid of 0 addresses this process, as in statusValueKiB; an open failure is ignored
    // silently.
    QFile file(pid == 0 ? QStringLiteral("/proc/self/clear_refs") : QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

// Measures peak resident growth over a span: start() resets the peak and records the current
// resident size as the base, and growthMiB() subtracts that base from the peak seen since. start()
// must come first, since baseKiB is 0 until then.
struct Meter
{
    qint64 pid = 0;
    qint64 baseKiB = 0;
    void start()
    {
        resetPeak(pid);
        baseKiB = statusValueKiB(pid, "VmRSS:");
    }
    // A base of 102400 KiB and a peak of 153600 KiB give 51200 / 1024 = 50.0 MiB.
    double growthMiB() const { return double(statusValueKiB(pid, "VmHWM:") - baseKiB) / 1024.0; }
};

inline QByteArray md5Of(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QCryptographicHash hash(QCryptographicHash::Md5);
    // addData reads the device in pieces, so a file of any size is hashed without holding it whole
    // in memory.
    hash.addData(&file);
    return hash.result().toHex();
}

inline bool makeFile(const QString &path, qint64 size)
{
    // A file already at the requested size is reused without rewriting, so repeated runs skip the
    // write; its content is not compared.
    if (QFileInfo(path).size() == size)
        return true;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(4 * kMiB, Qt::Uninitialized);
    // Each pass refills the 4 MiB chunk with random 32-bit words and writes at most what remains,
    // so 10 MiB goes out as 4, 4 and 2 MiB.
    for (qint64 written = 0; written < size; written += chunk.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        file.write(chunk.constData(), std::min<qint64>(chunk.size(), size - written));
    }
    return true;
}

// Runs curl with an argument list (never a shell) and answers the seconds it took.
inline double curlSeconds(const QStringList &arguments, QString *httpCode)
{
    QProcess curl;
    QElapsedTimer clock;
    clock.start();
    curl.start(QStringLiteral("curl"), arguments);
    // A timeout of -1 waits without limit, and the measured time includes starting the curl
    // process.
    curl.waitForFinished(-1);
    const double seconds = double(clock.elapsed()) / 1000.0;
    *httpCode = QString::fromUtf8(curl.readAllStandardOutput()).trimmed();
    return seconds;
}

struct Server
{
    QProcess process;
    QUrl baseUrl;
    QString anonKey;
    QString testToken;
};

inline QCoro::Task<QJsonValue> control(const Server &server, QByteArray method, QString path, QJsonValue body)
{
    HttpRequest request;
    request.method = method;
    // Control requests go under /__test on the base URL with the test token header; a non-ok
    // answer throws, and a body that does not parse becomes a null JSON value.
    request.url = QUrl(server.baseUrl.toString() + QStringLiteral("/__test") + path);
    request.headers = {{"X-Test-Token", server.testToken.toUtf8()}, {"Content-Type", "application/json"}};
    request.body = toJson(body);
    const HttpResponse response = co_await sendRequest(sharedNetworkAccessManager(), request, std::chrono::seconds(30));
    if (!response.ok())
        throw std::runtime_error("test control " + path.toStdString() + " failed");
    co_return parseJson(response.body).value_or(QJsonValue());
}

// Starts a fresh stand-in on a free port and reads its address and keys.
inline bool startServer(Server &server, const QString &program)
{
    server.process.setProgram(program);
    server.process.setArguments({"--port", "0"});
    server.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.process.start();
    // Lines are read until the token arrives or 10 s pass without output; each prefix's length (9
    // or 11 characters) is cut off, leaving only the value.
    while (server.testToken.isEmpty() && server.process.waitForReadyRead(10000)) {
        while (server.process.canReadLine()) {
            const QString line = QString::fromUtf8(server.process.readLine()).trimmed();
            if (line.startsWith("BASE_URL="))
                server.baseUrl = QUrl(line.mid(9));
            else if (line.startsWith("ANON_KEY="))
                server.anonKey = line.mid(9);
            else if (line.startsWith("TEST_TOKEN="))
                server.testToken = line.mid(11);
        }
    }
    // Success depends only on the token line having been seen.
    return !server.testToken.isEmpty();
}

// Runs one benchmark against a fresh stand-in and answers its exit code:
// 2 when the stand-in does not start, 3 when the benchmark throws.
template <typename Run>
int runAgainstServer(QCoreApplication &app, const QString &program, Run run)
{
    Server server;
    if (!startServer(server, program)) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 2;
    }
    // rc stays 3 when run throws, because the catch block does not assign it.
    int rc = 3;
    auto body = [&]() -> QCoro::Task<> {
        try {
            rc = co_await run(server);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        }
        // quit() is reached on both the normal and the failing path, so app.exec() below always
        // returns.
        QCoreApplication::quit();
    };
    // The task starts running at once up to its first suspension; app.exec() then drives it to the
    // end, and `task` keeps it alive meanwhile.
    auto task = body();
    app.exec();
    server.process.terminate();
    server.process.waitForFinished(5000);
    return rc;
}

} // namespace bench
