// The stand-in's REST layer and procedures, over real HTTP: row rules,
// privileged columns, query parsing, fault injection and the journal.

#include "http_peer.h"

#include <QElapsedTimer>
#include <QTest>
#include <QUrl>

using namespace localbackend;

namespace {

QString enc(const QString &v)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(v));
}

} // namespace

class RestTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Server> server;
    std::unique_ptr<Peer> peer;
    Session a, b;

private slots:
    void init()
    {
        server = std::make_unique<Server>(quickOptions());
        QVERIFY(server->start());
        peer = std::make_unique<Peer>(*server);
        // Unconfirmed accounts, so that setting the confirmation flag by hand
        // would be a change.
        QCOMPARE(peer->control("POST", QStringLiteral("settings"), QJsonObject{{QStringLiteral("auto_confirm"), false}}).status, 200);
        a = peer->signUp(QStringLiteral("a@rest.test"));
        b = peer->signUp(QStringLiteral("b@rest.test"));
        QVERIFY(!a.access.isEmpty() && !b.access.isEmpty());
        const Session c = peer->signUp(QStringLiteral("c@rest.test"));

        auto seed = [&](const QString &table, const QJsonValue &rows) {
            const Answer r = peer->control("POST", QStringLiteral("seed/") + table, rows);
            QVERIFY2(r.status == 200, r.body.constData());
        };
        seed(QStringLiteral("devices"), QJsonArray{
            QJsonObject{{"id", "dev-a"}, {"user_id", a.userId}, {"device_id", "ma"}, {"name", "A's"}, {"push_enabled", true}},
            QJsonObject{{"id", "dev-b"}, {"user_id", b.userId}, {"device_id", "mb"}, {"name", "B's"}, {"push_enabled", true}}});
        seed(QStringLiteral("support_tickets"), QJsonArray{
            QJsonObject{{"id", "t-a"}, {"user_id", a.userId}, {"subject", "mine"}, {"status", "open"}},
            QJsonObject{{"id", "t-b"}, {"user_id", b.userId}, {"subject", "theirs"}, {"status", "open"}}});
        seed(QStringLiteral("account_notifications"),
             QJsonObject{{"id", "n-b"}, {"user_id", b.userId}, {"title", "for B"}, {"message", "m"}});
        seed(QStringLiteral("realtime_notifications"),
             QJsonObject{{"id", "rn-b"}, {"device_id", "dev-b"}, {"user_id", b.userId}, {"title", "t"}});
        seed(QStringLiteral("transfers"), QJsonObject{{"id", "tr-b"}, {"sender_id", b.userId}, {"kind", "text"}});
        seed(QStringLiteral("friends"), QJsonArray{
            QJsonObject{{"id", "f-ab"}, {"requester_id", a.userId}, {"addressee_id", b.userId}, {"status", "pending"}},
            QJsonObject{{"id", "f-bc"}, {"requester_id", b.userId}, {"addressee_id", c.userId}, {"status", "accepted"}}});
    }

    void cleanup()
    {
        peer.reset();
        server.reset();
    }

    // Each attempt by A on B's things (or on A's own privileged columns) is
    // refused or sees nothing, and the table behind it is unchanged.
    void crossUserAttempts_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");     // "{b}" / "{a}" stand for the ids
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QByteArray>("prefer");

        QTest::newRow("read another's device") << QByteArray("GET") << "/rest/v1/devices?id=eq.dev-b" << "" << 200 << "devices" << QByteArray();
        QTest::newRow("rename another's device") << QByteArray("PATCH") << "/rest/v1/devices?id=eq.dev-b" << R"({"name":"x"})" << 204 << "devices" << QByteArray();
        QTest::newRow("delete another's device") << QByteArray("DELETE") << "/rest/v1/devices?id=eq.dev-b" << "" << 204 << "devices" << QByteArray();
        QTest::newRow("register a device for another") << QByteArray("POST") << "/rest/v1/devices" << R"({"user_id":"{b}","device_id":"m2"})" << 403 << "devices" << QByteArray();
        QTest::newRow("hand own device to another") << QByteArray("PATCH") << "/rest/v1/devices?id=eq.dev-a" << R"({"user_id":"{b}"})" << 403 << "devices" << QByteArray();
        QTest::newRow("update another's device by procedure") << QByteArray("POST") << "/rest/v1/rpc/dud_update_device" << R"({"p_device_id":"dev-b","p_name":"x","p_short_name":null,"p_icon":null,"p_color":null,"p_push_enabled":false})" << 403 << "devices" << QByteArray();
        QTest::newRow("read another's profile") << QByteArray("GET") << "/rest/v1/users?id=eq.{b}" << "" << 200 << "users" << QByteArray();
        QTest::newRow("write another's profile") << QByteArray("POST") << "/rest/v1/users" << R"({"id":"{b}","first_name":"x"})" << 403 << "users" << QByteArray("resolution=merge-duplicates");
        QTest::newRow("confirm own address by update") << QByteArray("PATCH") << "/rest/v1/users?id=eq.{a}" << R"({"email_confirmed":true})" << 403 << "users" << QByteArray();
        QTest::newRow("confirm own address by upsert") << QByteArray("POST") << "/rest/v1/users" << R"({"id":"{a}","email_confirmed":true})" << 403 << "users" << QByteArray("resolution=merge-duplicates");
        QTest::newRow("read another's ticket") << QByteArray("GET") << "/rest/v1/support_tickets?id=eq.t-b" << "" << 200 << "support_tickets" << QByteArray();
        QTest::newRow("list another's tickets by procedure") << QByteArray("POST") << "/rest/v1/rpc/get_user_support_tickets" << R"({"p_user_id":"{b}"})" << 403 << "support_tickets" << QByteArray();
        QTest::newRow("open a ticket already resolved") << QByteArray("POST") << "/rest/v1/support_tickets" << R"({"user_id":"{a}","subject":"s","status":"resolved"})" << 403 << "support_tickets" << QByteArray();
        QTest::newRow("open a ticket as urgent") << QByteArray("POST") << "/rest/v1/support_tickets" << R"({"user_id":"{a}","subject":"s","priority":"urgent"})" << 403 << "support_tickets" << QByteArray();
        QTest::newRow("reply on another's ticket") << QByteArray("POST") << "/rest/v1/support_ticket_replies" << R"({"ticket_id":"t-b","user_id":"{a}","message":"x"})" << 403 << "support_ticket_replies" << QByteArray();
        QTest::newRow("forge a support-team reply") << QByteArray("POST") << "/rest/v1/support_ticket_replies" << R"({"ticket_id":"t-a","user_id":"{a}","message":"x","is_admin":true})" << 403 << "support_ticket_replies" << QByteArray();
        QTest::newRow("read another's replies by procedure") << QByteArray("POST") << "/rest/v1/rpc/get_ticket_replies" << R"({"p_ticket_id":"t-b"})" << 403 << "support_ticket_replies" << QByteArray();
        QTest::newRow("mark another's ticket viewed") << QByteArray("POST") << "/rest/v1/rpc/mark_ticket_as_viewed" << R"({"p_ticket_id":"t-b"})" << 403 << "support_tickets" << QByteArray();
        QTest::newRow("count another's unread replies") << QByteArray("POST") << "/rest/v1/rpc/get_unread_admin_replies_count" << R"({"p_ticket_id":"t-b"})" << 403 << "support_tickets" << QByteArray();
        QTest::newRow("read another's device notifications") << QByteArray("GET") << "/rest/v1/realtime_notifications?device_id=eq.dev-b" << "" << 200 << "realtime_notifications" << QByteArray();
        QTest::newRow("read another's account notification") << QByteArray("GET") << "/rest/v1/account_notifications?id=eq.n-b" << "" << 200 << "account_notifications" << QByteArray();
        QTest::newRow("mark another's notification read") << QByteArray("POST") << "/rest/v1/rpc/mark_notification_read" << R"({"p_notification_id":"n-b"})" << 403 << "account_notification_reads" << QByteArray();
        QTest::newRow("read another's transfer") << QByteArray("GET") << "/rest/v1/transfers?id=eq.tr-b" << "" << 200 << "transfers" << QByteArray();
        QTest::newRow("friend request in another's name") << QByteArray("POST") << "/rest/v1/friends" << R"({"requester_id":"{b}","addressee_id":"{a}","status":"pending"})" << 403 << "friends" << QByteArray();
        QTest::newRow("friend request born accepted") << QByteArray("POST") << "/rest/v1/friends" << R"({"requester_id":"{a}","addressee_id":"{b}","status":"accepted"})" << 403 << "friends" << QByteArray();
        QTest::newRow("requester accepts own request") << QByteArray("PATCH") << "/rest/v1/friends?id=eq.f-ab" << R"({"status":"accepted"})" << 403 << "friends" << QByteArray();
        QTest::newRow("pin a friendship of others") << QByteArray("PATCH") << "/rest/v1/friends?id=eq.f-bc" << R"({"is_pinned":true})" << 204 << "friends" << QByteArray();
        QTest::newRow("delete a friendship of others") << QByteArray("DELETE") << "/rest/v1/friends?id=eq.f-bc" << "" << 204 << "friends" << QByteArray();
        QTest::newRow("factor status of another") << QByteArray("POST") << "/rest/v1/rpc/user_totp_enabled" << R"({"p_user_id":"{b}"})" << 403 << "auth_factors" << QByteArray();
        QTest::newRow("factor id of another") << QByteArray("POST") << "/rest/v1/rpc/user_totp_factor_id" << R"({"p_user_id":"{b}"})" << 403 << "auth_factors" << QByteArray();
        QTest::newRow("address change for another") << QByteArray("POST") << "/rest/v1/rpc/create_pending_email_change" << R"({"p_user_id":"{b}","p_old_email":"b@rest.test","p_new_email":"new@rest.test"})" << 403 << "email_changes" << QByteArray();
        QTest::newRow("address change from another's address") << QByteArray("POST") << "/rest/v1/rpc/create_pending_email_change" << R"({"p_user_id":"{a}","p_old_email":"b@rest.test","p_new_email":"new@rest.test"})" << 403 << "email_changes" << QByteArray();
        QTest::newRow("bug report in another's name") << QByteArray("POST") << "/rest/v1/bug_reports" << R"({"user_id":"{b}","title":"x"})" << 403 << "bug_reports" << QByteArray();
        QTest::newRow("list every account") << QByteArray("GET") << "/rest/v1/user_lookup?select=id,email" << "" << 403 << "auth_users" << QByteArray();
    }

    void crossUserAttempts()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, table);
        QFETCH(QByteArray, prefer);
        auto ids = [&](QString s) {
            return s.replace(QStringLiteral("{a}"), a.userId).replace(QStringLiteral("{b}"), b.userId);
        };
        const Answer before = peer->control("GET", QStringLiteral("table/") + table);
        QCOMPARE(before.status, 200);
        QList<std::pair<QByteArray, QByteArray>> headers{{"apikey", server->anonKey().toUtf8()},
                                                          {"Authorization", "Bearer " + a.access.toUtf8()}};
        if (!prefer.isEmpty())
            headers.append({"Prefer", prefer});
        const Answer r = peer->send(method, ids(path), ids(body).toUtf8(), headers);
        QVERIFY2(r.status == status, qPrintable(QStringLiteral("%1: %2").arg(r.status).arg(QString::fromUtf8(r.body))));
        if (status == 200)
            QCOMPARE(r.arr().size(), 0);
        if (status == 403)
            QCOMPARE(r.obj().value(QStringLiteral("code")).toString(), QStringLiteral("42501"));
        const Answer after = peer->control("GET", QStringLiteral("table/") + table);
        QCOMPARE(after.json, before.json);
    }

    // The owner's own changes go through, with the server's rules applied.
    void ownRowsFollowTheRules()
    {
        // The addressee accepts; the server stamps the time.
        const Answer accept = peer->api("PATCH", QStringLiteral("/rest/v1/friends?id=eq.f-ab&addressee_id=eq.") + b.userId,
                                        QJsonObject{{"status", "accepted"}, {"accepted_at", "2000-01-01T00:00:00"}}, b.access,
                                        {{"Prefer", "return=representation"}});
        QCOMPARE(accept.status, 200);
        const QJsonObject row = accept.arr().first().toObject();
        QCOMPARE(row.value("status").toString(), QStringLiteral("accepted"));
        QVERIFY(row.value("accepted_at").toString().startsWith(QStringLiteral("20")));
        QVERIFY(row.value("accepted_at").toString() != QStringLiteral("2000-01-01T00:00:00"));

        // A reply carries the author's address and name from the account.
        QCOMPARE(peer->api("PATCH", QStringLiteral("/rest/v1/users?id=eq.") + a.userId,
                           QJsonObject{{"first_name", "Ann"}, {"last_name", "Lee"}}, a.access).status, 204);
        const Answer reply = peer->api("POST", QStringLiteral("/rest/v1/support_ticket_replies?select=id,user_email,user_name,is_admin"),
                                       QJsonObject{{"ticket_id", "t-a"}, {"user_id", a.userId}, {"message", ""},
                                                   {"user_email", "forged@x.test"}, {"attached_files", QJsonArray{}}},
                                       a.access, {{"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}});
        QCOMPARE(reply.status, 201);
        QCOMPARE(reply.obj().value("user_email").toString(), a.email);
        QCOMPARE(reply.obj().value("user_name").toString(), QStringLiteral("Ann Lee"));
        QCOMPARE(reply.obj().value("is_admin").toBool(true), false);

        // The lookup finds an account by its exact address, in any case.
        const Answer lookup = peer->api("GET", QStringLiteral("/rest/v1/user_lookup?select=id,email&email=eq.B%40REST.test&limit=1"),
                                        QJsonValue::Undefined, a.access);
        QCOMPARE(lookup.status, 200);
        QCOMPARE(lookup.arr().first().toObject().value("id").toString(), b.userId);
    }

    // Filter values survive percent-encoding, in plain filters, or-lists
    // (quoted) and in-lists.
    void filterValuesRoundTrip_data()
    {
        QTest::addColumn<QString>("value");
        for (const char *v : {"a&b", "a,b", "(a)", "100%", "a+b", "a b", "x=y&z=1", "quote\"d", "dot.ted", "ünï €"})
            QTest::newRow(v) << QString::fromUtf8(v);
    }

    void filterValuesRoundTrip()
    {
        QFETCH(QString, value);
        const Answer ins = peer->api("POST", QStringLiteral("/rest/v1/devices"),
                                     QJsonObject{{"user_id", a.userId}, {"device_id", "m-x"}, {"name", value}}, a.access);
        QCOMPARE(ins.status, 201);
        auto names = [&](const QString &query) {
            const Answer r = peer->api("GET", QStringLiteral("/rest/v1/devices?select=name&") + query, QJsonValue::Undefined, a.access);
            QStringList out;
            for (const QJsonValue &v : r.arr())
                out << v.toObject().value("name").toString();
            return out;
        };
        QString quoted = value;
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
        QCOMPARE(names(QStringLiteral("name=eq.") + enc(value)), QStringList{value});
        QCOMPARE(names(QStringLiteral("or=") + enc(QStringLiteral("(name.eq.") + quoted + QStringLiteral(",name.eq.nothing)"))),
                 QStringList{value});
        QCOMPARE(names(QStringLiteral("name=in.") + enc(QStringLiteral("(") + quoted + QStringLiteral(")"))), QStringList{value});
        QCOMPARE(names(QStringLiteral("name=neq.") + enc(value)), QStringList{QStringLiteral("A's")});
    }

    void queryLanguage()
    {
        // Several or= parameters are ANDed.
        const QString pair = QStringLiteral("or=(requester_id.eq.%1,addressee_id.eq.%1)");
        const Answer both = peer->api("GET", QStringLiteral("/rest/v1/friends?select=id&") + pair.arg(a.userId) + QLatin1Char('&')
                                                 + pair.arg(b.userId) + QStringLiteral("&limit=1"),
                                      QJsonValue::Undefined, a.access);
        QCOMPARE(both.arr(), (QJsonArray{QJsonObject{{"id", "f-ab"}}}));
        // A made-up column is refused, never reaches SQL.
        const Answer unknown = peer->api("GET", QStringLiteral("/rest/v1/devices?select=id&nam%22e=eq.1"), QJsonValue::Undefined, a.access);
        QCOMPARE(unknown.status, 400);
        QCOMPARE(unknown.obj().value("code").toString(), QStringLiteral("42703"));
        const Answer injected = peer->api("GET", QStringLiteral("/rest/v1/devices?order=") + enc(QStringLiteral("name;DROP TABLE devices")),
                                          QJsonValue::Undefined, a.access);
        QCOMPARE(injected.status, 400);
        QCOMPARE(peer->control("GET", QStringLiteral("table/devices")).arr().size(), 2);
        // Order with nulls last, both ways.
        peer->control("POST", QStringLiteral("seed/devices"),
                      QJsonObject{{"id", "dev-a2"}, {"user_id", a.userId}, {"device_id", "m2"}, {"created_at", QJsonValue::Null}});
        const Answer desc = peer->api("GET", QStringLiteral("/rest/v1/devices?select=id&order=created_at.desc.nullslast"),
                                      QJsonValue::Undefined, a.access);
        QCOMPARE(desc.arr().last().toObject().value("id").toString(), QStringLiteral("dev-a2"));
        // Single-object reads: exactly one row or 406.
        const Answer many = peer->api("GET", QStringLiteral("/rest/v1/devices?select=id"), QJsonValue::Undefined, a.access,
                                      {{"Accept", "application/vnd.pgrst.object+json"}});
        QCOMPARE(many.status, 406);
        QCOMPARE(many.obj().value("code").toString(), QStringLiteral("PGRST116"));
        const Answer count = peer->api("GET", QStringLiteral("/rest/v1/devices?select=id&limit=1"), QJsonValue::Undefined, a.access,
                                       {{"Prefer", "count=exact"}});
        QCOMPARE(count.headers.value("content-range"), QByteArray("0-0/2"));
    }

    void procedures()
    {
        // Null parameters leave the device's columns as they are.
        const Answer upd = peer->api("POST", QStringLiteral("/rest/v1/rpc/dud_update_device"),
                                     QJsonObject{{"p_device_id", "dev-a"}, {"p_name", QJsonValue::Null}, {"p_short_name", QJsonValue::Null},
                                                 {"p_icon", QJsonValue::Null}, {"p_color", QJsonValue::Null}, {"p_push_enabled", false}},
                                     a.access);
        QCOMPARE(upd.obj(), (QJsonObject{{"success", true}}));
        const QJsonObject dev = peer->api("POST", QStringLiteral("/rest/v1/rpc/dud"), QJsonObject{}, a.access)
                                    .obj().value("devices").toArray().first().toObject();
        QCOMPARE(dev.value("name").toString(), QStringLiteral("A's"));
        QCOMPARE(dev.value("push_enabled").toBool(true), false);
        // Bare scalars and null.
        QCOMPARE(peer->api("POST", QStringLiteral("/rest/v1/rpc/user_totp_enabled"), QJsonObject{{"p_user_id", a.userId}}, a.access).body,
                 QByteArray("false"));
        QCOMPARE(peer->api("POST", QStringLiteral("/rest/v1/rpc/user_totp_factor_id"), QJsonObject{{"p_user_id", a.userId}}, a.access).body,
                 QByteArray("null"));
        peer->control("POST", QStringLiteral("seed/support_ticket_replies"),
                      QJsonArray{QJsonObject{{"ticket_id", "t-a"}, {"is_admin", true}, {"message", "from support"}}});
        QCOMPARE(peer->api("POST", QStringLiteral("/rest/v1/rpc/get_unread_admin_replies_count"), QJsonObject{{"p_ticket_id", "t-a"}},
                           a.access).body,
                 QByteArray("1"));
        QCOMPARE(peer->api("POST", QStringLiteral("/rest/v1/rpc/mark_ticket_as_viewed"), QJsonObject{{"p_ticket_id", "t-a"}}, a.access).status,
                 204);
        QCOMPARE(peer->api("POST", QStringLiteral("/rest/v1/rpc/get_unread_admin_replies_count"), QJsonObject{{"p_ticket_id", "t-a"}},
                           a.access).body,
                 QByteArray("0"));
        // An unknown parameter means no such procedure, as the hosted layer answers.
        const Answer extra = peer->api("POST", QStringLiteral("/rest/v1/rpc/sud"), QJsonObject{{"p_user_id", a.userId}}, a.access);
        QCOMPARE(extra.status, 404);
        QCOMPARE(extra.obj().value("code").toString(), QStringLiteral("PGRST202"));
        // Signed out: refused.
        QCOMPARE(peer->api("POST", QStringLiteral("/rest/v1/rpc/sud"), QJsonObject{}).status, 401);
        // fud splits by direction.
        const QJsonObject fud = peer->api("POST", QStringLiteral("/rest/v1/rpc/fud"), QJsonObject{}, b.access).obj();
        QCOMPARE(fud.value("pending_requests").toArray().size(), 1);
        QCOMPARE(fud.value("pending_requests").toArray().first().toObject().value("sender_email").toString(), a.email);
        QCOMPARE(fud.value("friends").toArray().size(), 1);
    }

    void faultsAndJournal()
    {
        const QJsonObject expired{{"code", "PGRST303"}, {"message", "JWT expired"}};
        QCOMPARE(peer->control("POST", QStringLiteral("faults"),
                               QJsonObject{{"method", "POST"}, {"path", "/rest/v1/devices"}, {"status", 401}, {"body", expired}})
                     .status,
                 200);
        const QJsonObject device{{"user_id", a.userId}, {"device_id", "m-f"}};
        const Answer first = peer->api("POST", QStringLiteral("/rest/v1/devices"), device, a.access);
        QCOMPARE(first.status, 401);
        QCOMPARE(first.obj(), expired);
        QCOMPARE(peer->api("POST", QStringLiteral("/rest/v1/devices"), device, a.access).status, 201);

        // N times, by prefix.
        peer->control("POST", QStringLiteral("faults"), QJsonObject{{"path", "/rest/v1/rpc/*"}, {"status", 500}, {"times", 2}, {"body", "boom"}});
        QCOMPARE(peer->api("POST", QStringLiteral("/rest/v1/rpc/dud"), QJsonObject{}, a.access).body, QByteArray("boom"));
        QCOMPARE(peer->api("POST", QStringLiteral("/rest/v1/rpc/sud"), QJsonObject{}, a.access).status, 500);
        QCOMPARE(peer->api("POST", QStringLiteral("/rest/v1/rpc/dud"), QJsonObject{}, a.access).status, 200);

        // A delay alone answers normally, late.
        peer->control("POST", QStringLiteral("faults"), QJsonObject{{"path", "/rest/v1/rpc/dud"}, {"delay_ms", 400}});
        QElapsedTimer t;
        t.start();
        QCOMPARE(peer->api("POST", QStringLiteral("/rest/v1/rpc/dud"), QJsonObject{}, a.access).status, 200);
        QVERIFY(t.elapsed() >= 400);

        // A dropped connection gives the client no answer at all.
        // QNetworkAccessManager sends a request once more when the connection
        // closes before the answer, so the fault hits both.
        peer->control("POST", QStringLiteral("faults"), QJsonObject{{"path", "/rest/v1/rpc/dud"}, {"drop", true}, {"times", 2}});
        const Answer dropped = peer->api("POST", QStringLiteral("/rest/v1/rpc/dud"), QJsonObject{}, a.access);
        QCOMPARE(dropped.status, 0);
        QCOMPARE(dropped.error, QNetworkReply::RemoteHostClosedError);
        QCOMPARE(peer->control("GET", QStringLiteral("faults")).arr().size(), 0);

        // The journal saw all of it, with headers and statuses.
        const QJsonArray devices = peer->control("GET", QStringLiteral("journal?path=/rest/v1/devices&method=POST")).arr();
        QCOMPARE(devices.size(), 2);
        QCOMPARE(devices[0].toObject().value("status").toInt(), 401);
        QCOMPARE(devices[1].toObject().value("status").toInt(), 201);
        QCOMPARE(devices[1].toObject().value("json").toObject().value("device_id").toString(), QStringLiteral("m-f"));
        QCOMPARE(devices[1].toObject().value("headers").toObject().value("apikey").toString(), server->anonKey());
        const QJsonArray rpc = peer->control("GET", QStringLiteral("journal?path=/rest/v1/rpc/*")).arr();
        QCOMPARE(rpc.last().toObject().value("status").toInt(), 0);
        QCOMPARE(peer->control("DELETE", QStringLiteral("journal")).status, 200);
        QCOMPARE(peer->control("GET", QStringLiteral("journal")).arr().size(), 0);
    }

    void gatewayChecks()
    {
        // No key, a wrong key, no test token.
        QCOMPARE(peer->send("GET", QStringLiteral("/rest/v1/devices")).status, 401);
        QCOMPARE(peer->send("GET", QStringLiteral("/rest/v1/devices"), {}, {{"apikey", "wrong"}}).status, 401);
        QCOMPARE(peer->send("GET", QStringLiteral("/__test/journal")).status, 401);
        QCOMPARE(peer->send("GET", QStringLiteral("/__test/journal"), {}, {{"X-Test-Token", "guess"}}).status, 401);
        // A token signed with another secret, and an expired one.
        Server other{quickOptions()};
        QVERIFY(other.start());
        Peer otherPeer(other);
        const Session foreign = otherPeer.signUp(QStringLiteral("a@rest.test"));
        const Answer forged = peer->api("GET", QStringLiteral("/rest/v1/devices"), QJsonValue::Undefined, foreign.access);
        QCOMPARE(forged.status, 401);
        QCOMPARE(forged.obj().value("code").toString(), QStringLiteral("PGRST301"));
        peer->control("POST", QStringLiteral("clock"), QJsonObject{{"advance_seconds", 3601}});
        const Answer expired = peer->api("GET", QStringLiteral("/rest/v1/devices"), QJsonValue::Undefined, a.access);
        QCOMPARE(expired.status, 401);
        QCOMPARE(expired.obj().value("message").toString(), QStringLiteral("JWT expired"));
    }

    // One friends row per pair, whichever of the two asked first: B asking
    // A while A's request to B waits is refused like a repeat of A's.
    void friendsPairKeptOnce()
    {
        for (const auto &[from, to] : {std::pair{b, a}, std::pair{a, b}}) {
            const Answer again = peer->api("POST", QStringLiteral("/rest/v1/friends"),
                                           QJsonObject{{"requester_id", from.userId}, {"addressee_id", to.userId}, {"status", "pending"}},
                                           from.access);
            QCOMPARE(again.status, 409);
            QVERIFY(again.obj().value("details").toString().contains(QStringLiteral("already exists")));
        }
        QCOMPARE(peer->control("GET", QStringLiteral("table/friends")).arr().size(), 2);
    }
};

QTEST_GUILESS_MAIN(RestTest)
#include "rest_test.moc"
