// The desktop's notification server, an OS edge: answers Notify on a private
// session bus (the tests run under dbus-run-session without service
// directories), records each toast and sends the signals a real server
// would for clicks and closes.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace receivingtest {

class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        uint id;
        QString appName, summary, body;
        QStringList actions;
        QString icon;
        QVariantMap hints;
    };
    QList<Call> calls;
    QStringList capabilities{"actions", "body"};
    uint nextId = 41;
    // Told of each toast as it arrives (the stand-alone daemon logs them).
    std::function<void(const Call &)> notified;

    explicit FakeNotificationServer(QDBusConnection bus) : bus_(bus) {}

    QStringList bodies() const
    {
        QStringList out;
        for (const Call &call : calls)
            out << call.body;
        return out;
    }
    void emitSignal(const QString &name, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                          QStringLiteral("org.freedesktop.Notifications"), name);
        message.setArguments(arguments);
        bus_.send(message);
    }
    void click(uint id, const QString &action) { emitSignal(QStringLiteral("ActionInvoked"), {QVariant::fromValue(id), action}); }

public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString &appName, uint, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int)
    {
        calls << Call{++nextId, appName, summary, body, actions, icon, hints};
        if (notified)
            notified(calls.last());
        return nextId;
    }
    void CloseNotification(uint) {}
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }

private:
    QDBusConnection bus_;
};

} // namespace receivingtest
