// A stand-in for the embedding engine: a plain child window as the view and
// a responder that plays the library's side of the share channel.
#pragma once

#include <map>
#include <memory>

#include "engine.h"

namespace quorvel::win32::testhost {

class TestMessenger : public Messenger {
public:
    void SetMessageHandler(const std::string &channel, Handler handler) override;
    void Send(const std::string &channel, const Bytes &message) override;

    // The library calling the host; nullopt when no handler is installed.
    std::optional<Bytes> Call(const std::string &channel, const Bytes &message);
    int NotificationCount() const { return notifications_; }

private:
    std::map<std::string, Handler> handlers_;
    int notifications_ = 0;
};

struct TestEngineOptions {
    bool engine = true;
    bool view = true;
};

class TestViewController : public ViewController {
public:
    TestViewController(const EngineProject &project, int width, int height, TestEngineOptions options);
    ~TestViewController() override;

    bool HasEngine() const override { return options_.engine; }
    HWND ViewWindow() const override { return view_; }
    Messenger *GetMessenger() override { return options_.engine ? &messenger_ : nullptr; }
    void RegisterPlugins() override { pluginsRegistered_ = true; }
    std::optional<LRESULT> HandleTopLevelWindowProc(HWND, UINT, WPARAM, LPARAM) override { return std::nullopt; }
    void ReloadSystemFonts() override {}
    void ForceRedraw() override { InvalidateRect(view_, nullptr, FALSE); }

    TestMessenger &Responder() { return messenger_; }
    const EngineProject &Project() const { return project_; }
    bool PluginsRegistered() const { return pluginsRegistered_; }

private:
    static LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    EngineProject project_;
    TestEngineOptions options_;
    TestMessenger messenger_;
    HWND view_ = nullptr;
    bool pluginsRegistered_ = false;
};

// An engine whose controllers are TestViewControllers. `last`, when given,
// is pointed at the most recent controller.
Engine MakeTestEngine(TestEngineOptions options = {}, TestViewController **last = nullptr);

} // namespace quorvel::win32::testhost
