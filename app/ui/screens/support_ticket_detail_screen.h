// One support ticket as a conversation with the support team: the ticket as
// its first entry, the replies loaded at opening and kept current by a live
// stream, the unread banner with "Mark as Read", and the reply composer with
// attachments. Shown by the support page in place of its list.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace supabase {
class RowStream;
}

namespace quorvel {

namespace SupportChatRules {
enum class Role { Support, Own, Foreign };
Role role(const QVariantMap &entry, const QString &myUserId);
// Removes the attachment markers of older replies and collapses blank lines.
QString cleanMessageText(const QString &message);
// The addresses of a "[FILE_URLS:a|b]" marker.
QStringList parseFileUrlsFromMessage(const QString &message);
// "Just now", "<n>m ago", "<n>h ago", else d/M/yyyy of the time as written
// (in UTC when it carries a zone).
QString formatTime(const QString &createdAt, const QDateTime &now);
QString initials(const QString &name);
// The first entry, made from the ticket.
QVariantMap openingEntry(const QVariantMap &ticket);
// A row of the live stream as an entry.
QVariantMap streamedEntry(const QVariantMap &row);
// Ascending by "created_at" read with its offset.
void sortByCreation(QVariantList &entries);
} // namespace SupportChatRules

class SupportTicketDetailState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap ticket READ ticket WRITE setTicket NOTIFY ticketChanged)
    // "composer", "readonly" or "notice", from the lower-cased status.
    Q_PROPERTY(QString layout READ layout NOTIFY ticketChanged)
    Q_PROPERTY(QString title READ title NOTIFY ticketChanged)
    Q_PROPERTY(QString statusName READ statusName NOTIFY ticketChanged)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY ticketChanged)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY ticketChanged)
    Q_PROPERTY(QString priorityName READ priorityName NOTIFY ticketChanged)
    Q_PROPERTY(QColor priorityColor READ priorityColor NOTIFY ticketChanged)
    // The entries to draw, each with its display fields: "role" ("support"
    // or "own"), "senderName", "initials", "timeText", "text", "files",
    // "legacyFiles". Entries of other users are left out.
    Q_PROPERTY(QVariantList messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY unreadCountChanged)
    Q_PROPERTY(bool isMarkingRead READ isMarkingRead NOTIFY isMarkingReadChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY isSendingChanged)
    Q_PROPERTY(QString messageText READ messageText WRITE setMessageText NOTIFY messageTextChanged)
    Q_PROPERTY(QStringList attachedFileUrls READ attachedFileUrls NOTIFY attachedFileUrlsChanged)

public:
    explicit SupportTicketDetailState(QObject *parent = nullptr);
    ~SupportTicketDetailState() override;

    QVariantMap ticket() const { return ticket_; }
    void setTicket(const QVariantMap &ticket);
    QString layout() const;
    QString title() const;
    QString statusName() const;
    QColor statusColor() const;
    QString statusIcon() const;
    QString priorityName() const;
    QColor priorityColor() const;
    QVariantList messages() const { return shown_; }
    QVariantList entries() const { return entries_; }
    bool isLoading() const { return isLoading_; }
    int unreadCount() const { return unreadCount_; }
    bool isMarkingRead() const { return isMarkingRead_; }
    // A reply being stored or picked files being uploaded; the two are
    // counted apart so that the end of one never clears the other.
    bool isSending() const { return replyInFlight_ || uploadsInFlight_ > 0; }
    QString messageText() const { return messageText_; }
    void setMessageText(const QString &text);
    QStringList attachedFileUrls() const { return attachedFileUrls_; }
    bool isSubscribed() const;

    // Loads the replies, starts the live stream and reads the unread count,
    // for every status. The view calls it once it is shown.
    Q_INVOKABLE void start();
    QCoro::Task<> loadReplies();
    QCoro::Task<> checkUnreadCount();
    Q_INVOKABLE void markAsRead();
    QCoro::Task<> markTicketAsRead();
    Q_INVOKABLE void send();
    QCoro::Task<> sendReply();
    Q_INVOKABLE void pickFiles();
    QCoro::Task<> pickAndUpload();
    Q_INVOKABLE void removeAttachment(int index);
    Q_INVOKABLE void downloadFile(const QString &address);

    // For the attachment views.
    Q_INVOKABLE QString attachmentName(const QString &address) const;
    Q_INVOKABLE bool isImage(const QString &address) const;
    Q_INVOKABLE bool isLoadable(const QString &address) const;
    Q_INVOKABLE QString fileTypeLabel(const QString &address) const;
    Q_INVOKABLE QColor fileTypeColor(const QString &address) const;
    Q_INVOKABLE QString chipName(const QString &address) const;

signals:
    void ticketChanged();
    void messagesChanged();
    void isLoadingChanged();
    void unreadCountChanged();
    void isMarkingReadChanged();
    void isSendingChanged();
    void messageTextChanged();
    void attachedFileUrlsChanged();
    // The view scrolls the conversation to its end (300 ms).
    void scrollToEndRequested();

private:
    void setEntries(QVariantList entries);
    QVariantMap displayed(const QVariantMap &entry, const QString &myId, const QString &ownName) const;
    void setLoading(bool loading);
    // Runs a change of the busy counts and announces the shared flag once.
    template<typename Change> void changeBusy(Change change);
    QString ticketId() const;

    QVariantMap ticket_;
    QVariantList entries_;
    QVariantList shown_;
    bool started_ = false;
    bool isLoading_ = true;
    int unreadCount_ = 0;
    bool isMarkingRead_ = false;
    bool replyInFlight_ = false;
    int uploadsInFlight_ = 0;
    QString messageText_;
    QStringList attachedFileUrls_;
    QPointer<supabase::RowStream> stream_;
};

} // namespace quorvel
