/*
 * Runs application start-up through a StartupEnvironment in a fixed order: crash reporting,
 * window, tray, desktop steps, backend session, caches, notification service and root view.
 * runStartup catches anything that escapes a step. Hot-key and start-at-login failures are dropped
 * by quietly. The backend session reports its own failure and start-up carries on, and the
 * notification task reports through reportFailure. Any other failure is described, reported as
 * "start-up" and replaces the application with the fallback view, whose texts fallbackTexts builds
 * from localized lookups with English defaults.
 */
#include "startup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <exception>

#include "i18n/localization.h"
#include "platform/tray.h"
#include "shell_seams.h"

namespace quorvel {

// Matches whole arguments only, so "--minimized=1" or "-minimized" does not start minimised.
bool startMinimized(const QStringList &arguments) { return arguments.contains(QStringLiteral("--minimized")); }

namespace {

Q_LOGGING_CATEGORY(lcStartup, "quorvel.startup")

QString describe(std::exception_ptr failure)
{
    try {
        // Rethrowing is the only way to reach the object behind an exception_ptr; anything not
        // derived from std::exception gets the fixed text.
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// Every failure inside ends the tray step at once and is ignored.
void installTray(StartupEnvironment &env)
{
    try {
        Tray *tray = env.tray();
        // Without a tray the step ends before any icon, tool tip, menu or handler is set.
        if (!tray)
            return;
        // The icon is set only when it was written and is found on disk. Its own catch keeps an
        // icon failure from skipping the tool tip, menu and handler.
        if (const std::optional<QString> icon = env.ensureTrayIconOnDisk(); icon && env.fileExists(*icon)) {
            try {
                tray->setIcon(QDir::toNativeSeparators(*icon));
            } catch (...) {
            }
        }
        try {
            tray->setToolTip(QStringLiteral("Quorvel"));
        } catch (...) {
        }
        // A failure from here on also skips the handler registration, through the outer catch.
        tray->setContextMenu(startupTrayMenu());
        env.registerTrayHandler(*tray);
    } catch (...) {
    }
}

void tagCrashReportsWithTheUser(AuthGateBackend *backend, CrashReporter *crash)
{
    // The backend is the connection's context, so the tag follows every later sign-in or sign-out
    // for as long as the backend lives; crash must outlive it. A session without a user clears the
    // tag.
    QObject::connect(backend, &AuthGateBackend::authStateChanged, backend, [crash](const AuthEvent &event) {
        if (event.hasSession && event.sessionUser)
            crash->setUser(event.sessionUser->email, event.sessionUser->id);
        else
            crash->clearUser();
    });
}

QCoro::Task<> startBackendSession(StartupEnvironment &env)
{
    CrashReporter *crash = &env.crashReporter();
    // The session failure is held rather than thrown, so that the tagging connection below is
    // still made.
    std::exception_ptr failure;
    try {
        co_await env.initializeBackendSession();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        // For the rest of the process, also when the session service could
        // not start: the gate's retry starts it later, and the user it signs
        // in must still be tagged.
        if (AuthGateBackend *backend = env.backend()) {
            tagCrashReportsWithTheUser(backend, crash);
            if (!failure) {
                if (auto user = backend->currentUser())
                    crash->setUser(user->email, user->id);
            }
        }
    } catch (...) {
        // A session failure takes precedence; a failure in the tagging step is reported only when
        // the session itself started.
        if (!failure)
            failure = std::current_exception();
    }
    // Reported, not rethrown, so runStartup goes on to clear caches and show the root view.
    if (failure)
        crash->reportException(failure, QStringLiteral("backend session"));
}

// The hot-key and start-at-login steps swallow their own failures; one
// that escapes anyway must not cost the application its start.
QCoro::Task<> quietly(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

QCoro::Task<> reportFailure(QCoro::Task<> task, CrashReporter *crash, QString what)
{
    try {
        co_await std::move(task);
    } catch (...) {
        crash->reportException(std::current_exception(), what);
    }
}

} // namespace

QCoro::Task<> runStartup(QStringList arguments, StartupEnvironment &env)
{
    // Crash reporting starts outside the try, so a failure in any later step has somewhere to be
    // reported.
    env.discardPrintOutput();
    env.startCrashReporting();
    const bool minimized = startMinimized(arguments);
    std::exception_ptr failure;
    try {
        env.initializeLocalization();
        env.initializeWindowManager();
        env.applyWindowOptions(minimized);
        env.preventClose();
        env.registerWindowHandler();
        installTray(env);
        // One timer measures both steps. Start-at-login time is the total minus the hot-key time:
        // 40 ms after both, with 15 ms for hot keys, logs 25 ms.
        QElapsedTimer desktopSteps;
        desktopSteps.start();
        co_await quietly(env.initializeHotKeys());
        const qint64 hotKeysMs = desktopSteps.elapsed();
        co_await quietly(env.initializeStartAtLogin());
        qCInfo(lcStartup) << "hot keys" << hotKeysMs << "ms, start at login" << desktopSteps.elapsed() - hotKeysMs << "ms";
        co_await startBackendSession(env);
        env.clearCaches();
        // Not awaited; a failure is only reported.
        reportFailure(env.startNotificationService(), &env.crashReporter(), QStringLiteral("notification service"));
        env.startRootView();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The text is taken first; the fallback view gets only this text, not the exception.
        const QString error = describe(failure);
        env.crashReporter().reportException(failure, QStringLiteral("start-up"));
        env.showFallbackView(error);
    }
}

FallbackTexts fallbackTexts(const std::function<std::optional<QString>(const QString &key)> &lookup,
                            const QString &error)
{
    // English defaults stand. The lookups are chained: a missing title keeps all three in English,
    // and a missing heading keeps heading and message in English.
    FallbackTexts texts{QStringLiteral("Quorvel - Error"), QStringLiteral("Quorvel Initialization Error"),
                        QStringLiteral("Error: ") + error};
    const auto title = lookup(QStringLiteral("client_custom.widgets.error_fallback"));
    if (!title)
        return texts;
    // The title template is filled with one empty argument and trimmed, so no whitespace is left
    // at either end where the slot was.
    texts.title = Localization::fill(*title, {QString()}).trimmed();
    const auto heading = lookup(QStringLiteral("client_custom.tray.init_error"));
    if (!heading)
        return texts;
    texts.heading = *heading;
    if (const auto message = lookup(QStringLiteral("client_custom.tray.error_msg")))
        texts.message = Localization::fill(*message, {error});
    return texts;
}

} // namespace quorvel
