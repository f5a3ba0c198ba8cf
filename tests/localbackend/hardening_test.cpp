// The stand-in under hostile requests: filters built to exhaust the parser
// or the database engine, numbers at the edge of their types, and bodies
// larger than any route takes, measured on a stand-in process.

#include "http_peer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <unistd.h>

using namespace localbackend;

namespace {

QString nested(int levels)
{
    QString filter = QStringLiteral("name.eq.x");
    for (int i = 0; i < levels; ++i)
        filter = QStringLiteral("and(") + filter + QLatin1Char(')');
    return QStringLiteral("(") + filter + QLatin1Char(')');
}

QString manyItems(int items)
{
    QStringList list;
    for (int i = 0; i < items; ++i)
        list << QStringLiteral("name.eq.n%1").arg(i);
    return QStringLiteral("(") + list.join(QLatin1Char(',')) + QLatin1Char(')');
}

// Peak resident memory of a process, in KiB (VmHWM: what it ever held).
qint64 peakKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Processor time the process has spent, user and system, in milliseconds:
// the server's own work, which a loaded machine slows on the clock but does
// not add to.
qint64 cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The name in parentheses may hold spaces; fields are counted after it.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong();
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

// One request written by hand: the head, then `bodyBytes` bytes of body sent
// in chunks as the socket drains (never held whole here either), stopping
// early once an answer has come. Answers the status line and the body.
struct RawAnswer {
    int status = 0;
    QByteArray text;
};

RawAnswer rawRequest(quint16 port, const QByteArray &head, qint64 bodyBytes)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(head);
    const QByteArray chunk(256 * 1024, 'x');
    qint64 sent = 0;
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        while (sent < bodyBytes && socket.bytesToWrite() < 1024 * 1024 && socket.state() == QAbstractSocket::ConnectedState) {
            const qint64 n = std::min<qint64>(chunk.size(), bodyBytes - sent);
            socket.write(chunk.constData(), n);
            sent += n;
        }
        socket.waitForBytesWritten(50);
        socket.waitForReadyRead(50);
        answer += socket.readAll();
        const qsizetype end = answer.indexOf("\r\n\r\n");
        if (end >= 0) {
            const qsizetype lengthAt = answer.toLower().indexOf("content-length:");
            const qint64 length = lengthAt < 0 ? 0 : answer.mid(lengthAt + 15, answer.indexOf('\r', lengthAt) - lengthAt - 15).trimmed().toLongLong();
            if (answer.size() >= end + 4 + length)
                break;
        }
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
    }
    RawAnswer a;
    a.text = answer;
    const QList<QByteArray> statusLine = answer.left(answer.indexOf('\r')).split(' ');
    a.status = statusLine.value(1).toInt();
    return a;
}

// The stand-in as its own process, so its peak memory is its own.
struct StandInProcess {
    QProcess process;
    QUrl base;
    QByteArray token;

    bool start()
    {
        process.setProgram(QStringLiteral(LOCALBACKEND_BIN));
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer holds freed memory back for a while to catch late
        // uses; that would count as the server's peak here. Without it the
        // peak is what the server really keeps.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"));
        process.setProcessEnvironment(env);
#endif
        process.setArguments({QStringLiteral("--port"), QStringLiteral("0")});
        process.start();
        if (!process.waitForStarted())
            return false;
        QByteArray info;
        while (!info.contains("TEST_TOKEN=") && process.waitForReadyRead(30000))
            info += process.readAllStandardOutput();
        for (const QByteArray &line : info.split('\n')) {
            if (line.startsWith("BASE_URL="))
                base = QUrl(QString::fromLatin1(line.mid(9).trimmed()));
            if (line.startsWith("TEST_TOKEN="))
                token = line.mid(11).trimmed();
        }
        return base.isValid() && !token.isEmpty();
    }
    quint16 port() const { return static_cast<quint16>(base.port()); }
    qint64 peak() { return peakKiB(process.processId()); }
    qint64 cpu() { return cpuMs(process.processId()); }

    ~StandInProcess()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
};

QJsonArray deviceRows(const QString &userId, int count, int from = 0)
{
    QJsonArray rows;
    for (int i = from; i < from + count; ++i)
        rows.append(QJsonObject{{"user_id", userId}, {"device_id", QStringLiteral("m%1").arg(i)}, {"name", QStringLiteral("n%1").arg(i)}});
    return rows;
}

QString selectOf(const QString &item, int count, bool aliased)
{
    QStringList items;
    for (int i = 0; i < count; ++i)
        items << (aliased ? QStringLiteral("a%1:%2").arg(i).arg(item) : item);
    return items.join(u',');
}

} // namespace

class HardeningTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Server> server;
    std::unique_ptr<Peer> peer;
    Session a;

private slots:
    void init()
    {
        server = std::make_unique<Server>(quickOptions());
        QVERIFY(server->start());
        peer = std::make_unique<Peer>(*server);
        a = peer->signUp(QStringLiteral("a@hard.test"));
        QVERIFY(!a.access.isEmpty());
        peer->control("POST", QStringLiteral("seed/devices"),
                      QJsonObject{{"id", "dev-a"}, {"user_id", a.userId}, {"device_id", "m"}, {"name", "x"}});
    }

    void cleanup()
    {
        peer.reset();
        server.reset();
    }

    // Filters deep enough to overflow the parser's stack (6,000 levels used
    // to kill the process) or large enough for the database engine to give
    // up with its own words: a 400 of ours on every method that filters, and
    // the server goes on.
    void oversizedFiltersAnswered400_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("query");
        QTest::newRow("6000 levels, GET") << QByteArray("GET") << QStringLiteral("or=") + nested(6000);
        QTest::newRow("6000 levels, PATCH") << QByteArray("PATCH") << QStringLiteral("or=") + nested(6000);
        QTest::newRow("6000 levels, DELETE") << QByteArray("DELETE") << QStringLiteral("and=") + nested(6000);
        QTest::newRow("100 levels") << QByteArray("GET") << QStringLiteral("or=") + nested(100);
        QTest::newRow("5000 items in or") << QByteArray("GET") << QStringLiteral("or=") + manyItems(5000);
        QTest::newRow("5000 items in in()") << QByteArray("GET")
                                            << QStringLiteral("name=in.(") + manyItems(5000).mid(1).replace(QStringLiteral("name.eq."), QString());
    }

    void oversizedFiltersAnswered400()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, query);
        const QJsonValue body = method == "PATCH" ? QJsonValue(QJsonObject{{"name", "y"}}) : QJsonValue(QJsonValue::Undefined);
        const Answer answer = peer->api(method, QStringLiteral("/rest/v1/devices?") + query, body, a.access);
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.obj().value("code").toString(), QStringLiteral("PGRST100"));
        const QString message = answer.obj().value("message").toString();
        QVERIFY2(!message.contains(QLatin1String("stack")) && !message.contains(QLatin1String("Expression tree")), qPrintable(message));
        QVERIFY(answer.body.size() < 4096);  // the request is not echoed back whole
        // Alive, and nothing was changed.
        const Answer after = peer->api("GET", QStringLiteral("/rest/v1/devices?select=name"), QJsonValue::Undefined, a.access);
        QCOMPARE(after.status, 200);
        QCOMPARE(after.arr().first().toObject().value("name").toString(), QStringLiteral("x"));
        // Filters within the bounds still work.
        QCOMPARE(peer->api("GET", QStringLiteral("/rest/v1/devices?or=") + nested(10), QJsonValue::Undefined, a.access).arr().size(), 1);
    }

    // Numbers from requests are range-checked before any arithmetic or cast.
    void numbersOutOfRangeAnswered400_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        const QString init = QStringLiteral("/functions/v1/multipart-init");
        const QString tud = QStringLiteral("/rest/v1/rpc/tud");
        QTest::newRow("size_bytes 2^63 - 1024") << init << QJsonObject{{"filename", "f"}, {"size_bytes", 9223372036854774784.0}} << 400;
        QTest::newRow("size_bytes 1e300") << init << QJsonObject{{"filename", "f"}, {"size_bytes", 1e300}} << 400;
        QTest::newRow("size_bytes above the largest upload") << init << QJsonObject{{"filename", "f"}, {"size_bytes", 1e15}} << 400;
        QTest::newRow("size_bytes fractional") << init << QJsonObject{{"filename", "f"}, {"size_bytes", 10.5}} << 400;
        QTest::newRow("size_bytes in range") << init << QJsonObject{{"filename", "f"}, {"size_bytes", 200000000}} << 200;
        QTest::newRow("p_limit 1e300") << tud << QJsonObject{{"p_limit", 1e300}} << 400;
        QTest::newRow("p_limit 0") << tud << QJsonObject{{"p_limit", 0}} << 400;
        // The history page reads the whole history in one request of 10000 rows.
        QTest::newRow("p_limit 10001") << tud << QJsonObject{{"p_limit", 10001}} << 400;
        QTest::newRow("p_limit 1000") << tud << QJsonObject{{"p_limit", 1000}} << 200;
        QTest::newRow("p_offset -1") << tud << QJsonObject{{"p_offset", -1}} << 400;
        QTest::newRow("p_offset 1e300") << tud << QJsonObject{{"p_offset", 1e300}} << 400;
        // A size receivers show and size their downloads by.
        const QString create = QStringLiteral("/functions/v1/create-transfer");
        auto transfer = [](int size) {
            return QJsonObject{{"kind", "file"}, {"target_device_ids", QJsonArray{"dev-a"}}, {"file_name", "f"}, {"file_size", size}};
        };
        QTest::newRow("file_size -5") << create << transfer(-5) << 400;
        QTest::newRow("file_size -1") << create << transfer(-1) << 400;
        QTest::newRow("file_size 0") << create << transfer(0) << 200;
    }

    void numbersOutOfRangeAnswered400()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        const Answer answer = peer->api("POST", path, body, a.access);
        QVERIFY2(answer.status == status, answer.body.constData());
        if (status == 200 && path.endsWith(QLatin1String("tud"))) {
            const QJsonObject page = answer.obj().value("pagination").toObject();
            QCOMPARE(page.value("limit").toInteger(), body.value("p_limit").toInteger(50));
            QCOMPARE(page.value("has_more").toBool(), false);
        }
    }

    // A body over the limit is answered 413 from its headers and dropped as
    // it arrives: the stand-in process's peak memory does not grow by it.
    // (Before, QtHttpServer held such a body twice, and the journal once more.)
    void oversizedBodyRefusedUnread()
    {
        StandInProcess standIn;
        QVERIFY(standIn.start());
        const quint16 port = standIn.port();
        const QByteArray token = standIn.token;
        auto &process = standIn.process;
        auto control = [&](const QByteArray &method, const QByteArray &path) {
            return rawRequest(port, method + " /__test/" + path + " HTTP/1.1\r\nHost: x\r\nX-Test-Token: " + token
                                        + "\r\nContent-Length: 0\r\n\r\n",
                              0);
        };

        // Warm up, so the first real request's own allocations are in the baseline.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(rawRequest(port, "POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: x\r\napikey: local-anon-key\r\n"
                                      "Content-Type: application/json\r\nContent-Length: 2048\r\n\r\n",
                                2048).status,
                     400);
        const qint64 before = peakKiB(process.processId());
        QVERIFY(before > 0);

        // Without a key, 96 MiB to a JSON route (4 MiB limit) and to a bucket
        // upload (50 MiB limit): 413, each body dropped as it came.
        constexpr qint64 kBody = qint64(96) << 20;
        const RawAnswer json = rawRequest(port, "POST /auth/v1/signup HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                                "Content-Length: " + QByteArray::number(kBody) + "\r\n\r\n",
                                          kBody);
        QCOMPARE(json.status, 413);
        QVERIFY(json.text.contains("Payload too large"));
        const RawAnswer upload = rawRequest(port, "POST /storage/v1/object/bug-reports/u/x.png HTTP/1.1\r\nHost: x\r\n"
                                                  "Content-Length: " + QByteArray::number(kBody) + "\r\n\r\n",
                                            kBody);
        QCOMPARE(upload.status, 413);
        // A client that waits for "100 Continue" is answered at once and sends nothing.
        const RawAnswer waiting = rawRequest(port, "PUT /rest/v1/devices HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                                                   "Content-Length: 10737418240\r\n\r\n",
                                             0);
        QCOMPARE(waiting.status, 413);
        const qint64 after = peakKiB(process.processId());
        QVERIFY2(after - before < 16 * 1024, qPrintable(QStringLiteral("peak grew from %1 to %2 KiB").arg(before).arg(after)));

        // The journal names the refusals, without bodies; it is still alive.
        const RawAnswer journal = control("GET", "journal");
        QCOMPARE(journal.status, 200);
        QCOMPARE(journal.text.count("\"status\":413"), 3);
    }

    // Requests whose cost grows with what they ask for, each within and
    // beyond its bound, on a user holding 20,000 rows. One answer
    // used to hold the single-threaded server for half a minute and grow it
    // by gigabytes; now each costs the server little processor time, its peak
    // memory hardly moves, and the next request is served at once.
    void costlyRequestsBounded_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("body"); // rows for {me}
        QTest::addColumn<QByteArray>("prefer");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("maxCpuMs"); // the server's processor time
        QTest::addColumn<int>("maxGrowthKiB");
        const QString devices = QStringLiteral("/rest/v1/devices?select=");
        QTest::newRow("select: one column 1,000 times") << QByteArray("GET") << devices + selectOf("id", 1000, false) << QJsonValue() << QByteArray() << 400 << 1000 << 4096;
        QTest::newRow("select: one column 20,000 times") << QByteArray("GET") << devices + selectOf("id", 20000, false) << QJsonValue() << QByteArray() << 400 << 1000 << 4096;
        QTest::newRow("select: one name twice") << QByteArray("GET") << devices + QStringLiteral("id,name,x:id,id") << QJsonValue() << QByteArray() << 400 << 1000 << 4096;
        QTest::newRow("select: all, then a column again") << QByteArray("GET") << devices + QStringLiteral("*,name") << QJsonValue() << QByteArray() << 400 << 1000 << 4096;
        QTest::newRow("select: 101 names") << QByteArray("GET") << devices + selectOf("id", 101, true) << QJsonValue() << QByteArray() << 400 << 1000 << 4096;
        QTest::newRow("select: all over 20,000 rows") << QByteArray("GET") << devices + QStringLiteral("*") << QJsonValue() << QByteArray() << 200 << 10000 << 128 * 1024;
        // Names that differ, each within the list's bounds, multiply the
        // answer by the rows: the answer's size is its own bound.
        QTest::newRow("select: 100 names of one column over 20,000 rows") << QByteArray("GET") << devices + selectOf("id", 100, true) << QJsonValue() << QByteArray() << 400 << 1000 << 16 * 1024;
        QTest::newRow("delete answering 100 names of one column over 20,000 rows") << QByteArray("DELETE") << devices + selectOf("id", 100, true) << QJsonValue() << QByteArray("return=representation") << 400 << 2000 << 16 * 1024;
        QTest::newRow("insert: 20,000 rows") << QByteArray("POST") << QStringLiteral("/rest/v1/devices") << QJsonValue(deviceRows("{me}", 20000, 100000)) << QByteArray() << 400 << 2000 << 64 * 1024;
        QTest::newRow("insert: 1,001 rows") << QByteArray("POST") << QStringLiteral("/rest/v1/devices") << QJsonValue(deviceRows("{me}", 1001, 100000)) << QByteArray() << 400 << 1000 << 16 * 1024;
        QTest::newRow("insert: 1,000 rows") << QByteArray("POST") << QStringLiteral("/rest/v1/devices") << QJsonValue(deviceRows("{me}", 1000, 100000)) << QByteArray() << 201 << 5000 << 32 * 1024;
    }

    void costlyRequestsBounded()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QJsonValue, body);
        QFETCH(QByteArray, prefer);
        QFETCH(int, status);
        QFETCH(int, maxCpuMs);
        QFETCH(int, maxGrowthKiB);
        StandInProcess standIn;
        QVERIFY(standIn.start());
        Peer p(standIn.base, QStringLiteral("local-anon-key"), QString::fromLatin1(standIn.token));
        const Session me = p.signUp(QStringLiteral("bulk@hard.test"));
        QVERIFY(!me.access.isEmpty());
        // Setting up and the measured request itself may wait long on a
        // loaded machine; the table's own limits judge the measured time.
        const int patientMs = 120000;
        // 20,000 rows of the user's own, in inserts of the largest size taken.
        for (int from = 0; from < 20000; from += 1000)
            QCOMPARE(p.api("POST", QStringLiteral("/rest/v1/devices"), deviceRows(me.userId, 1000, from), me.access, {}, patientMs).status, 201);
        // The first large answer's allocations belong to the baseline.
        QCOMPARE(p.api("GET", QStringLiteral("/rest/v1/devices?select=id"), QJsonValue::Undefined, me.access, {}, patientMs).arr().size(), 20000);
        if (body.isArray()) {
            QJsonArray rows = body.toArray();
            for (qsizetype i = 0; i < rows.size(); ++i) {
                QJsonObject row = rows[i].toObject();
                row.insert("user_id", me.userId);
                rows[i] = row;
            }
            body = rows;
        }
        const qint64 before = standIn.peak();
        QVERIFY(before > 0);
        const qint64 cpuBefore = standIn.cpu();
        QVERIFY(cpuBefore >= 0);

        QElapsedTimer timer;
        timer.start();
        QList<std::pair<QByteArray, QByteArray>> headers;
        if (!prefer.isEmpty())
            headers.append({"Prefer", prefer});
        const Answer answer = p.api(method, path, body.isNull() ? QJsonValue(QJsonValue::Undefined) : body, me.access, headers, patientMs);
        const qint64 ms = timer.elapsed();
        const qint64 cpu = standIn.cpu() - cpuBefore;
        const qint64 growth = standIn.peak() - before;
        qInfo("%s: %d (%lld bytes) in %lld ms (server %lld ms of processor time), peak memory +%lld KiB",
              QTest::currentDataTag(), answer.status, qint64(answer.body.size()), ms, cpu, growth);
        QVERIFY2(answer.status == status, answer.body.left(300).constData());
        if (status == 400)
            QVERIFY(answer.body.size() < 4096);  // the request is not echoed back
        if (status == 200)
            QCOMPARE(answer.arr().size(), 20000);
        QVERIFY2(cpu < maxCpuMs, qPrintable(QStringLiteral("the server worked %1 ms").arg(cpu)));
        QVERIFY2(growth < maxGrowthKiB, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(growth)));

        // The next request is served at once, and a refused insert or delete changed nothing.
        timer.restart();
        const Answer count = p.api("GET", QStringLiteral("/rest/v1/devices?select=id&limit=1"), QJsonValue::Undefined, me.access,
                                   {{"Prefer", "count=exact"}});
        QCOMPARE(count.status, 200);
        // (A clock bound: generous, so a loaded machine does not fail it, yet
        // far below the half minute a server still busy would take.)
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QStringLiteral("%1 ms").arg(timer.elapsed())));
        const QByteArray expectedTotal = QByteArray::number(20000 + (method == "POST" && status == 201 ? body.toArray().size() : 0));
        QCOMPARE(count.headers.value("content-range").split('/').value(1), expectedTotal);
    }

    // Chunked bodies are counted chunk by chunk, and a connection goes on
    // serving the requests after an accepted one.
    void chunkedBodiesFollowTheLimits()
    {
        peer->control("POST", QStringLiteral("settings"), QJsonObject{{"max_json_body_bytes", 4096}});
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray head = "POST /rest/v1/rpc/dud HTTP/1.1\r\nHost: x\r\napikey: " + server->anonKey().toUtf8()
            + "\r\nAuthorization: Bearer " + a.access.toUtf8() + "\r\nContent-Type: application/json\r\n";
        QByteArray answer;
        auto answered = [&](int count) {
            answer += socket.readAll();
            return answer.count("HTTP/1.1 ") >= count;
        };
        // Two requests on one connection: a small chunked body, then a plain one.
        socket.write(head + "Transfer-Encoding: chunked\r\n\r\n1;x=y\r\n{\r\n1\r\n}\r\n0\r\n\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(answered(1), 5000);
        socket.write(head + "Content-Length: 2\r\n\r\n{}");
        QTRY_VERIFY_WITH_TIMEOUT(answered(2), 5000);
        QCOMPARE(answer.count("HTTP/1.1 200"), 2);
        // Chunks adding up past the limit: 413, and the connection ends.
        socket.write(head + "Transfer-Encoding: chunked\r\n\r\n800\r\n" + QByteArray(0x800, ' ') + "\r\n800\r\n"
                     + QByteArray(0x800, ' ') + "\r\n800\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(answered(3), 5000);
        QVERIFY2(answer.contains("HTTP/1.1 413"), answer.constData());
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
    }

    // The journal keeps the start of each body, and says how long it was.
    void journalKeepsABoundedPrefix()
    {
        const QByteArray big = "{\"email\":\"x@hard.test\",\"password\":\"" + QByteArray(200 * 1024, 'p') + "\"}";
        QCOMPARE(peer->send("POST", QStringLiteral("/auth/v1/token?grant_type=password"), big, {{"apikey", server->anonKey().toUtf8()}}).status,
                 400);
        const QJsonObject entry = peer->control("GET", QStringLiteral("journal?path=/auth/v1/token")).arr().last().toObject();
        QCOMPARE(entry.value("body_size").toInteger(), big.size());
        QCOMPARE(entry.value("body").toString().size(), 64 * 1024);
        QCOMPARE(entry.value("body_truncated").toBool(), true);

        // The limits are settings a test may lower.
        QCOMPARE(peer->control("POST", QStringLiteral("settings"), QJsonObject{{"max_json_body_bytes", 1024}}).obj()
                     .value("max_json_body_bytes").toInteger(),
                 1024);
        QCOMPARE(peer->api("POST", QStringLiteral("/rest/v1/rpc/dud"), QJsonObject{{"p", QString(2000, u'x')}}, a.access).status, 413);
        QCOMPARE(peer->api("POST", QStringLiteral("/rest/v1/rpc/dud"), QJsonObject{}, a.access).status, 200);
    }
};

QTEST_GUILESS_MAIN(HardeningTest)
#include "hardening_test.moc"
