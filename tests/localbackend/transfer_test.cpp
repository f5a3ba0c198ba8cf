// The stand-in's transfer side over real HTTP: faults on the object store's
// listener, stored objects as the browser would see them, unfinished
// multipart uploads, and what is left of an account after its deletion.

#include "http_peer.h"

#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <sys/stat.h>

using namespace localbackend;

class TransferTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Server> server;
    std::unique_ptr<Peer> peer;
    Session a;

    Answer function(const QString &name, const QJsonObject &body, const QString &access = {})
    {
        return peer->api("POST", QStringLiteral("/functions/v1/") + name, body, access.isEmpty() ? a.access : access);
    }

    struct Upload {
        QString id;
        QString key;
    };

    Upload startUpload(qint64 size, const QString &access = {})
    {
        const Answer init = function(QStringLiteral("multipart-init"),
                                     QJsonObject{{"filename", "big.bin"}, {"size_bytes", size}}, access);
        if (init.status != 200)
            qWarning("multipart-init: %d %s", init.status, init.body.constData());
        return Upload{init.obj().value("upload_id").toString(), init.obj().value("object_key").toString()};
    }

    QUrl partUrl(const Upload &u, int number, const QString &access = {})
    {
        const Answer signedPart = function(QStringLiteral("multipart-sign-part"),
                                           QJsonObject{{"upload_id", u.id}, {"object_key", u.key}, {"part_number", number}},
                                           access);
        return QUrl(signedPart.obj().value("url").toString(), QUrl::StrictMode);
    }

    Answer putPart(const Upload &u, int number, const QByteArray &bytes, const QString &access = {})
    {
        return peer->sendTo("PUT", partUrl(u, number, access), bytes, {{"Content-Type", "application/octet-stream"}});
    }

private slots:
    void init()
    {
        server = std::make_unique<Server>(quickOptions());
        QVERIFY(server->start());
        peer = std::make_unique<Peer>(*server);
        a = peer->signUp(QStringLiteral("a@transfer.test"));
        QVERIFY(!a.access.isEmpty());
        QCOMPARE(peer->control("POST", QStringLiteral("transfer-settings"), QJsonObject{{"part_size", 4}}).status, 200);
    }

    void cleanup()
    {
        peer.reset();
        server.reset();
    }

    // "Part 3 of 10 fails" and "the second of three uploads is refused",
    // staged with a query match and with skipped requests.
    void faultsSkipAndMatchTheQuery()
    {
        const Upload u = startUpload(40);
        QVERIFY(!u.id.isEmpty());
        QCOMPARE(peer->control("POST", QStringLiteral("faults"),
                               QJsonObject{{"method", "PUT"}, {"path", "/objects/quorvel/*"},
                                           {"query_contains", "partNumber=3&"}, {"status", 503}, {"body", "slow down"}})
                     .status,
                 200);
        for (int n = 1; n <= 10; ++n) {
            const Answer put = putPart(u, n, QByteArray(4, char('a' + n)));
            QCOMPARE(put.status, n == 3 ? 503 : 200);
        }
        // The fault is used up: the part goes through when sent again.
        QCOMPARE(putPart(u, 3, "cccc").status, 200);

        // The second of three uploads is refused, the first and third pass.
        peer->control("POST", QStringLiteral("faults"),
                      QJsonObject{{"method", "POST"}, {"path", "/functions/v1/multipart-init"}, {"skip", 1}, {"status", 500},
                                  {"body", QJsonObject{{"error", "staged"}}}});
        const QJsonArray listed = peer->control("GET", QStringLiteral("faults")).arr();
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].toObject().value("skip").toInt(), 1);
        QList<int> statuses;
        for (int i = 0; i < 3; ++i)
            statuses << function(QStringLiteral("multipart-init"), QJsonObject{{"filename", "f"}, {"size_bytes", 4}}).status;
        QCOMPARE(statuses, (QList<int>{200, 500, 200}));
        QCOMPARE(peer->control("GET", QStringLiteral("faults")).arr().size(), 0);

        // A query match on the main port, decoded or as sent; a skip that a
        // non-matching request does not use up.
        peer->control("POST", QStringLiteral("faults"),
                      QJsonObject{{"path", "/rest/v1/devices"}, {"query_contains", "name=eq.two words"}, {"skip", 1},
                                  {"status", 418}});
        auto devices = [&](const QString &query) {
            return peer->api("GET", QStringLiteral("/rest/v1/devices?") + query, QJsonValue::Undefined, a.access).status;
        };
        QCOMPARE(devices(QStringLiteral("select=id")), 200);
        QCOMPARE(devices(QStringLiteral("name=eq.two%20words")), 200);  // skipped
        QCOMPARE(devices(QStringLiteral("select=id")), 200);
        QCOMPARE(devices(QStringLiteral("name=eq.two%20words")), 418);

        QCOMPARE(peer->control("POST", QStringLiteral("faults"), QJsonObject{{"path", "/x"}, {"status", 500}, {"skip", -1}}).status,
                 400);
    }

    // A slow body is read at its rate, and only the request it names is slow;
    // the main port, which reads bodies whole, cannot take such a fault.
    void slowBodiesAreReadAtTheirRate()
    {
        const qint64 size = 96 * 1024;
        QCOMPARE(peer->control("POST", QStringLiteral("transfer-settings"), QJsonObject{{"part_size", size}}).status, 200);
        const Upload u = startUpload(2 * size);
        QCOMPARE(peer->control("POST", QStringLiteral("faults"),
                               QJsonObject{{"method", "PUT"}, {"path", "/objects/quorvel/*"}, {"query_contains", "partNumber=1&"},
                                           {"body_bytes_per_second", 64 * 1024}})
                     .status,
                 200);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(putPart(u, 1, QByteArray(size, 'a')).status, 200);
        const qint64 slow = clock.restart();
        QCOMPARE(putPart(u, 2, QByteArray(size, 'b')).status, 200);
        const qint64 fast = clock.elapsed();
        qInfo("96 KiB at 64 KiB/s in %lld ms, then unpaced in %lld ms", slow, fast);
        QVERIFY2(slow >= 1400, qPrintable(QString::number(slow)));
        QVERIFY2(fast < slow / 2, qPrintable(QString::number(fast)));

        for (const QJsonValue &rate : {QJsonValue(0), QJsonValue(-5), QJsonValue("fast")})
            QCOMPARE(peer->control("POST", QStringLiteral("faults"),
                                   QJsonObject{{"path", "/objects/quorvel/*"}, {"body_bytes_per_second", rate}})
                         .status,
                     400);
        QCOMPARE(peer->control("POST", QStringLiteral("faults"),
                               QJsonObject{{"path", "/rest/v1/devices"}, {"body_bytes_per_second", 1024}})
                     .status,
                 400);
        QCOMPARE(peer->control("GET", QStringLiteral("faults")).arr().size(), 0);
    }

    // Uploaded objects are served so that no browser runs them on the
    // stand-in's addresses: never sniffed, and anything but an image, a PDF,
    // plain text or bytes as a download. A type with a line break is refused.
    void storedObjectsServedSafely_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("attachment");
        QTest::newRow("html") << QByteArray("text/html") << true;
        QTest::newRow("svg") << QByteArray("image/svg+xml") << true;
        QTest::newRow("javascript") << QByteArray("application/javascript") << true;
        QTest::newRow("png") << QByteArray("image/png") << false;
        QTest::newRow("pdf") << QByteArray("application/pdf") << false;
        QTest::newRow("plain text") << QByteArray("text/plain; charset=utf-8") << false;
        QTest::newRow("bytes") << QByteArray("application/octet-stream") << false;
    }

    void storedObjectsServedSafely()
    {
        QFETCH(QByteArray, type);
        QFETCH(bool, attachment);
        const QByteArray page = "<html><script>alert(1)</script></html>";
        auto check = [&](const Answer &got) {
            QCOMPARE(got.status, 200);
            QCOMPARE(got.body, page);
            QCOMPARE(got.headers.value("content-type"), type);
            QCOMPARE(got.headers.value("x-content-type-options"), QByteArray("nosniff"));
            QCOMPARE(got.headers.value("content-disposition"), attachment ? QByteArray("attachment") : QByteArray());
        };

        // Behind signed addresses: a single PUT, then a download address.
        const QString key = QStringLiteral("uploads/%1/1/page").arg(a.userId);
        const QUrl put(function(QStringLiteral("signed-url"), QJsonObject{{"key", key}}).obj().value("signed_url").toString(),
                       QUrl::StrictMode);
        QCOMPARE(peer->sendTo("PUT", put, page, {{"Content-Type", type}}).status, 200);
        peer->control("POST", QStringLiteral("seed/devices"), QJsonObject{{"id", "dev-a"}, {"user_id", a.userId}, {"device_id", "m"}});
        QCOMPARE(function(QStringLiteral("create-transfer"),
                          QJsonObject{{"kind", "file"}, {"target_device_ids", QJsonArray{"dev-a"}}, {"r2_key", "quorvel/" + key}})
                     .status,
                 200);
        const QUrl get(function(QStringLiteral("download-url"), QJsonObject{{"object_key", key}}).obj().value("url").toString(),
                       QUrl::StrictMode);
        check(peer->sendTo("GET", get));

        // A public bucket, read without a key.
        const QString bucketKey = QStringLiteral("%1/page").arg(a.userId);
        QCOMPARE(peer->send("POST", QStringLiteral("/storage/v1/object/bug-reports/") + bucketKey, page,
                            {{"apikey", server->anonKey().toUtf8()}, {"Authorization", "Bearer " + a.access.toUtf8()},
                             {"Content-Type", type}})
                     .status,
                 200);
        check(peer->send("GET", QStringLiteral("/storage/v1/object/public/bug-reports/") + bucketKey));
    }

    // A bug report's screenshots and a ticket's attachments name only public
    // addresses of the caller's own stored objects of their bucket, on this
    // server (by any loopback name): the app fetches them as thumbnails.
    void publicAddressesAreOwnObjects_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("address"); // {base}, {port}, {bucket}, {me}, {other} filled in
        QTest::addColumn<int>("status");
        for (const char *table : {"bug_reports", "support_tickets"}) {
            auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s: %s", table, name) << QString::fromLatin1(table); };
            row("own object") << "{base}/storage/v1/object/public/{bucket}/{me}/shot.png" << 201;
            row("own object, as localhost") << "http://localhost:{port}/storage/v1/object/public/{bucket}/{me}/shot.png" << 201;
            row("own object, another host") << "https://elsewhere.example/storage/v1/object/public/{bucket}/{me}/shot.png" << 403;
            row("own object, another port") << "http://127.0.0.1:1/storage/v1/object/public/{bucket}/{me}/shot.png" << 403;
            row("own object, https") << "https://127.0.0.1:{port}/storage/v1/object/public/{bucket}/{me}/shot.png" << 403;
            row("own object, with user info") << "http://x@127.0.0.1:{port}/storage/v1/object/public/{bucket}/{me}/shot.png" << 403;
            row("own folder, no such object") << "{base}/storage/v1/object/public/{bucket}/{me}/none.png" << 403;
            row("another user's folder") << "{base}/storage/v1/object/public/{bucket}/{other}/shot.png" << 403;
            row("climbing out of the folder") << "{base}/storage/v1/object/public/{bucket}/{me}/../{other}/shot.png" << 403;
            row("another bucket") << "{base}/storage/v1/object/public/Updates/{me}/shot.png" << 403;
            row("not an address") << "javascript:alert(1)" << 403;
        }
    }
    void publicAddressesAreOwnObjects()
    {
        QFETCH(QString, table);
        QFETCH(QString, address);
        QFETCH(int, status);
        const bool bugReport = table == QLatin1String("bug_reports");
        const QString bucket = bugReport ? QStringLiteral("bug-reports") : QStringLiteral("support-attachments");
        const Session b = peer->signUp(QStringLiteral("b@transfer.test"));
        const QByteArray auth = "Bearer " + a.access.toUtf8();
        const QByteArray anon = server->anonKey().toUtf8();
        for (const Session &who : {a, b})
            QCOMPARE(peer->send("POST", QStringLiteral("/storage/v1/object/%1/%2/shot.png").arg(bucket, who.userId), "png",
                                {{"apikey", anon}, {"Authorization", "Bearer " + who.access.toUtf8()}, {"Content-Type", "image/png"}})
                         .status,
                     200);
        address.replace("{base}", server->baseUrl().toString())
            .replace("{port}", QString::number(server->port()))
            .replace("{bucket}", bucket)
            .replace("{me}", a.userId)
            .replace("{other}", b.userId);
        const QJsonObject row = bugReport ? QJsonObject{{"user_id", a.userId}, {"title", "t"}, {"description", "d"},
                                                        {"image_paths", QJsonArray{address}}, {"status", "pending"}}
                                          : QJsonObject{{"user_id", a.userId}, {"subject", "s"}, {"description", "d"},
                                                        {"category", "general"}, {"attached_files", QJsonArray{address}}};
        const Answer answer = peer->send("POST", QStringLiteral("/rest/v1/") + table, QJsonDocument(row).toJson(QJsonDocument::Compact),
                                         {{"apikey", anon}, {"Authorization", auth}, {"Content-Type", "application/json"}});
        QVERIFY2(answer.status == status, answer.body.constData());
    }

    void contentTypesWithLineBreaksRefused()
    {
        // Written by hand: a client library would not send such a header.
        const QString key = QStringLiteral("uploads/%1/1/crlf").arg(a.userId);
        const QUrl put(function(QStringLiteral("signed-url"), QJsonObject{{"key", key}}).obj().value("signed_url").toString(),
                       QUrl::StrictMode);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(put.port()));
        QVERIFY(socket.waitForConnected(5000));
        socket.write("PUT " + put.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + " HTTP/1.1\r\nHost: x\r\n"
                     "Content-Type: text/plain\rSet-Cookie: a=b\r\nContent-Length: 2\r\n\r\nhi");
        QByteArray answer;
        // The server shares this thread: wait with the event loop running.
        QTRY_VERIFY_WITH_TIMEOUT((answer += socket.readAll()).contains("\r\n\r\n"), 5000);
        QVERIFY2(answer.startsWith("HTTP/1.1 400"), answer.constData());
        QCOMPARE(peer->control("GET", QStringLiteral("objects")).arr().size(), 0);

        QCOMPARE(function(QStringLiteral("multipart-init"),
                          QJsonObject{{"filename", "f"}, {"size_bytes", 4}, {"mime_type", "text/html\r\nX-Evil: 1"}})
                     .status,
                 400);
        const QByteArray form = "--b\r\nContent-Disposition: form-data; name=\"\"; filename=\"x\"\r\n"
                                "Content-Type: text/html\rX-Evil: 1\r\n\r\nhi\r\n--b--\r\n";
        QCOMPARE(peer->send("POST", QStringLiteral("/storage/v1/object/bug-reports/%1/x").arg(a.userId), form,
                            {{"apikey", server->anonKey().toUtf8()}, {"Authorization", "Bearer " + a.access.toUtf8()},
                             {"Content-Type", "multipart/form-data; boundary=b"}})
                     .status,
                 400);
    }

    // Objects larger than the configured largest upload are refused from the
    // announced size, on the object store as in multipart-init.
    void largestUploadEnforced()
    {
        peer->control("POST", QStringLiteral("transfer-settings"), QJsonObject{{"max_object_bytes", 1024}});
        QCOMPARE(function(QStringLiteral("multipart-init"), QJsonObject{{"filename", "f"}, {"size_bytes", 1025}}).status, 400);
        const QString key = QStringLiteral("uploads/%1/1/big").arg(a.userId);
        const QUrl put(function(QStringLiteral("signed-url"), QJsonObject{{"key", key}}).obj().value("signed_url").toString(),
                       QUrl::StrictMode);
        QCOMPARE(peer->sendTo("PUT", put, QByteArray(4096, 'x'), {{"Content-Type", "application/octet-stream"}}).status, 413);
        QCOMPARE(peer->sendTo("PUT", put, QByteArray(1024, 'x'), {{"Content-Type", "application/octet-stream"}}).status, 200);
    }

    // Unfinished multipart uploads expire after a day, parts and file with
    // them; the server clock is moved, nothing sleeps.
    void unfinishedMultipartUploadsExpire()
    {
        const Upload u = startUpload(8);
        QCOMPARE(putPart(u, 1, "1234").status, 200);
        auto uploads = [&] { return peer->control("GET", QStringLiteral("table/multipart_uploads")).arr().size(); };
        auto files = [&] {
            return peer->control("GET", QStringLiteral("footprint?user_id=") + a.userId).obj().value("files").toInt();
        };
        QCOMPARE(files(), 1);
        peer->control("POST", QStringLiteral("clock"), QJsonObject{{"advance_seconds", 24 * 3600 - 60}});
        a = peer->signIn(a.email);  // the old access token has expired meanwhile
        QCOMPARE(uploads(), 1);
        const QUrl part2 = partUrl(u, 2);  // signed a minute before the upload expires
        QVERIFY(part2.isValid() && !part2.isEmpty());
        peer->control("POST", QStringLiteral("clock"), QJsonObject{{"advance_seconds", 61}});
        // Any sending function sweeps; then the upload is unknown everywhere.
        QCOMPARE(function(QStringLiteral("multipart-sign-part"),
                          QJsonObject{{"upload_id", u.id}, {"object_key", u.key}, {"part_number", 2}})
                     .status,
                 404);
        QCOMPARE(uploads(), 0);
        QCOMPARE(peer->control("GET", QStringLiteral("table/multipart_parts")).arr().size(), 0);
        QCOMPARE(files(), 0);
        QCOMPARE(peer->control("GET", QStringLiteral("footprint?user_id=") + a.userId).obj().value("unreferenced_files").toArray().size(), 0);
        // A part address signed before the expiry, itself still valid, finds no upload either.
        QCOMPARE(peer->sendTo("PUT", part2, "5678", {{"Content-Type", "application/octet-stream"}}).status, 404);
    }

    // A download address lives as long as asked, up to the longest the
    // server gives; one that would be dead when answered is refused.
    void downloadAddressLifetime_data()
    {
        QTest::addColumn<QJsonValue>("ttl");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("lifetime");
        QTest::newRow("-5 s") << QJsonValue(-5) << 400 << 0;
        QTest::newRow("0 s") << QJsonValue(0) << 400 << 0;
        QTest::newRow("1 s") << QJsonValue(1) << 200 << 1;
        QTest::newRow("unset: 900 s") << QJsonValue() << 200 << 900;
        QTest::newRow("2 h: the longest, 1 h") << QJsonValue(7200) << 200 << 3600;
    }
    void downloadAddressLifetime()
    {
        QFETCH(QJsonValue, ttl);
        QFETCH(int, status);
        QFETCH(int, lifetime);
        const QString key = QStringLiteral("uploads/%1/1/note.txt").arg(a.userId);
        const QUrl put(function(QStringLiteral("signed-url"), QJsonObject{{"key", key}}).obj().value("signed_url").toString(),
                       QUrl::StrictMode);
        QCOMPARE(peer->sendTo("PUT", put, "text", {{"Content-Type", "text/plain"}}).status, 200);
        peer->control("POST", QStringLiteral("seed/devices"), QJsonObject{{"id", "dev-a"}, {"user_id", a.userId}, {"device_id", "m"}});
        QCOMPARE(function(QStringLiteral("create-transfer"),
                          QJsonObject{{"kind", "file"}, {"target_device_ids", QJsonArray{"dev-a"}}, {"r2_key", "quorvel/" + key}})
                     .status,
                 200);
        QJsonObject body{{"object_key", key}};
        if (!ttl.isNull())
            body.insert("ttl_seconds", ttl);
        const qint64 now = peer->control("GET", QStringLiteral("clock")).obj().value("now_unix").toInteger();
        const Answer answer = function(QStringLiteral("download-url"), body);
        QVERIFY2(answer.status == status, answer.body.constData());
        if (status != 200)
            return;
        const QUrl url(answer.obj().value("url").toString(), QUrl::StrictMode);
        const qint64 expires = QUrlQuery(url).queryItemValue(QStringLiteral("exp")).toLongLong();
        QVERIFY2(expires - now >= lifetime && expires - now <= lifetime + 2, qPrintable(url.toString()));
        QCOMPARE(peer->sendTo("GET", url).body, QByteArray("text"));
    }

    // The crash inbox keeps a bounded number of envelopes and bytes; past
    // either bound a new one is refused and the kept ones stay.
    void crashInboxBounded()
    {
        QCOMPARE(peer->control("POST", QStringLiteral("settings"),
                               QJsonObject{{"crash_inbox_max_envelopes", 2}, {"crash_inbox_max_bytes", 1000}})
                     .status,
                 200);
        auto envelope = [&](int bytes) {
            const QByteArray head = "{\"event_id\":\"e\"}\n";
            return peer->send("POST", QStringLiteral("/api/1/envelope/?sentry_key=k"), head + QByteArray(bytes - head.size(), 'x'),
                              {{"Content-Type", "application/x-sentry-envelope"}})
                .status;
        };
        auto kept = [&] { return peer->control("GET", QStringLiteral("crash-envelopes")).arr().size(); };
        QCOMPARE(envelope(100), 200);
        QCOMPARE(envelope(100), 200);
        QCOMPARE(envelope(100), 400);
        QCOMPARE(kept(), 2);
        QCOMPARE(peer->control("DELETE", QStringLiteral("crash-envelopes")).status, 200);
        QCOMPARE(envelope(600), 200);
        QCOMPARE(envelope(401), 413);
        QCOMPARE(envelope(400), 200);
        QCOMPARE(kept(), 2);
    }

    // Everything kept on disk (the database and its journal files, the
    // object folder, each blob and unfinished upload) is readable by the
    // user only under the usual umask, also when an older run left it wider.
    void storeKeptUserOnly_data()
    {
        QTest::addColumn<bool>("leftWider");
        QTest::newRow("new store") << false;
        QTest::newRow("left 0644/0755 by an older run") << true;
    }
    void storeKeptUserOnly()
    {
        QFETCH(bool, leftWider);
        const mode_t umaskBefore = ::umask(022);
        const auto restoreUmask = qScopeGuard([&] { ::umask(umaskBefore); });
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        ServerOptions options = quickOptions();
        options.databasePath = dir.filePath(QStringLiteral("backend.sqlite"));
        const QString objects = options.databasePath + QStringLiteral(".objects");
        if (leftWider) {
            QVERIFY(QDir().mkpath(objects));
            for (const QString &path : {options.databasePath, options.databasePath + QStringLiteral("-wal"),
                                        objects + QStringLiteral("/blob-old")}) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
            QVERIFY(::chmod(qPrintable(objects), 0755) == 0);
        }

        Server stored(options);
        QVERIFY(stored.start());
        Peer p(stored);
        const Session s = p.signUp(QStringLiteral("modes@transfer.test"));
        QVERIFY(!s.access.isEmpty());
        QCOMPARE(p.control("POST", QStringLiteral("transfer-settings"), QJsonObject{{"part_size", 4}}).status, 200);
        // A public bucket object, a signed single upload and an unfinished multipart one.
        QCOMPARE(p.send("POST", QStringLiteral("/storage/v1/object/bug-reports/%1/shot.png").arg(s.userId), "png",
                        {{"apikey", stored.anonKey().toUtf8()}, {"Authorization", "Bearer " + s.access.toUtf8()},
                         {"Content-Type", "image/png"}})
                     .status,
                 200);
        const QUrl put(p.api("POST", QStringLiteral("/functions/v1/signed-url"),
                             QJsonObject{{"key", QStringLiteral("uploads/%1/1/note.txt").arg(s.userId)}}, s.access)
                           .obj().value("signed_url").toString(),
                       QUrl::StrictMode);
        QCOMPARE(p.sendTo("PUT", put, "text", {{"Content-Type", "text/plain"}}).status, 200);
        const Answer init = p.api("POST", QStringLiteral("/functions/v1/multipart-init"),
                                  QJsonObject{{"filename", "big.bin"}, {"size_bytes", 8}}, s.access);
        QCOMPARE(init.status, 200);
        const QUrl part(p.api("POST", QStringLiteral("/functions/v1/multipart-sign-part"),
                              QJsonObject{{"upload_id", init.obj().value("upload_id")}, {"object_key", init.obj().value("object_key")},
                                          {"part_number", 1}},
                              s.access)
                            .obj().value("url").toString(),
                        QUrl::StrictMode);
        QCOMPARE(p.sendTo("PUT", part, "abcd", {{"Content-Type", "application/octet-stream"}}).status, 200);

        QStringList seen;
        QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat st {};
            QVERIFY(::stat(qPrintable(path), &st) == 0);
            QVERIFY2((st.st_mode & 077) == 0, qPrintable(QStringLiteral("%1 has mode %2").arg(path).arg(st.st_mode & 0777, 0, 8)));
            seen << QFileInfo(path).fileName();
        }
        // The walk saw what it had to see.
        for (const QString &name : {QStringLiteral("backend.sqlite"), QStringLiteral("backend.sqlite-wal"),
                                    QStringLiteral("backend.sqlite-shm"), QStringLiteral("backend.sqlite.objects")})
            QVERIFY2(seen.contains(name), qPrintable(seen.join(u' ')));
        QCOMPARE(seen.filter(QStringLiteral("blob-")).size(), leftWider ? 3 : 2);
        QCOMPARE(seen.filter(QStringLiteral("upload-")).size(), 1);
    }

    // What is left of an account after its deletion: no row in any table
    // naming its id or address, no file of its objects or uploads.
    void footprintZeroAfterDeletion()
    {
        const Session other = peer->signUp(QStringLiteral("b@transfer.test"));
        // Things the account makes as it is used.
        peer->control("POST", QStringLiteral("seed/devices"), QJsonObject{{"id", "dev-a"}, {"user_id", a.userId}, {"device_id", "m"}});
        const Upload unfinished = startUpload(8);
        QCOMPARE(putPart(unfinished, 1, "1234").status, 200);
        const Upload finished = startUpload(4);
        const Answer part = putPart(finished, 1, "abcd");
        QCOMPARE(function(QStringLiteral("multipart-complete"),
                          QJsonObject{{"upload_id", finished.id}, {"object_key", finished.key},
                                      {"parts", QJsonArray{QJsonObject{{"PartNumber", 1}, {"ETag", QString::fromLatin1(part.headers.value("etag"))}}}}})
                     .status,
                 200);
        QCOMPARE(function(QStringLiteral("create-transfer"),
                          QJsonObject{{"kind", "file"}, {"target_device_ids", QJsonArray{"dev-a"}}, {"r2_key", "quorvel/" + finished.key}})
                     .status,
                 200);
        QCOMPARE(peer->send("POST", QStringLiteral("/storage/v1/object/support-attachments/%1/shot.png").arg(a.userId), "png",
                            {{"apikey", server->anonKey().toUtf8()}, {"Authorization", "Bearer " + a.access.toUtf8()},
                             {"Content-Type", "image/png"}})
                     .status,
                 200);
        QCOMPARE(peer->api("POST", QStringLiteral("/rest/v1/friends"),
                           QJsonObject{{"requester_id", a.userId}, {"addressee_id", other.userId}, {"status", "pending"}}, a.access)
                     .status,
                 201);
        QCOMPARE(peer->api("POST", QStringLiteral("/rest/v1/support_tickets"), QJsonObject{{"user_id", a.userId}, {"subject", "s"}}, a.access)
                     .status,
                 201);
        peer->api("POST", QStringLiteral("/auth/v1/token?grant_type=password"), QJsonObject{{"email", a.email}, {"password", "wrong-one"}});
        const QString query = QStringLiteral("footprint?user_id=%1&email=%2").arg(a.userId, a.email);
        const QJsonObject before = peer->control("GET", query).obj();
        QVERIFY(before.value("rows").toInt() >= 8);
        QCOMPARE(before.value("files").toInt(), 3);  // the unfinished upload, the finished object, the attachment
        QVERIFY(before.value("tables").toObject().value("rate_events").toInt() > 0);
        QVERIFY(before.value("tables").toObject().contains("friends"));
        QVERIFY(!before.value("tables").toObject().contains("mail_outbox"));
        QVERIFY(before.value("instruments").toObject().contains("mail_outbox"));
        QVERIFY(before.value("instruments").toObject().value("journal").toInt() > 0);

        const Session fresh = peer->signIn(a.email);
        QCOMPARE(peer->api("GET", QStringLiteral("/rest/v1/user_lookup?email=eq.b%40transfer.test"), QJsonValue::Undefined, fresh.access)
                     .status,
                 200);
        QCOMPARE(function(QStringLiteral("delete-account"), QJsonObject{{"password", "secret123"}, {"confirmation", "DELETE"}}, fresh.access)
                     .status,
                 200);
        const QJsonObject after = peer->control("GET", query).obj();
        QVERIFY2(after.value("rows").toInt() == 0, QJsonDocument(after.value("tables").toObject()).toJson().constData());
        QCOMPARE(after.value("files").toInt(), 0);
        QCOMPARE(after.value("unreferenced_files").toArray().size(), 0);
        // The other account keeps what is its own.
        QVERIFY(peer->control("GET", QStringLiteral("footprint?user_id=") + other.userId).obj().value("rows").toInt() > 0);
    }
};

QTEST_GUILESS_MAIN(TransferTest)
#include "transfer_test.moc"
