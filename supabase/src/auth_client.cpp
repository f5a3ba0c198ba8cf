#include "supabase/auth_client.h"

#include "supabase/errors.h"
#include "supabase/pkce.h"
#include "supabase/secret_store.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <QCoro/QCoroSignal>

#include <algorithm>

Q_LOGGING_CATEGORY(lcAuth, "quorvel.backend.auth")

namespace supabase {

namespace {

// Retry a failed automatic refresh after this long while the server is
// unreachable; a refusal ends the session instead.
constexpr int kAutoRefreshRetryMs = 10'000;

// Plain pointers, named once: g++ 12 rejects array temporaries held
// across a co_await ("array used as initializer").
const char *const GET_METHOD = "GET";
const char *const POST_METHOD = "POST";
const char *const PUT_METHOD = "PUT";
const char *const DELETE_METHOD = "DELETE";

bool isRetryable(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AuthRetryableFetchException &) {
        return true;
    } catch (...) {
        return false;
    }
}

QString stringField(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    return {};
}

// Bodies and queries are built outside the coroutines: g++ 12 cannot keep
// an initializer list's backing array in a coroutine frame ("array used as
// initializer").
QUrlQuery oneItem(const char *key, const QString &value)
{
    QUrlQuery query;
    query.addQueryItem(QString::fromLatin1(key), value);
    return query;
}

QJsonObject jsonObject(std::initializer_list<std::pair<const char *, QJsonValue>> fields)
{
    QJsonObject object;
    for (const auto &[key, value] : fields)
        object.insert(QString::fromLatin1(key), value);
    return object;
}

QJsonObject refreshBody(const QString &refreshToken)
{
    return jsonObject({{"refresh_token", refreshToken}});
}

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

[[noreturn]] void throwClosed()
{
    throw AuthRetryableFetchException(QString::fromLatin1("The backend client was closed"));
}

} // namespace

QString toString(AuthChangeEvent event)
{
    switch (event) {
    case AuthChangeEvent::InitialSession: return QString::fromLatin1("initialSession");
    case AuthChangeEvent::SignedIn: return QString::fromLatin1("signedIn");
    case AuthChangeEvent::SignedOut: return QString::fromLatin1("signedOut");
    case AuthChangeEvent::TokenRefreshed: return QString::fromLatin1("tokenRefreshed");
    case AuthChangeEvent::UserUpdated: return QString::fromLatin1("userUpdated");
    case AuthChangeEvent::MfaChallengeVerified: return QString::fromLatin1("mfaChallengeVerified");
    }
    return {};
}

void AuthSubscription::cancel()
{
    if (!m_state)
        return;
    m_state->cancelled = true;
    QObject::disconnect(m_state->connection);
}

AuthClient::AuthClient(Config config, ClientOptions options, SecretStore *store, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_options(std::move(options))
    , m_store(store)
    , m_now([] { return QDateTime::currentSecsSinceEpoch(); })
{
    qRegisterMetaType<supabase::AuthState>();
    m_autoRefreshTimer.setSingleShot(true);
    connect(&m_autoRefreshTimer, &QTimer::timeout, this, [this] { autoRefresh(); });
}

AuthClient::~AuthClient() = default;

void AuthClient::setClock(std::function<qint64()> nowSeconds)
{
    m_now = std::move(nowSeconds);
    armAutoRefresh();
}

QString AuthClient::sessionKey() const
{
    return m_options.sessionStorageKey.isEmpty() ? m_config.sessionStorageKey() : m_options.sessionStorageKey;
}

std::optional<User> AuthClient::currentUser() const
{
    if (!m_session)
        return std::nullopt;
    return m_session->user;
}

QString AuthClient::bearerToken() const
{
    return m_session ? m_session->accessToken : m_config.anonKey();
}

HeaderList AuthClient::authHeaders() const
{
    return {
        {"apikey", m_config.anonKey().toUtf8()},
        {"Authorization", "Bearer " + bearerToken().toUtf8()},
    };
}

Session AuthClient::requireSession() const
{
    if (!m_session)
        throw AuthSessionMissingException();
    return *m_session;
}

AuthSubscription AuthClient::onAuthStateChange(QObject *context, std::function<void(const AuthState &)> listener)
{
    auto state = std::make_shared<AuthSubscription::State>();
    QPointer<AuthClient> self(this);
    // Connecting only when the first delivery runs keeps the order: events
    // already queued land before it (and so become latest()), later ones
    // arrive through the signal; none twice, none lost.
    QMetaObject::invokeMethod(
        context,
        [self, state, context, listener = std::move(listener)] {
            if (!self || state->cancelled)
                return;
            state->connection = connect(self, &AuthClient::authStateChanged, context, listener);
            if (self->m_latest)
                listener(*self->m_latest);
        },
        Qt::QueuedConnection);
    return AuthSubscription(state);
}

void AuthClient::announce(AuthChangeEvent event)
{
    AuthState state{event, m_session};
    // Queued: the operation that caused the event hands its answer to its
    // caller first; listeners run afterwards from the event loop.
    QMetaObject::invokeMethod(
        this,
        [this, state] {
            m_latest = state;
            Q_EMIT authStateChanged(state);
        },
        Qt::QueuedConnection);
}

QCoro::Task<QJsonValue> AuthClient::request(QByteArray method, QString path, QUrlQuery query,
                                            std::optional<QJsonValue> body, QString bearer)
{
    HttpRequest req;
    req.method = method;
    req.url = m_config.authUrl(path);
    if (!query.isEmpty())
        req.url.setQuery(query);
    req.headers = {
        {"apikey", m_config.anonKey().toUtf8()},
        {"Authorization", "Bearer " + (bearer.isEmpty() ? m_config.anonKey() : bearer).toUtf8()},
        {"Accept", "application/json"},
    };
    if (body) {
        req.headers.emplaceBack("Content-Type", "application/json;charset=UTF-8");
        req.body = toJson(*body);
    }
    req.maxAnswerBytes = m_options.maxAnswerBytes;
    const HttpResponse res = co_await sendRequest(m_options.networkAccessManager
                                                      ? m_options.networkAccessManager
                                                      : sharedNetworkAccessManager(),
                                                  req, m_options.requestTimeout);
    if (!res.answered())
        throw AuthRetryableFetchException(res.failureText(), 0);
    const std::optional<QJsonValue> json = parseJson(res.body);
    if (res.ok()) {
        if (!json)
            throw AuthException(QString::fromLatin1("The auth server answered something that is not JSON"), res.status);
        co_return *json;
    }
    const QJsonObject error = json ? json->toObject() : QJsonObject();
    QString message = stringField(error, {"msg", "message", "error_description", "error"});
    if (message.isEmpty())
        message = res.body.isEmpty() ? res.reasonPhrase : QString::fromUtf8(res.body);
    if (res.status == 502 || res.status == 503 || res.status == 504)
        throw AuthRetryableFetchException(message, res.status);
    QString code = stringField(error, {"error_code"});
    if (code.isEmpty() && error.value(QString::fromLatin1("code")).isString())
        code = error.value(QString::fromLatin1("code")).toString();
    throw AuthApiException(message, res.status, code);
}

QCoro::Task<> AuthClient::applySession(Session session, std::optional<AuthChangeEvent> event)
{
    QPointer<AuthClient> self(this);
    m_session = session;
    armAutoRefresh();
    const QString json = QString::fromUtf8(QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact));
    co_await m_store->write(sessionKey(), json);
    if (!self)
        co_return;
    if (event)
        announce(*event);
}

QCoro::Task<> AuthClient::clearSession(std::optional<AuthChangeEvent> event)
{
    QPointer<AuthClient> self(this);
    m_session.reset();
    m_autoRefreshTimer.stop();
    co_await m_store->remove(sessionKey());
    if (!self)
        co_return;
    co_await m_store->remove(m_options.verifierStorageKey);
    if (!self)
        co_return;
    if (event)
        announce(*event);
}

QCoro::Task<> AuthClient::initialize()
{
    if (m_initialized || m_initializing)
        co_return;
    m_initializing = true;
    QPointer<AuthClient> self(this);

    const std::optional<QString> stored = co_await m_store->read(sessionKey());
    if (!self)
        co_return;
    std::optional<Session> restored;
    if (stored) {
        restored = Session::fromJson(QJsonDocument::fromJson(stored->toUtf8()).object(), m_now());
        if (!restored) {
            qCWarning(lcAuth) << "Discarding a persisted session that cannot be read";
            co_await m_store->remove(sessionKey());
            if (!self)
                co_return;
        }
    }

    // A session the user signed into meanwhile wins over the stored one.
    if (restored && !m_session) {
        if (restored->isExpired(m_now(), 10) && m_options.autoRefreshToken) {
            m_session = restored;
            std::exception_ptr failure;
            try {
                co_await callRefreshToken(restored->refreshToken);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self)
                co_return;
            if (failure && isRetryable(failure))
                armAutoRefresh();  // keep it; the server was only out of reach
        } else {
            m_session = restored;
            armAutoRefresh();
        }
    }

    m_initializing = false;
    m_initialized = true;
    announce(AuthChangeEvent::InitialSession);
}

QCoro::Task<Session> AuthClient::callRefreshToken(QString refreshToken)
{
    QPointer<AuthClient> self(this);
    if (m_refreshInFlight) {
        co_await qCoro(this, &AuthClient::refreshFinished);
        if (!self)
            throwClosed();
        if (m_lastRefreshError)
            std::rethrow_exception(m_lastRefreshError);
        co_return *m_lastRefreshResult;
    }

    m_refreshInFlight = true;
    std::optional<Session> fresh;
    std::exception_ptr failure;
    try {
        const QUrlQuery query = oneItem("grant_type", QString::fromLatin1("refresh_token"));
        const QJsonObject body = refreshBody(refreshToken);
        const QJsonValue answer = co_await request(POST_METHOD, QString::fromLatin1("/token"), query, body, {});
        if (!self)
            throwClosed();
        fresh = Session::fromJson(answer.toObject(), m_now());
        if (!fresh)
            throw AuthException(QString::fromLatin1("The auth server answered a refresh without a session"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        throwClosed();

    // Only the session the refresh was for is touched: a sign-out or another
    // sign-in while it ran stays as it is.
    const bool stillCurrent = m_session && m_session->refreshToken == refreshToken;
    if (failure) {
        if (stillCurrent && !isRetryable(failure))
            co_await clearSession(AuthChangeEvent::SignedOut);
    } else if (stillCurrent) {
        co_await applySession(*fresh, AuthChangeEvent::TokenRefreshed);
    }
    if (!self)
        throwClosed();

    m_refreshInFlight = false;
    m_lastRefreshError = failure;
    m_lastRefreshResult = fresh;
    Q_EMIT refreshFinished();
    if (failure)
        std::rethrow_exception(failure);
    co_return *fresh;
}

QCoro::Task<AuthResponse> AuthClient::refreshSession()
{
    const Session current = requireSession();
    const Session fresh = co_await callRefreshToken(current.refreshToken);
    co_return AuthResponse{fresh, fresh.user};
}

void AuthClient::armAutoRefresh()
{
    m_autoRefreshTimer.stop();
    if (!m_options.autoRefreshToken || !m_session || m_session->expiresAt == 0)
        return;
    // Refresh a little before expiry: a minute for an hour-long token, a
    // quarter of the lifetime for short ones.
    const qint64 lifetime = m_session->expiresIn > 0 ? m_session->expiresIn : 3600;
    const qint64 margin = std::clamp<qint64>(lifetime / 4, 1, 60);
    const qint64 delaySeconds = std::max<qint64>(0, m_session->expiresAt - margin - m_now());
    m_autoRefreshTimer.start(static_cast<int>(std::min<qint64>(delaySeconds * 1000, std::numeric_limits<int>::max())));
}

std::optional<qint64> AuthClient::autoRefreshDueInMs() const
{
    if (!m_autoRefreshTimer.isActive())
        return std::nullopt;
    return m_autoRefreshTimer.remainingTime();
}

QCoro::Task<> AuthClient::autoRefresh()
{
    if (!m_session)
        co_return;
    QPointer<AuthClient> self(this);
    const QString token = m_session->refreshToken;
    bool retry = false;
    try {
        co_await callRefreshToken(token);
    } catch (const AuthRetryableFetchException &) {
        retry = true;
    } catch (const std::exception &e) {
        // A refusal has already ended the session and announced it.
        qCInfo(lcAuth) << "Automatic session refresh refused:" << e.what();
    }
    if (self && retry && m_session && m_session->refreshToken == token)
        m_autoRefreshTimer.start(kAutoRefreshRetryMs);
}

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

QCoro::Task<QString> AuthClient::newStoredVerifier()
{
    const QString verifier = pkce::generateVerifier();
    co_await m_store->write(m_options.verifierStorageKey, verifier);
    co_return verifier;
}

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

QCoro::Task<AuthResponse> AuthClient::exchangeCodeForSession(QString authCode)
{
    QPointer<AuthClient> self(this);
    const std::optional<QString> verifier = co_await m_store->read(m_options.verifierStorageKey);
    if (!self)
        throwClosed();
    if (!verifier || verifier->isEmpty())
        throw AuthException(QString::fromLatin1("PKCE code verifier not found in storage. The sign-in has to be started "
                                           "again on this device."));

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

    std::optional<Session> session = Session::fromJson(answer->toObject(), m_now());
    if (!session)
        throw AuthException(QString::fromLatin1("The auth server answered a code exchange without a session"));
    co_await applySession(*session, AuthChangeEvent::SignedIn);
    co_return AuthResponse{session, session->user};
}

QCoro::Task<> AuthClient::signOut(SignOutScope scope)
{
    QPointer<AuthClient> self(this);
    if (m_session) {
        const QString scopeName = scope == SignOutScope::Global ? QString::fromLatin1("global")
            : scope == SignOutScope::Others                     ? QString::fromLatin1("others")
                                                                : QString::fromLatin1("local");
        std::exception_ptr failure;
        try {
            const QUrlQuery query = oneItem("scope", scopeName);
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
    if (scope != SignOutScope::Others)
        co_await clearSession(AuthChangeEvent::SignedOut);
}

QCoro::Task<> AuthClient::forgetSession()
{
    co_await clearSession(AuthChangeEvent::SignedOut);
}

QCoro::Task<User> AuthClient::getUser()
{
    const Session session = requireSession();
    const QJsonValue answer = co_await request(GET_METHOD, QString::fromLatin1("/user"), QUrlQuery(), std::nullopt, session.accessToken);
    co_return User(answer.toObject());
}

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

QCoro::Task<> AuthClient::resend(QString type, QString email)
{
    const QJsonObject body = resendBody(type, email);
    co_await request(POST_METHOD, QString::fromLatin1("/resend"), QUrlQuery(), body, {});
}

QCoro::Task<QJsonObject> AuthClient::mfaEnroll(QString friendlyName, QString issuer)
{
    const Session session = requireSession();
    const QJsonObject body = enrolBody(friendlyName, issuer);
    const QJsonValue answer = co_await request(POST_METHOD, QString::fromLatin1("/factors"), QUrlQuery(), body, session.accessToken);
    co_return answer.toObject();
}

QCoro::Task<QJsonObject> AuthClient::mfaChallenge(QString factorId)
{
    const Session session = requireSession();
    const QString path = factorPath(factorId, "/challenge");
    const QJsonObject body;
    const QJsonValue answer = co_await request(POST_METHOD, path, QUrlQuery(), body, session.accessToken);
    co_return answer.toObject();
}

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

QCoro::Task<QJsonObject> AuthClient::mfaUnenroll(QString factorId)
{
    const Session session = requireSession();
    const QString path = factorPath(factorId, "");
    const QJsonValue answer = co_await request(DELETE_METHOD, path, QUrlQuery(), std::nullopt, session.accessToken);
    co_return answer.toObject();
}

} // namespace supabase
