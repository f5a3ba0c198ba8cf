// Base class of the host's one top-level window: registers the window
// class, creates the window hidden at a DPI-scaled size, follows the user's
// light or dark title bar, lays out the engine's view as its only child and
// turns the window's destruction into the end of the message loop.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace quorvel::win32 {

// The class name is how a second process finds the first one.
inline constexpr wchar_t kWindowClassName[] = L"VANTRELL_RUNNER_WIN32_WINDOW";
inline constexpr int kAppIconResource = 101;

// Windows 10 20H1 and later; missing from the mingw headers.
inline constexpr DWORD kDwmUseImmersiveDarkMode = 20;

struct Point {
    int x = 0;
    int y = 0;
};
struct Size {
    int width = 0;
    int height = 0;
};
struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowRect &, const WindowRect &) = default;
};

// Logical pixels to physical ones at the given DPI, each product truncated
// towards zero.
WindowRect ScaleToDpi(Point origin, Size size, unsigned dpi);

class Win32Window {
public:
    // Sets the title bar's dark-mode attribute; DwmSetWindowAttribute unless
    // a test swapped it.
    using DarkModeSetter = std::function<HRESULT(HWND window, BOOL dark)>;

    Win32Window();
    virtual ~Win32Window();

    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    bool CreateTopLevel(const std::wstring &title, Point origin, Size size);
    void DestroyTopLevel();
    void AttachContentView(HWND content);
    RECT ClientArea() const;
    void SetQuitOnDestroy(bool quit) { quit_on_destroy_ = quit; }

    HWND GetHandle() const { return hwnd_; }

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    // Reads AppsUseLightTheme and sets the dark attribute from it; a value
    // that cannot be read as a DWORD leaves the title bar alone.
    static void ApplyTitleBarTheme(HWND window);
    // Returns the previous setter.
    static DarkModeSetter SetDarkModeSetter(DarkModeSetter setter);

    static bool IsClassRegistered();

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnCreated() { return true; }
    virtual void OnDestroyed() {}

private:
    HWND hwnd_ = nullptr;
    HWND content_hwnd_ = nullptr;
    bool quit_on_destroy_ = false;
};

} // namespace quorvel::win32
