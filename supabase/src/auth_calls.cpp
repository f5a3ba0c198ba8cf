// The auth client's calls: sign-up and sign-in, the browser sign-in's code
// exchange, sign-out, the user's own record, mails, and authenticator factors.
// The session they install is kept by auth_client.cpp.
#include "supabase/auth_client.h"

#include "supabase/errors.h"
#include "supabase/pkce.h"
#include "supabase/secret_store.h"

#include "auth_client_support.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace supabase {

using namespace auth_detail;

namespace {

// Bodies are built outside the coroutines for the same reason as in
// auth_client_support.h.
QJsonObject credentialsBody(const QString &email, const QString &password)
{
    return jsonObject({{"email", email}, {"password", password}, {"gotrue_meta_security", QJsonObject()}});
}

QJsonObject signUpBody(const QString &email, const QString &password, const QJsonObject &data)
{
    QJsonObject body = credentialsBody(email, password);
    body.insert(QString::fromLatin1("data"), data);
    return body;
}

QJsonObject pkceBody(const QString &authCode, const QString &verifier)
{
    return jsonObject({{"auth_code", authCode}, {"code_verifier", verifier}});
}

QJsonObject recoverBody(const QString &email, const QString &challenge)
{
    return jsonObject({{"email", email},
                       {"gotrue_meta_security", QJsonObject()},
                       {"code_challenge", challenge},
                       {"code_challenge_method", QString::fromLatin1("s256")}});
}

QJsonObject resendBody(const QString &type, const QString &email)
{
    return jsonObject({{"type", type}, {"email", email}, {"gotrue_meta_security", QJsonObject()}});
}

QJsonObject enrolBody(const QString &friendlyName, const QString &issuer)
{
    QJsonObject body = jsonObject({{"factor_type", QString::fromLatin1("totp")}, {"friendly_name", friendlyName}});
    if (!issuer.isEmpty())
        body.insert(QString::fromLatin1("issuer"), issuer);
    return body;
}

QJsonObject verifyBody(const QString &challengeId, const QString &code)
{
    return jsonObject({{"challenge_id", challengeId}, {"code", code}});
}

QString factorPath(const QString &factorId, const char *suffix)
{
    return QString::fromLatin1("/factors/") + QString::fromLatin1(encodeComponent(factorId)) + QString::fromLatin1(suffix);
}

QJsonObject userBody(const UserAttributes &attributes)
{
    QJsonObject body;
    if (attributes.email)
        body.insert(QString::fromLatin1("email"), *attributes.email);
    if (attributes.password)
        body.insert(QString::fromLatin1("password"), *attributes.password);
    if (attributes.data)
        body.insert(QString::fromLatin1("data"), *attributes.data);
    return body;
}

} // namespace

// Sends POST /signup with the anon key as bearer. The self pointer is checked after each await
// because the client may have been destroyed while the request ran. An answer without access_token
// installs and announces nothing and returns only the user. An answer with tokens must parse into
// a complete Session, or AuthException is thrown; applySession then persists it and announces
// SignedIn before the caller gets it.
QCoro::Task<AuthResponse> AuthClient::signUp(QString email, QString password, QJsonObject data)
{
    QPointer<AuthClient> self(this);
    const QJsonObject body = signUpBody(email, password, data);
    const QJsonValue answer = co_await request(POST_METHOD, QString::fromLatin1("/signup"), QUrlQuery(), body, {});
    if (!self)
        throwClosed();
    const QJsonObject object = answer.toObject();
    // With confirmation required the server answers the bare user.
    if (!object.contains(QString::fromLatin1("access_token")))
        co_return AuthResponse{std::nullopt, User(object)};
    std::optional<Session> session = Session::fromJson(object, m_now());
    if (!session)
        throw AuthException(QString::fromLatin1("The auth server answered an incomplete session"));
    co_await applySession(*session, AuthChangeEvent::SignedIn);
    co_return AuthResponse{session, session->user};
}

// POST /token?grant_type=password. Unlike sign-up, any answer that lacks a complete session is an
// error. Failures from request() propagate unchanged: AuthRetryableFetchException when no answer
// came, AuthApiException for a refusal.
QCoro::Task<AuthResponse> AuthClient::signInWithPassword(QString email, QString password)
{
    QPointer<AuthClient> self(this);
    const QUrlQuery query = oneItem("grant_type", QString::fromLatin1("password"));
    const QJsonObject body = credentialsBody(email, password);
    const QJsonValue answer = co_await request(POST_METHOD, QString::fromLatin1("/token"), query, body, {});
    if (!self)
        throwClosed();
    std::optional<Session> session = Session::fromJson(answer.toObject(), m_now());
    if (!session)
        throw AuthException(QString::fromLatin1("The auth server answered a sign-in without a session"));
    co_await applySession(*session, AuthChangeEvent::SignedIn);
    co_return AuthResponse{session, session->user};
}

// Each call makes a new verifier that replaces any pending one under verifierStorageKey, so only
// the flow started last can be exchanged. The bool from write is not checked: a verifier that the
// store keeps only for this process still lets the flow finish within this run.
QCoro::Task<QString> AuthClient::newStoredVerifier()
{
    const QString verifier = pkce::generateVerifier();
    co_await m_store->write(m_options.verifierStorageKey, verifier);
    co_return verifier;
}

// No network request is made here. The verifier is stored before the URL is built, so the
// challenge in the URL matches what exchangeCodeForSession later reads from the store.
QCoro::Task<QUrl> AuthClient::getOAuthSignInUrl(QString provider, QUrl redirectTo, QString scopes)
{
    QPointer<AuthClient> self(this);
    const QString verifier = co_await newStoredVerifier();
    if (!self)
        throwClosed();
    QUrlQuery query;
    query.addQueryItem(QString::fromLatin1("provider"), QString::fromLatin1(encodeComponent(provider)));
    if (redirectTo.isValid())
        query.addQueryItem(QString::fromLatin1("redirect_to"),
                           QString::fromLatin1(encodeComponent(redirectTo.toString(QUrl::FullyEncoded))));
    if (!scopes.isEmpty())
        query.addQueryItem(QString::fromLatin1("scopes"), QString::fromLatin1(encodeComponent(scopes)));
    query.addQueryItem(QString::fromLatin1("code_challenge"), pkce::challengeFor(verifier));
    query.addQueryItem(QString::fromLatin1("code_challenge_method"), QString::fromLatin1("s256"));
    QUrl url = m_config.authUrl(QString::fromLatin1("/authorize"));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    co_return url;
}

// A missing or empty verifier fails before any request. Nothing else on this device can produce
// the verifier that matches the code.
QCoro::Task<AuthResponse> AuthClient::exchangeCodeForSession(QString authCode)
{
    QPointer<AuthClient> self(this);
    const std::optional<QString> verifier = co_await m_store->read(m_options.verifierStorageKey);
    if (!self)
        throwClosed();
    if (!verifier || verifier->isEmpty())
        throw AuthException(QString::fromLatin1("PKCE code verifier not found in storage. The sign-in has to be started "
                                           "again on this device."));

    // The outcome is held here instead of propagating, so that the removal below runs after
    // success and failure alike; the exception is rethrown only once the verifier is gone.
    std::optional<QJsonValue> answer;
    std::exception_ptr failure;
    try {
        const QUrlQuery query = oneItem("grant_type", QString::fromLatin1("pkce"));
        const QJsonObject body = pkceBody(authCode, *verifier);
        answer = co_await request(POST_METHOD, QString::fromLatin1("/token"), query, body, {});
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        throwClosed();
    // A verifier serves one exchange, whatever its outcome.
    co_await m_store->remove(m_options.verifierStorageKey);
    if (!self)
        throwClosed();
    if (failure)
        std::rethrow_exception(failure);

    // Reached only when request() returned, so answer holds a value here.
    std::optional<Session> session = Session::fromJson(answer->toObject(), m_now());
    if (!session)
        throw AuthException(QString::fromLatin1("The auth server answered a code exchange without a session"));
    co_await applySession(*session, AuthChangeEvent::SignedIn);
    co_return AuthResponse{session, session->user};
}

QCoro::Task<> AuthClient::signOut(SignOutScope scope)
{
    QPointer<AuthClient> self(this);
    // The server refuses an expired access token with 401, which counts as
    // signed out below; but only this session would be over, and a global
    // sign-out would leave every other one running while reporting success.
    // So an expired session is refreshed first. Out of reach: the sign-out
    // fails and nothing changes; refused: this session has already ended
    // (and said so), and no token is left to end the others with.
    if (m_session && m_session->isExpired(m_now(), kExpiryMarginSeconds)) {
        bool refused = false;
        try {
            co_await callRefreshToken(m_session->refreshToken);
        } catch (const AuthRetryableFetchException &) {
            throw;
        } catch (const AuthException &) {
            refused = true;
        }
        if (!self)
            throwClosed();
        // Refused while another session was installed meanwhile: callRefreshToken left that
        // session alone, and it is the one signed out below.
        if (refused && !m_session)
            co_return;
    }
    // Global maps to "global", Others to "others", and any other scope to "local".
    if (m_session) {
        const QString scopeName = scope == SignOutScope::Global ? QString::fromLatin1("global")
            : scope == SignOutScope::Others                     ? QString::fromLatin1("others")
                                                                : QString::fromLatin1("local");
        std::exception_ptr failure;
        try {
            const QUrlQuery query = oneItem("scope", scopeName);
            // Sent with this session's own access token and no body. After a successful refresh
            // above, that token is the fresh one.
            co_await request(POST_METHOD, QString::fromLatin1("/logout"), query, std::nullopt, m_session->accessToken);
        } catch (const AuthApiException &e) {
            // The server no longer knows this session: it is over either way.
            if (e.statusCode() != 401 && e.statusCode() != 403 && e.statusCode() != 404)
                failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            throwClosed();
        if (failure)
            std::rethrow_exception(failure);
    }
    // Others ends only the other sessions, so this one is kept and nothing is announced. For local
    // and global the session is cleared even when none was held, so signing out while signed out
    // still announces SignedOut.
    if (scope != SignOutScope::Others)
        co_await clearSession(AuthChangeEvent::SignedOut);
}

// Ends the session on this device only, with no request to the server. Through clearSession it
// also drops the stored verifier and announces SignedOut.
QCoro::Task<> AuthClient::forgetSession()
{
    co_await clearSession(AuthChangeEvent::SignedOut);
}

// Throws AuthSessionMissingException before any request when signed out. The token is used as
// held, even if it has expired, and the answer does not update the stored session.
QCoro::Task<User> AuthClient::getUser()
{
    const Session session = requireSession();
    const QJsonValue answer = co_await request(GET_METHOD, QString::fromLatin1("/user"), QUrlQuery(), std::nullopt, session.accessToken);
    co_return User(answer.toObject());
}

// The answer's user is written into the session only when the session still carries the access
// token this request used. After a refresh, sign-out or other sign-in meanwhile, the session is
// left as it is and the user is only returned.
QCoro::Task<User> AuthClient::updateUser(UserAttributes attributes)
{
    QPointer<AuthClient> self(this);
    const Session session = requireSession();
    const QJsonObject body = userBody(attributes);
    const QJsonValue answer = co_await request(PUT_METHOD, QString::fromLatin1("/user"), QUrlQuery(), body, session.accessToken);
    if (!self)
        throwClosed();
    const User user(answer.toObject());
    if (m_session && m_session->accessToken == session.accessToken) {
        Session updated = *m_session;
        updated.user = user;
        co_await applySession(updated, AuthChangeEvent::UserUpdated);
    }
    co_return user;
}

// Stores a new verifier, replacing one left by a pending browser sign-in, and sends its challenge
// so the mailed link's code can go through exchangeCodeForSession on this device.
QCoro::Task<> AuthClient::resetPasswordForEmail(QString email, QUrl redirectTo)
{
    QPointer<AuthClient> self(this);
    const QString verifier = co_await newStoredVerifier();
    if (!self)
        throwClosed();
    QUrlQuery query;
    if (redirectTo.isValid())
        query.addQueryItem(QString::fromLatin1("redirect_to"),
                           QString::fromLatin1(encodeComponent(redirectTo.toString(QUrl::FullyEncoded))));
    const QJsonObject body = recoverBody(email, pkce::challengeFor(verifier));
    co_await request(POST_METHOD, QString::fromLatin1("/recover"), query, body, {});
}

// Needs no session: request() falls back to the anon key as bearer.
QCoro::Task<> AuthClient::resend(QString type, QString email)
{
    const QJsonObject body = resendBody(type, email);
    co_await request(POST_METHOD, QString::fromLatin1("/resend"), QUrlQuery(), body, {});
}

// The enrolment answer is returned as the server's raw object; the session is not changed.
QCoro::Task<QJsonObject> AuthClient::mfaEnroll(QString friendlyName, QString issuer)
{
    const Session session = requireSession();
    const QJsonObject body = enrolBody(friendlyName, issuer);
    const QJsonValue answer = co_await request(POST_METHOD, QString::fromLatin1("/factors"), QUrlQuery(), body, session.accessToken);
    co_return answer.toObject();
}

// An empty object is sent as the body rather than no body, so request() still adds the JSON
// Content-Type header.
QCoro::Task<QJsonObject> AuthClient::mfaChallenge(QString factorId)
{
    const Session session = requireSession();
    const QString path = factorPath(factorId, "/challenge");
    const QJsonObject body;
    const QJsonValue answer = co_await request(POST_METHOD, path, QUrlQuery(), body, session.accessToken);
    co_return answer.toObject();
}

// An answer without a complete session does not throw: it yields a response with neither session
// nor user. A fresh session is installed, announced as MfaChallengeVerified, only while the
// session that made the request is still current; otherwise it is only returned.
QCoro::Task<AuthResponse> AuthClient::mfaVerify(QString factorId, QString challengeId, QString code)
{
    QPointer<AuthClient> self(this);
    const Session session = requireSession();
    const QString path = factorPath(factorId, "/verify");
    const QJsonObject body = verifyBody(challengeId, code);
    const QJsonValue answer = co_await request(POST_METHOD, path, QUrlQuery(), body, session.accessToken);
    if (!self)
        throwClosed();
    std::optional<Session> fresh = Session::fromJson(answer.toObject(), m_now());
    if (fresh && m_session && m_session->accessToken == session.accessToken)
        co_await applySession(*fresh, AuthChangeEvent::MfaChallengeVerified);
    co_return AuthResponse{fresh, fresh ? std::optional<User>(fresh->user) : std::nullopt};
}

// DELETE of the factor itself: the empty suffix leaves the path as /factors/<id>.
QCoro::Task<QJsonObject> AuthClient::mfaUnenroll(QString factorId)
{
    const Session session = requireSession();
    const QString path = factorPath(factorId, "");
    const QJsonValue answer = co_await request(DELETE_METHOD, path, QUrlQuery(), std::nullopt, session.accessToken);
    co_return answer.toObject();
}

} // namespace supabase
