/*
 * Sends toasts to the freedesktop notification server on the session bus. initialize() subscribes
 * once to the server's click and close signals and checks whether it renders body markup. show()
 * sends Notify and keeps each toast's action arguments under the id the server returns. A click
 * looks up that id and action and emits activated() with the matching argument, and a close
 * forgets the id.
 */
#include "toast_service.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <qcoro/qcorodbuspendingreply.h>

namespace quorvel {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

DBusToastService::DBusToastService(QString appName, QString iconPath, QString desktopEntry, QObject *parent)
    : ToastService(parent), appName_(std::move(appName)), iconPath_(std::move(iconPath)),
      desktopEntry_(std::move(desktopEntry))
{
}

QCoro::Task<bool> DBusToastService::initialize()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    // The signals are connected only once, so a second initialize() only repeats the capability
    // check.
    if (!connected_) {
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint)));
        connected_ = true;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    QDBusPendingReply<QStringList> reply = bus.asyncCall(call);
    co_await reply;
    if (reply.isError())
        co_return false;
    // A server that reads markup in the body would render a sender's "<b>"
    // or "<img src=...>"; the body is then escaped.
    bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
    co_return true;
}

QCoro::Task<bool> DBusToastService::show(Toast toast)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    // The actions list alternates key and label. Here "default" with an empty label stands for a
    // click on the body.
    QStringList actions{QStringLiteral("default"), QString()};
    QHash<QString, QString> arguments{{QStringLiteral("default"), toast.launchArgument}};
    for (const Toast::Button &button : toast.buttons) {
        actions << button.action << button.label;
        arguments.insert(button.action, button.argument);
    }
    const QString body = bodyMarkup_ ? toast.body.toHtmlEscaped() : toast.body;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    if (!desktopEntry_.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), desktopEntry_);
    // Replace id 0 asks for a new notification, and an expire timeout of -1 leaves the display
    // time to the server.
    call << appName_ << uint(0) << iconPath_ << toast.title << body << actions << hints << int(-1);
    QDBusPendingReply<uint> reply = bus.asyncCall(call);
    co_await reply;
    if (reply.isError())
        co_return false;
    // Stored under the server's new id. A button action that appears twice keeps only its last
    // argument, since the hash above overwrote the earlier one.
    arguments_.insert(reply.value(), arguments);
    co_return true;
}

void DBusToastService::onActionInvoked(uint id, const QString &actionKey)
{
    const auto toast = arguments_.constFind(id);
    if (toast == arguments_.constEnd())
        return; // another program's notification
    const auto argument = toast->constFind(actionKey);
    if (argument != toast->constEnd())
        emit activated(*argument);
}

// Forgetting closed ids keeps the map from growing. An id the server never reports as closed stays
// kept.
void DBusToastService::onNotificationClosed(uint id, uint) { arguments_.remove(id); }

} // namespace quorvel
