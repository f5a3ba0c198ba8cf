// The client's auth half against the stand-in: sessions that outlive a
// restart, rotating refresh tokens, browser sign-in with PKCE, sign-out
// scopes, event order, account mails and authenticator factors.

#include "standin.h"

#include "supabase/errors.h"
#include "supabase/pkce.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroNetworkReply>

using namespace supabase;
using testsupport::await;
using testsupport::failureOf;
using testsupport::StandIn;

namespace {

// Matches StandIn::seedUser's default password, so every seeded user here can sign in with it.
const QString kPassword = QStringLiteral("secret123");

// Follows the authorize address once, as a browser would, and answers the
// address it is sent back to.
QCoro::Task<QUrl> followAuthorize(QUrl url)
{
    // With manual redirects, Qt does not follow the Location header itself. The reply's own header
    // then holds the callback address with the code.
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = sharedNetworkAccessManager()->get(request);
    // Suspends until the reply finishes. The reply is then freed later through the event loop,
    // after its header has been read.
    co_await reply;
    reply->deleteLater();
    // A reply without a Location header gives an empty URL, and codeFrom then reads an empty code
    // from it.
    co_return QUrl(QString::fromUtf8(reply->rawHeader("Location")));
}

QString codeFrom(const QUrl &callback)
{
    // FullyDecoded undoes percent escapes so the code comes back as the server sent it. A missing
    // code item gives an empty string.
    return QUrlQuery(callback).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
}

} // namespace

// Each slot is its own scenario. init() runs before every slot, so the slots share one server but
// start from fresh data.
class AuthIntegrationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void sessionSurvivesARestartThroughTheSecretStore();
    void expiredStoredSessionIsRefreshedAtStart();
    void refreshTokenRotatesAndAReusedOneIsRefused();
    void concurrentRefreshesShareOneRequest();
    void automaticRefreshBeforeExpiry();
    void browserSignInNeedsTheRightVerifier();
    void signOutScopes_data();
    void signOutScopes();
    void eventsReachListenersAfterTheCallerHasTheAnswer();
    void refusalsCarryTheServersCodeAndMessage_data();
    void refusalsCarryTheServersCodeAndMessage();
    void accountMailsAndMetadata();
    void authenticatorFactorLifecycle();

private:
    // Created by the first init() and kept for the rest of the run, so every test talks to the
    // same server and port.
    std::unique_ptr<StandIn> m_standIn;
};

void AuthIntegrationTest::init()
{
    if (!m_standIn) {
        localbackend::ServerOptions options = StandIn::defaultOptions();
        options.refreshTokenReuseIntervalSeconds = 0;  // any reuse is refused
        m_standIn = std::make_unique<StandIn>(options);
    }
    m_standIn->reset();
    // The zero reuse interval is posted after reset() on every run, so it holds for each test
    // whatever reset() restores.
    m_standIn->control("POST", QStringLiteral("/settings"), QJsonObject{{"refresh_token_reuse_interval_seconds", 0}});
}

void AuthIntegrationTest::sessionSurvivesARestartThroughTheSecretStore()
{
    const QString userId = m_standIn->seedUser(QStringLiteral("ann@x.test"));
    // The store outlives the first client and plays the part of disk storage between two runs of
    // the app.
    MemorySecretStore store;
    {
        // Leaving this block destroys the first client, so the second client can learn of the
        // session only through the store.
        auto first = m_standIn->client(&store);
        await(first->auth().initialize());
        await(first->auth().signInWithPassword(QStringLiteral("ann@x.test"), kPassword));
    }
    auto second = m_standIn->client(&store);
    // Before initialize(), the new client holds no session in memory; restoring one is
    // initialize()'s job.
    QVERIFY(!second->auth().currentSession());
    QSignalSpy events(&second->auth(), &AuthClient::authStateChanged);
    await(second->auth().initialize());
    QVERIFY(second->auth().currentSession());
    QCOMPARE(second->auth().currentUser()->id(), userId);
    // initialSession is delivered after initialize() returns rather than during it, hence
    // QTRY_COMPARE instead of a direct comparison.
    QTRY_COMPARE(events.size(), 1);
    const AuthState state = events.at(0).at(0).value<AuthState>();
    QCOMPARE(toString(state.event), QStringLiteral("initialSession"));
    QCOMPARE(state.session->user.id(), userId);
    // The restored token is accepted by the server.
    QCOMPARE(await(second->auth().getUser()).email(), QStringLiteral("ann@x.test"));

    // Signing out removes it from the store: the next start has no session.
    await(second->auth().signOut());
    QVERIFY(!store.peek(second->config().sessionStorageKey()));
    // A third client on the same store shows that the removal also holds across a restart.
    auto third = m_standIn->client(&store);
    await(third->auth().initialize());
    QVERIFY(!third->auth().currentSession());
}

void AuthIntegrationTest::expiredStoredSessionIsRefreshedAtStart()
{
    m_standIn->seedUser(QStringLiteral("ann@x.test"));
    MemorySecretStore store;
    Session stored;
    {
        auto first = m_standIn->client(&store);
        stored = *await(first->auth().signInWithPassword(QStringLiteral("ann@x.test"), kPassword)).session;
    }
    // The copy keeps the real refresh token, but its expiry is set 5 s in the past. At start the
    // client must therefore refresh instead of using it as it is.
    Session expired = stored;
    expired.expiresAt = QDateTime::currentSecsSinceEpoch() - 5;
    // Overwrites the stored entry with the doctored copy, using the same key and JSON form that
    // the client reads back.
    store.put(m_standIn->config().sessionStorageKey(),
              QString::fromUtf8(QJsonDocument(expired.toJson()).toJson()));

    auto restarted = m_standIn->client(&store);
    await(restarted->auth().initialize());
    const auto session = restarted->auth().currentSession();
    QVERIFY(session);
    // A new refresh token proves that a refresh happened at start, rather than the stored session
    // being reused.
    QVERIFY(session->refreshToken != stored.refreshToken);
    QVERIFY(session->expiresAt > QDateTime::currentSecsSinceEpoch());
    // The stored form keeps its own expiresAt, so passing 0 as the reference time leaves it
    // unchanged, as the round-trip unit test shows.
    const auto persisted = Session::fromJson(
        QJsonDocument::fromJson(store.peek(m_standIn->config().sessionStorageKey())->toUtf8()).object(), 0);
    // The persisted token matches the live one, so the rotation reached the store as well as
    // memory.
    QCOMPARE(persisted->refreshToken, session->refreshToken);
}

void AuthIntegrationTest::refreshTokenRotatesAndAReusedOneIsRefused()
{
    m_standIn->seedUser(QStringLiteral("ann@x.test"));
    MemorySecretStore store;
    auto client = m_standIn->client(&store);
    const Session first = *await(client->auth().signInWithPassword(QStringLiteral("ann@x.test"), kPassword)).session;
    // A refresh rotates the token: the server issues a new refresh token and the client adopts it
    // as current.
    const Session second = *await(client->auth().refreshSession()).session;
    QVERIFY(second.refreshToken != first.refreshToken);
    QCOMPARE(client->auth().currentSession()->refreshToken, second.refreshToken);

    // Another process still holding the first token: refused, and its
    // session ends there.
    MemorySecretStore staleStore;
    // The stale client gets its own store, so its copy stays separate from the live client's
    // rotated session.
    staleStore.put(m_standIn->config().sessionStorageKey(),
                   QString::fromUtf8(QJsonDocument(first.toJson()).toJson()));
    auto stale = m_standIn->client(&staleStore);
    await(stale->auth().initialize());
    // The spy is attached only after initialize(), so a queued initialSession may still arrive.
    // That is why the check below looks only at the last event.
    QSignalSpy events(&stale->auth(), &AuthClient::authStateChanged);
    // With the reuse interval at 0 (set in init), a refresh token that was already exchanged once
    // is refused outright.
    const auto refused = failureOf<AuthApiException>(stale->auth().refreshSession());
    QVERIFY(refused);
    QCOMPARE(refused->statusCode(), 400);
    // Only the prefix of the code is checked, which leaves the server free to choose which
    // refresh_token_ code it answers with.
    QVERIFY2(refused->code().startsWith(QStringLiteral("refresh_token_")), qPrintable(refused->code()));
    QVERIFY(!stale->auth().currentSession());
    // The refusal clears the stored copy as well as the session held in memory.
    QVERIFY(!staleStore.peek(m_standIn->config().sessionStorageKey()));
    QTRY_VERIFY(!events.isEmpty());
    QCOMPARE(toString(events.last().at(0).value<AuthState>().event), QStringLiteral("signedOut"));
}

void AuthIntegrationTest::concurrentRefreshesShareOneRequest()
{
    m_standIn->seedUser(QStringLiteral("ann@x.test"));
    auto client = m_standIn->client();
    await(client->auth().signInWithPassword(QStringLiteral("ann@x.test"), kPassword));
    // Clears the journal so that the sign-in's own POST to the token endpoint is not counted
    // below.
    m_standIn->control("DELETE", QStringLiteral("/journal"));

    // Both tasks are created before either is awaited. Because QCoro tasks start eagerly, the
    // second call is made while the first is still in flight.
    auto a = client->auth().refreshSession();
    auto b = client->auth().refreshSession();
    const Session fromA = *await(std::move(a)).session;
    const Session fromB = *await(std::move(b)).session;
    // Equal tokens together with a single journal entry show that the second call joined the first
    // request instead of sending its own.
    QCOMPARE(fromA.refreshToken, fromB.refreshToken);
    QCOMPARE(m_standIn->journal(QStringLiteral("/auth/v1/token"), QStringLiteral("POST")).size(), 1);
}

void AuthIntegrationTest::automaticRefreshBeforeExpiry()
{
    // A 4 s token: the client refreshes it about a second before expiry.
    m_standIn->control("POST", QStringLiteral("/settings"), QJsonObject{{"access_token_lifetime_seconds", 4}});
    m_standIn->seedUser(QStringLiteral("ann@x.test"));
    auto client = m_standIn->client();
    // A second client signed in as the same user. Later it signs the account out everywhere to end
    // this client's session.
    auto elsewhere = m_standIn->client();
    const Session first = *await(client->auth().signInWithPassword(QStringLiteral("ann@x.test"), kPassword)).session;
    await(elsewhere->auth().signInWithPassword(QStringLiteral("ann@x.test"), kPassword));
    // Just after sign-in, the next refresh is more than 1.5 s away. A 4 s token refreshed about a
    // second early is due in roughly 3 s.
    QVERIFY(client->auth().autoRefreshDueInMs().value_or(0) > 1500);
    QSignalSpy events(&client->auth(), &AuthClient::authStateChanged);
    // Reads the event from the most recent signal, so callers must first make sure events is not
    // empty.
    const auto lastEvent = [&] { return toString(events.last().at(0).value<AuthState>().event); };

    // Allows 6 s, longer than the 4 s token lifetime, for the timed refresh to fire.
    QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), 6000);
    QCOMPARE(lastEvent(), QStringLiteral("tokenRefreshed"));
    const QString rotated = client->auth().currentSession()->refreshToken;
    QVERIFY(rotated != first.refreshToken);

    // Server out of reach at the next one: the session stays and a retry
    // is armed.
    m_standIn->addFault(QJsonObject{{"path", "/auth/v1/token"}, {"drop", true}, {"times", 5}});
    // Only the 10 s retry timer is this far out; the regular one is due in
    // under 4 s.
    QTRY_VERIFY_WITH_TIMEOUT(client->auth().autoRefreshDueInMs().value_or(0) > 5000, 6000);
    // The refresh token is unchanged: the failed attempt neither dropped nor replaced the session.
    QCOMPARE(client->auth().currentSession()->refreshToken, rotated);
    // Faults are cleared so that the next attempt can reach the server and meet the global
    // sign-out.
    m_standIn->control("DELETE", QStringLiteral("/faults"));

    // Refused once the account signed out everywhere: the session ends.
    await(elsewhere->auth().signOut(SignOutScope::Global));
    client->auth().setClock([] { return QDateTime::currentSecsSinceEpoch(); });  // re-arms: due at once
    // On a loaded machine an attempt may still be out when the clock moves;
    // then the 10 s retry is the one that meets the refusal, and under the
    // sanitizers beside the rest of the suite even that can come late.
    QTRY_VERIFY_WITH_TIMEOUT(!client->auth().currentSession(), 45000);
    // QTRY is used because the signedOut event may be delivered after the session is already gone.
    QTRY_COMPARE(lastEvent(), QStringLiteral("signedOut"));
}

void AuthIntegrationTest::browserSignInNeedsTheRightVerifier()
{
    m_standIn->control("POST", QStringLiteral("/oauth"), QJsonObject{{"mode", "approve"}, {"email", "gus@x.test"}});
    MemorySecretStore store;
    auto client = m_standIn->client(&store);
    const QUrl callback(QStringLiteral("http://localhost:45678/auth-callback"));
    // The key under which the client keeps the PKCE verifier between building the URL and
    // exchanging the code.
    const QString verifierKey = client->options().verifierStorageKey;

    // The verifier kept in the store does not match the challenge sent.
    QUrl authorize = await(client->auth().getOAuthSignInUrl(QStringLiteral("google"), callback));
    const QUrlQuery query(authorize);
    // Building the URL stored a verifier, and the challenge in the URL must be derived from that
    // stored value.
    QCOMPARE(query.queryItemValue(QStringLiteral("code_challenge")), pkce::challengeFor(*store.peek(verifierKey)));
    QCOMPARE(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("s256"));
    QCOMPARE(query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded), callback.toString());
    QString code = codeFrom(await(followAuthorize(authorize)));
    QVERIFY(!code.isEmpty());
    // Replacing the stored verifier with a fresh one makes the exchange present a verifier that
    // does not match the challenge that was sent.
    store.put(verifierKey, pkce::generateVerifier());
    const auto refused = failureOf<AuthApiException>(client->auth().exchangeCodeForSession(code));
    QVERIFY(refused);
    // A status of either 400 or 404 counts as a refusal; fullText is printed if it is neither.
    QVERIFY2(refused->statusCode() == 400 || refused->statusCode() == 404, qPrintable(refused->fullText()));
    QVERIFY(!client->auth().currentSession());
    QVERIFY(!store.peek(verifierKey));  // one exchange per verifier

    // The untouched road signs in.
    authorize = await(client->auth().getOAuthSignInUrl(QStringLiteral("google"), callback));
    code = codeFrom(await(followAuthorize(authorize)));
    const AuthResponse response = await(client->auth().exchangeCodeForSession(code));
    QCOMPARE(response.user->email(), QStringLiteral("gus@x.test"));
    QCOMPARE(client->auth().currentUser()->email(), QStringLiteral("gus@x.test"));
    // A code serves once.
    store.put(verifierKey, pkce::generateVerifier());
    QVERIFY(failureOf<AuthApiException>(client->auth().exchangeCodeForSession(code)));
}

// An expired access token is refreshed before the sign-out: the server would
// refuse it with 401, which counts as done for this session only.
void AuthIntegrationTest::signOutScopes_data()
{
    QTest::addColumn<int>("scope");
    QTest::addColumn<bool>("expired");       // both sessions' access tokens, by both clocks
    QTest::addColumn<bool>("outOfReach");    // the token endpoint drops every request
    QTest::addColumn<bool>("otherSessionSurvives");
    // Local ends only this client's session; global also ends the session held by the other
    // client.
    QTest::newRow("local") << int(SignOutScope::Local) << false << false << true;
    QTest::newRow("global") << int(SignOutScope::Global) << false << false << false;
    QTest::newRow("global, expired token") << int(SignOutScope::Global) << true << false << false;
    // With the token endpoint unreachable, the refresh before sign-out cannot happen. Sign-out
    // then reports a retryable failure, and both sessions stay.
    QTest::newRow("global, expired token, server out of reach") << int(SignOutScope::Global) << true << true << true;
}

void AuthIntegrationTest::signOutScopes()
{
    QFETCH(int, scope);
    QFETCH(bool, expired);
    QFETCH(bool, outOfReach);
    QFETCH(bool, otherSessionSurvives);
    m_standIn->seedUser(QStringLiteral("ann@x.test"));
    auto here = m_standIn->client();
    auto elsewhere = m_standIn->client();
    await(here->auth().signInWithPassword(QStringLiteral("ann@x.test"), kPassword));
    await(elsewhere->auth().signInWithPassword(QStringLiteral("ann@x.test"), kPassword));
    if (expired) {
        // Two hours on: past the hour the tokens were issued for.
        m_standIn->control("POST", QStringLiteral("/clock"), QJsonObject{{"advance_seconds", 7200}});
        // Both clocks move forward by the same 7200 s, so the server and this client agree that
        // the access tokens have expired.
        here->auth().setClock([] { return QDateTime::currentSecsSinceEpoch() + 7200; });
    }
    if (outOfReach)
        m_standIn->addFault(QJsonObject{{"path", "/auth/v1/token"}, {"drop", true}, {"times", 20}});

    // Only the out-of-reach row may fail with the retryable type; every other row must sign out
    // without that failure.
    const auto failed = failureOf<AuthRetryableFetchException>(here->auth().signOut(static_cast<SignOutScope>(scope)));
    QCOMPARE(failed.has_value(), outOfReach);
    // Faults are cleared before the checks, so the other client's refresh below can reach the
    // server.
    m_standIn->control("DELETE", QStringLiteral("/faults"));
    if (outOfReach) {
        // Nothing was signed out, and the user is told so.
        QVERIFY(here->auth().currentSession());
    } else {
        QVERIFY(!here->auth().currentSession());
        // With no session left, the bearer token falls back to the anon key.
        QCOMPARE(here->auth().bearerToken(), m_standIn->server().anonKey());
    }

    // The other client's refresh is the probe: it is refused only if a global sign-out revoked its
    // session.
    const auto refused = failureOf<AuthApiException>(elsewhere->auth().refreshSession());
    QCOMPARE(!refused.has_value(), otherSessionSurvives);
    // A refused refresh also drops that client's session, as the rotation test shows.
    QCOMPARE(elsewhere->auth().currentSession().has_value(), otherSessionSurvives);
}

void AuthIntegrationTest::eventsReachListenersAfterTheCallerHasTheAnswer()
{
    m_standIn->seedUser(QStringLiteral("ann@x.test"));
    MemorySecretStore store;
    auto client = m_standIn->client(&store);
    QStringList log;
    // context scopes the listener to this test's lifetime.
    QObject context;
    client->auth().onAuthStateChange(&context, [&](const AuthState &s) {
        log.append(toString(s.event) + (s.session ? QStringLiteral(":session") : QStringLiteral(":none")));
    });
    // A coroutine lambda with no captures that takes pointers, so nothing it uses can dangle
    // across its suspension points.
    auto run = [](Client *c, QStringList *out) -> QCoro::Task<> {
        co_await c->auth().signInWithPassword(QStringLiteral("ann@x.test"), kPassword);
        out->append(QStringLiteral("signed in"));
        co_await c->auth().refreshSession();
        out->append(QStringLiteral("refreshed"));
        UserAttributes attributes;
        attributes.data = QJsonObject{{"first_name", "Ann"}, {"last_name", "Lee"}};
        co_await c->auth().updateUser(attributes);
        out->append(QStringLiteral("updated"));
        co_await c->auth().signOut();
        out->append(QStringLiteral("signed out"));
    };
    await(run(client.get(), &log));
    // 8 entries are 4 answers and 4 events. The expected order puts each answer before its event,
    // so events reach listeners only after the awaiting caller has resumed.
    QTRY_COMPARE(log.size(), 8);
    QCOMPARE(log, (QStringList{QStringLiteral("signed in"), QStringLiteral("signedIn:session"),
                               QStringLiteral("refreshed"), QStringLiteral("tokenRefreshed:session"),
                               QStringLiteral("updated"), QStringLiteral("userUpdated:session"),
                               QStringLiteral("signed out"), QStringLiteral("signedOut:none")}));
}

void AuthIntegrationTest::refusalsCarryTheServersCodeAndMessage_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("messagePart");
    QTest::newRow("wrong password") << "signin-wrong" << 400 << "invalid_credentials" << "Invalid login credentials";
    QTest::newRow("unknown user") << "signin-unknown" << 400 << "invalid_credentials" << "Invalid login credentials";
    QTest::newRow("address taken") << "signup-taken" << 422 << "user_already_exists" << "already registered";
    // An empty messagePart matches any message, since every string contains the empty string.
    QTest::newRow("weak password") << "signup-weak" << 422 << "weak_password" << "";
}

void AuthIntegrationTest::refusalsCarryTheServersCodeAndMessage()
{
    QFETCH(QString, action);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, messagePart);
    m_standIn->seedUser(QStringLiteral("ann@x.test"));
    auto client = m_standIn->client();
    std::optional<AuthApiException> refused;
    if (action == QLatin1String("signin-wrong"))
        refused = failureOf<AuthApiException>(client->auth().signInWithPassword(QStringLiteral("ann@x.test"), QStringLiteral("nope-nope")));
    else if (action == QLatin1String("signin-unknown"))
        refused = failureOf<AuthApiException>(client->auth().signInWithPassword(QStringLiteral("who@x.test"), kPassword));
    else if (action == QLatin1String("signup-taken"))
        refused = failureOf<AuthApiException>(client->auth().signUp(QStringLiteral("ann@x.test"), kPassword));
    else
        refused = failureOf<AuthApiException>(client->auth().signUp(QStringLiteral("new@x.test"), QStringLiteral("abc")));
    QVERIFY(refused);
    // The hosted service answers 400 or 422 for a taken address, by version.
    if (action == QLatin1String("signup-taken"))
        QVERIFY2(refused->statusCode() == 400 || refused->statusCode() == 422, qPrintable(refused->fullText()));
    else
        QCOMPARE(refused->statusCode(), status);
    // The code is compared exactly for every row, even where the status is allowed to vary.
    QCOMPARE(refused->code(), code);
    QVERIFY2(refused->message().contains(messagePart, Qt::CaseInsensitive), qPrintable(refused->message()));
    QCOMPARE(refused->typeName(), QStringLiteral("AuthApiException"));
    // A refusal never leaves a session behind.
    QVERIFY(!client->auth().currentSession());
}

void AuthIntegrationTest::accountMailsAndMetadata()
{
    auto client = m_standIn->client();
    const AuthResponse signedUp = await(client->auth().signUp(QStringLiteral("new@x.test"), kPassword));
    // Sign-up returns a session straight away and a confirmed email, so no confirmation step
    // stands between sign-up and sign-in here.
    QVERIFY(signedUp.session);
    QVERIFY(!signedUp.user->emailConfirmedAt().isEmpty());

    UserAttributes attributes;
    attributes.data = QJsonObject{{"first_name", "Ned"}, {"last_name", "Ray"}, {"country", "Chile"},
                                  {"hear_about", "Friend"}, {"hear_about_details", ""}};
    const User updated = await(client->auth().updateUser(attributes));
    // The metadata is read three ways: from the update's answer, from a fresh getUser call to the
    // server, and from the client's cached user.
    QCOMPARE(updated.userMetadata().value("first_name").toString(), QStringLiteral("Ned"));
    QCOMPARE(await(client->auth().getUser()).userMetadata().value("country").toString(), QStringLiteral("Chile"));
    QCOMPARE(client->auth().currentUser()->userMetadata().value("last_name").toString(), QStringLiteral("Ray"));

    await(client->auth().resetPasswordForEmail(QStringLiteral("new@x.test")));
    const QJsonObject recovery =
        m_standIn->control("GET", QStringLiteral("/mail?to=new%40x.test&kind=recovery")).toObject();
    QCOMPARE(recovery.value("to").toString(), QStringLiteral("new@x.test"));
    // Unknown addresses are answered the same way, without a mail.
    await(client->auth().resetPasswordForEmail(QStringLiteral("nobody@x.test")));
    // Resending for a confirmed address is answered without an error.
    await(client->auth().resend(QStringLiteral("signup"), QStringLiteral("new@x.test")));
}

void AuthIntegrationTest::authenticatorFactorLifecycle()
{
    m_standIn->seedUser(QStringLiteral("ann@x.test"));
    auto client = m_standIn->client();
    await(client->auth().signInWithPassword(QStringLiteral("ann@x.test"), kPassword));
    // Enrolling answers with the factor as JSON, including its id and a totp object.
    const QJsonObject factor = await(client->auth().mfaEnroll(QStringLiteral("Authenticator App 1")));
    const QString factorId = factor.value("id").toString();
    QVERIFY(!factorId.isEmpty());
    QVERIFY(factor.value("totp").toObject().value("uri").toString().startsWith(QStringLiteral("otpauth://totp/")));

    QString challenge = await(client->auth().mfaChallenge(factorId)).value("id").toString();
    // The attempt with 000000 must be refused with status 422.
    const auto wrong = failureOf<AuthApiException>(client->auth().mfaVerify(factorId, challenge, QStringLiteral("000000")));
    QVERIFY(wrong);
    QCOMPARE(wrong->statusCode(), 422);

    // A new challenge is taken after the failed attempt before verifying again.
    challenge = await(client->auth().mfaChallenge(factorId)).value("id").toString();
    // The server hands out the factor's current code, so the test does not compute it itself.
    const QString code = m_standIn->control("GET", QStringLiteral("/totp?factor_id=") + factorId).toObject().value("code").toString();
    const AuthResponse verified = await(client->auth().mfaVerify(factorId, challenge, code));
    QVERIFY(verified.session);
    // The new access token's payload claims aal2, so verification raised the session's assurance
    // level.
    QCOMPARE(decodeJwtPayload(client->auth().currentSession()->accessToken)->value("aal").toString(), QStringLiteral("aal2"));

    await(client->auth().mfaUnenroll(factorId));
    // The row query filters auth_factors by the factor id; an empty answer means unenrolling
    // removed the factor.
    QVERIFY(m_standIn->table(QStringLiteral("auth_factors"), QUrlQuery{{QStringLiteral("id"), factorId}}).isEmpty());
}

QTEST_GUILESS_MAIN(AuthIntegrationTest)
#include "tst_auth_integration.moc"
