// What the host uses of the embedding engine that runs the application
// library inside its window. The real engine sits behind these interfaces;
// the Qt-free test host supplies a plain child window and a small responder,
// so the start-up, the window and the channel code run unchanged under test.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::win32 {

using Bytes = std::vector<std::uint8_t>;

// The engine's start parameters, as the entry point builds them.
struct EngineProject {
    std::wstring assetsPath;            // data\vantrell_assets
    std::wstring icuDataPath;           // data\icudtl.dat
    std::wstring libraryPath;           // data\app.so
    std::vector<std::string> startArguments; // every argument after the program name, UTF-8
};

// Byte channel between the host and the library. Handlers answer with a
// reply envelope (empty: not implemented).
class Messenger {
public:
    using Handler = std::function<Bytes(const Bytes &message)>;

    virtual ~Messenger() = default;
    // An empty handler removes the channel's handler.
    virtual void SetMessageHandler(const std::string &channel, Handler handler) = 0;
    // Fire and forget: the host never waits for the library's answer.
    virtual void Send(const std::string &channel, const Bytes &message) = 0;
};

// One running engine with its view.
class ViewController {
public:
    virtual ~ViewController() = default;

    virtual bool HasEngine() const = 0;
    // The view's native window, or null when the engine has no view.
    virtual HWND ViewWindow() const = 0;
    virtual Messenger *GetMessenger() = 0;
    virtual void RegisterPlugins() = 0;
    // Offered every top-level window message first; an answer means the
    // engine consumed the message.
    virtual std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam,
                                                            LPARAM lparam) = 0;
    virtual void ReloadSystemFonts() = 0;
    virtual void ForceRedraw() = 0;
};

struct Engine {
    // Starts the engine and the library for the project at the given size
    // in physical pixels. May answer null.
    std::function<std::unique_ptr<ViewController>(const EngineProject &, int width, int height)> createViewController;
    // Lets the engine pick up standard streams that were reopened on a
    // freshly allocated console. Optional.
    std::function<void()> resyncOutputStreams;
};

} // namespace quorvel::win32
