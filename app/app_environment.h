// The start-up steps as they run in the library loaded by the host.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

#include "shell_seams.h"
#include "startup.h"

class QQmlEngine;
class QQuickItem;

namespace hostapi {
struct HostContext;
class BinaryMessenger;
}

namespace quorvel {

class QuorvelApp;
class SystemTray;
class SystemColorScheme;

// Runs each start-up step against the host's window, window controller and messenger. The
// destructor resets the fallback view, then the app, then the engine. It clears the shell's
// backend and share-intent seams only where they still point at what this object set.
class AppEnvironment : public QObject, public StartupEnvironment {
    Q_OBJECT
public:
    explicit AppEnvironment(hostapi::HostContext *host, QObject *parent = nullptr);
    ~AppEnvironment() override;

    void discardPrintOutput() override;
    void startCrashReporting() override;
    void initializeLocalization() override;
    void initializeWindowManager() override;
    void applyWindowOptions(bool startMinimized) override;
    void preventClose() override;
    void registerWindowHandler() override;
    Tray *tray() override;
    std::optional<QString> ensureTrayIconOnDisk() override;
    bool fileExists(const QString &path) override;
    void registerTrayHandler(Tray &tray) override;
    QCoro::Task<> initializeHotKeys() override;
    QCoro::Task<> initializeStartAtLogin() override;
    QCoro::Task<> initializeBackendSession() override;
    AuthGateBackend *backend() override;
    void clearCaches() override;
    QCoro::Task<> startNotificationService() override;
    void startRootView() override;
    void showFallbackView(const QString &error) override;
    CrashReporter &crashReporter() override;

    QQmlEngine *engine() const { return engine_.get(); }
    QuorvelApp *app() const { return app_.get(); }
    QQuickItem *fallbackView() const { return fallback_.get(); }

private:
    // Not owned. initializeWindowManager throws unless the host has both a window and a window
    // controller, and the later window steps rely on that.
    hostapi::HostContext *host_;
    // Made by startRootView, or by showFallbackView when start-up failed before the root view;
    // both views are built on it.
    std::unique_ptr<QQmlEngine> engine_;
    // Made on the first tray() call; startRootView hands it to the app, and it is null there if
    // tray() was never called.
    std::unique_ptr<SystemTray> tray_;
    std::unique_ptr<SystemColorScheme> colorScheme_;
    // Set only when the shell had no backend yet at initializeBackendSession.
    std::unique_ptr<AuthGateBackend> backend_;
    std::unique_ptr<QuorvelApp> app_;
    std::unique_ptr<QQuickItem> fallback_;
    // Set by discardPrintOutput, so that the destructor puts the previous message handler back.
    bool messagesWatched_ = false;
};

} // namespace quorvel
