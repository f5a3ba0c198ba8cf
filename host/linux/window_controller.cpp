/*
 * Gives the library control of one Qt Quick window through a guarded pointer, so every call does
 * nothing once that window is destroyed. An event filter on the window turns each close request
 * either into a callback, when closing is prevented, or into the closeAccepted signal.
 */
#include "window_controller.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace quorvel::host {

WindowController::WindowController(QQuickWindow *window, QObject *parent) : QObject(parent), window_(window)
{
    window_->installEventFilter(this);
    // Focus changes reach the library only after it has installed a handler.
    connect(window_, &QWindow::activeChanged, this, [this] {
        if (onFocusChanged_ && window_)
            onFocusChanged_(window_->isActive());
    });
}

void WindowController::show()
{
    if (window_)
        window_->show();
}

void WindowController::hide()
{
    if (window_)
        window_->hide();
}

void WindowController::focus()
{
    if (!window_)
        return;
    window_->raise();
    window_->requestActivate();
}

bool WindowController::isVisible() const { return window_ && window_->isVisible(); }

bool WindowController::isMinimized() const
{
    return window_ && (window_->windowStates() & Qt::WindowMinimized);
}

void WindowController::restore()
{
    if (window_)
        window_->showNormal();
}

void WindowController::setSize(QSize logicalSize)
{
    if (window_)
        window_->resize(logicalSize);
}

void WindowController::center()
{
    if (!window_)
        return;
    // Falls back to the primary screen while the window has none.
    QScreen *screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect area = screen->availableGeometry();
    // A 1280x720 window in an area of 1920x1040 at the origin lands at (320, 160).
    QRect frame(QPoint(), window_->size());
    frame.moveCenter(area.center());
    window_->setPosition(frame.topLeft());
}

void WindowController::setTitle(const QString &title)
{
    if (window_)
        window_->setTitle(title);
}

void WindowController::setPreventClose(bool prevent) { preventClose_ = prevent; }

void WindowController::setCloseRequestedHandler(std::function<void()> handler) { onCloseRequested_ = std::move(handler); }

void WindowController::setFocusChangedHandler(std::function<void(bool)> handler) { onFocusChanged_ = std::move(handler); }

void WindowController::bringToFront()
{
    if (!window_)
        return;
    // A minimized window is restored to normal; any other is only made visible.
    if (window_->windowStates() & Qt::WindowMinimized)
        window_->showNormal();
    else
        window_->show();
    window_->raise();
    window_->requestActivate();
}

bool WindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window_ && event->type() == QEvent::Close) {
        // Ignoring the event and returning true stops Qt from closing the window; the library's
        // handler decides what follows.
        if (preventClose_) {
            event->ignore();
            if (onCloseRequested_)
                onCloseRequested_();
            return true;
        }
        // The close then proceeds normally.
        emit closeAccepted();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quorvel::host
