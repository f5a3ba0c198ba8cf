/*
 * Plays the engine and library side of the host for tests. MakeTestEngine gives the host a factory
 * of TestViewControllers, each owning a TestMessenger and, unless disabled, a child window whose
 * procedure lets a test process drive the share channel over WM_COPYDATA. Calls arriving that way
 * reach whatever handler the host installed through SetMessageHandler. The host's onNewShareData
 * sends are counted, and a test reads the count back through the same window.
 */
#include "test_engine.h"

#include "host_log.h"
#include "method_codec.h"
#include "share_channel.h"
#include "test_protocol.h"

namespace quorvel::win32::testhost {

void TestMessenger::SetMessageHandler(const std::string &channel, Handler handler)
{
    // An empty handler is how ShareChannel's destructor uninstalls itself, so the entry is erased
    // rather than holding an empty function.
    if (handler)
        handlers_[channel] = std::move(handler);
    else
        handlers_.erase(channel);
}

void TestMessenger::Send(const std::string &channel, const Bytes &message)
{
    // Host sends other than onNewShareData on the share channel are decoded and then dropped.
    const auto call = quorvel::codec::decodeMethodCall(message);
    if (channel == hostcore::kShareChannelName && call && call->method == "onNewShareData") {
        ++notifications_;
        hostcore::WriteWindowLog("[TESTHOST] onNewShareData received (%d)", notifications_);
    }
}

std::optional<Bytes> TestMessenger::Call(const std::string &channel, const Bytes &message)
{
    const auto found = handlers_.find(channel);
    if (found == handlers_.end())
        return std::nullopt;
    return found->second(message);
}

TestViewController::TestViewController(const EngineProject &project, int width, int height,
                                       TestEngineOptions options)
    : project_(project), options_(options)
{
    if (!options_.view)
        return;
    // The function-local static runs the registration only once per process, on the first
    // controller that has a view.
    static const ATOM viewClass = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &TestViewController::ViewProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        windowClass.lpszClassName = kContentViewClass;
        return RegisterClassExW(&windowClass);
    }();
    (void)viewClass;
    // Like an engine's view: a child window parked until the host adopts it.
    view_ = CreateWindowExW(0, kContentViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
    // The pointer is stored only after creation, so messages sent during CreateWindowExW find no
    // controller and get default handling.
    if (view_)
        SetWindowLongPtrW(view_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TestViewController::~TestViewController()
{
    if (view_) {
        // Cleared before DestroyWindow, so messages sent during destruction no longer reach this
        // object.
        SetWindowLongPtrW(view_, GWLP_USERDATA, 0);
        DestroyWindow(view_);
    }
}

LRESULT CALLBACK TestViewController::ViewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *self = reinterpret_cast<TestViewController *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message != WM_COPYDATA || !self)
        return DefWindowProcW(window, message, wparam, lparam);

    const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(lparam);
    // The count is answered directly as the message result, with no reply envelope.
    if (data->dwData == kNotificationCount)
        return self->messenger_.NotificationCount();
    if (data->dwData != kChannelCall)
        return 0;
    const auto *bytes = static_cast<const std::uint8_t *>(data->lpData);
    // The payload is copied into a Bytes before the handler runs.
    const Bytes call(bytes, bytes + data->cbData);
    const auto reply = self->messenger_.Call(hostcore::kShareChannelName, call);
    if (!reply)
        return 0;
    COPYDATASTRUCT answer{};
    answer.dwData = kChannelReply;
    answer.cbData = static_cast<DWORD>(reply->size());
    // An empty reply travels as null data with size 0.
    answer.lpData = reply->empty() ? nullptr : const_cast<std::uint8_t *>(reply->data());
    // Sent synchronously to the window named in wParam, with this view as the sender, so the reply
    // has arrived before this call returns 1.
    SendMessageW(reinterpret_cast<HWND>(wparam), WM_COPYDATA, reinterpret_cast<WPARAM>(window),
                 reinterpret_cast<LPARAM>(&answer));
    return 1;
}

Engine MakeTestEngine(TestEngineOptions options, TestViewController **last)
{
    Engine engine;
    // options and last are captured by value; each new controller overwrites *last, which
    // therefore points at the most recent one, owned by the host.
    engine.createViewController = [options, last](const EngineProject &project, int width, int height) {
        auto controller = std::make_unique<TestViewController>(project, width, height, options);
        if (last)
            *last = controller.get();
        return std::unique_ptr<ViewController>(std::move(controller));
    };
    return engine;
}

} // namespace quorvel::win32::testhost
