// Learns of every transfer addressed to this computer and shows it as a
// toast: rows of `realtime_notifications` arrive on the realtime channel
// "device_notifications"; while that subscription is not confirmed, a poll
// of "get_unseen_notifications" runs on a periodic tick, and every confirmed
// subscription is followed by one catch-up poll, so rows written while the
// feed was down are not left unseen. Each row is shown once per process and
// marked seen.
#pragma once

#include "notification_service.h"

#include <supabase/auth_client.h>
#include <supabase/realtime.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <memory>
#include <optional>

namespace quorvel {

class ToastService;

class NotificationServiceDesktop final : public QObject, public NotificationServiceInterface {
    Q_OBJECT
public:
    static NotificationServiceDesktop &instance();

    // Once per process; calls while it runs wait for nothing and do nothing.
    QCoro::Task<> initialize() override;
    // Never fails; a refused toast leaves no trace.
    QCoro::Task<> showNotification(QString title, QString body, QString payload,
                                   std::optional<NotificationPayload> notificationData = std::nullopt) override;
    // A click on one of our toasts, after the activation pause.
    QCoro::Task<> handleNotificationResponse(QString payload);

    bool isInitialized() const { return initialized_; }
    bool isRealtimeConnected() const { return realtimeConnected_; }
    bool isPolling() const { return pollTimer_.isActive(); }
    std::optional<QString> subscribedDeviceRow() const { return subscribedRow_; }

    // The icon every toast carries: a file beside the library, since the
    // notification server cannot read the library's resources; empty when
    // it is missing (the server then shows its own).
    static QString toastIconPath();

    // Test seams: the toast service (not owned; default the desktop's
    // notification server), the poll tick (30 s) and the activation pause (1 s).
    void setToastService(ToastService *toasts);
    void setPollIntervalForTest(int ms) { pollIntervalMs_ = ms; }
    void setActivationDelayForTest(int ms) { activationDelayMs_ = ms; }
    // Runs one poll now (as a tick would).
    QCoro::Task<> pollNow() { return pollForNotifications(); }
    void resetForTest();

signals:
    // Each finished poll, shown or not (for tests and diagnostics).
    void pollFinished();

private:
    NotificationServiceDesktop();
    QCoro::Task<> initializeRealtime();
    QCoro::Task<> followDeviceRow();
    void subscribe(const QString &deviceRow);
    void dropSubscription();
    void onChannelStatus(supabase::ChannelStatus status, const QString &error);
    void onAuthChanged(const supabase::AuthState &state);
    void startFallbackPolling();
    QCoro::Task<> pollForNotifications();
    QCoro::Task<> handleRealtimeNotification(QJsonObject row);
    QCoro::Task<bool> isNotificationsEnabled(QString deviceRow);
    QCoro::Task<> markNotificationSeen(QStringList ids);
    // Remembers `id` as shown; false when it was shown before.
    bool claim(const QString &id);

    ToastService *toasts_ = nullptr;
    std::unique_ptr<ToastService> ownToasts_;
    bool initialized_ = false;
    bool initializing_ = false;
    bool realtimeConnected_ = false;
    bool polling_ = false;
    bool pollAgain_ = false;
    QTimer pollTimer_;
    int pollIntervalMs_ = 30'000;
    int activationDelayMs_ = 1000;
    QPointer<supabase::RealtimeChannel> channel_;
    std::optional<QString> subscribedRow_;
    std::optional<QString> userId_;
    supabase::AuthSubscription authSubscription_;
    QSet<QString> shownIds_;
    QStringList shownOrder_;
};

} // namespace quorvel
