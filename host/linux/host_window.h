// The first instance's window: the store of shared paths, the share
// channel, and the library running in a hidden top-level window that only
// the library decides to show.
#pragma once

#include <QObject>
#include <QQuickWindow>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "host_messenger.h"
#include "share_channel.h"
#include "share_target_handler.h"
#include "window_controller.h"

namespace quorvel::host {

struct EngineProject {
    // The library, data/app.so beside the executable.
    QString libraryPath;
    // Every argument after the program name, unchanged.
    QStringList startArguments;
};

class HostWindow : public QObject {
    Q_OBJECT
public:
    HostWindow(EngineProject project, const std::vector<std::string> &initialPaths, QObject *parent = nullptr);
    ~HostWindow() override;

    // Creates the hidden window, starts the library in it and installs the
    // share channel. False when any of that fails.
    bool Create();

    // A path from another process; answers what the sender is told (1).
    std::uint32_t HandleHandoffPath(const std::u16string &path);
    // Another process asked for the window.
    void BringToFront();

    QQuickWindow *window() const { return window_.get(); }
    hostcore::ShareTargetHandler &store() { return *share_handler_; }

signals:
    // The window was closed for good (nothing prevented it).
    void windowClosed();

private:
    void SetupShareChannel();

    EngineProject project_;
    std::unique_ptr<hostcore::ShareTargetHandler> share_handler_;
    std::unique_ptr<hostcore::ShareChannelDispatcher> dispatcher_;
    std::unique_ptr<QQuickWindow> window_;
    std::unique_ptr<WindowController> controller_;
    std::unique_ptr<HostMessenger> messenger_;
    std::unique_ptr<hostapi::HostContext> context_;
    bool channelReady_ = false;
    using StopFunction = void (*)();
    StopFunction stopLibrary_ = nullptr;
};

} // namespace quorvel::host
