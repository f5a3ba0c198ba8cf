#pragma once

#include "supabase/config.h"
#include "supabase/session.h"
#include "supabase/transport.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace supabase {

class SecretStore;

enum class AuthChangeEvent {
    InitialSession,
    SignedIn,
    SignedOut,
    TokenRefreshed,
    UserUpdated,
    MfaChallengeVerified,
};
QString toString(AuthChangeEvent event);

struct AuthState
{
    AuthChangeEvent event = AuthChangeEvent::InitialSession;
    std::optional<Session> session;
};

struct AuthResponse
{
    std::optional<Session> session;
    std::optional<User> user;
};

enum class SignOutScope { Local, Global, Others };

struct UserAttributes
{
    std::optional<QString> email;
    std::optional<QString> password;
    std::optional<QJsonObject> data;  // user_metadata
};

// A listener registered with AuthClient::onAuthStateChange. Dropping the
// handle does not stop it; cancel() or the context object's end does.
class AuthSubscription
{
public:
    struct State
    {
        QMetaObject::Connection connection;
        bool cancelled = false;
    };
    AuthSubscription() = default;
    explicit AuthSubscription(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    void cancel();

private:
    std::shared_ptr<State> m_state;
};

// The auth half of the client: the session, its persistence and refresh,
// and the auth server's endpoints. Operations that change the session
// announce it on authStateChanged from the event loop, after the operation's
// answer has reached its caller.
class AuthClient : public QObject
{
    Q_OBJECT
public:
    AuthClient(Config config, ClientOptions options, SecretStore *store, QObject *parent = nullptr);
    ~AuthClient() override;

    // Restores the persisted session (refreshing it when it has expired) and
    // announces InitialSession. A second call does nothing.
    QCoro::Task<> initialize();
    bool isInitialized() const { return m_initialized; }

    const std::optional<Session> &currentSession() const { return m_session; }
    std::optional<User> currentUser() const;
    // The bearer for requests: the access token, or the anonymous key.
    QString bearerToken() const;
    // apikey and Authorization, as every request of the client carries them.
    HeaderList authHeaders() const;

    // The last event delivered, if any.
    const std::optional<AuthState> &latest() const { return m_latest; }
    // `listener` first receives latest() (queued), then every later event,
    // until `context` is destroyed or the subscription is cancelled.
    AuthSubscription onAuthStateChange(QObject *context, std::function<void(const AuthState &)> listener);

    QCoro::Task<AuthResponse> signUp(QString email, QString password, QJsonObject data = {});
    QCoro::Task<AuthResponse> signInWithPassword(QString email, QString password);
    // Uses the current refresh token; concurrent calls share one request.
    QCoro::Task<AuthResponse> refreshSession();
    // Creates and stores a PKCE verifier; the answer is the address to open.
    QCoro::Task<QUrl> getOAuthSignInUrl(QString provider, QUrl redirectTo, QString scopes = {});
    QCoro::Task<AuthResponse> exchangeCodeForSession(QString authCode);
    // The local session ends for Local and Global even when the server
    // reports the session as already gone (401, 403, 404).
    QCoro::Task<> signOut(SignOutScope scope = SignOutScope::Local);
    // Ends the session on this side only, without a request: for a session
    // the server is known to have ended (its account was deleted).
    QCoro::Task<> forgetSession();
    QCoro::Task<User> getUser();
    QCoro::Task<User> updateUser(UserAttributes attributes);
    QCoro::Task<> resetPasswordForEmail(QString email, QUrl redirectTo = {});
    QCoro::Task<> resend(QString type, QString email);

    QCoro::Task<QJsonObject> mfaEnroll(QString friendlyName, QString issuer = {});
    QCoro::Task<QJsonObject> mfaChallenge(QString factorId);
    QCoro::Task<AuthResponse> mfaVerify(QString factorId, QString challengeId, QString code);
    QCoro::Task<QJsonObject> mfaUnenroll(QString factorId);

    // Test seam: seconds since the epoch.
    void setClock(std::function<qint64()> nowSeconds);
    qint64 now() const { return m_now(); }
    // When the automatic refresh is due (for tests); nullopt when unarmed.
    std::optional<qint64> autoRefreshDueInMs() const;

Q_SIGNALS:
    void authStateChanged(const supabase::AuthState &state);
    void refreshFinished();  // internal: wakes callers that joined a refresh

private:
    QCoro::Task<QJsonValue> request(QByteArray method, QString path, QUrlQuery query,
                                    std::optional<QJsonValue> body, QString bearer);
    QCoro::Task<Session> callRefreshToken(QString refreshToken);
    QCoro::Task<> applySession(Session session, std::optional<AuthChangeEvent> event);
    QCoro::Task<> clearSession(std::optional<AuthChangeEvent> event);
    QCoro::Task<QString> newStoredVerifier();
    void announce(AuthChangeEvent event);
    void armAutoRefresh();
    QCoro::Task<> autoRefresh();
    Session requireSession() const;
    QString sessionKey() const;

    Config m_config;
    ClientOptions m_options;
    SecretStore *m_store;
    std::function<qint64()> m_now;

    bool m_initialized = false;
    bool m_initializing = false;
    std::optional<Session> m_session;
    std::optional<AuthState> m_latest;

    bool m_refreshInFlight = false;
    std::optional<Session> m_lastRefreshResult;
    std::exception_ptr m_lastRefreshError;

    QTimer m_autoRefreshTimer;
};

} // namespace supabase

Q_DECLARE_METATYPE(supabase::AuthState)
