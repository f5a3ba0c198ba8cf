// The stand-in's transfer side over real HTTP: faults on the object store's
// listener, stored objects as the browser would see them, unfinished
// multipart uploads, and what is left of an account after its deletion.

#include "http_peer.h"

#include <QDir>
#include <QTest>
#include <QUrl>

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
        server = std::make_unique<Server>(ServerOptions{});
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
};

QTEST_GUILESS_MAIN(TransferTest)
#include "transfer_test.moc"
