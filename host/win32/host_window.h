// The host's top-level window: runs the engine with the library in its
// client area, owns the share-target store, stores the command-line paths
// before the library starts, takes paths handed over by later processes
// and answers the library on the share channel.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine.h"
#include "share_target_handler.h"
#include "win32_window.h"

namespace quorvel::win32 {

inline constexpr wchar_t kHostWindowTitle[] = L"quorvel";
inline constexpr Point kHostWindowOrigin{10, 10};
inline constexpr Size kHostWindowSize{1280, 720};

class ShareChannel;

class HostWindow : public Win32Window {
public:
    HostWindow(const EngineProject &project, const std::vector<std::string> &initialPaths, Engine engine);
    ~HostWindow() override;

    // Creates the share channel on the engine's messenger; does nothing
    // without an engine.
    void SetupShareChannel();

    // The store, for the run's own checks and for tests.
    const hostcore::ShareTargetHandler &Store() const { return *share_handler_; }

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnCreated() override;
    void OnDestroyed() override;

private:
    LRESULT HandleCopyData(const COPYDATASTRUCT &data);

    EngineProject project_;
    Engine engine_;
    std::unique_ptr<ViewController> view_controller_;
    std::unique_ptr<hostcore::ShareTargetHandler> share_handler_;
};

// Runs the first instance: creates the window hidden, pumps messages until
// it is destroyed, shuts down. Answers the process's exit code: 0, or 1
// when the window or the engine's view could not be created.
int RunHostWindow(const EngineProject &project, const std::vector<std::string> &paths, const Engine &engine);

} // namespace quorvel::win32
