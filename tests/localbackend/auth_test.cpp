// The stand-in's auth server and account functions, over real HTTP: refresh
// rotation, sessions, factors and the server-side assurance level, browser
// sign-in, one-time codes, address change and account deletion.

#include "http_peer.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace localbackend;

namespace {

// Seeded as the totp_secret of accounts made by seedTotpUser, so those accounts start with an
// authenticator factor.
const QString kSecret = QStringLiteral("JBFHX9CSUMMI2IFV");

// Reads the "error_code" field and gives an empty string when the body has none, as in the newer
// error shape.
QString errorCode(const Answer &a)
{
    return a.obj().value(QStringLiteral("error_code")).toString();
}

// Hashes the UTF-8 verifier with SHA-256 and encodes the result as base64url without '=' padding,
// the form the requests pair with code_challenge_method=s256.
QString pkceChallenge(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

class AuthTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Server> server;
    std::unique_ptr<Peer> peer;

    Answer refresh(const QString &token)
    {
        return peer->api("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                         QJsonObject{{"refresh_token", token}});
    }
    Answer rpc(const QString &name, const QJsonObject &args, const QString &access)
    {
        return peer->api("POST", QStringLiteral("/rest/v1/rpc/") + name, args, access);
    }
    // Builds the Authorization header by hand instead of going through api(). An empty access
    // token therefore still sends "Bearer " with nothing after it, which the oneTimeCodes test
    // uses to check a 401.
    Answer function(const QString &name, const QJsonObject &body, const QString &access)
    {
        return peer->send("POST", QStringLiteral("/functions/v1/") + name, Peer::json(body),
                          {{"Authorization", "Bearer " + access.toUtf8()}});
    }
    // Returns the id of the new factor, or an empty string if the response has no id.
    QString enrolTotp(const Session &s)
    {
        return peer->api("POST", QStringLiteral("/auth/v1/factors"), QJsonObject{{"factor_type", "totp"}, {"friendly_name", "x"}}, s.access)
            .obj().value("id").toString();
    }
    QString challengeFactor(const QString &factorId, const Session &s)
    {
        return peer->api("POST", QStringLiteral("/auth/v1/factors/%1/challenge").arg(factorId), QJsonObject{}, s.access)
            .obj().value("id").toString();
    }
    Answer verifyFactor(const QString &factorId, const Session &s, const QString &challengeId, const QString &code)
    {
        return peer->api("POST", QStringLiteral("/auth/v1/factors/%1/verify").arg(factorId),
                         QJsonObject{{"challenge_id", challengeId}, {"code", code}}, s.access);
    }
    // A code the server refuses: none of the current one and its neighbours, which the skew accepts.
    QString wrongCode(const QString &factorId)
    {
        // Asks the server's control endpoint for the current, next and previous codes. Only three
        // values are excluded from four candidates, so at least one candidate always survives.
        const QJsonObject codes = peer->control("GET", QStringLiteral("totp?factor_id=") + factorId).obj();
        for (const QString &candidate : {QStringLiteral("000000"), QStringLiteral("111111"), QStringLiteral("222222"), QStringLiteral("333333")})
            if (candidate != codes.value("code").toString() && candidate != codes.value("next_code").toString()
                && candidate != codes.value("previous_code").toString())
                return candidate;
        return {};
    }
    // Reads the current code from the server's control endpoint, so the test needs no TOTP code of
    // its own and no real clock.
    QString totpNow(const QString &factorId)
    {
        return peer->control("GET", QStringLiteral("totp?factor_id=") + factorId).obj().value("code").toString();
    }
    // Challenge and verify with the session's own (aal1) access token.
    void passFactor(const Session &s, const QString &factorId)
    {
        const Answer ch = peer->api("POST", QStringLiteral("/auth/v1/factors/%1/challenge").arg(factorId), QJsonObject{}, s.access);
        QCOMPARE(ch.status, 200);
        const Answer v = peer->api("POST", QStringLiteral("/auth/v1/factors/%1/verify").arg(factorId),
                                   QJsonObject{{"challenge_id", ch.obj().value("id")}, {"code", totpNow(factorId)}}, s.access);
        QCOMPARE(v.status, 200);
    }
    // Creates an account with the password secret123 and a factor made from kSecret, and returns
    // that factor's id.
    QString seedTotpUser(const QString &email)
    {
        return peer->control("POST", QStringLiteral("seed/user"),
                             QJsonObject{{"email", email}, {"password", "secret123"}, {"totp_secret", kSecret}})
            .obj().value("factor_id").toString();
    }

private slots:
    // Each test function gets a new server and a new peer, so no users, sessions or mails carry
    // over from one test to the next.
    void init()
    {
        server = std::make_unique<Server>(quickOptions());
        QVERIFY(server->start());
        peer = std::make_unique<Peer>(*server);
    }

    void cleanup()
    {
        // The peer is built from the server, so it is released first.
        peer.reset();
        server.reset();
    }

    // Each refresh hands out a new refresh token. Reusing the old one within a short window is
    // treated as a race and returns the current token, r1. After 11 simulated seconds, reuse is
    // refused and the whole session ends, which is why r1 is then "not found" too.
    void refreshTokenRotates()
    {
        const Session s = peer->signUp(QStringLiteral("r@auth.test"));
        const Answer first = refresh(s.refresh);
        QCOMPARE(first.status, 200);
        const QString r1 = first.obj().value("refresh_token").toString();
        QVERIFY(r1 != s.refresh);
        // A client that raced itself within the reuse window gets the current token.
        const Answer raced = refresh(s.refresh);
        QCOMPARE(raced.status, 200);
        QCOMPARE(raced.obj().value("refresh_token").toString(), r1);
        // Later, reuse means a copied token: refused, and the session is over.
        peer->control("POST", QStringLiteral("clock"), QJsonObject{{"advance_seconds", 11}});
        const Answer reused = refresh(s.refresh);
        QCOMPARE(reused.status, 400);
        QCOMPARE(errorCode(reused), QStringLiteral("refresh_token_already_used"));
        QCOMPARE(errorCode(refresh(r1)), QStringLiteral("refresh_token_not_found"));
        QCOMPARE(errorCode(refresh(QStringLiteral("never-issued"))), QStringLiteral("refresh_token_not_found"));
    }

    // Replaces the server made by init with one whose access tokens last 20 seconds; exp minus iat
    // in the token must equal that setting.
    void accessTokenClaims()
    {
        ServerOptions options = quickOptions();
        options.accessTokenLifetimeSeconds = 20;
        server = std::make_unique<Server>(options);
        QVERIFY(server->start());
        peer = std::make_unique<Peer>(*server);
        const Session s = peer->signUp(QStringLiteral("c@auth.test"));
        const QJsonObject c = Peer::claims(s.access);
        QCOMPARE(c.value("exp").toInteger() - c.value("iat").toInteger(), 20);
        QCOMPARE(c.value("sub").toString(), s.userId);
        QCOMPARE(c.value("aal").toString(), QStringLiteral("aal1"));
        QVERIFY(!c.value("session_id").toString().isEmpty());
        QCOMPARE(c.value("role").toString(), QStringLiteral("authenticated"));
    }

    // A local sign-out ends only the caller's session: s1's refresh token is gone and s2 still
    // refreshes. s1's access token, though not expired, is refused with 403, so sessions are
    // checked on the server for each request. A global sign-out from s3 then ends every session,
    // including s2's newly refreshed one.
    void signOutScopes()
    {
        const Session s1 = peer->signUp(QStringLiteral("s@auth.test"));
        const Session s2 = peer->signIn(s1.email);
        const Session s3 = peer->signIn(s1.email);
        QCOMPARE(peer->api("POST", QStringLiteral("/auth/v1/logout?scope=local"), QJsonValue::Undefined, s1.access).status, 204);
        QCOMPARE(errorCode(refresh(s1.refresh)), QStringLiteral("refresh_token_not_found"));
        QCOMPARE(refresh(s2.refresh).status, 200);
        const Answer gone = peer->api("GET", QStringLiteral("/auth/v1/user"), QJsonValue::Undefined, s1.access);
        QCOMPARE(gone.status, 403);
        QCOMPARE(errorCode(gone), QStringLiteral("session_not_found"));

        QCOMPARE(peer->api("POST", QStringLiteral("/auth/v1/logout?scope=global"), QJsonValue::Undefined, s3.access).status, 204);
        QCOMPARE(errorCode(refresh(s2.refresh)), QStringLiteral("refresh_token_not_found"));
        QCOMPARE(peer->api("GET", QStringLiteral("/auth/v1/user"), QJsonValue::Undefined, s3.access).status, 403);
    }

    // Without the version header an error has a numeric code, error_code and msg. With the header,
    // code becomes the string and the text moves to message. The response echoes the header back.
    void errorShapeFollowsApiVersion()
    {
        const QJsonObject wrong{{"email", "nobody@auth.test"}, {"password", "secret123"}};
        const Answer old = peer->api("POST", QStringLiteral("/auth/v1/token?grant_type=password"), wrong);
        QCOMPARE(old.obj(), (QJsonObject{{"code", 400}, {"error_code", "invalid_credentials"}, {"msg", "Invalid login credentials"}}));
        const Answer newer = peer->api("POST", QStringLiteral("/auth/v1/token?grant_type=password"), wrong, {},
                                       {{"X-Supabase-Api-Version", "2024-01-01"}});
        QCOMPARE(newer.obj(), (QJsonObject{{"code", "invalid_credentials"}, {"message", "Invalid login credentials"}}));
        QCOMPARE(newer.headers.value("x-supabase-api-version"), QByteArray("2024-01-01"));
    }

    // The client keeps its aal1 token after a verify; the level lives on the
    // session, so that token may remove the factor.
    void assuranceLevelIsServerSide()
    {
        // Enrolling returns an otpauth URI that contains the secret. Passing the factor does not
        // change the access token the client already holds, but the next refresh issues an aal2
        // token.
        const Session s = peer->signUp(QStringLiteral("f@auth.test"));
        const Answer enrol = peer->api("POST", QStringLiteral("/auth/v1/factors"),
                                       QJsonObject{{"factor_type", "totp"}, {"friendly_name", "Authenticator App 1"}}, s.access);
        QCOMPARE(enrol.status, 200);
        const QString factorId = enrol.obj().value("id").toString();
        QVERIFY(enrol.obj().value("totp").toObject().value("uri").toString().contains(QStringLiteral("secret=")));
        passFactor(s, factorId);
        QCOMPARE(Peer::claims(s.access).value("aal").toString(), QStringLiteral("aal1"));
        QCOMPARE(Peer::claims(refresh(s.refresh).obj().value("access_token").toString()).value("aal").toString(), QStringLiteral("aal2"));

        // Another session of the same account has not passed the factor.
        const Session other = peer->signIn(s.email);
        // The other session signed in with a password only, so it may neither remove the factor
        // (422) nor enrol a second one (403).
        const Answer refused = peer->api("DELETE", QStringLiteral("/auth/v1/factors/") + factorId, QJsonValue::Undefined, other.access);
        QCOMPARE(refused.status, 422);
        QCOMPARE(errorCode(refused), QStringLiteral("insufficient_aal"));
        const Answer second = peer->api("POST", QStringLiteral("/auth/v1/factors"),
                                        QJsonObject{{"factor_type", "totp"}, {"friendly_name", "Another"}}, other.access);
        QCOMPARE(second.status, 403);

        const Answer removed = peer->api("DELETE", QStringLiteral("/auth/v1/factors/") + factorId, QJsonValue::Undefined, s.access);
        QCOMPARE(removed.status, 200);
        QCOMPARE(removed.obj().value("id").toString(), factorId);
        // The RPC's raw body is the JSON literal false once the only factor is gone.
        QCOMPARE(rpc(QStringLiteral("user_totp_enabled"), {{"p_user_id", s.userId}}, s.access).body, QByteArray("false"));
    }

    // A wrong code gives 422. After 301 simulated seconds the same challenge is expired, and the
    // message names its id. A session of another account cannot even open a challenge (404). A new
    // challenge with the current code still passes, so the earlier failure and the expiry did not
    // block the factor.
    void factorVerifyFailures()
    {
        const Session s = peer->signUp(QStringLiteral("v@auth.test"));
        const QString factorId = enrolTotp(s);
        auto challenge = [&] { return challengeFactor(factorId, s); };
        auto verify = [&](const QString &ch, const QString &code) { return verifyFactor(factorId, s, ch, code); };
        const QString ch = challenge();
        const Answer wrong = verify(ch, wrongCode(factorId));
        QCOMPARE(wrong.status, 422);
        QCOMPARE(errorCode(wrong), QStringLiteral("mfa_verification_failed"));
        peer->control("POST", QStringLiteral("clock"), QJsonObject{{"advance_seconds", 301}});
        const Answer expired = verify(ch, totpNow(factorId));
        QCOMPARE(expired.status, 422);
        QCOMPARE(errorCode(expired), QStringLiteral("mfa_challenge_expired"));
        QVERIFY(expired.obj().value("msg").toString().contains(ch));
        // Someone else's session cannot use the factor at all.
        const Session stranger = peer->signUp(QStringLiteral("w@auth.test"));
        const Answer foreign = peer->api("POST", QStringLiteral("/auth/v1/factors/%1/challenge").arg(factorId), QJsonObject{}, stranger.access);
        QCOMPARE(foreign.status, 404);
        QCOMPARE(verify(challenge(), totpNow(factorId)).status, 200);
    }

    // Each row changes one part of the redirect accepted in browserSignIn: the host, the scheme,
    // the path, user info before the host, or the port.
    void browserSignInRefusesForeignRedirects_data()
    {
        QTest::addColumn<QString>("redirect");
        QTest::newRow("other host") << "http://evil.test:4000/auth-callback";
        QTest::newRow("https") << "https://localhost:4000/auth-callback";
        QTest::newRow("other path") << "http://localhost:4000/steal";
        QTest::newRow("user info") << "http://localhost:1@evil.test:4000/auth-callback";
        QTest::newRow("no port") << "http://localhost/auth-callback";
    }

    void browserSignInRefusesForeignRedirects()
    {
        QFETCH(QString, redirect);
        // The approve mode is set so that the 400 can only come from the redirect check; without a
        // Location header the browser is sent nowhere.
        peer->control("POST", QStringLiteral("oauth"), QJsonObject{{"mode", "approve"}, {"email", "o@auth.test"}});
        const Answer a = peer->send("GET", QStringLiteral("/auth/v1/authorize?provider=google&code_challenge=abc&code_challenge_method=s256&redirect_to=")
                                               + QString::fromLatin1(QUrl::toPercentEncoding(redirect)));
        QCOMPARE(a.status, 400);
        QVERIFY(!a.headers.contains("location"));
    }

    void browserSignIn()
    {
        const QString verifier = QStringLiteral("a-verifier-of-enough-length-0123456789-abcdef");
        const QString redirect = QStringLiteral("http://localhost:41234/auth-callback");
        // The last argument bounds the wait, so the "hang" mode below comes back as timedOut
        // instead of blocking the test.
        auto authorize = [&](const QString &challenge) {
            return peer->send("GET", QStringLiteral("/auth/v1/authorize?provider=apple&code_challenge_method=s256&code_challenge=")
                                         + challenge + QStringLiteral("&redirect_to=") + QString::fromLatin1(QUrl::toPercentEncoding(redirect)),
                              {}, {}, 1500);
        };
        auto exchange = [&](const QString &code, const QString &v) {
            return peer->api("POST", QStringLiteral("/auth/v1/token?grant_type=pkce"),
                             QJsonObject{{"auth_code", code}, {"code_verifier", v}});
        };
        peer->control("POST", QStringLiteral("oauth"), QJsonObject{{"mode", "approve"}, {"email", "o@auth.test"}});
        const Answer redirected = authorize(pkceChallenge(verifier));
        QCOMPARE(redirected.status, 302);
        const QUrl location(QString::fromUtf8(redirected.headers.value("location")));
        QCOMPARE(location.toString(QUrl::RemoveQuery), redirect);
        const QString code = QUrlQuery(location).queryItemValue(QStringLiteral("code"));
        // A wrong verifier is refused, yet the code stays usable: the right verifier still
        // succeeds right after. A third exchange of the same code fails with flow_state_not_found,
        // so a code works once.
        const Answer wrong = exchange(code, verifier + QStringLiteral("x"));
        QCOMPARE(wrong.status, 400);
        QCOMPARE(errorCode(wrong), QStringLiteral("bad_code_verifier"));
        const Answer ok = exchange(code, verifier);
        QCOMPARE(ok.status, 200);
        QCOMPARE(ok.obj().value("user").toObject().value("email").toString(), QStringLiteral("o@auth.test"));
        QCOMPARE(ok.obj().value("user").toObject().value("app_metadata").toObject().value("provider").toString(), QStringLiteral("apple"));
        QCOMPARE(errorCode(exchange(code, verifier)), QStringLiteral("flow_state_not_found"));

        // In deny mode the redirect carries the provider's error and description; the "&" in the
        // description must survive encoding and decoding.
        peer->control("POST", QStringLiteral("oauth"),
                      QJsonObject{{"mode", "deny"}, {"error", "access_denied"}, {"error_description", "User said no & left"}});
        const QUrlQuery denied(QUrl(QString::fromUtf8(authorize(pkceChallenge(verifier)).headers.value("location"))));
        QCOMPARE(denied.queryItemValue(QStringLiteral("error")), QStringLiteral("access_denied"));
        QCOMPARE(denied.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded), QStringLiteral("User said no & left"));

        peer->control("POST", QStringLiteral("oauth"), QJsonObject{{"mode", "hang"}});
        QVERIFY(authorize(pkceChallenge(verifier)).timedOut);

        // The consent page and its form.
        peer->control("POST", QStringLiteral("oauth"), QJsonObject{{"mode", "page"}});
        const Answer page = authorize(pkceChallenge(verifier));
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("Approve"));
        QVERIFY(page.body.contains("type=\"password\""));
        auto decide = [&](const QString &email, const QString &password) {
            QUrlQuery form;
            form.addQueryItem(QStringLiteral("provider"), QStringLiteral("google"));
            form.addQueryItem(QStringLiteral("redirect_to"), QString::fromLatin1(QUrl::toPercentEncoding(redirect)));
            form.addQueryItem(QStringLiteral("code_challenge"), pkceChallenge(verifier));
            form.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("s256"));
            form.addQueryItem(QStringLiteral("email"), QString::fromLatin1(QUrl::toPercentEncoding(email)));
            form.addQueryItem(QStringLiteral("password"), QString::fromLatin1(QUrl::toPercentEncoding(password)));
            form.addQueryItem(QStringLiteral("decision"), QStringLiteral("approve"));
            return peer->send("POST", QStringLiteral("/auth/v1/authorize/decision"), form.query(QUrl::FullyEncoded).toUtf8(),
                              {{"Content-Type", "application/x-www-form-urlencoded"}});
        };
        auto codeOf = [](const Answer &a) {
            return QUrlQuery(QUrl(QString::fromUtf8(a.headers.value("location")))).queryItemValue(QStringLiteral("code"));
        };
        // A new address takes the typed password as its own.
        const Answer decided = decide(QStringLiteral("o2@auth.test"), QStringLiteral("provider-pass"));
        QCOMPARE(decided.status, 302);
        QCOMPARE(exchange(codeOf(decided), verifier).obj().value("user").toObject().value("email").toString(), QStringLiteral("o2@auth.test"));
        // An existing account is not approved without its password: typing
        // someone's address is not enough.
        const Session victim = peer->signUp(QStringLiteral("victim@auth.test"), QStringLiteral("victim-pass"));
        // The form is refused with 401 and the page text, and no redirect is sent.
        const Answer refused = decide(victim.email, QStringLiteral("a-guess-1"));
        QCOMPARE(refused.status, 401);
        QVERIFY(!refused.headers.contains("location"));
        QVERIFY(refused.body.contains("Wrong password"));
        QCOMPARE(decide(QStringLiteral("o@auth.test"), QStringLiteral("whatever")).status, 403);  // made without a password
        const Answer approved = decide(victim.email, QStringLiteral("victim-pass"));
        QCOMPARE(approved.status, 302);
        QCOMPARE(exchange(codeOf(approved), verifier).obj().value("user").toObject().value("id").toString(), victim.userId);
    }

    // Guessing is bounded: wrong passwords for one address, wrong codes on
    // one challenge and for one user, password and code failures of account
    // deletion, and look-ups by one caller.
    void bruteForceIsBounded()
    {
        // Lowers the limits for this test: 3 failures per 60 seconds, 2 attempts per challenge,
        // and 2 look-ups per 60 seconds.
        peer->control("POST", QStringLiteral("settings"),
                      QJsonObject{{"failure_limit", 3}, {"failure_window_seconds", 60}, {"challenge_attempt_limit", 2},
                                  {"lookup_limit", 2}, {"lookup_window_seconds", 60}});
        const Session s = peer->signUp(QStringLiteral("bf@auth.test"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(errorCode(peer->api("POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                                         QJsonObject{{"email", s.email}, {"password", "wrong-pass"}})),
                     QStringLiteral("invalid_credentials"));
        // Over the limit even the right password waits; another address does not.
        const Answer blocked = peer->api("POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                                         QJsonObject{{"email", "BF@auth.test"}, {"password", "secret123"}});
        QCOMPARE(blocked.status, 429);
        QVERIFY(blocked.obj().value("msg").toString().contains(QLatin1String("too many requests"), Qt::CaseInsensitive));
        QCOMPARE(peer->signIn(peer->signUp(QStringLiteral("other@auth.test")).email).access.isEmpty(), false);
        peer->control("POST", QStringLiteral("clock"), QJsonObject{{"advance_seconds", 61}});
        QCOMPARE(peer->signIn(s.email).userId, s.userId);

        // Wrong codes: a challenge is used up after two, the user is refused after three.
        const QString factorId = enrolTotp(s);
        auto challenge = [&] { return challengeFactor(factorId, s); };
        auto verify = [&](const QString &ch, const QString &code) { return verifyFactor(factorId, s, ch, code); };
        // The first challenge is spent after two wrong codes, so even the right code then gets
        // 404. One more wrong code on a second challenge makes three failures for the user, so the
        // right code gets 429 until the window passes.
        const QString first = challenge();
        QCOMPARE(verify(first, wrongCode(factorId)).status, 422);
        QCOMPARE(verify(first, wrongCode(factorId)).status, 422);
        QCOMPARE(verify(first, totpNow(factorId)).status, 404);  // used up, even with the right code
        const QString second = challenge();
        QCOMPARE(verify(second, wrongCode(factorId)).status, 422);
        QCOMPARE(verify(second, totpNow(factorId)).status, 429);
        peer->control("POST", QStringLiteral("clock"), QJsonObject{{"advance_seconds", 61}});
        QCOMPARE(verify(challenge(), totpNow(factorId)).status, 200);

        // Account deletion counts its password and code failures alike.
        const Session fresh = peer->signIn(s.email);
        // The 61 seconds just passed cleared the earlier failures. Two wrong passwords and one
        // wrong code make three failures, so the fourth attempt is refused even with both values
        // right, and the account row remains.
        auto deleteWith = [&](const QString &password, const QString &code) {
            return function(QStringLiteral("delete-account"),
                            {{"password", password}, {"totp_code", code}, {"confirmation", "DELETE"}}, fresh.access).status;
        };
        QCOMPARE(deleteWith(QStringLiteral("wrong-pass"), totpNow(factorId)), 401);
        QCOMPARE(deleteWith(QStringLiteral("secret123"), wrongCode(factorId)), 403);
        QCOMPARE(deleteWith(QStringLiteral("wrong-pass"), totpNow(factorId)), 401);
        QCOMPARE(deleteWith(QStringLiteral("secret123"), totpNow(factorId)), 429);
        QCOMPARE(peer->control("GET", QStringLiteral("table/auth_users?id=") + s.userId).arr().size(), 1);

        // Look-ups by address, per caller.
        const QString lookup = QStringLiteral("/rest/v1/user_lookup?email=eq.other%40auth.test");
        // The limit counts per caller: s is refused on its third look-up, while a new account's
        // first look-up passes.
        QCOMPARE(peer->api("GET", lookup, QJsonValue::Undefined, s.access).status, 200);
        QCOMPARE(peer->api("GET", lookup, QJsonValue::Undefined, s.access).status, 200);
        QCOMPARE(peer->api("GET", lookup, QJsonValue::Undefined, s.access).status, 429);
        const Session third = peer->signUp(QStringLiteral("third@auth.test"));
        QCOMPARE(peer->api("GET", lookup, QJsonValue::Undefined, third.access).status, 200);
    }

    void oneTimeCodes()
    {
        // Turns automatic confirmation off, so the new account's address starts unconfirmed.
        peer->control("POST", QStringLiteral("settings"), QJsonObject{{"auto_confirm", false}});
        const Session s = peer->signUp(QStringLiteral("otp@auth.test"));
        const QJsonObject send{{"email", "OTP@auth.test"}, {"type", "registration"}};
        // The address is sent in capitals and still matches the caller's own address. An immediate
        // second send is throttled, another account's address is refused, and a request with no
        // token gets 401.
        QCOMPARE(function(QStringLiteral("send-otp-email"), send, s.access).obj().value("success").toBool(), true);
        QCOMPARE(function(QStringLiteral("send-otp-email"), send, s.access).status, 429);
        QCOMPARE(function(QStringLiteral("send-otp-email"), {{"email", "victim@auth.test"}, {"type", "registration"}}, s.access).status, 403);
        QCOMPARE(function(QStringLiteral("send-otp-email"), send, QString()).status, 401);
        // Reads from the control endpoint the code of the last one-time mail sent to this address
        // for registration.
        auto mailed = [&] {
            return peer->control("GET", QStringLiteral("mail?to=otp@auth.test&kind=otp:registration")).obj().value("code").toString();
        };
        const QString first = mailed();
        auto verify = [&](const QString &code, const QString &type = QStringLiteral("registration")) {
            return function(QStringLiteral("verify-otp"), {{"email", s.email}, {"otp", code}, {"type", type}}, s.access);
        };
        // A new code replaces the old one.
        peer->control("POST", QStringLiteral("clock"), QJsonObject{{"advance_seconds", 61}});
        QCOMPARE(function(QStringLiteral("send-otp-email"), send, s.access).status, 200);
        const QString second = mailed();
        // Two codes in a row can be equal by chance, so the old code is only checked when it
        // differs.
        if (first != second)
            QCOMPARE(verify(first).status, 400);
        // The code is bound to its purpose.
        QCOMPARE(verify(second, QStringLiteral("twoFactorSetup")).status, 400);
        // Five wrong tries end the code.
        const QString wrong = second == QLatin1String("999999") ? QStringLiteral("999998") : QStringLiteral("999999");
        // Five wrong tries use a code that differs from the real one. After them, even the real
        // code is refused.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(verify(wrong).obj().value("error").toString(), QStringLiteral("Invalid or expired code"));
        QCOMPARE(verify(second).status, 400);
        // An expired code is refused; a fresh one confirms the address.
        peer->control("POST", QStringLiteral("clock"), QJsonObject{{"advance_seconds", 61}});
        function(QStringLiteral("send-otp-email"), send, s.access);
        // The code sent here is 601 simulated seconds old when it is tried, and is refused as
        // expired.
        peer->control("POST", QStringLiteral("clock"), QJsonObject{{"advance_seconds", 601}});
        QCOMPARE(verify(mailed()).status, 400);
        function(QStringLiteral("send-otp-email"), send, s.access);
        // Verification here uses a newly signed-in session, and the address must still read as
        // unconfirmed before the code is used.
        const Session fresh = peer->signIn(s.email);
        QCOMPARE(peer->api("GET", QStringLiteral("/rest/v1/users?select=email_confirmed"), QJsonValue::Undefined, fresh.access)
                     .arr().first().toObject().value("email_confirmed").toBool(),
                 false);
        const Answer ok = function(QStringLiteral("verify-otp"), {{"email", s.email}, {"otp", mailed()}, {"type", "registration"}}, fresh.access);
        QCOMPARE(ok.obj(), (QJsonObject{{"success", true}, {"message", "OTP verified successfully"}}));
        QCOMPARE(peer->api("GET", QStringLiteral("/rest/v1/users?select=email_confirmed"), QJsonValue::Undefined, fresh.access)
                     .arr().first().toObject().value("email_confirmed").toBool(),
                 true);
        QVERIFY(!peer->api("GET", QStringLiteral("/auth/v1/user"), QJsonValue::Undefined, fresh.access).obj().value("email_confirmed_at").isNull());
    }

    void emailChangeWithoutAuthenticator()
    {
        const Session s = peer->signUp(QStringLiteral("old@auth.test"));
        // initiate_email_change only reports the verification state. send_email_confirmation
        // creates the pending change and returns its id, which get_status then lists.
        const Answer init = rpc(QStringLiteral("vud"), {{"p_action", "initiate_email_change"}, {"p_email", "new@auth.test"}}, s.access);
        QCOMPARE(init.obj(), (QJsonObject{{"verification_status", QJsonObject{{"totp_enabled", false}}}}));
        const QString changeId = rpc(QStringLiteral("vud"), {{"p_action", "send_email_confirmation"}}, s.access)
                                     .obj().value("action_result").toObject().value("change_id").toString();
        QVERIFY(!changeId.isEmpty());
        QCOMPARE(rpc(QStringLiteral("vud"), {{"p_action", "get_status"}}, s.access).obj().value("pending_changes").toObject().value("id").toString(),
                 changeId);
        // Sent directly because this function also receives the anon key in an apikey header. The
        // 6-digit code is mailed to the new address.
        const Answer sent = peer->send("POST", QStringLiteral("/functions/v1/send-email-change-confirmation"),
                                       Peer::json(QJsonObject{{"change_id", changeId}}),
                                       {{"Authorization", "Bearer " + s.access.toUtf8()}, {"apikey", server->anonKey().toUtf8()}});
        QCOMPARE(sent.status, 200);
        const QString code = peer->control("GET", QStringLiteral("mail?to=new@auth.test&kind=email_change")).obj().value("code").toString();
        QCOMPARE(code.size(), 6);
        // Another account cannot finish it, even with the code.
        const Session stranger = peer->signUp(QStringLiteral("x@auth.test"));
        // The change belongs to its own account: another account gets 404 even with the right
        // code. Once the owner finishes, the new address signs in and the old one does not.
        QCOMPARE(function(QStringLiteral("finalize-email-change"), {{"change_id", changeId}, {"otp", code}}, stranger.access).status, 404);
        QCOMPARE(function(QStringLiteral("finalize-email-change"), {{"change_id", changeId}, {"otp", code}}, s.access).status, 200);
        QCOMPARE(peer->signIn(QStringLiteral("new@auth.test")).userId, s.userId);
        QVERIFY(peer->signIn(QStringLiteral("old@auth.test")).userId.isEmpty());
        QCOMPARE(peer->api("GET", QStringLiteral("/rest/v1/user_lookup?select=id&email=eq.new%40auth.test"), QJsonValue::Undefined, stranger.access)
                     .arr().size(), 1);

        // A session whose sign-in is old cannot start a change.
        peer->control("POST", QStringLiteral("clock"), QJsonObject{{"advance_seconds", 301}});
        QCOMPARE(rpc(QStringLiteral("vud"), {{"p_action", "initiate_email_change"}, {"p_email", "newer@auth.test"}}, s.access).status, 403);
    }

    // With an authenticator, only a session that passed it opens a change.
    void emailChangeWithAuthenticator()
    {
        const QString factorId = seedTotpUser(QStringLiteral("t@auth.test"));
        const Session s = peer->signIn(QStringLiteral("t@auth.test"));
        const Answer init = rpc(QStringLiteral("vud"), {{"p_action", "initiate_email_change"}, {"p_email", "t2@auth.test"}}, s.access);
        QCOMPARE(init.obj().value("verification_status").toObject().value("totp_enabled").toBool(), true);
        // For an account with a factor, initiating creates no pending row, and creating one
        // directly is refused until this session has passed the factor. The created call then
        // returns a JSON string.
        QCOMPARE(peer->control("GET", QStringLiteral("table/email_changes")).arr().size(), 0);
        const QJsonObject args{{"p_user_id", s.userId}, {"p_old_email", "t@auth.test"}, {"p_new_email", "t2@auth.test"}};
        QCOMPARE(rpc(QStringLiteral("create_pending_email_change"), args, s.access).status, 403);
        passFactor(s, factorId);
        const Answer created = rpc(QStringLiteral("create_pending_email_change"), args, s.access);
        QCOMPARE(created.status, 200);
        QVERIFY(created.json.isString());
    }

    void passwordChangeNeedsRecentSignIn()
    {
        const Session s = peer->signUp(QStringLiteral("p@auth.test"));
        // After 301 simulated seconds a password change is refused with reauthentication_needed. A
        // fresh session can change it, but "12345" is refused with 422 and "changed123" is
        // accepted.
        peer->control("POST", QStringLiteral("clock"), QJsonObject{{"advance_seconds", 301}});
        const Answer stale = peer->api("PUT", QStringLiteral("/auth/v1/user"), QJsonObject{{"password", "changed123"}}, s.access);
        QCOMPARE(stale.status, 400);
        QCOMPARE(errorCode(stale), QStringLiteral("reauthentication_needed"));
        const Session fresh = peer->signIn(s.email);
        QCOMPARE(peer->api("PUT", QStringLiteral("/auth/v1/user"), QJsonObject{{"password", "12345"}}, fresh.access).status, 422);
        QCOMPARE(peer->api("PUT", QStringLiteral("/auth/v1/user"), QJsonObject{{"password", "changed123"}}, fresh.access).status, 200);
        QCOMPARE(peer->signIn(s.email, QStringLiteral("changed123")).userId, s.userId);
    }

    void deleteAccountChecks_data()
    {
        QTest::addColumn<QString>("password");
        // "now" is replaced by the current code at run time, and an empty string leaves the
        // totp_code field out. The last row shows that the confirmation word is compared
        // regardless of case.
        QTest::addColumn<QString>("totp");      // "now": the current code
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<int>("status");
        QTest::newRow("confirmation not typed") << "secret123" << "now" << "delet" << 400;
        QTest::newRow("wrong password") << "wrong-one" << "now" << "DELETE" << 401;
        QTest::newRow("no authenticator code") << "secret123" << "" << "DELETE" << 403;
        QTest::newRow("wrong authenticator code") << "secret123" << "000000" << "DELETE" << 403;
        QTest::newRow("all right, any case") << "secret123" << "now" << "delete" << 200;
    }

    void deleteAccountChecks()
    {
        QFETCH(QString, password);
        QFETCH(QString, totp);
        QFETCH(QString, confirmation);
        QFETCH(int, status);
        const QString factorId = seedTotpUser(QStringLiteral("d@auth.test"));
        const Session s = peer->signIn(QStringLiteral("d@auth.test"));
        // A second session of the same user shows that a successful deletion ends the user's other
        // sessions as well.
        const Session other = peer->signIn(QStringLiteral("d@auth.test"));
        peer->control("POST", QStringLiteral("seed/devices"), QJsonObject{{"user_id", s.userId}, {"device_id", "m"}});
        peer->control("POST", QStringLiteral("seed/support_tickets"), QJsonObject{{"user_id", s.userId}, {"subject", "s"}});
        QJsonObject body{{"password", password}};
        const QString code = totp == QLatin1String("now") ? totpNow(factorId) : totp;
        // The row with the wrong code would pass if the current code happened to be 000000, so it
        // is skipped in that case.
        if (code == QLatin1String("000000") && totpNow(factorId) == code)
            QSKIP("the current code happens to be 000000");
        if (!code.isEmpty())
            body.insert(QStringLiteral("totp_code"), code);
        body.insert(QStringLiteral("confirmation"), confirmation);
        QCOMPARE(function(QStringLiteral("delete-account"), body, s.access).status, status);
        // A refused deletion leaves exactly one row in each seeded table; a successful one leaves
        // none, and also makes the deleted user's access token fail on the REST API with 401.
        const int left = status == 200 ? 0 : 1;
        QCOMPARE(peer->control("GET", QStringLiteral("table/auth_users?id=") + s.userId).arr().size(), left);
        QCOMPARE(peer->control("GET", QStringLiteral("table/devices?user_id=") + s.userId).arr().size(), left);
        QCOMPARE(peer->control("GET", QStringLiteral("table/support_tickets?user_id=") + s.userId).arr().size(), left);
        QCOMPARE(peer->control("GET", QStringLiteral("table/auth_factors?user_id=") + s.userId).arr().size(), left);
        QCOMPARE(refresh(other.refresh).status, status == 200 ? 400 : 200);
        if (status == 200)
            QCOMPARE(peer->api("GET", QStringLiteral("/rest/v1/devices"), QJsonValue::Undefined, s.access).status, 401);
    }

    // A database kept on disk keeps its signing secret beside it: a session
    // from before a restart is still good after it. One in memory keeps none.
    void restartKeepsTheSession()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        ServerOptions options = quickOptions();
        options.databasePath = dir.filePath(QStringLiteral("backend.sqlite"));
        Session s;
        {
            Server first(options);
            QVERIFY(first.start());
            Peer p(first);
            s = p.signUp(QStringLiteral("keep@auth.test"));
            QVERIFY(!s.access.isEmpty());
        }
        // The secret is stored beside the database with the suffix ".jwt-secret", and must be
        // neither readable nor writable by group or others.
        const QFileInfo secret(options.databasePath + QStringLiteral(".jwt-secret"));
        QVERIFY(secret.exists());
        QCOMPARE(secret.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                         | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        // Both runs check the old token. The first run also refreshes and keeps the new session,
        // so the second restart proves that a token issued after a restart survives one too.
        for (int run = 0; run < 2; ++run) {
            Server again(options);
            QVERIFY(again.start());
            Peer p(again);
            const Answer user = p.api("GET", QStringLiteral("/auth/v1/user"), QJsonValue::Undefined, s.access);
            QCOMPARE(user.status, 200);
            QCOMPARE(user.obj().value("id").toString(), s.userId);
            QCOMPARE(p.api("GET", QStringLiteral("/rest/v1/devices"), QJsonValue::Undefined, s.access).status, 200);
            if (run == 0) {
                const Answer refreshed = p.api("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                                               QJsonObject{{"refresh_token", s.refresh}});
                QCOMPARE(refreshed.status, 200);
                s = Peer::sessionOf(refreshed, s.email);
            }
        }
        // Another database signs with another secret.
        ServerOptions elsewhere = quickOptions();
        elsewhere.databasePath = dir.filePath(QStringLiteral("other.sqlite"));
        Server other(elsewhere);
        QVERIFY(other.start());
        QCOMPARE(Peer(other).api("GET", QStringLiteral("/rest/v1/devices"), QJsonValue::Undefined, s.access).status, 401);
    }

    void testSurface()
    {
        // Recovery answers 200 for a known address and for an unknown one alike. A second request
        // for the same address within the limit gets 429.
        const Session s = peer->signUp(QStringLiteral("m@auth.test"));
        // Recovery mail with a landing page that sets the password.
        QCOMPARE(peer->api("POST", QStringLiteral("/auth/v1/recover"), QJsonObject{{"email", s.email}}).status, 200);
        QCOMPARE(peer->api("POST", QStringLiteral("/auth/v1/recover"), QJsonObject{{"email", "unknown@auth.test"}}).status, 200);
        QCOMPARE(peer->api("POST", QStringLiteral("/auth/v1/recover"), QJsonObject{{"email", s.email}}).status, 429);
        const QString link = peer->control("GET", QStringLiteral("mail?to=m@auth.test&kind=recovery")).obj().value("link").toString();
        const QUrl url(link);
        // The mailed link opens a landing page. Posting a new password with the link's own query
        // items sets it, and the session from before the recovery can no longer refresh.
        QCOMPARE(peer->send("GET", url.path() + QLatin1Char('?') + url.query(QUrl::FullyEncoded)).status, 200);
        QUrlQuery form(url);
        form.addQueryItem(QStringLiteral("password"), QStringLiteral("recovered1"));
        QCOMPARE(peer->send("POST", url.path(), form.query(QUrl::FullyEncoded).toUtf8(),
                            {{"Content-Type", "application/x-www-form-urlencoded"}}).status, 200);
        QCOMPARE(peer->signIn(s.email, QStringLiteral("recovered1")).userId, s.userId);
        QCOMPARE(errorCode(refresh(s.refresh)), QStringLiteral("refresh_token_not_found"));

        // Only one mail exists: the unknown address and the throttled request sent none. "reset"
        // empties the mails and the users.
        QCOMPARE(peer->control("GET", QStringLiteral("mails")).arr().size(), 1);
        QCOMPARE(peer->control("POST", QStringLiteral("reset")).status, 200);
        QCOMPARE(peer->control("GET", QStringLiteral("mails")).arr().size(), 0);
        QCOMPARE(peer->control("GET", QStringLiteral("table/auth_users")).arr().size(), 0);
        QCOMPARE(peer->control("GET", QStringLiteral("table/auth_users")).body.contains("password_hash"), false);
    }
};

// Runs the tests without a GUI application. The .moc include supplies the meta-object code that
// Q_OBJECT needs for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(AuthTest)
#include "auth_test.moc"
