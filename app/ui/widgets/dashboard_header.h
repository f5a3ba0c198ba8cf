// The dashboard's top bar: the user's name and initials, the how-to-use
// chip, and the bell with the account notifications from `nud`, fetched
// once per user and process run and shared by every header.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {

class DashboardHeaderState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString displayName READ displayName NOTIFY userChanged)
    Q_PROPERTY(QString initials READ initials NOTIFY userChanged)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY notificationsChanged)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY notificationsChanged)
    Q_PROPERTY(QVariantList notificationList READ notificationList NOTIFY notificationsChanged)
    Q_PROPERTY(bool isLoadingNotifications READ isLoadingNotifications NOTIFY loadingChanged)

public:
    explicit DashboardHeaderState(QObject *parent = nullptr);
    ~DashboardHeaderState() override;

    QString displayName() const { return displayName_; }
    QString initials() const { return initials_; }
    int unreadCount() const { return unreadCount_; }
    QString badgeText() const { return badgeTextFor(unreadCount_); }
    QVariantList notificationList() const { return notificationList_; }
    bool isLoadingNotifications() const { return isLoadingNotifications_; }

    // Reads the user and asks for the notifications (the fetch itself
    // waits for the first frame).
    Q_INVOKABLE void start();
    Q_INVOKABLE void markAsRead(const QString &id);
    // One row as the panel draws it: the record with "read", "glyph",
    // "rowColor" and "age" added.
    Q_INVOKABLE QVariantList panelRows(const QColor &primary) const;

    QCoro::Task<> loadNotifications();

    // Display name from the metadata names, else the e-mail's local part.
    static QString displayNameFor(const QString &firstName, const QString &lastName, const QString &email);
    static QString generateInitials(const QString &name);
    // Empty for 0; "99+" above 99.
    static QString badgeTextFor(int count);
    // "Just now", "5m ago", "3h ago", "2d ago", "Mar 5", "Mar 5, 2023"; empty when unreadable.
    static QString formatNotificationTime(const QVariant &createdAt, const QDateTime &now);
    // The Material pictogram of an icon name; the bell for any other name.
    static QString iconGlyph(const QString &name);
    // The row colour: "#RRGGBB" read as an opaque colour; `primary` when unreadable.
    static QColor rowColor(const QVariant &value, const QColor &primary);

    // The process-wide notification state.
    struct SharedState {
        std::optional<QVariantList> cachedNotifications;
        int cachedUnreadCount = 0;
        std::optional<QString> cachedNotificationsUserId;
        bool notificationsLoaded = false;
        bool notificationsLoading = false;
        bool notificationsLoadScheduled = false;
    };
    static SharedState &shared();
    static void resetSharedForTest();

signals:
    void userChanged();
    void notificationsChanged();
    void loadingChanged();

private:
    void loadUserData();
    bool loadedFor(const QString &userId) const;

    QString displayName_ = QStringLiteral("User");
    QString initials_ = QStringLiteral("U");
    int unreadCount_ = 0;
    QVariantList notificationList_;
    bool isLoadingNotifications_ = false;
    bool started_ = false;
    // This header holds the process-wide "fetch scheduled" mark until its
    // first frame; released earlier, it must hand the mark back.
    bool holdsScheduledMark_ = false;
};

} // namespace quorvel
