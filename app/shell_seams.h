// The narrow seams through which the shell reaches services that other
// parts of the library provide: the backend session (for the gate and the
// crash-report tagging), the share-intent service, crash reporting and the
// notification click service. Start-up installs the real ones through
// Shell::set*(); tests install their own.
#pragma once

#include <exception>

#include <QJSEngine>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class Navigator;

struct GateUser {
    QString id;
    QString email;
    // The authentication user carries a time of e-mail confirmation.
    bool hasConfirmationTime = false;
};

enum class AuthEventKind { InitialSession, SignedIn, SignedOut, TokenRefreshed, UserUpdated };

struct AuthEvent {
    AuthEventKind kind = AuthEventKind::InitialSession;
    // The event's session, when it has one and it carries a user.
    std::optional<GateUser> sessionUser;
    bool hasSession = false;
};

// What the shell reads of the backend session service.
class AuthGateBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // False while the session service could not be set up; reading the
    // session then fails.
    virtual bool isInitialized() const = 0;
    virtual QCoro::Task<> initialize() = 0;
    virtual std::optional<GateUser> currentUser() const = 0;
    // `email_confirmed` of the user's row in `users`; throws on failure.
    virtual QCoro::Task<bool> emailConfirmedInUsersTable(QString userId) = 0;
    // The device identity service's (cached) registration check; throws on failure.
    virtual QCoro::Task<bool> isCurrentDeviceRegistered() = 0;
    // `security_data.totp_enabled` of the profile snapshot (false when a
    // part is missing); throws on failure.
    virtual QCoro::Task<bool> authenticatorFactorEnabled() = 0;
    // The latest event, handed to every new listener first.
    virtual std::optional<AuthEvent> latestEvent() const = 0;

signals:
    void authStateChanged(const quorvel::AuthEvent &event);
};

// The share-intent service as the splash, the gate and the root view use it.
class ShareIntentPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool hasPendingShare = false;
    bool deferNavigation = true;

    // A waiting share, else the host's "hasShareData"; false when the host
    // does not answer. Never throws.
    virtual QCoro::Task<bool> wasLaunchedWithShareIntent() = 0;
    // Opens a found share as "/quick-share" over the current screen. Never throws.
    // While quickShareOpen is set it only publishes the share.
    virtual QCoro::Task<> handleShareIntent(QPointer<Navigator> navigator) = 0;

    // Set for exactly the lifetime of the quick-share screen: later shares
    // join that screen instead of opening another.
    bool quickShareOpen = false;
    // The quick-share screen is done with `handled`: the host forgets what
    // it stores, and any path it still holds beyond those (handed over too
    // late for the screen) opens quick share again. Failures are ignored.
    virtual void clearShareIntent(const QStringList &handled) { Q_UNUSED(handled) }
    // A send took `sent`: the host forgets them so that no later pick-up
    // offers them again; anything else it holds is published anew.
    virtual void forgetSentPaths(const QStringList &sent) { Q_UNUSED(sent) }
    // Asks the host to minimise the window; failures are ignored.
    virtual void minimizeApp() {}

signals:
    // Every share found, for the quick-share screen that is open.
    void shareDataPublished(const QVariantMap &share);
};

// Crash reporting as start-up and the tagging use it.
class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    virtual void start() = 0;
    virtual void report(const QString &what) = 0;
    // A caught failure, reported under its own type so the event filter
    // can tell the expected network and sign-in failures from faults.
    virtual void reportException(std::exception_ptr error, const QString &what) = 0;
    virtual void setUser(const QString &email, const QString &id) = 0;
    virtual void clearUser() = 0;
};

// A process-wide object handed to QML as a singleton: the engine must not
// delete it.
template<typename T>
T *sharedWithQml(T &instance)
{
    QJSEngine::setObjectOwnership(&instance, QJSEngine::CppOwnership);
    return &instance;
}

// The process-wide holders of the seams.
class Shell {
public:
    static AuthGateBackend *backend();
    static void setBackend(AuthGateBackend *backend);
    static ShareIntentPort *shareIntent();
    static void setShareIntent(ShareIntentPort *port);
    static CrashReporter &crashReporter();
    static void setCrashReporter(CrashReporter *reporter);
    // Told once the view tree is up (the notification click service's context).
    static void setViewReadyHandler(std::function<void()> handler);
    static void notifyViewReady();
};

// Crash reporting without a configured address is off and sends nothing.
class DisabledCrashReporter final : public CrashReporter {
public:
    void start() override {}
    void report(const QString &) override {}
    void reportException(std::exception_ptr, const QString &) override {}
    void setUser(const QString &, const QString &) override {}
    void clearUser() override {}
};

} // namespace quorvel

Q_DECLARE_METATYPE(quorvel::AuthEvent)

