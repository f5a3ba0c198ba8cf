// Desktop toasts with action buttons. The notification service speaks to
// this interface; on Linux it is the desktop's notification server
// (org.freedesktop.Notifications on the session bus).
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace quorvel {

struct Toast {
    QString title;
    QString body;
    // Handed back when the toast's body is clicked.
    QString launchArgument;
    struct Button {
        QString action; // "quick_open", "copy_text"
        QString label;
        QString argument; // handed back when this button is clicked
    };
    QList<Button> buttons;
};

class ToastService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // False when no toast can be shown; later shows then fail quietly.
    virtual QCoro::Task<bool> initialize() = 0;
    // False when the toast was refused.
    virtual QCoro::Task<bool> show(Toast toast) = 0;

signals:
    // A click on one of our toasts: the argument of what was clicked.
    void activated(const QString &argument);
};

// org.freedesktop.Notifications over D-Bus. The arguments of a shown toast
// are kept in memory by its id until the server reports it closed; only
// clicks on ids we handed out count.
class DBusToastService final : public ToastService {
    Q_OBJECT
public:
    // desktopEntry: the name of the program's .desktop file without its
    // suffix; servers group and style toasts by it.
    DBusToastService(QString appName, QString iconPath, QString desktopEntry = {}, QObject *parent = nullptr);

    QCoro::Task<bool> initialize() override;
    QCoro::Task<bool> show(Toast toast) override;

    // Ids whose arguments are still kept (for tests).
    qsizetype keptToasts() const { return arguments_.size(); }

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    QString appName_;
    QString iconPath_;
    QString desktopEntry_;
    bool connected_ = false;
    bool bodyMarkup_ = false;
    // Toast id → action key ("default" for the body) → argument.
    QHash<uint, QHash<QString, QString>> arguments_;
};

} // namespace quorvel
