// The root view: one navigator over a StackView, the themes and the locale
// it follows, the listener on the host's share channel, and the first-frame
// work (translated tray labels, the view tree announced).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace hostapi {
class BinaryMessenger;
}

namespace quorvel {

class Tray;

// The library's side of the calls the host makes on the share channel:
// "onNewShareData" and "onShareReceived" restart a 200 ms quiet time (on the
// screen timers, which a test moves by hand), so a burst of notifications
// hands over once, 200 ms after the last of them.
class ShareChannelListener : public QObject {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 200;

    explicit ShareChannelListener(std::function<void()> onShare, QObject *parent = nullptr);

    // Answers one encoded call: every method gets an empty success at once.
    QByteArray handleMessage(const QByteArray &message);
    // Installs the listener on the messenger, replacing any earlier handler.
    void install(hostapi::BinaryMessenger *messenger);

private:
    std::function<void()> onShare_;
    // Counts the notifications; only the quiet time of the latest hands over.
    quint64 notifications_ = 0;
};

class QuorvelApp : public QObject {
    Q_OBJECT
public:
    QuorvelApp(QQmlEngine *engine, QQuickWindow *window, hostapi::BinaryMessenger *messenger, Tray *tray,
               QObject *parent = nullptr);
    ~QuorvelApp() override;

    // Creates the root view in the window and opens the initial route "/";
    // throws when the view cannot be created.
    void start();
    QQuickItem *rootItem() const { return root_.get(); }

private:
    void afterFirstFrame();
    void handOverShare();

    QQmlEngine *engine_;
    QPointer<QQuickWindow> window_;
    hostapi::BinaryMessenger *messenger_;
    Tray *tray_;
    std::unique_ptr<QQuickItem> root_;
    ShareChannelListener shareListener_;
};

// Creates a view of the module in the window's content item; throws when it
// cannot be created.
std::unique_ptr<QQuickItem> createView(QQmlEngine *engine, QQuickWindow *window, const QUrl &source,
                                       const QVariantMap &properties = {});

} // namespace quorvel
