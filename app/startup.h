// Start-up of the application library, in its fixed order. The steps are
// reached through StartupEnvironment so that the order, and which failures
// stop start-up, can be checked without a host.
#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quorvel {

class AuthGateBackend;
class CrashReporter;
class Tray;

class StartupEnvironment {
public:
    virtual ~StartupEnvironment() = default;

    virtual void discardPrintOutput() = 0;
    virtual void startCrashReporting() = 0;
    virtual void initializeLocalization() = 0;
    virtual void initializeWindowManager() = 0;
    // Size, centre and title; shows and focuses the window once it is ready
    // unless started minimised (not awaited).
    virtual void applyWindowOptions(bool startMinimized) = 0;
    virtual void preventClose() = 0;
    // Hides the window on a close request.
    virtual void registerWindowHandler() = 0;
    // Nothing when there is no tray on this desktop.
    virtual Tray *tray() = 0;
    virtual std::optional<QString> ensureTrayIconOnDisk() = 0;
    virtual bool fileExists(const QString &path) = 0;
    virtual void registerTrayHandler(Tray &tray) = 0;
    // Registers the saved hot keys, so they work while the window starts hidden.
    virtual QCoro::Task<> initializeHotKeys() = 0;
    // Applies the stored start-at-login choice to the system again.
    virtual QCoro::Task<> initializeStartAtLogin() = 0;
    virtual QCoro::Task<> initializeBackendSession() = 0;
    virtual AuthGateBackend *backend() = 0;
    // The device-registration cache and the shared transfer-history cache.
    virtual void clearCaches() = 0;
    virtual QCoro::Task<> startNotificationService() = 0;
    virtual void startRootView() = 0;
    // Replaces the whole application by the one-page error view.
    virtual void showFallbackView(const QString &error) = 0;
    virtual CrashReporter &crashReporter() = 0;
};

// True when one argument equals "--minimized" exactly.
bool startMinimized(const QStringList &arguments);

// Runs the whole start-up; a failure that escapes a step that does not
// catch its own is reported and replaces the application by the error view.
QCoro::Task<> runStartup(QStringList arguments, StartupEnvironment &env);

struct FallbackTexts {
    QString title;
    QString heading;
    QString message;
};

// The error view's texts; English ones stand in for any lookup that fails.
FallbackTexts fallbackTexts(const std::function<std::optional<QString>(const QString &key)> &lookup,
                            const QString &error);

} // namespace quorvel
