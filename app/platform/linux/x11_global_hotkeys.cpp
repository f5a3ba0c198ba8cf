// Hot keys on X11: a key grab on the root window for each combination,
// four times over, so Caps Lock and Num Lock do not hide it. Key presses
// come from Qt's own xcb connection through a native event filter.
#include "platform/global_hotkeys.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace quorvel {

namespace {

// Grab variants for Caps Lock (LOCK) and Num Lock (MOD_MASK_2). Each combination is grabbed with
// all four, so it fires whichever of those locks is on.
constexpr quint16 kLockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// Maps the supported Qt keys to X keysyms by offset; for example, Qt::Key_C gives XK_a + 2, the
// lower-case keysym XK_c. Any other key gives NoSymbol, and registration refuses it.
KeySym keySymFor(Qt::Key key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return XK_a + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return XK_0 + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return XK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Space: return XK_space;
    case Qt::Key_Return:
    case Qt::Key_Enter: return XK_Return;
    case Qt::Key_Tab: return XK_Tab;
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_Delete: return XK_Delete;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_PageUp: return XK_Prior;
    case Qt::Key_PageDown: return XK_Next;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Right: return XK_Right;
    default: return NoSymbol;
    }
}

// Alt becomes Mod1 and Meta becomes Mod4; any Qt modifier outside the four is dropped, so it
// cannot take part in a grab.
quint16 x11Modifiers(Qt::KeyboardModifiers modifiers)
{
    quint16 mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

class X11GlobalHotKeys final : public GlobalHotKeys, public QAbstractNativeEventFilter {
public:
    // Every grab is made on the first screen's root window. The filter is installed for the whole
    // application so that key presses on that root window reach nativeEventFilter().
    X11GlobalHotKeys(Display *display, xcb_connection_t *connection)
        : display_(display), connection_(connection)
    {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    bool registerHotKey(const HotKey &hotKey, std::function<void()> onKeyDown) override
    {
        const KeySym sym = keySymFor(hotKey.key);
        // A keysym with no keycode in the current keyboard map yields 0, just as an unsupported
        // key does; both refuse the hot key.
        const xcb_keycode_t code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
        if (code == 0)
            return false;
        const quint16 mods = x11Modifiers(hotKey.modifiers);
        Grab grab{code, mods, std::move(onKeyDown)};
        bool refused = false;
        QList<quint16> taken;
        // Each checked grab waits for the server's answer through xcb_request_check, so a refusal
        // is known before the next lock variant is tried.
        for (quint16 lock : kLockMasks) {
            const xcb_void_cookie_t cookie = xcb_grab_key_checked(connection_, 1, root_, mods | lock, code,
                                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t *error = xcb_request_check(connection_, cookie)) {
                // BadAccess (10): another client grabbed it first. Any
                // other error refuses it as well.
                refused = true;
                std::free(error);
                break;
            }
            taken << lock;
        }
        if (refused) {
            // Another client holds the combination: give back what was taken.
            for (quint16 lock : taken)
                xcb_ungrab_key(connection_, code, root_, mods | lock);
            // The ungrabs are unchecked requests, so they are flushed here to reach the server now
            // rather than with some later request.
            xcb_flush(connection_);
            return false;
        }
        // Only a combination grabbed in all four variants is recorded, so unregisterAll() releases
        // exactly those.
        grabs_ << grab;
        return true;
    }

    // Releases every lock variant of every recorded combination, then flushes once so all the
    // ungrabs are sent together.
    void unregisterAll() override
    {
        for (const Grab &grab : std::as_const(grabs_)) {
            for (quint16 lock : kLockMasks)
                xcb_ungrab_key(connection_, grab.code, root_, grab.mods | lock);
        }
        grabs_.clear();
        xcb_flush(connection_);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        // The high bit marks an event sent by another client; masking it off lets such presses
        // match as well.
        if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
            return false;
        auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
        // Only presses delivered to the root window, where the grabs were made, can be hot keys;
        // all others go on to Qt untouched.
        if (press->event != root_)
            return false;
        // Removes Lock and Num Lock so the state compares with the mods stored without them; for
        // example, Control with Num Lock on arrives as CONTROL|MOD_2 and is reduced to CONTROL.
        const quint16 state = press->state & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
        for (const Grab &grab : std::as_const(grabs_)) {
            if (grab.code == press->detail && grab.mods == state) {
                // The callback may change the grabs; run it from a copy.
                const std::function<void()> callback = grab.onKeyDown;
                if (callback)
                    callback();
                // Returning true consumes the press, so Qt does not deliver it any further.
                return true;
            }
        }
        return false;
    }

private:
    struct Grab {
        xcb_keycode_t code;
        quint16 mods;
        std::function<void()> onKeyDown;
    };
    Display *display_;
    xcb_connection_t *connection_;
    xcb_window_t root_;
    QList<Grab> grabs_;
};

} // namespace

GlobalHotKeys *platformGlobalHotKeys()
{
    // Built once, on the first call. On a non-X11 platform, or with no display or connection,
    // every call returns null.
    static GlobalHotKeys *service = []() -> GlobalHotKeys * {
        auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->display() || !x11->connection())
            return nullptr;
        // Lives to the end of the process, as the grabs do.
        return new X11GlobalHotKeys(x11->display(), x11->connection());
    }();
    return service;
}

} // namespace quorvel
