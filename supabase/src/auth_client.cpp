/*
 * Holds the auth client's current session, persists it as compact JSON under sessionKey() in the
 * SecretStore, restores it in initialize(), and refreshes it on a single-shot timer ahead of
 * expiry. request() is the one route to the auth server used here: it adds the apikey and Bearer
 * headers and maps each answer to a JSON value, AuthRetryableFetchException, AuthApiException or
 * AuthException. applySession and clearSession change the session, rearm or stop the timer, write
 * to the store and then announce the change. Announcements reach listeners queued through
 * authStateChanged, with m_latest keeping the last delivered state for late subscribers.
 * Concurrent refreshes share one request through m_refreshInFlight and the refreshFinished signal.
 */
#include "supabase/auth_client.h"

#include "supabase/errors.h"
#include "supabase/pkce.h"
#include "supabase/secret_store.h"

#include "auth_client_support.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <QCoro/QCoroSignal>

#include <algorithm>

Q_LOGGING_CATEGORY(lcAuth, "quorvel.backend.auth")

namespace supabase {

using namespace auth_detail;

namespace {

// Retry a failed automatic refresh after this long while the server is
// unreachable; a refusal ends the session instead.
constexpr int kAutoRefreshRetryMs = 10'000;

// Rethrows the held exception only to test its type. True for AuthRetryableFetchException and
// anything derived from it, the case where the server was out of reach rather than refusing.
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

// Returns the first non-empty string among the keys, in the order given. For
// {"msg":"","message":"Bad"} and {"msg","message"} the result is "Bad". Non-string values are
// skipped, and an empty string is returned when nothing matches.
QString stringField(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    return {};
}

QJsonObject refreshBody(const QString &refreshToken)
{
    return jsonObject({{"refresh_token", refreshToken}});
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

// Setting cancelled stops a delivery still queued by onAuthStateChange from connecting; disconnect
// drops a connection already made. A subscription without state does nothing.
void AuthSubscription::cancel()
{
    if (!m_state)
        return;
    m_state->cancelled = true;
    QObject::disconnect(m_state->connection);
}

// The clock defaults to wall time and setClock can replace it. Each timeout starts autoRefresh,
// whose task is not awaited.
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

// Rearms at once so the timer's delay is computed from the new clock.
void AuthClient::setClock(std::function<qint64()> nowSeconds)
{
    m_now = std::move(nowSeconds);
    armAutoRefresh();
}

// A non-empty key in the options overrides the one the config derives.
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

// Returns a copy, so callers keep a snapshot that stays valid across awaits even if the session is
// replaced or cleared meanwhile.
Session AuthClient::requireSession() const
{
    if (!m_session)
        throw AuthSessionMissingException();
    return *m_session;
}

// Returns at once. The listener first runs later from the context's event loop, with the latest
// state if one was delivered. If the client is gone or the subscription cancelled before then, it
// is never connected.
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

// The session is captured now, but m_latest is set only at delivery, so latest() and the signal
// always follow the same order.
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

// An empty bearer sends the anon key. No HTTP answer throws a retryable error with status 0. A 2xx
// must parse as JSON; an empty body parses as null. For a refusal the message is taken from msg,
// message, error_description or error, then from the raw body, then from the reason phrase; 502,
// 503 and 504 count as retryable. For example, 400 with {"error_code":"weak_password","msg":"Too
// short"} throws AuthApiException("Too short", 400, "weak_password").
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

// Memory and timer are updated before the store write, so the session is already in effect during
// the await. If the client is destroyed during the write, nothing is announced.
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

// The verifier is removed too, so a browser sign-in started earlier cannot complete after the
// session ends.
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

// A call made while another is running returns at once, without waiting for it. An unreadable
// stored session is deleted. An expired one with auto-refresh on is refreshed: a refusal clears it
// and announces SignedOut before InitialSession, while a retryable failure keeps it and arms a
// timer of 0 ms, since its expiry has already passed. With auto-refresh off, an expired session is
// kept without a timer.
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
        if (restored->isExpired(m_now(), kExpiryMarginSeconds) && m_options.autoRefreshToken) {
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

// A second caller while a refresh runs sends nothing: it waits for refreshFinished and takes the
// same result or error. autoRefresh and refreshSession at the same moment therefore make one POST.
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

    // Published only after the session was applied or cleared, so joined waiters resume with the
    // session already updated.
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

// Worked example: expiresIn 3600 gives a margin of clamp(900, 1, 60) = 60, so the refresh comes 60
// s before expiresAt. With 20 the margin is 5, and with 2 it is 0, raised to 1. A missing
// expiresIn counts as 3600. An expiresAt of 0 arms nothing, and the delay is capped at INT_MAX ms.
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

// Nullopt while the timer is not running, for instance when signed out or with auto-refresh off.
std::optional<qint64> AuthClient::autoRefreshDueInMs() const
{
    if (!m_autoRefreshTimer.isActive())
        return std::nullopt;
    return m_autoRefreshTimer.remainingTime();
}

// The token is captured so a retry is rearmed only if that same session is still held. A
// successful refresh rearms through applySession. While the server is out of reach it retries
// every kAutoRefreshRetryMs; any other failure is only logged.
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

} // namespace supabase
