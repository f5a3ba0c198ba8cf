// The desktop's notification server as a process of its own, for walks of
// the real program on a private session bus. Each toast is written to
// standard output as one JSON line ({"id","app","summary","body","actions",
// "icon","hints"});
// a click is asked for over the same bus, so the signal comes from the owner
// of org.freedesktop.Notifications as the program expects:
//   dbus-send --session --dest=org.freedesktop.Notifications --type=method_call
//     /test org.quorvel.test.Toasts.Click uint32:42 string:default
#include "fake_notification_server.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using receivingtest::FakeNotificationServer;

class Clicks : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quorvel.test.Toasts")
public:
    explicit Clicks(FakeNotificationServer *server) : server_(server) {}

public slots:
    void Click(uint id, const QString &action) { server_->click(id, action); }
    void Close(uint id, uint reason) { server_->emitSignal(QStringLiteral("NotificationClosed"), {QVariant::fromValue(id), QVariant::fromValue(reason)}); }

private:
    FakeNotificationServer *server_;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    FakeNotificationServer server(bus);
    server.notified = [](const FakeNotificationServer::Call &call) {
        const QJsonObject line{{"id", qint64(call.id)},
                               {"app", call.appName},
                               {"summary", call.summary},
                               {"body", call.body},
                               {"actions", QJsonArray::fromStringList(call.actions)},
                               {"icon", call.icon},
                               {"hints", QJsonObject::fromVariantMap(call.hints)}};
        std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
    };
    Clicks clicks(&server);
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server, QDBusConnection::ExportAllSlots)
        || !bus.registerObject(QStringLiteral("/test"), &clicks, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "cannot serve org.freedesktop.Notifications\n");
        return 1;
    }
    std::fprintf(stderr, "serving\n");
    return app.exec();
}

#include "fake_notification_daemon.moc"
