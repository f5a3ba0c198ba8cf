/*
 * Decides, from the session service's current user, where a start, a sign-in or a sign-out leads.
 * start() takes the backend and share seams, subscribes to auth events and launches the device
 * check. That check confirms the email, asks whether this device is registered and, if it is not,
 * whether an authenticator factor is on, before navigateToCorrectScreen picks a route. A route is
 * stored as the single pending route and runs only after the share check has answered; it is
 * dropped if a share took over. Each coroutine holds a QPointer to the controller and returns if
 * the controller died during an await.
 */
#include "auth_wrapper.h"

#include <QTimer>

#include <stdexcept>

#include "ui/navigator.h"
#include "utils/detach.h"

namespace quorvel {

namespace {
// Controllers constructed minus controllers destroyed; liveCount reports it.
int liveGates = 0;
}

AuthWrapperController::AuthWrapperController(QObject *parent) : QObject(parent) { ++liveGates; }

AuthWrapperController::~AuthWrapperController() { --liveGates; }

int AuthWrapperController::liveCount() { return liveGates; }

QString AuthWrapperController::statusKey() const
{
    // While check2FARequirement runs, isLoading_ is also true, because checkUserDevices set it.
    // The security text therefore wins over the session text.
    if (isCheckingSecurity_)
        return QStringLiteral("client_custom.auth_wrapper.checking_security");
    if (isLoading_)
        return QStringLiteral("client_custom.auth_wrapper.preparing_session");
    return {};
}

void AuthWrapperController::setCurrent(bool current)
{
    if (current == current_)
        return;
    current_ = current;
    emit currentChanged();
}

// Only the check results are cleared; hasNavigated_ and autoLoginAttempted_ stay, so a following
// navigateToCorrectScreen still moves at most once.
void AuthWrapperController::resetChecks()
{
    isLoading_ = false;
    hasRegisteredDevice_ = false;
    isCheckingSecurity_ = false;
    totpEnabled_ = false;
    emit stateChanged();
}

void AuthWrapperController::start()
{
    // The seams are read again on every start, so a retry picks up a backend that became
    // available.
    backend_ = Shell::backend();
    share_ = Shell::shareIntent();
    try {
        if (!backend_ || !backend_->isInitialized())
            throw std::runtime_error("the session service is not initialised");
        const std::optional<GateUser> user = backend_->currentUser();
        // listening_ keeps a second start (after a retry) from connecting the auth signal twice.
        listenToAuthChanges();
        if (!user)
            tryAutoLogin();
        else
            runDetached(checkUserDevices(), QStringLiteral("gate: device check"));
        // A hidden window draws no frames, so "after the first frame" is the
        // next turn of the event loop.
        QTimer::singleShot(0, this, [this] {
            runDetached(checkShareIntent(), QStringLiteral("gate: share check"));
        });
        backendUnavailable_ = false;
        emit stateChanged();
    } catch (const std::exception &) {
        isLoading_ = false;
        hasRegisteredDevice_ = false;
        // Marking auto-login as attempted keeps tryAutoLogin idle until retryImpl clears the flag.
        autoLoginAttempted_ = true;
        backendUnavailable_ = true;
        emit stateChanged();
    }
}

void AuthWrapperController::retry() { runDetached(retryImpl(), QStringLiteral("gate: retry")); }

QCoro::Task<> AuthWrapperController::retryImpl()
{
    QPointer<AuthWrapperController> self(this);
    AuthGateBackend *backend = Shell::backend();
    if (!backend)
        co_return;
    try {
        // A failed initialisation is only reported; start() tests isInitialized again and lands in
        // backendUnavailable_ if the backend is still unusable.
        co_await backend->initialize();
    } catch (const std::exception &e) {
        Shell::crashReporter().report(QStringLiteral("gate: session service: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    isLoading_ = true;
    autoLoginAttempted_ = false;
    emit stateChanged();
    start();
}

void AuthWrapperController::tryAutoLogin()
{
    if (autoLoginAttempted_)
        return;
    autoLoginAttempted_ = true;
    runDetached(checkUserDevices(), QStringLiteral("gate: device check"));
}

QCoro::Task<bool> AuthWrapperController::isEmailConfirmed(GateUser user)
{
    // Without a confirmation time the users table decides. Any failure counts as unconfirmed,
    // which leads to "/email-confirmation".
    if (user.hasConfirmationTime)
        co_return true;
    QPointer<AuthGateBackend> backend = backend_;
    if (!backend)
        co_return false;
    try {
        co_return co_await backend->emailConfirmedInUsersTable(user.id);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<> AuthWrapperController::checkUserDevices()
{
    QPointer<AuthWrapperController> self(this);
    const std::optional<GateUser> user = backend_ ? backend_->currentUser() : std::nullopt;
    // Without a backend or a user the flags are reset; navigateToCorrectScreen then finds no user
    // and routes to "/login".
    if (!user) {
        resetChecks();
        co_await navigateToCorrectScreen();
        co_return;
    }
    const bool confirmed = co_await isEmailConfirmed(*user);
    if (!self)
        co_return;
    if (!confirmed) {
        resetChecks();
        co_await navigateToCorrectScreen();
        co_return;
    }
    isLoading_ = true;
    emit stateChanged();
    bool failed = false;
    bool registered = false;
    try {
        registered = co_await backend_->isCurrentDeviceRegistered();
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    // A failed registration query ends like "not registered, no factor": for a confirmed user,
    // navigateToCorrectScreen routes to "/device-setup".
    if (failed) {
        resetChecks();
        co_await navigateToCorrectScreen();
        co_return;
    }
    hasRegisteredDevice_ = registered;
    emit stateChanged();
    // Only an unregistered device is checked for an authenticator factor.
    if (!registered)
        co_await check2FARequirement();
    else
        co_await navigateToCorrectScreen();
}

QCoro::Task<> AuthWrapperController::check2FARequirement()
{
    QPointer<AuthWrapperController> self(this);
    isCheckingSecurity_ = true;
    emit stateChanged();
    bool totp = false;
    try {
        if (backend_)
            totp = co_await backend_->authenticatorFactorEnabled();
    } catch (...) {
        totp = false; // an unreadable snapshot counts as no factor
    }
    if (!self)
        co_return;
    // The three flags clear together under one stateChanged, so statusKey turns empty at once.
    isCheckingSecurity_ = false;
    totpEnabled_ = totp;
    isLoading_ = false;
    emit stateChanged();
    co_await navigateToCorrectScreen();
}

void AuthWrapperController::navigateAfterFrame(std::function<void()> go)
{
    // A start with a share belongs to the share-intent service: the move
    // waits until the share check has answered, and is dropped if a share
    // took over meanwhile.
    pendingRoute_ = [this, go = std::move(go)] {
        // isHandlingShareIntent_ is tested when the route runs, not when it is stored.
        if (!isHandlingShareIntent_)
            go();
    };
    // Each call replaces the stored route, so only the latest one runs. Before the share check has
    // answered, finishShareCheck posts it instead.
    if (shareCheckDone_)
        QTimer::singleShot(0, this, [this] { runPendingRoute(); });
}

void AuthWrapperController::runPendingRoute()
{
    if (!pendingRoute_)
        return;
    // Two posted calls can exist, one from here and one from finishShareCheck. Clearing the route
    // before running it makes the second call find nothing.
    auto go = std::move(pendingRoute_);
    pendingRoute_ = nullptr;
    go();
}

void AuthWrapperController::finishShareCheck()
{
    shareCheckDone_ = true;
    if (pendingRoute_)
        QTimer::singleShot(0, this, [this] { runPendingRoute(); });
}

QCoro::Task<> AuthWrapperController::navigateToCorrectScreen()
{
    QPointer<AuthWrapperController> self(this);
    // hasNavigated_ limits this to one decision until a sign-out or a new sign-in clears it.
    if (hasNavigated_ || isHandlingShareIntent_)
        co_return;
    if (share_ && share_->hasPendingShare) {
        // A pending share holds the decision back. The flag lets a sign-out or the share check
        // make it later.
        blockedByPendingShare_ = true;
        co_return;
    }
    // The flag is set before the email await, so a call arriving meanwhile returns above.
    hasNavigated_ = true;
    blockedByPendingShare_ = false;
    const std::optional<GateUser> user = backend_ ? backend_->currentUser() : std::nullopt;
    auto route = [](const QString &name) { return [name] { Navigator::instance().replace(name); }; };
    if (!user) {
        navigateAfterFrame(route(QStringLiteral("/login")));
        co_return;
    }
    const bool confirmed = co_await isEmailConfirmed(*user);
    if (!self)
        co_return;
    if (!confirmed) {
        navigateAfterFrame(route(QStringLiteral("/email-confirmation")));
    } else if (totpEnabled_) {
        const QString email = user->email;
        navigateAfterFrame([email] {
            Navigator::instance().replaceWithPage(QStringLiteral("TwoFactorLoginScreen.qml"),
                                                  {{QStringLiteral("email"), email}});
        });
    } else if (hasRegisteredDevice_) {
        navigateAfterFrame(route(QStringLiteral("/dashboard")));
    } else {
        navigateAfterFrame(route(QStringLiteral("/device-setup")));
    }
}

void AuthWrapperController::listenToAuthChanges()
{
    if (listening_ || !backend_)
        return;
    listening_ = true;
    connect(backend_, &AuthGateBackend::authStateChanged, this, &AuthWrapperController::onAuthEvent);
    // A new listener first receives the current state.
    if (auto latest = backend_->latestEvent()) {
        const AuthEvent event = *latest;
        QTimer::singleShot(0, this, [this, event] { onAuthEvent(event); });
    }
}

void AuthWrapperController::onAuthEvent(const AuthEvent &event)
{
    // A gate covered by another page (a share, a dashboard over it) must not
    // replace that page after a sign-out and a sign-in elsewhere.
    if (!current_)
        return;
    // A sign-out drops the share flag and reopens auto-login and navigation, so the next sign-in
    // is routed afresh.
    if (!event.hasSession) {
        if (share_)
            share_->hasPendingShare = false;
        isLoading_ = false;
        hasRegisteredDevice_ = false;
        autoLoginAttempted_ = false;
        hasNavigated_ = false;
        isHandlingShareIntent_ = false;
        emit stateChanged();
        // A decision that a pending share held back is made now.
        if (blockedByPendingShare_)
            runDetached(checkUserDevices(), QStringLiteral("gate: device check"));
        return;
    }
    // Only a sign-in reopens navigation. Other events with a session recheck without moving the
    // page again.
    if (event.kind == AuthEventKind::SignedIn && !isHandlingShareIntent_)
        hasNavigated_ = false;
    QTimer::singleShot(kRecheckDelayMs, this, [this] {
        // current_ is tested again when the 500 ms timer fires, since another page may have
        // covered the gate meanwhile.
        if (current_)
            runDetached(checkUserDevices(), QStringLiteral("gate: device check"));
    });
}

QCoro::Task<> AuthWrapperController::checkShareIntent()
{
    QPointer<AuthWrapperController> self(this);
    QPointer<ShareIntentPort> share = share_;
    if (!share) {
        finishShareCheck();
        co_return;
    }
    share->deferNavigation = false;
    bool launched = false;
    try {
        // A failed query counts as no share launch.
        launched = co_await share->wasLaunchedWithShareIntent();
    } catch (...) {
    }
    if (!self)
        co_return;
    if (launched && share) {
        // The share took over: the gate marks itself as navigated and drops any stored route.
        isHandlingShareIntent_ = true;
        hasNavigated_ = true;
        pendingRoute_ = nullptr;
        shareCheckDone_ = true;
        emit stateChanged();
        co_await share->handleShareIntent(QPointer<Navigator>(&Navigator::instance()));
        co_return;
    }
    finishShareCheck();
    if (!share)
        co_return;
    // The flag outlived its share (it was set while a dashboard was shown):
    // nothing waits, so it must not hold this gate on its progress circle.
    if (share->hasPendingShare && blockedByPendingShare_) {
        share->hasPendingShare = false;
        co_await navigateToCorrectScreen();
    }
}

} // namespace quorvel
