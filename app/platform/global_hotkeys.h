// The platform's system-wide hot keys: a combination grabbed for the whole
// desktop, whose key-down arrives on the event loop while any program has
// the focus.
#pragma once

#include <QString>
#include <Qt>

#include <functional>
#include <memory>

namespace quorvel {

struct HotKey {
    Qt::Key key = Qt::Key_unknown;
    // Control, Alt, Shift and Meta only.
    Qt::KeyboardModifiers modifiers;
    QString id;
};

class GlobalHotKeys {
public:
    virtual ~GlobalHotKeys() = default;
    // False when the platform refused it (another program holds it).
    virtual bool registerHotKey(const HotKey &hotKey, std::function<void()> onKeyDown) = 0;
    // Removes every hot key this process registered.
    virtual void unregisterAll() = 0;
};

// The platform's service, or nothing where none can be obtained (Wayland,
// the offscreen platform): then no hot key fires.
GlobalHotKeys *platformGlobalHotKeys();

} // namespace quorvel
