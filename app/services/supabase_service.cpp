/*
 * Holds the process's single backend client and everything that depends on its session: set-up,
 * sign-in by password or desktop OAuth, a refresh timer that renews the access token ahead of
 * expiry, per-user caches, and TOTP factor and account calls. initialize() sets up the client once
 * and lets concurrent callers wait on initializationEnded; after that, client() and accessToken()
 * serve every other method. An auth-state listener re-arms the refresh timer on sign-in and token
 * refresh, and when the session ends it cancels the timer and bumps the cache generation. Sign-out
 * clears per-user caches through clearPerUserCaches(), which also runs every registered clearer.
 */
#include "supabase_service.h"

#include "platform/url_opener.h"

#include "auth_refresh.h"
#include "build_settings.h"
#include "oauth_loopback.h"
#include "ordered_json.h"
#include "service_error.h"
#include "utils/clock.h"
#include "utils/detach.h"

#include <supabase/errors.h>
#include <supabase/secret_store.h>

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QWindow>

#include <qcoro/qcorosignal.h>

namespace quorvel {

namespace {

const QString kNotInitialized = QString::fromUtf8("SupabaseService not initialized. Call initialize() first.");

// The value of a callback parameter as the provider meant it: '+' and
// percent escapes both decoded.
QString callbackParameter(const QUrlQuery &query, const QString &key)
{
    // A missing key gives an empty text, which callers treat the same as an empty value.
    if (!query.hasQueryItem(key))
        return {};
    QByteArray raw = query.queryItemValue(key, QUrl::FullyEncoded).toUtf8();
    // Form encoding uses '+' for a space. Rewriting it to %20 before decoding keeps a literal plus
    // (sent as %2B) distinct; for example, access+denied becomes "access denied".
    raw.replace('+', "%20");
    return QUrl::fromPercentEncoding(raw);
}

QString jsonTypeName(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null: return QString::fromUtf8("Null");
    case QJsonValue::Bool: return QString::fromUtf8("bool");
    case QJsonValue::Double: return QString::fromUtf8("double");
    case QJsonValue::String: return QString::fromUtf8("String");
    case QJsonValue::Array: return QString::fromUtf8("List");
    case QJsonValue::Object: return QString::fromUtf8("Map");
    case QJsonValue::Undefined: break;
    }
    return QString::fromUtf8("Undefined");
}

QString jsonText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    // The value is wrapped in a one-element array so that any scalar serialises, then the brackets
    // are stripped; for example, true becomes [true] and then true.
    const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// Braced JSON built outside coroutine bodies: g++ 12 miscompiles string
// literals in braced initialisers inside coroutines.
QJsonObject jsonObject(std::initializer_list<std::pair<const char *, QString>> members)
{
    QJsonObject object;
    for (const auto &[key, value] : members)
        object.insert(QLatin1String(key), value);
    return object;
}

QJsonObject userIdParams(const QString &id) { return jsonObject({{"p_user_id", id}}); }
QJsonObject enrolBody(const QString &name) { return jsonObject({{"factor_type", QStringLiteral("totp")}, {"friendly_name", name}}); }
QJsonObject verifyBody(const QString &challengeId, const QString &code)
{
    return jsonObject({{"challenge_id", challengeId}, {"code", code}});
}
QJsonObject emailChangeParams(const QString &userId, const QString &oldEmail, const QString &newEmail)
{
    return jsonObject({{"p_user_id", userId}, {"p_old_email", oldEmail}, {"p_new_email", newEmail}});
}

// Factor calls: the authentication headers in their fixed order.
supabase::HeaderList authHeaders(const QString &anonKey, const QString &token)
{
    return {{"Content-Type", "application/json"}, {"apikey", anonKey.toUtf8()}, {"Authorization", "Bearer " + token.toUtf8()}};
}

// The account functions reached by plain POST.
supabase::HeaderList functionHeaders(const QString &anonKey, const QString &token)
{
    // The same three headers as authHeaders(), listed in a different order.
    return {{"Authorization", "Bearer " + token.toUtf8()}, {"apikey", anonKey.toUtf8()}, {"Content-Type", "application/json"}};
}

QCoro::Task<> refreshOnce(QPointer<supabase::Client> client)
{
    // A client deleted before the retry runs is skipped.
    if (client)
        co_await client->auth().refreshSession();
}

void raiseFirstTopLevelWindow()
{
    // Does nothing without a GUI application, such as under a core-only application object.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        // Only the first normal window or dialog is raised; every other window type is passed
        // over.
        if (window->type() == Qt::Window || window->type() == Qt::Dialog) {
            window->show();
            window->raise();
            window->requestActivate();
            return;
        }
    }
}

} // namespace

// The defaults are the real window raiser and the system URL opener; tests replace both through
// the setters.
SupabaseService::SupabaseService()
    : activateWindow_(raiseFirstTopLevelWindow),
      openBrowser_([](QUrl url) { return UrlOpener::open(std::move(url)); })
{
}

SupabaseService &SupabaseService::instance()
{
    static SupabaseService *service = new SupabaseService;
    return *service;
}

void SupabaseService::setBackendConfig(BackendConfig config) { config_ = std::move(config); }

namespace {
QCoro::Task<QString> launchWith(std::function<bool(const QUrl &)> launcher, QUrl url)
{
    // An empty text means the browser started; signInWithOAuthDesktop() treats any other text as
    // the reason it did not.
    co_return launcher(url) ? QString() : QString::fromUtf8("the browser did not start");
}
} // namespace

void SupabaseService::setBrowserLauncher(std::function<bool(const QUrl &)> launcher)
{
    // Adapts a plain bool launcher to the awaited-reason form that openBrowser_ expects.
    openBrowser_ = [launcher = std::move(launcher)](QUrl url) { return launchWith(launcher, std::move(url)); };
}

void SupabaseService::setBrowserSignInTimeout(std::chrono::milliseconds timeout) { browserTimeout_ = timeout; }

void SupabaseService::setWindowActivator(std::function<void()> activate) { activateWindow_ = std::move(activate); }

// Clearers accumulate, and each one runs on every clearPerUserCaches().
void SupabaseService::addPerUserCacheClearer(std::function<void()> clear) { cacheClearers_.push_back(std::move(clear)); }

QCoro::Task<> SupabaseService::initialize()
{
    if (initialized_)
        co_return;
    if (initializing_) {
        // Start-up and a screen may both ask; one client is set up.
        co_await qCoro(this, &SupabaseService::initializationEnded);
        // A waiter learns of a failure only through initialized_, because the exception itself
        // stays with the first caller.
        if (!initialized_)
            throw ServiceError(kNotInitialized);
        co_return;
    }
    initializing_ = true;
    // The failure is held so that initializing_ resets and the signal fires before the rethrow;
    // otherwise any waiter would never resume.
    std::exception_ptr setUpFailure;
    try {
        co_await setUpClient();
    } catch (...) {
        setUpFailure = std::current_exception();
    }
    initializing_ = false;
    emit initializationEnded();
    if (setUpFailure)
        std::rethrow_exception(setUpFailure);
}

QCoro::Task<> SupabaseService::setUpClient()
{
    // Without a configuration that was set explicitly, the build's URL and key are used, with no
    // secret store supplied.
    BackendConfig config = config_.value_or(BackendConfig{BuildSettings::backendUrl(), BuildSettings::backendAnonKey(), nullptr});
    supabase::ClientOptions options;
    options.autoRefreshToken = true;
    if (config.secretStore) {
        options.secretStore = config.secretStore;
    } else {
        // The keychain store is made once and kept, so a retried initialize() reuses it.
        if (!ownedStore_)
            ownedStore_ = std::make_unique<supabase::KeychainSecretStore>(QString::fromUtf8("quorvel"));
        options.secretStore = ownedStore_.get();
    }

    // Parented to the service, but held in a QPointer so that its deletion during the await is
    // noticed.
    QPointer<supabase::Client> client = new supabase::Client(supabase::Config(config.url, config.anonKey), options, this);
    std::exception_ptr failure;
    try {
        co_await client->auth().initialize();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A client whose auth set-up failed is deleted, so a retry starts from scratch.
        delete client.data();
        std::rethrow_exception(failure);
    }
    if (!client)
        throw ServiceError(kNotInitialized);
    client_ = client;

    // A session that is already present gets its timer at once, without waiting for an event.
    if (const auto &session = client_->auth().currentSession())
        scheduleSkewAwareRefresh(*session);

    client_->auth().onAuthStateChange(this, [this](const supabase::AuthState &state) {
        if (!state.session) {
            cancelRefreshTimer();
            // A session ended: nothing cached for it may serve anyone else.
            CacheGeneration::bump();
            return;
        }
        // Other events that carry a session leave the timer as it stands.
        if (state.event == supabase::AuthChangeEvent::SignedIn || state.event == supabase::AuthChangeEvent::TokenRefreshed)
            scheduleSkewAwareRefresh(*state.session);
    });
    initialized_ = true;
}

supabase::Client &SupabaseService::client() const
{
    // Throws rather than returning null; currentUser() and accessToken() answer none instead.
    if (!initialized_ || !client_)
        throw ServiceError(kNotInitialized);
    return *client_;
}

std::optional<supabase::User> SupabaseService::currentUser() const
{
    if (!initialized_ || !client_)
        return std::nullopt;
    const auto &session = client_->auth().currentSession();
    if (!session || session->user.isNull())
        return std::nullopt;
    return session->user;
}

supabase::AuthSubscription SupabaseService::authStateChanges(QObject *context,
                                                             std::function<void(const supabase::AuthState &)> listener)
{
    // Goes through client(), so it throws before initialisation.
    return client().auth().onAuthStateChange(context, std::move(listener));
}

// ---- refresh timer -------------------------------------------------------

void SupabaseService::scheduleSkewAwareRefresh(const supabase::Session &session)
{
    // Any earlier timer goes first, so at most one refresh is ever scheduled.
    cancelRefreshTimer();
    const auto delay = skewAwareRefreshDelaySeconds(session.accessToken, Clock::nowSeconds());
    // When no delay comes back, no timer is armed.
    if (delay)
        armTimer(std::chrono::seconds(*delay), false);
}

void SupabaseService::cancelRefreshTimer()
{
    if (refreshTimer_) {
        refreshTimer_->stop();
        // Deleted later rather than at once, since this may run from inside the timer's own
        // timeout chain.
        refreshTimer_->deleteLater();
        refreshTimer_.clear();
        emit refreshTimerChanged();
    }
}

void SupabaseService::armTimer(std::chrono::milliseconds delay, bool retry)
{
    cancelRefreshTimer();
    // Single-shot: each expiry triggers one refresh, and a new timer comes only from an auth event
    // or a failed refresh.
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(delay);
    connect(timer, &QTimer::timeout, this, [this, retry] {
        // Detached so the timeout slot returns at once; failures are only logged.
        runDetached(refreshFromTimer(retry), QString::fromUtf8("session refresh"), DetachedFailure::LogOnly);
    });
    refreshTimer_ = timer;
    timer->start();
    emit refreshTimerChanged();
}

std::optional<qint64> SupabaseService::refreshTimerIntervalMs() const
{
    if (!isRefreshTimerArmed())
        return std::nullopt;
    return refreshTimer_->interval();
}

QCoro::Task<> SupabaseService::refreshFromTimer(bool retry)
{
    // Captured before the await so that a client replaced or deleted meanwhile can be detected.
    QPointer<supabase::Client> client = client_;
    if (!client)
        co_return;
    if (retry) {
        // The one retry: its outcome arms nothing, a success re-arms through
        // the token-refresh event.
        runDetached(refreshOnce(client), QString::fromUtf8("session refresh retry"), DetachedFailure::LogOnly);
        co_return;
    }
    bool failed = false;
    try {
        co_await client->auth().refreshSession();
    } catch (...) {
        failed = true;
    }
    // A failed first attempt arms one 30-second retry, and only if the same client is still
    // current. For example, a refresh failing at time t arms a retry at t+30 s, and that retry's
    // failure arms nothing.
    if (failed && client_ == client)
        armTimer(std::chrono::seconds(30), true);
}

// ---- sign-in and sign-out ------------------------------------------------

QCoro::Task<supabase::AuthResponse> SupabaseService::signInWithEmail(QString email, QString password)
{
    co_return co_await client().auth().signInWithPassword(email, password);
}

QCoro::Task<> SupabaseService::signInWithOAuthProvider(QString provider)
{
    co_await signInWithOAuthDesktop(provider);
}

QCoro::Task<> SupabaseService::signInWithOAuthDesktop(QString provider)
{
    // Throws before any port is opened when the service is not initialised.
    QPointer<supabase::Client> client = &this->client();
    // The loopback server provides the redirect target; it is shut down below on both success and
    // failure.
    auto server = std::make_unique<OAuthLoopbackServer>();
    if (!server->start())
        throw ServiceError(QString::fromUtf8("Could not start the sign-in callback server: ") + server->errorString());

    std::exception_ptr failure;
    try {
        const QUrl authorize = co_await client->auth().getOAuthSignInUrl(provider, server->redirectUrl());
        // With no opener installed, sign-in fails with "no browser" as the reason.
        QString notOpened = QString::fromUtf8("no browser");
        if (openBrowser_)
            notOpened = co_await openBrowser_(authorize);
        if (!notOpened.isEmpty())
            throw BrowserNotOpened(notOpened);
        // The callback may already have arrived before the wait starts, and waiting then would
        // miss it.
        if (!server->callback()) {
            const auto received = co_await qCoro(server.get(), &OAuthLoopbackServer::callbackReceived, browserTimeout_);
            if (!received)
                throw ServiceError(QString::fromUtf8("Authentication timed out. Please try again."));
        }
        const QUrlQuery query(*server->callback());
        const QString code = callbackParameter(query, QString::fromUtf8("code"));
        // Without a code, the provider's description is preferred over its short error name, and a
        // fixed text is the last resort.
        if (code.isEmpty()) {
            QString reason = callbackParameter(query, QString::fromUtf8("error_description"));
            if (reason.isEmpty())
                reason = callbackParameter(query, QString::fromUtf8("error"));
            if (reason.isEmpty())
                reason = QString::fromUtf8("No authorization code received");
            throw ServiceError(QString::fromUtf8("Authentication failed: ") + reason);
        }
        // The client may have been deleted during the browser wait.
        if (!client)
            throw ServiceError(kNotInitialized);
        co_await client->auth().exchangeCodeForSession(code);
        // A failure to raise the window does not undo a sign-in that has already completed.
        try {
            if (activateWindow_)
                activateWindow_();
        } catch (...) {
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Shut down before the rethrow, so a failed sign-in also frees the port.
    server->shutdown();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> SupabaseService::resetPassword(QString email)
{
    co_await client().auth().resetPasswordForEmail(email);
}

QCoro::Task<> SupabaseService::signOut()
{
    // Local scope ends only this device's session; signOutAllDevices() uses global scope instead.
    co_await client().auth().signOut(supabase::SignOutScope::Local);
    // Caches are cleared only after the sign-out call returns; if that call throws, the caches
    // stay.
    clearPerUserCaches();
}

QCoro::Task<> SupabaseService::forgetLocalSession()
{
    co_await client().auth().forgetSession();
    clearPerUserCaches();
}

QCoro::Task<bool> SupabaseService::signOutAllDevices()
{
    try {
        co_await client().auth().signOut(supabase::SignOutScope::Global);
        clearPerUserCaches();
        co_return true;
    } catch (...) {
        // Any failure answers false and leaves the caches as they were.
        co_return false;
    }
}

void SupabaseService::clearPerUserCaches()
{
    // The generation bump comes first, then the SUD cache and each registered clearer.
    CacheGeneration::bump();
    sud_.clear();
    for (const auto &clear : cacheClearers_)
        clear();
}

// ---- account security ----------------------------------------------------

QCoro::Task<std::optional<QJsonObject>> SupabaseService::getSharedSudData()
{
    // A static entry point that forwards to the singleton.
    return instance().sudData();
}

QCoro::Task<std::optional<QJsonObject>> SupabaseService::sudData()
{
    const auto user = currentUser();
    // With no user, none comes back without touching the cache or the network.
    if (!user)
        co_return std::nullopt;
    // fetchSud() reaches the service through instance(), so the lambda captures nothing.
    const SharedCache<QJsonObject>::Fetch fetch = [] { return fetchSud(); };
    co_return co_await sud_.get(user->id(), fetch);
}

QCoro::Task<Fetched<QJsonObject>> SupabaseService::fetchSud()
{
    SupabaseService &self = instance();
    if (!self.currentUser())
        throw ServiceError(QString::fromUtf8("No user"));
    const QJsonValue answer = co_await self.client().rpc(QString::fromUtf8("sud"));
    // Any answer that is not an object, such as an array or null, fails the fetch.
    if (!answer.isObject())
        throw ServiceError(QString::fromUtf8("Invalid SUD RPC response"));
    co_return Fetched<QJsonObject>{answer.toObject(), true};
}

void SupabaseService::setSharedSudData(QJsonObject snapshot)
{
    // With no signed-in user the snapshot is dropped.
    if (const auto user = currentUser())
        sud_.put(user->id(), std::move(snapshot));
}

void SupabaseService::clearSharedSudData() { sud_.clear(); }

void SupabaseService::applySavedProfile(const supabase::User &saved)
{
    const auto user = currentUser();
    std::optional<QJsonObject> kept = user ? sud_.fresh(user->id()) : std::nullopt;
    // A missing snapshot, or one belonging to another user, is not patched; the whole cache is
    // cleared instead.
    if (!kept || user->id() != saved.id()) {
        sud_.clear();
        return;
    }
    QJsonObject userData = kept->value(QString::fromUtf8("user_data")).toObject();
    const QJsonObject metadata = saved.userMetadata();
    // Only these four metadata keys are copied, and only when present. For example, metadata
    // holding only first_name leaves last_name as cached.
    for (const char *key : {"first_name", "last_name", "country", "hear_about"}) {
        const QString name = QString::fromUtf8(key);
        if (metadata.contains(name))
            userData.insert(name, metadata.value(name));
    }
    // An empty email on the saved user keeps the cached email.
    if (!saved.email().isEmpty())
        userData.insert(QString::fromUtf8("email"), saved.email());
    kept->insert(QString::fromUtf8("user_data"), userData);
    sud_.put(user->id(), *kept);
}

QCoro::Task<bool> SupabaseService::fetchTotpEnabledViaRpc()
{
    const auto user = currentUser();
    if (!user)
        throw ServiceError(QString::fromUtf8("No user"));
    const QByteArray text =
        co_await client().rpcText(QString::fromUtf8("user_totp_enabled"), userIdParams(user->id()));
    // Text that cannot be parsed becomes an undefined value, which falls through to the error
    // below.
    const QJsonValue answer = supabase::parseJson(text).value_or(QJsonValue());
    if (answer.isBool())
        co_return answer.toBool();
    if (answer.isObject()) {
        const QJsonValue named = answer.toObject().value(QString::fromUtf8("user_totp_enabled"));
        if (named.isBool())
            co_return named.toBool();
        // "First" is the order the server wrote, not QJsonObject's sorted one.
        if (const auto first = quorvel::firstMemberValue(text); first && first->isBool())
            co_return first->toBool();
    }
    // A number counts as true when it is non-zero; for example, 1 gives true and 0 gives false.
    if (answer.isDouble())
        co_return answer.toDouble() != 0;
    // The error names the type and the value; for example, a text answer yes gives "Unexpected RPC
    // result type: String value: yes".
    throw ServiceError(QString::fromUtf8("Unexpected RPC result type: ") + jsonTypeName(answer) + QString::fromUtf8(" value: ")
                       + jsonText(answer));
}

QCoro::Task<std::optional<QString>> SupabaseService::fetchTotpFactorIdViaRpc()
{
    const auto user = currentUser();
    if (!user)
        throw ServiceError(QString::fromUtf8("No user"));
    const QByteArray text =
        co_await client().rpcText(QString::fromUtf8("user_totp_factor_id"), userIdParams(user->id()));
    const QJsonValue answer = supabase::parseJson(text).value_or(QJsonValue());
    // A bare non-empty text is taken first; otherwise the first member of an object answer, in the
    // server's order, is tried.
    if (answer.isString() && !answer.toString().isEmpty())
        co_return answer.toString();
    if (const auto first = quorvel::firstMemberValue(text); first && first->isString() && !first->toString().isEmpty())
        co_return first->toString();
    co_return std::nullopt;
}

std::optional<QString> SupabaseService::accessToken() const
{
    if (!initialized_ || !client_)
        return std::nullopt;
    const auto &session = client_->auth().currentSession();
    // An empty token counts as no session, so postBody() and factorCall() refuse before sending
    // anything.
    if (!session || session->accessToken.isEmpty())
        return std::nullopt;
    return session->accessToken;
}

QCoro::Task<supabase::HttpResponse> SupabaseService::factorCall(QByteArray method, QString path, std::optional<QJsonObject> body)
{
    const auto token = accessToken();
    if (!token)
        throw ServiceError(QString::fromUtf8("Not authenticated"));
    supabase::HttpRequest request;
    request.method = method;
    // Factor paths sit under the auth URL, unlike function calls, which use functionUrl().
    request.url = client().config().authUrl(path);
    request.headers = authHeaders(client().config().anonKey(), *token);
    // A call with no body sends none, while an empty object is still sent as {}.
    if (body)
        request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    supabase::HttpResponse response = co_await client().send(request);
    // Only a missing answer throws here; HTTP error statuses come back for the caller's ok()
    // check.
    if (!response.answered())
        throw supabase::SocketException(response.failureText(), response.timedOut);
    co_return response;
}

namespace {
QString refusal(const QString &what, const supabase::HttpResponse &response)
{
    // For example, "Failed to verify TOTP: " with status 422 and body {"msg":"x"} gives "Failed to
    // verify TOTP: 422 {"msg":"x"}".
    return what + QString::number(response.status) + u' ' + QString::fromUtf8(response.body);
}
} // namespace

QCoro::Task<QJsonObject> SupabaseService::enrollTotpFactor(QString friendlyName)
{
    const std::optional<QJsonObject> body = enrolBody(friendlyName);
    const auto response = co_await factorCall("POST", QString::fromUtf8("/factors"), body);
    if (!response.ok())
        throw ServiceError(refusal(QString::fromUtf8("Failed to enroll TOTP: "), response));
    // A success body that cannot be parsed, or is not an object, gives an empty object rather than
    // an error.
    co_return QJsonDocument::fromJson(response.body).object();
}

QCoro::Task<QString> SupabaseService::createTotpChallenge(QString factorId)
{
    const std::optional<QJsonObject> body = QJsonObject{};
    const auto response =
        co_await factorCall("POST", QString::fromUtf8("/factors/") + factorId + QString::fromUtf8("/challenge"), body);
    if (!response.ok())
        throw ServiceError(refusal(QString::fromUtf8("Failed to create challenge: "), response));
    const QJsonObject answer = QJsonDocument::fromJson(response.body).object();
    QJsonValue id = answer.value(QString::fromUtf8("id"));
    // Either key is accepted, with id tried before challenge_id.
    if (id.isUndefined() || id.isNull())
        id = answer.value(QString::fromUtf8("challenge_id"));
    if (!id.isString())
        throw ServiceError(QString::fromUtf8("Invalid challenge response"));
    co_return id.toString();
}

QCoro::Task<> SupabaseService::verifyTotpCode(QString challengeId, QString code, QString factorId)
{
    const std::optional<QJsonObject> body = verifyBody(challengeId, code);
    const auto response =
        co_await factorCall("POST", QString::fromUtf8("/factors/") + factorId + QString::fromUtf8("/verify"), body);
    if (!response.ok())
        throw ServiceError(refusal(QString::fromUtf8("Failed to verify TOTP: "), response));
}

QCoro::Task<> SupabaseService::disableMfaFactor(QString factorId)
{
    const std::optional<QJsonObject> none;
    const auto response = co_await factorCall("DELETE", QString::fromUtf8("/factors/") + factorId, none);
    if (!response.ok())
        throw ServiceError(refusal(QString::fromUtf8("Failed to disable factor: "), response));
}

QCoro::Task<> SupabaseService::initiateEmailChangeWith2FA(QString newEmail, QString password, QString totpCode)
{
    const auto user = currentUser();
    if (!user || user->email().isEmpty())
        throw ServiceError(QString::fromUtf8("No current user email found"));
    const QString userId = user->id();
    const QString oldEmail = user->email();

    // Signing in again with the current email and the given password checks the password; any
    // failure of that sign-in is reported as a wrong password.
    bool reauthenticated = false;
    try {
        co_await client().auth().signInWithPassword(oldEmail, password);
        reauthenticated = true;
    } catch (...) {
    }
    if (!reauthenticated)
        throw ServiceError(QString::fromUtf8("Current password is incorrect"));

    // The factor lookup, challenge and verification run in this order, each throwing on refusal,
    // before any change is recorded.
    const auto factorId = co_await fetchTotpFactorIdViaRpc();
    if (!factorId)
        throw ServiceError(QString::fromUtf8("2FA not properly configured"));
    const QString challengeId = co_await createTotpChallenge(*factorId);
    co_await verifyTotpCode(challengeId, totpCode, *factorId);

    const QJsonValue changeId = co_await client().rpc(
        QString::fromUtf8("create_pending_email_change"),
        emailChangeParams(userId, oldEmail, newEmail));
    // The caller tells the user to open the mail; without a recorded change
    // or a mail that left, that would send them to look for nothing.
    if (!changeId.isString() || changeId.toString().isEmpty())
        throw ServiceError(QString::fromUtf8("Failed to create email change"));
    // A false answer from sendNewEmailConfirmation() is raised as an error here.
    if (!co_await sendNewEmailConfirmation(changeId.toString()))
        throw ServiceError(QString::fromUtf8("Failed to send confirmation email"));
}

QCoro::Task<bool> SupabaseService::sendNewEmailConfirmation(QString changeId)
{
    const auto token = accessToken();
    // Without a session this answers false instead of throwing, unlike factorCall().
    if (!token)
        co_return false;
    try {
        supabase::HttpRequest request;
        request.method = "POST";
        request.url = client().config().functionUrl(QString::fromUtf8("send-email-change-confirmation"));
        request.headers = functionHeaders(client().config().anonKey(), *token);
        request.body = orderedJsonObject({{QString::fromUtf8("change_id"), changeId}});
        const auto response = co_await client().send(request);
        // A non-OK status gives false, and so does any thrown error, through the catch below.
        co_return response.ok();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> SupabaseService::deleteAccount(QString confirmation, QString password, QString totpCode)
{
    const auto token = accessToken();
    if (!token)
        co_return false;
    try {
        QList<QPair<QString, QJsonValue>> body{{QString::fromUtf8("password"), password}};
        // totp_code is sent only when given, placed between password and confirmation in key
        // order.
        if (!totpCode.isEmpty())
            body.append({QString::fromUtf8("totp_code"), totpCode});
        body.append({QString::fromUtf8("confirmation"), confirmation});
        supabase::HttpRequest request;
        request.method = "POST";
        request.url = client().config().functionUrl(QString::fromUtf8("delete-account"));
        request.headers = functionHeaders(client().config().anonKey(), *token);
        request.body = orderedJsonObject(body);
        const auto response = co_await client().send(request);
        co_return response.ok();
    } catch (...) {
        co_return false;
    }
}

// ---- tests ---------------------------------------------------------------

void SupabaseService::resetForTest()
{
    cancelRefreshTimer();
    // Deleted at once rather than later, so the next initialize() builds a new client immediately.
    if (client_)
        delete client_.data();
    client_.clear();
    initialized_ = false;
    initializing_ = false;
    config_.reset();
    sud_.clear();
    CacheGeneration::bump();
    // The window raiser, the browser opener and the 120-second sign-in timeout return to their
    // defaults.
    activateWindow_ = raiseFirstTopLevelWindow;
    openBrowser_ = [](QUrl url) { return UrlOpener::open(std::move(url)); };
    browserTimeout_ = std::chrono::milliseconds(120'000);
    AuthRefreshGuard::resetForTest();
}

} // namespace quorvel
