// Work that waits until the view has been drawn: the dashboard's first-frame
// actions, the header's first fetch. Views wait through NextFrame::wait(),
// which tests replace to decide when "the next frame" comes.
#pragma once

#include <QObject>

#include <functional>

class QQuickWindow;

namespace quorvel {

struct NextFrame {
    // Calls `then` once the next frame has been drawn for `context`.
    using Wait = std::function<void(QObject *context, std::function<void()> then)>;

    // The wait views use; drawn() unless a test put its own in.
    static Wait &wait();
    // `then` runs once the shown view window has swapped its next frame, or
    // from the event loop when no view window is shown; once, and not after
    // `context` is gone.
    static void drawn(QObject *context, std::function<void()> then);
    // The view window on screen, if any: another top-level window may be
    // the tray's menu.
    static QQuickWindow *shownWindow();
};

} // namespace quorvel
