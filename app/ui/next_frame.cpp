#include "next_frame.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <memory>
#include <utility>

namespace quorvel {

NextFrame::Wait &NextFrame::wait()
{
    static Wait current = drawn;
    return current;
}

QQuickWindow *NextFrame::shownWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (auto *quick = qobject_cast<QQuickWindow *>(window); quick && quick->isVisible())
            return quick;
    }
    return nullptr;
}

void NextFrame::drawn(QObject *context, std::function<void()> then)
{
    QQuickWindow *window = shownWindow();
    if (!window) {
        QTimer::singleShot(0, context, std::move(then));
        return;
    }
    // Queued: frames swapped before the first call runs have each posted a
    // call already, and disconnecting does not take those back. Only the
    // first may act, or the first-frame work (the profile dialog among it)
    // runs once per frame drawn meanwhile.
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto pending = std::make_shared<std::function<void()>>(std::move(then));
    *connection = QObject::connect(window, &QQuickWindow::frameSwapped, context, [connection, pending] {
        QObject::disconnect(*connection);
        if (!*pending)
            return;
        const std::function<void()> once = std::exchange(*pending, nullptr);
        once();
    }, Qt::QueuedConnection);
    window->update();
}

} // namespace quorvel
