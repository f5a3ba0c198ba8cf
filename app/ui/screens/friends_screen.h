// Dashboard page 3 (no sidebar item selects it): the user's friends from
// `fud` with the close-friend pins, four counters, the received and sent
// requests, a search, the friend grid sized from the window, and the pin,
// remove and add actions through the friends service. Messages go through
// the window's bar host, so the one that follows a reload still shows when
// the page was left meanwhile.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quorvel {

class FriendsScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY dataChanged)
    Q_PROPERTY(QVariantList friends READ friends NOTIFY dataChanged)
    // The friends that match the search, pinned first.
    Q_PROPERTY(QVariantList shownFriends READ shownFriends NOTIFY dataChanged)
    Q_PROPERTY(QVariantList pendingRequests READ pendingRequests NOTIFY dataChanged)
    Q_PROPERTY(QVariantList sentRequests READ sentRequests NOTIFY dataChanged)
    Q_PROPERTY(int closeFriendsCount READ closeFriendsCount NOTIFY dataChanged)

public:
    explicit FriendsScreenState(QObject *parent = nullptr);

    bool isLoading() const { return isLoading_; }
    QString searchQuery() const { return searchQuery_; }
    void setSearchQuery(const QString &query);
    QVariantList friends() const { return friends_; }
    QVariantList shownFriends() const;
    QVariantList pendingRequests() const { return pending_; }
    QVariantList sentRequests() const { return sent_; }
    int closeFriendsCount() const;

    Q_INVOKABLE void start();
    // The reload button.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void acceptFriendRequest(const QString &requestId);
    Q_INVOKABLE void declineFriendRequest(const QString &requestId);
    // "pin" switches the close-friend mark, "remove" asks and removes.
    Q_INVOKABLE void handleFriendAction(const QString &value, const QString &friendId);
    Q_INVOKABLE void showAddFriendDialog();
    // The add dialog's send button: an address blank after trimming does
    // nothing; otherwise the dialog closes and the request goes out.
    Q_INVOKABLE bool sendInvitation(const QString &text, QObject *dialog);

    // Relative time of a stored ISO-8601 time, translated, against Clock.
    Q_INVOKABLE static QString formatTimeAgo(const QVariant &value);
    // The friend grid: columns, tileWidth, tileHeight and spacing for a
    // grid `gridWidth` wide in a window `windowWidth` wide.
    Q_INVOKABLE static QVariantMap gridGeometry(qreal windowWidth, qreal gridWidth, bool compact);

    static QVariantMap friendRecord(const QJsonObject &item);
    static QVariantMap incomingRequestRecord(const QJsonObject &item);
    static QVariantMap sentRequestRecord(const QJsonObject &item);

    QCoro::Task<> loadFriendsData();
    QCoro::Task<> accept(QVariantMap record);
    QCoro::Task<> decline(QVariantMap record);
    QCoro::Task<> togglePin(QVariantMap record);
    QCoro::Task<> confirmAndRemove(QVariantMap record);
    QCoro::Task<> remove(QVariantMap record);
    QCoro::Task<> send(QString address);

    // Test seam: the lists as a load would leave them.
    void setListsForTest(QVariantList friends, QVariantList pending, QVariantList sent);

    static QUrl removeDialogUrl();
    static QUrl addDialogUrl();

signals:
    void loadingChanged();
    void dataChanged();

private:
    void setLoading(bool loading);
    QCoro::Task<> answerRequest(QVariantMap record, bool accepting);
    QVariantMap findRecord(const QVariantList &list, const QString &key, const QString &id) const;

    QVariantList friends_;
    QVariantList pending_;
    QVariantList sent_;
    QString searchQuery_;
    bool isLoading_ = true;
    bool started_ = false;
};

} // namespace quorvel
