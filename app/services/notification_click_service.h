// A click on a transfer notification made visible: the window comes
// forward, the notification's payload becomes a transfer record (the
// quick-open form of a history row), kept as the pending click and
// published on quickOpen(). A dashboard listens while it exists; one that
// starts later replays the pending click through showPendingNotification().
#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace hostapi {
class WindowController;
}

namespace quorvel {

class NotificationClickService : public QObject {
    Q_OBJECT
public:
    static NotificationClickService &instance();

    // Brings the window forward, then publishes the record of `payload`
    // (a toast's argument). Never fails; an unreadable payload does nothing.
    QCoro::Task<> handleQuickOpen(QString payload);
    // The other clicks: "quick_open": true goes to handleQuickOpen; a
    // legacy colon text is kept as the pending click and published at once
    // when a view context is known. Throws when the record cannot be built.
    void handleNotificationClick(const QString &payload);
    // Publishes the kept click, if any, and forgets it. Never fails.
    void showPendingNotification();
    void showPendingNotification(QObject *context);

    // The quick-open record of a payload map, stamped with `clickTime`.
    // Throws NotificationPayloadError when a value is neither text nor null.
    static QVariantMap quickOpenRecord(const QList<QPair<QString, QJsonValue>> &payload, const QDateTime &clickTime);
    static QString sizeText(const QString &text, const std::optional<QString> &fileName);

    // Start-up hands over the host's window and the root view.
    void setWindowController(hostapi::WindowController *window) { window_ = window; }
    void setClickContext(QObject *context) { clickContext_ = context; hasContext_ = true; }
    // Sign-out: a click of the previous user is not shown to the next one.
    void clearPendingClick() { pending_.reset(); }

    void setPendingClick(QVariantMap record) { pending_ = std::move(record); }
    bool hasPendingClick() const { return pending_.has_value(); }
    std::optional<QVariantMap> pendingClick() const { return pending_; }
    void publish(const QVariantMap &record) { emit quickOpen(record); }
    // The pause after the window steps (300 ms); tests shorten it.
    void setSettleDelayForTest(int ms) { settleMs_ = ms; }
    void resetForTest();

signals:
    void quickOpen(const QVariantMap &record);
    // Listened to by the dashboard; nothing publishes on it.
    void copyText(const QString &text);

private:
    NotificationClickService() = default;
    QCoro::Task<> bringWindowForward();

    hostapi::WindowController *window_ = nullptr;
    QPointer<QObject> clickContext_;
    bool hasContext_ = false;
    std::optional<QVariantMap> pending_;
    int settleMs_ = 300;
};

} // namespace quorvel
