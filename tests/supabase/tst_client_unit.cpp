// Pieces of the backend client that need no server: PKCE, how filters land
// in the query string, the session's stored form, JWT payloads, derived
// addresses, and the first delivery of auth events.

#include "await_task.h"

#include "supabase/client.h"
#include "supabase/errors.h"
#include "supabase/pkce.h"
#include "supabase/secret_store.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace supabase;
using testsupport::await;

namespace {

// Builds a token in JWT form: a base64url header, a compact JSON payload with no padding, and a
// fixed third part that no test here checks.
QString makeJwt(const QJsonObject &payload)
{
    const auto b64 = [](const QByteArray &bytes) {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(b64(R"({"alg":"HS256","typ":"JWT"})") + '.'
                               + b64(QJsonDocument(payload).toJson(QJsonDocument::Compact)) + ".c2lnbmF0dXJl");
}

// Builds a self-consistent session: sub matches the user id, exp equals expiresAt, and iat is 3600
// s before exp, matching expiresIn.
Session sampleSession(qint64 expiresAt)
{
    Session session;
    session.accessToken = makeJwt({{"sub", "u-1"}, {"exp", expiresAt}, {"iat", expiresAt - 3600}});
    session.refreshToken = QStringLiteral("r-1");
    session.expiresIn = 3600;
    session.expiresAt = expiresAt;
    session.user = User(QJsonObject{{"id", "u-1"},
                                    {"email", "ann@x.test"},
                                    {"user_metadata", QJsonObject{{"first_name", "Ann"}}}});
    return session;
}

} // namespace

class ClientUnitTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pkceChallengeIsUnpaddedBase64UrlOfSha256();
    void pkceVerifiersAreFreshAndWellFormed();
    void addressesDeriveFromTheBase();
    void filterValuesSurviveTheQueryString_data();
    void filterValuesSurviveTheQueryString();
    void listsAndOrGroupsQuoteReservedCharacters();
    void orderLimitAndReadShapes();
    void writesCarryThePreferHeader();
    void sessionRoundTripsThroughItsStoredForm();
    void sessionFromAnswerDerivesExpiry();
    void jwtPayloadDecoding_data();
    void jwtPayloadDecoding();
    void exceptionsNameTheirType();
    void restoredSessionIsAnnouncedAndNewListenersGetItFirst();
    void unreadableStoredSessionIsDiscarded();
    void signOutWithoutSessionAnnouncesAfterTheCallerHasItsAnswer();
};

void ClientUnitTest::pkceChallengeIsUnpaddedBase64UrlOfSha256()
{
    // Reference computed independently (Python hashlib + urlsafe_b64encode).
    QCOMPARE(pkce::challengeFor(QStringLiteral("dBjftJeZ4CVP-mJ92K9TQlyGkUeSqGkaEgLQz9S8hPk")),
             QStringLiteral("vErJScwsjtdV6j6vfBUgFMKNB5jKmMwKULsBHHzhw20"));
}

void ClientUnitTest::pkceVerifiersAreFreshAndWellFormed()
{
    const QString a = pkce::generateVerifier();
    const QString b = pkce::generateVerifier();
    // Two calls must give different verifiers; equal values would mean a verifier is not fresh for
    // each call.
    QVERIFY(a != b);
    // RFC 7636: 43 to 128 characters of [A-Za-z0-9-._~].
    static const QRegularExpression shape(QStringLiteral("\\A[A-Za-z0-9\\-._~]{43,128}\\z"));
    QVERIFY2(shape.match(a).hasMatch(), qPrintable(a));
    // The challenge carries no '=' padding.
    QVERIFY(!pkce::challengeFor(a).contains(QLatin1Char('=')));
}

void ClientUnitTest::addressesDeriveFromTheBase()
{
    // The base URL has a trailing slash, and each derived address below shows it is not doubled.
    const Config config(QUrl(QStringLiteral("https://abcd.example.co/")), QStringLiteral("anon"));
    QCOMPARE(config.authUrl(QStringLiteral("/token")).toString(), QStringLiteral("https://abcd.example.co/auth/v1/token"));
    QCOMPARE(config.restUrl(QStringLiteral("devices")).toString(), QStringLiteral("https://abcd.example.co/rest/v1/devices"));
    QCOMPARE(config.rpcUrl(QStringLiteral("sud")).toString(), QStringLiteral("https://abcd.example.co/rest/v1/rpc/sud"));
    QCOMPARE(config.functionUrl(QStringLiteral("verify-otp")).toString(),
             QStringLiteral("https://abcd.example.co/functions/v1/verify-otp"));
    QCOMPARE(config.storageUrl().toString(), QStringLiteral("https://abcd.example.co/storage/v1"));
    QCOMPARE(config.realtimeUrl().toString(), QStringLiteral("wss://abcd.example.co/realtime/v1/websocket"));
    // The storage key takes the first label of the host, abcd from abcd.example.co.
    QCOMPARE(config.sessionStorageKey(), QStringLiteral("sb-abcd-auth-token"));
    // Plain http maps to ws, just as https maps to wss.
    QCOMPARE(Config(QUrl(QStringLiteral("http://127.0.0.1:5000")), QStringLiteral("k")).realtimeUrl().scheme(),
             QStringLiteral("ws"));
}

void ClientUnitTest::filterValuesSurviveTheQueryString_data()
{
    QTest::addColumn<QString>("value");
    // Each value holds characters that carry meaning in a query string or in the filter syntax.
    QTest::newRow("ampersand") << QStringLiteral("a&b=c");
    QTest::newRow("comma") << QStringLiteral("a,b");
    QTest::newRow("parentheses") << QStringLiteral("(x)");
    QTest::newRow("percent") << QStringLiteral("100% and %25");
    QTest::newRow("plus") << QStringLiteral("1+1");
    QTest::newRow("spaces") << QStringLiteral("two  words ");
    QTest::newRow("braces guid") << QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    QTest::newRow("non-ascii") << QStringLiteral("Zoë #1 ?");
}

void ClientUnitTest::filterValuesSurviveTheQueryString()
{
    QFETCH(QString, value);
    Client client(Config(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon")));
    const HttpRequest req = client.from(QStringLiteral("users")).select(QStringLiteral("id, email"))
                                .eq(QStringLiteral("email"), value)
                                .ilike(QStringLiteral("first_name"), value)
                                .request();
    // toEncoded gives the bytes as sent on the wire; everything after the first '?' is the query.
    const QByteArray wire = req.url.toEncoded();
    const QByteArray query = wire.mid(wire.indexOf('?') + 1);
    // Exactly three parameters: nothing in the value split the query...
    QCOMPARE(query.split('&').size(), 3);
    // ...no character the server could read differently went out raw...
    for (const QByteArray &pair : query.split('&')) {
        // Takes the part after the first '='; only the values are checked, not the keys.
        const QByteArray raw = pair.mid(pair.indexOf('=') + 1);
        // Anything outside unreserved characters and '%' counts as raw, so '+', '&', ',', '(' and
        // spaces must all arrive percent-encoded.
        static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9%._~\\-]"));
        QVERIFY2(!unsafe.match(QString::fromLatin1(raw)).hasMatch(), raw.constData());
    }
    // ...and decoding gives back the value exactly.
    const QUrlQuery decoded(req.url);
    QCOMPARE(decoded.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded), QStringLiteral("eq.") + value);
    QCOMPARE(decoded.queryItemValue(QStringLiteral("first_name"), QUrl::FullyDecoded), QStringLiteral("ilike.") + value);
    // The space after the comma in "id, email" is dropped from the select value.
    QCOMPARE(decoded.queryItemValue(QStringLiteral("select"), QUrl::FullyDecoded), QStringLiteral("id,email"));
}

void ClientUnitTest::listsAndOrGroupsQuoteReservedCharacters()
{
    Client client(Config(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon")));
    const HttpRequest req = client.from(QStringLiteral("friends")).select()
                                .in(QStringLiteral("id"), {"plain", "a,b", "say \"hi\"", 7})
                                .or_({Condition::eq(QStringLiteral("requester_id"), "x(1)"),
                                      Condition::eq(QStringLiteral("addressee_id"), "y")})
                                .or_({Condition::is(QStringLiteral("accepted_at"), IsValue::Null),
                                      Condition::neq(QStringLiteral("status"), "pending")})
                                .request();
    const QUrlQuery q(req.url);
    // List items containing a comma or quotes are wrapped in double quotes, with inner quotes
    // backslash-escaped. Plain items and the number 7 stay bare.
    const QString expectedIn = QString::fromUtf8(R"(in.(plain,"a,b","say \"hi\"",7))");
    QCOMPARE(q.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded), expectedIn);
    // Two or_ calls give two separate or parameters, kept in call order.
    const QStringList ors = q.allQueryItemValues(QStringLiteral("or"), QUrl::FullyDecoded);
    // x(1) is quoted because of its parentheses, while y, null and pending go out bare.
    const QStringList expectedOrs{QString::fromUtf8(R"q((requester_id.eq."x(1)",addressee_id.eq.y))q"),
                                  QStringLiteral("(accepted_at.is.null,status.neq.pending)")};
    QCOMPARE(ors, expectedOrs);
}

void ClientUnitTest::orderLimitAndReadShapes()
{
    Client client(Config(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon")));
    auto builder = client.from(QStringLiteral("devices")).select()
                       .eq(QStringLiteral("user_id"), "u")
                       .order(QStringLiteral("created_at"), false)
                       .limit(1);
    const QUrlQuery q(builder.request().url);
    // order with false is written as desc, and nullslast is appended.
    QCOMPARE(q.queryItemValue(QStringLiteral("order"), QUrl::FullyDecoded), QStringLiteral("created_at.desc.nullslast"));
    QCOMPARE(q.queryItemValue(QStringLiteral("limit")), QStringLiteral("1"));
    // select() with no columns asks for *.
    QCOMPARE(q.queryItemValue(QStringLiteral("select"), QUrl::FullyDecoded), QStringLiteral("*"));
    // Returns the first Accept header, or an empty array if there is none.
    const auto accept = [](const HttpRequest &r) {
        for (const auto &h : r.headers)
            if (h.first == "Accept")
                return h.second;
        return QByteArray();
    };
    // request(true) asks for a single object, while request(false) keeps the usual JSON array.
    QCOMPARE(accept(builder.request(true)), QByteArray("application/vnd.pgrst.object+json"));
    QCOMPARE(accept(builder.request(false)), QByteArray("application/json"));
}

void ClientUnitTest::writesCarryThePreferHeader()
{
    Client client(Config(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon")));
    const auto prefer = [](const HttpRequest &r) {
        for (const auto &h : r.headers)
            if (h.first == "Prefer")
                return h.second;
        return QByteArray();
    };
    const QJsonObject row{{"id", "u"}, {"first_name", "Ann"}};
    auto table = client.from(QStringLiteral("users"));
    // A plain insert asks for no body back; adding select switches it to return=representation.
    QCOMPARE(prefer(table.insert(row).request()), QByteArray("return=minimal"));
    QCOMPARE(prefer(table.insert(row).select(QStringLiteral("id")).request()), QByteArray("return=representation"));
    // upsert also asks the server to merge rows that collide with existing ones.
    QCOMPARE(prefer(table.upsert(row).request()), QByteArray("resolution=merge-duplicates,return=minimal"));
    // update becomes a PATCH whose body is the row exactly as given.
    const HttpRequest update = table.update(row).eq(QStringLiteral("id"), "u").request();
    QCOMPARE(update.method, QByteArray("PATCH"));
    QCOMPARE(QJsonDocument::fromJson(update.body).object(), row);
    QCOMPARE(table.remove().eq(QStringLiteral("id"), "u").request().method, QByteArray("DELETE"));
}

void ClientUnitTest::sessionRoundTripsThroughItsStoredForm()
{
    // A fixed expiry far in the future keeps the round trip independent of the current time.
    const Session session = sampleSession(2'000'000'000);
    // With reference time 0, the stored expiresAt survives unchanged, as the equality check
    // proves.
    const auto back = Session::fromJson(session.toJson(), 0);
    QVERIFY(back);
    QCOMPARE(*back, session);
    QCOMPARE(back->user.userMetadata().value("first_name").toString(), QStringLiteral("Ann"));
}

void ClientUnitTest::sessionFromAnswerDerivesExpiry()
{
    const QJsonObject answer{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 20}, {"user", QJsonObject{{"id", "u"}}}};
    // expiresAt is the reference time plus expires_in: 1000 + 20 = 1020.
    QCOMPARE(Session::fromJson(answer, 1000)->expiresAt, 1020);
    // An answer missing either the refresh token or the user cannot be read and gives no session.
    QVERIFY(!Session::fromJson(QJsonObject{{"access_token", "a"}, {"user", QJsonObject{{"id", "u"}}}}, 0));
    QVERIFY(!Session::fromJson(QJsonObject{{"access_token", "a"}, {"refresh_token", "r"}}, 0));
}

void ClientUnitTest::jwtPayloadDecoding_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("readable");
    const QString good = makeJwt({{"exp", 10}, {"iat", 1}, {"note", "ü?>~"}});
    QTest::newRow("three parts") << good << true;
    // Swapping '-' and '_' for '+' and '/' must still decode, so both base64 alphabets are
    // accepted.
    QTest::newRow("standard alphabet") << QString(good).replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/')) << true;
    // Exactly three dot-separated parts are required; two parts or four parts are refused.
    QTest::newRow("two parts") << good.section(QLatin1Char('.'), 0, 1) << false;
    QTest::newRow("four parts") << good + QStringLiteral(".x") << false;
    // Per their row names, these two payloads are not a JSON object, and only an object payload
    // counts as readable.
    QTest::newRow("not json") << QStringLiteral("a.bm90IGpzb24.c") << false;
    QTest::newRow("json array") << QStringLiteral("a.WzFd.c") << false;
}

void ClientUnitTest::jwtPayloadDecoding()
{
    QFETCH(QString, token);
    QFETCH(bool, readable);
    const auto payload = decodeJwtPayload(token);
    QCOMPARE(payload.has_value(), readable);
    if (readable)
        QCOMPARE(payload->value("exp").toInteger(), 10);
}

void ClientUnitTest::exceptionsNameTheirType()
{
    const AuthApiException api(QStringLiteral("Invalid login credentials"), 400, QStringLiteral("invalid_credentials"));
    QCOMPARE(api.typeName(), QStringLiteral("AuthApiException"));
    // what() lists message, status code and code, in that order.
    QCOMPARE(QString::fromUtf8(api.what()),
             QStringLiteral("AuthApiException(message: Invalid login credentials, statusCode: 400, code: invalid_credentials)"));
    QCOMPARE(AuthRetryableFetchException(QStringLiteral("Connection refused")).typeName(),
             QStringLiteral("AuthRetryableFetchException"));
    QCOMPARE(SocketException(QStringLiteral("Connection refused")).fullText(), QStringLiteral("SocketException: Connection refused"));
    const FunctionException fn(400, QJsonObject{{"error", "Invalid or expired code"}}, QStringLiteral("Bad Request"));
    // message() is taken from the error field of the details.
    QCOMPARE(fn.message(), QStringLiteral("Invalid or expired code"));
    const QString expectedText = QString::fromUtf8(
        R"(FunctionException(status: 400, details: {"error":"Invalid or expired code"}, reasonPhrase: Bad Request))");
    QCOMPARE(fn.fullText(), expectedText);
    const PostgrestException rest(QStringLiteral("JWT expired"), QStringLiteral("PGRST303"), {}, {}, 401);
    // Only the presence of the code in the text is checked.
    QVERIFY(rest.fullText().contains(QStringLiteral("PGRST303")));
}

void ClientUnitTest::restoredSessionIsAnnouncedAndNewListenersGetItFirst()
{
    MemorySecretStore store;
    const Config config(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon"));
    // Expires an hour from now, so the restored session is still valid and equals the stored one.
    const Session stored = sampleSession(QDateTime::currentSecsSinceEpoch() + 3600);
    store.put(config.sessionStorageKey(), QString::fromUtf8(QJsonDocument(stored.toJson()).toJson()));

    ClientOptions options;
    options.secretStore = &store;
    Client client(config, options);
    QSignalSpy spy(&client.auth(), &AuthClient::authStateChanged);
    await(client.auth().initialize());
    QCOMPARE(client.auth().currentSession(), std::optional<Session>(stored));
    QCOMPARE(client.auth().bearerToken(), stored.accessToken);
    QVERIFY(spy.isEmpty());  // queued, not yet delivered
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(toString(spy.at(0).at(0).value<AuthState>().event), QStringLiteral("initialSession"));

    // A listener that comes later still hears the latest event, once.
    QStringList heard;
    QObject context;
    // A listener registered after the event still hears the latest one, but later: nothing arrives
    // during the registration call itself.
    client.auth().onAuthStateChange(&context, [&](const AuthState &s) { heard.append(toString(s.event)); });
    QVERIFY(heard.isEmpty());
    QTRY_COMPARE(heard, QStringList{QStringLiteral("initialSession")});
    // Waiting a further 20 ms shows the replay is delivered exactly once.
    QTest::qWait(20);
    QCOMPARE(heard.size(), 1);

    // A second initialize does nothing.
    await(client.auth().initialize());
    // Waiting again shows the second initialize queued no new event.
    QTest::qWait(20);
    QCOMPARE(spy.size(), 1);
}

void ClientUnitTest::unreadableStoredSessionIsDiscarded()
{
    MemorySecretStore store;
    const Config config(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon"));
    // Holds only an access token, which fromJson refuses because it lacks a refresh token and a
    // user, as the expiry test shows.
    store.put(config.sessionStorageKey(), QStringLiteral("{\"access_token\":\"only\"}"));
    ClientOptions options;
    options.secretStore = &store;
    Client client(config, options);
    await(client.auth().initialize());
    QVERIFY(!client.auth().currentSession());
    // The unreadable entry is removed from the store, not just ignored.
    QVERIFY(!store.peek(config.sessionStorageKey()));
    QCOMPARE(client.auth().bearerToken(), QStringLiteral("anon"));
}

void ClientUnitTest::signOutWithoutSessionAnnouncesAfterTheCallerHasItsAnswer()
{
    Client client(Config(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon")));
    QList<QString> order;
    QObject context;
    client.auth().onAuthStateChange(&context, [&](const AuthState &s) { order.append(toString(s.event)); });
    // A coroutine lambda with no captures that takes pointers, so nothing dangles across the
    // await.
    auto caller = [](Client *c, QList<QString> *log) -> QCoro::Task<> {
        co_await c->auth().signOut();
        log->append(QStringLiteral("answer"));
    };
    await(caller(&client, &order));
    // Even with no session to end, the signedOut event comes after the caller has resumed with its
    // answer.
    QTRY_COMPARE(order, (QList<QString>{QStringLiteral("answer"), QStringLiteral("signedOut")}));
}

QTEST_GUILESS_MAIN(ClientUnitTest)
#include "tst_client_unit.moc"
