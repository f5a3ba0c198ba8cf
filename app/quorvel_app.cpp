/*
 * Wires the root QML view into the host window and answers the host's share channel. start
 * attaches localization, installs the share listener, creates Main.qml and opens "/", then defers
 * the translated tray menu and the view-ready notice to the next loop turn. Share notifications
 * are debounced by ShareChannelListener and handed to the share-intent port with the navigator,
 * but only once the navigator is ready. The destructor clears the channel handler and detaches the
 * navigator and dialog host singletons that start set up.
 */
#include "quorvel_app.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <stdexcept>

#include "hostapi.h"
#include "i18n/localization.h"
#include "method_codec.h"
#include "platform/tray.h"
#include "shell_seams.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "utils/detach.h"
#include "utils/screen_timers.h"

namespace quorvel {

ShareChannelListener::ShareChannelListener(std::function<void()> onShare, QObject *parent)
    : QObject(parent), onShare_(std::move(onShare))
{
}

QByteArray ShareChannelListener::handleMessage(const QByteArray &message)
{
    const codec::Bytes bytes(message.begin(), message.end());
    if (auto call = codec::decodeMethodCall(bytes)) {
        if (call->method == "onNewShareData" || call->method == "onShareReceived") {
            // Each matching call takes a new number; only the timer holding the latest one hands
            // over. Calls at 0, 50 and 120 ms get 1, 2 and 3, and only number 3's timer, at 320
            // ms, calls onShare_.
            const quint64 notification = ++notifications_;
            ScreenTimers::singleShot(kDebounceMs, this, [this, notification] {
                if (notification == notifications_ && onShare_)
                    onShare_();
            });
        }
    }
    // Undecodable messages and other methods get the same empty success.
    const codec::Bytes reply = codec::encodeSuccess(codec::Value());
    return QByteArray(reinterpret_cast<const char *>(reply.data()), static_cast<qsizetype>(reply.size()));
}

void ShareChannelListener::install(hostapi::BinaryMessenger *messenger)
{
    if (!messenger)
        return;
    // The handler stays with the messenger; once this listener is gone the host still gets a
    // reply, with empty bytes.
    QPointer<ShareChannelListener> self(this);
    messenger->setHandler(QString::fromLatin1(hostapi::kShareChannel),
                          [self](const QByteArray &message, hostapi::BinaryMessenger::Reply reply) {
                              const QByteArray answer = self ? self->handleMessage(message) : QByteArray();
                              if (reply)
                                  reply(answer);
                          });
}

std::unique_ptr<QQuickItem> createView(QQmlEngine *engine, QQuickWindow *window, const QUrl &source,
                                       const QVariantMap &properties)
{
    QQmlComponent component(engine, source);
    if (component.isError())
        throw std::runtime_error(component.errorString().toStdString());
    QObject *object = component.createWithInitialProperties(properties, engine->rootContext());
    auto *item = qobject_cast<QQuickItem *>(object);
    // A root that is not a QQuickItem is deleted here, since nothing else would own it.
    if (!item) {
        delete object;
        throw std::runtime_error(("the view could not be created: " + component.errorString()).toStdString());
    }
    // The unique_ptr owns the item, so QML's garbage collector must not delete it as well.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    if (window) {
        item->setParentItem(window->contentItem());
        item->setSize(window->contentItem()->size());
        // The view tracks later resizes of the content item; the connections end with the item.
        QObject::connect(window->contentItem(), &QQuickItem::widthChanged, item,
                         [item, window] { item->setWidth(window->contentItem()->width()); });
        QObject::connect(window->contentItem(), &QQuickItem::heightChanged, item,
                         [item, window] { item->setHeight(window->contentItem()->height()); });
    }
    return std::unique_ptr<QQuickItem>(item);
}

QuorvelApp::QuorvelApp(QQmlEngine *engine, QQuickWindow *window, hostapi::BinaryMessenger *messenger, Tray *tray,
                       QObject *parent)
    : QObject(parent), engine_(engine), window_(window), messenger_(messenger), tray_(tray),
      shareListener_([this] { handOverShare(); })
{
}

QuorvelApp::~QuorvelApp()
{
    // An empty handler clears the share channel.
    if (messenger_)
        messenger_->setHandler(QString::fromLatin1(hostapi::kShareChannel), {});
    Navigator::instance().detach();
    DialogHost::instance().closeAllDialogs();
    DialogHost::instance().followSession(nullptr);
}

void QuorvelApp::start()
{
    Localization::instance().attachEngine(engine_);
    shareListener_.install(messenger_);
    root_ = createView(engine_, window_, QUrl(QStringLiteral("qrc:/Quorvel/qml/Main.qml")));
    // A dialog nobody can see cannot be answered: closing (hiding) the
    // window and signing out close the open ones without an answer. The
    // mandatory update stays: the check that opened it runs once per run.
    DialogHost::instance().followSession(Shell::backend());
    if (window_) {
        connect(window_, &QWindow::visibleChanged, this, [](bool visible) {
            if (!visible)
                DialogHost::instance().closeAllButMandatory();
        });
    }
    Navigator::instance().replace(QStringLiteral("/"));
    // A hidden window draws no frames; the next turn of the loop stands in.
    QTimer::singleShot(0, this, &QuorvelApp::afterFirstFrame);
}

void QuorvelApp::afterFirstFrame()
{
    if (tray_) {
        try {
            // A tray that throws here keeps its start-up labels; the failure is ignored.
            tray_->setContextMenu(translatedTrayMenu());
        } catch (...) {
        }
    }
    Shell::notifyViewReady();
}

void QuorvelApp::handOverShare()
{
    Navigator &navigator = Navigator::instance();
    ShareIntentPort *share = Shell::shareIntent();
    // Before the navigator is ready, or with no share-intent port, the notification is dropped.
    if (!navigator.isReady() || !share)
        return;
    // The hand-over runs detached under a label; this call does not wait for it.
    runDetached(share->handleShareIntent(QPointer<Navigator>(&navigator)), QStringLiteral("share hand-over"));
}

} // namespace quorvel
