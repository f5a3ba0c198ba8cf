// What crosses between the host executable and the application library.
//
// The host owns the process, the one top-level window and the share store;
// the library owns every screen and service. The library is loaded from
// data/app.so beside the executable and started through quorvel_app_start.
// Only plain abstract interfaces cross the boundary, so neither side needs
// the other's meta-objects.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QQuickWindow;

namespace hostapi {

inline constexpr char kShareChannel[] = "com.quorvel.share_intent";
inline constexpr char kAppEntryPoint[] = "quorvel_app_start";

// The library's hold on the host's top-level window.
class WindowController {
public:
    virtual ~WindowController() = default;

    virtual void show() = 0;
    virtual void hide() = 0;
    // Raises the window and asks the window system for keyboard focus.
    virtual void focus() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isMinimized() const = 0;
    virtual void restore() = 0;
    virtual void setSize(QSize logicalSize) = 0;
    virtual void center() = 0;
    virtual void setTitle(const QString &title) = 0;
    // While close is prevented, the window stays as it is when the user
    // closes it, and the close-request handler runs instead.
    virtual void setPreventClose(bool prevent) = 0;
    virtual void setCloseRequestedHandler(std::function<void()> handler) = 0;
    virtual void setFocusChangedHandler(std::function<void(bool focused)> handler) = 0;
};

// Named byte channels in both directions, each message encoded with the
// method codec. Replies reach the caller on a later turn of the event loop,
// never inside send(), so an awaited call is a true wait.
class BinaryMessenger {
public:
    using Reply = std::function<void(const QByteArray &reply)>;
    using Handler = std::function<void(const QByteArray &message, Reply reply)>;

    virtual ~BinaryMessenger() = default;

    // Library → host. An empty reply means the host does not implement it.
    virtual void send(const QString &channel, const QByteArray &message, Reply onReply) = 0;
    // Host → library: the handler receives the host's calls on that channel.
    // An empty handler removes it.
    virtual void setHandler(const QString &channel, Handler handler) = 0;
};

struct HostContext {
    // Every command-line argument after the program name, unchanged.
    QStringList startArguments;
    // The host's top-level window, created hidden. The library fills it.
    QQuickWindow *window = nullptr;
    WindowController *windowController = nullptr;
    BinaryMessenger *messenger = nullptr;
    // The product version of the host, e.g. "1.0.1".
    QString productVersion;
};

// Returns 0 when the library started; anything else makes the host give up.
using AppStartFunction = int (*)(HostContext *context);

} // namespace hostapi
