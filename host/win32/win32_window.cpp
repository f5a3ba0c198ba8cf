/*
 * Provides the base top-level window: class registration, DPI-scaled creation, routing of window
 * messages to a C++ object, content-view sizing and focus, and a title bar that follows the user's
 * light or dark app theme. CreateTopLevel passes the object through CreateWindowExW;
 * WindowProcedure binds it to the HWND on WM_NCCREATE and from then on forwards messages to the
 * virtual HandleMessage. Subclasses hook OnCreated and OnDestroyed, and DestroyTopLevel calls
 * OnDestroyed each time it runs. The shared window class is unregistered once no Win32Window
 * object is left.
 */
#include "win32_window.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

namespace quorvel::win32 {
namespace {

// Counts Win32Window objects, not native windows; only the constructor and destructor change it.
int liveWindowCount = 0;

// Kept for the whole process; the class is registered by the first window
// and unregistered when the last one goes.
class WindowClassRegistrar {
public:
    static WindowClassRegistrar &Instance()
    {
        static WindowClassRegistrar registrar;
        return registrar;
    }

    void Register()
    {
        // registered_ makes repeated CreateTopLevel calls register the class once until Unregister
        // clears it.
        if (registered_)
            return;
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = Win32Window::WindowProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kAppIconResource));
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kWindowClassName;
        RegisterClassExW(&windowClass);
        registered_ = true;
    }

    void Unregister()
    {
        UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr));
        registered_ = false;
    }

private:
    bool registered_ = false;
};

Win32Window::DarkModeSetter &darkModeSetter()
{
    // Kept as a replaceable function object so SetDarkModeSetter can swap the DWM call for
    // another.
    static Win32Window::DarkModeSetter setter = [](HWND window, BOOL dark) {
        return DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &dark, sizeof dark);
    };
    return setter;
}

unsigned monitorDpi(Point origin)
{
    HMONITOR monitor = MonitorFromPoint(POINT{origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = 96;
    UINT dpiY = 96;
    // Any failure, or a zero answer, falls back to 96, the unscaled DPI.
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) || dpiX == 0)
        return 96;
    return dpiX;
}

// Lets the caption and borders follow the DPI on systems that have it.
void enableNonClientDpiScaling(HWND window)
{
    // Looked up at run time so the program still runs where User32 lacks
    // EnableNonClientDpiScaling; the call has to happen during WM_NCCREATE, which is where
    // WindowProcedure makes it.
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    using EnableFn = BOOL(WINAPI *)(HWND);
    auto enable = reinterpret_cast<EnableFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    FreeLibrary(user32);
}

} // namespace

WindowRect ScaleToDpi(Point origin, Size size, unsigned dpi)
{
    // At 144 DPI the scale is 1.5, so origin {10,10} and size {1280,720} become {15,15} and 1920
    // by 1080; fractions are truncated.
    const double scale = static_cast<double>(dpi) / 96.0;
    return WindowRect{static_cast<int>(origin.x * scale), static_cast<int>(origin.y * scale),
                      static_cast<int>(size.width * scale), static_cast<int>(size.height * scale)};
}

Win32Window::Win32Window() { ++liveWindowCount; }

Win32Window::~Win32Window()
{
    // Decremented before DestroyTopLevel, so destroying the last object sees zero and unregisters
    // the class.
    --liveWindowCount;
    DestroyTopLevel();
}

bool Win32Window::CreateTopLevel(const std::wstring &title, Point origin, Size size)
{
    // A repeated call first tears down the existing window, which also runs OnDestroyed.
    DestroyTopLevel();
    WindowClassRegistrar::Instance().Register();

    const WindowRect rect = ScaleToDpi(origin, size, monitorDpi(origin));
    // this travels in lpCreateParams and is picked up by WindowProcedure on WM_NCCREATE, so hwnd_
    // is set before CreateWindowExW returns and before OnCreated runs.
    HWND window = CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, rect.x, rect.y,
                                  rect.width, rect.height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    ApplyTitleBarTheme(window);
    return OnCreated();
}

void Win32Window::DestroyTopLevel()
{
    // Runs even without a window and can run twice for one window, here and from the WM_DESTROY
    // handler, so overrides must tolerate repeats.
    OnDestroyed();
    if (hwnd_) {
        HWND window = hwnd_;
        // hwnd_ is cleared before DestroyWindow, so the nested DestroyTopLevel from the WM_DESTROY
        // handler finds no window to destroy again.
        hwnd_ = nullptr;
        DestroyWindow(window);
    }
    if (liveWindowCount == 0)
        WindowClassRegistrar::Instance().Unregister();
}

void Win32Window::AttachContentView(HWND content)
{
    content_hwnd_ = content;
    // The view becomes a child of this window and is sized to fill its client area.
    SetParent(content, hwnd_);
    const RECT frame = ClientArea();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    SetFocus(content);
}

RECT Win32Window::ClientArea() const
{
    RECT frame{};
    GetClientRect(hwnd_, &frame);
    return frame;
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Messages that arrive before WM_NCCREATE find no pointer and go to DefWindowProcW at the end.
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        if (self)
            self->hwnd_ = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The pointer was read first, so WM_NCDESTROY itself still reaches the object.
    if (message == WM_NCDESTROY)
        SetWindowLongPtrW(window, GWLP_USERDATA, 0); // the object may outlive its window
    if (self)
        return self->HandleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // Cleared first so the nested DestroyTopLevel skips DestroyWindow on a window already
        // being destroyed.
        hwnd_ = nullptr;
        DestroyTopLevel();
        if (quit_on_destroy_)
            PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        // lparam points at the system's suggested rectangle for the new DPI, which is applied as
        // it stands.
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        // Keeps the content view filling the client area after each resize.
        if (content_hwnd_) {
            const RECT frame = ClientArea();
            MoveWindow(content_hwnd_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                       TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (content_hwnd_)
            SetFocus(content_hwnd_);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTitleBarTheme(window);
        return 0;
    default:
        // hwnd_ is already cleared for the messages after WM_DESTROY.
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

void Win32Window::ApplyTitleBarTheme(HWND window)
{
    // Starts as light; a missing or unreadable value leaves the title bar as it is.
    DWORD light = 1;
    DWORD size = sizeof light;
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (status != ERROR_SUCCESS)
        return;
    if (darkModeSetter())
        darkModeSetter()(window, light == 0 ? TRUE : FALSE);
}

Win32Window::DarkModeSetter Win32Window::SetDarkModeSetter(DarkModeSetter setter)
{
    // The previous setter is handed back so a caller can restore it later.
    DarkModeSetter previous = std::move(darkModeSetter());
    darkModeSetter() = std::move(setter);
    return previous;
}

bool Win32Window::IsClassRegistered()
{
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    // Asks the system rather than registered_, so the answer follows the class's real
    // registration.
    return GetClassInfoExW(GetModuleHandleW(nullptr), kWindowClassName, &info) != FALSE;
}

} // namespace quorvel::win32
