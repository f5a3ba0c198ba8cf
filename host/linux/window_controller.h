// The library's hold on the host's top-level window, on Qt's own window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include "hostapi.h"

namespace quorvel::host {

class WindowController : public QObject, public hostapi::WindowController {
    Q_OBJECT
public:
    explicit WindowController(QQuickWindow *window, QObject *parent = nullptr);

    void show() override;
    void hide() override;
    void focus() override;
    bool isVisible() const override;
    bool isMinimized() const override;
    void restore() override;
    void setSize(QSize logicalSize) override;
    void center() override;
    void setTitle(const QString &title) override;
    void setPreventClose(bool prevent) override;
    void setCloseRequestedHandler(std::function<void()> handler) override;
    void setFocusChangedHandler(std::function<void(bool focused)> handler) override;

    // What a second process asks for: visible, restored, in front.
    void bringToFront();

signals:
    // The user closed the window and nothing prevented it.
    void closeAccepted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QQuickWindow> window_;
    bool preventClose_ = false;
    std::function<void()> onCloseRequested_;
    std::function<void(bool)> onFocusChanged_;
};

} // namespace quorvel::host
