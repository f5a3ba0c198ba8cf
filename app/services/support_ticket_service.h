// The signed-in user's support tickets: reading them with their unread
// support replies, marking them viewed, opening a new one, and the words of
// status, priority and category with their names, colours and pictograms.
// Attachments are uploaded by the pages; the services only pass their
// public addresses on. No cache and no state of their own.
#pragma once

#include <QColor>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace quorvel {

// One ticket as the list shows it: "id" (from the row's "ticket_id"),
// "subject", "description", "priority", "category", "status",
// "attached_files" (never absent), "created_at", "updated_at",
// "resolved_at"; keys() gives that order (a QVariantMap sorts its keys).
struct TicketRecord {
    static const QStringList &keys();
    // Throws when the row is not an object.
    static QVariantMap fromRow(const QJsonValue &row);
};

// One reply: "id", "ticket_id", "user_id", "message", "is_admin" (false
// when absent), "created_at", "updated_at", "user_email", "user_name",
// "attached_files" (an empty list when absent).
struct TicketReplyRecord {
    static const QStringList &keys();
    static QVariantMap fromRow(const QJsonValue &row);
};

// The vocabularies. Names are fixed English texts; a pictogram is a
// Material icon name.
namespace TicketVocabulary {
// Exact comparison, as the list cards use it: unknown words keep their text, grey.
QString statusName(const QString &status);
QColor statusColor(const QString &status);
QString statusIcon(const QString &status);
// The conversation page compares the lower-cased word; unknown: the text, blue, empty circle.
QString statusNameLower(const QString &status);
QColor statusColorLower(const QString &status);
QString statusIconLower(const QString &status);
// Lower-cased; unknown: the text, orange.
QString priorityName(const QString &priority);
QColor priorityColor(const QString &priority);
// The seven words the new-ticket form offers, in order, with their label keys.
const QStringList &formCategories();
QString formCategoryLabelKey(const QString &category);
} // namespace TicketVocabulary

class SupportTicketService {
public:
    static SupportTicketService &instance();

    // Newest first as the backend answers; empty on any failure, also when
    // one row is malformed (never a partial list).
    QCoro::Task<QVariantList> getUserTickets();
    // 0 on any failure or an answer that is not an integer.
    QCoro::Task<int> getUnreadAdminRepliesCount(QString ticketId);
    // Swallows every failure.
    QCoro::Task<> markTicketAsViewed(QString ticketId);
    // The same marking, but a failure reaches the caller: the "Mark as Read"
    // button reports success only when the backend recorded it.
    QCoro::Task<> markTicketAsViewedOrThrow(QString ticketId);
    // Tickets exactly "open" or "in_progress" with at least one unread
    // support reply, asked one after the other; 0 when signed out or on failure.
    QCoro::Task<int> getUnreadSupportTicketsCount();
    // The inserted row with every column. Throws ServiceError("User not
    // authenticated") or the backend's failure.
    QCoro::Task<QVariantMap> submitTicket(QString subject, QString description, QString category,
                                          QStringList attachedFiles);

    static QString getCategoryDisplayName(const QString &category);
    static QString getCategoryIcon(const QString &category);
    static QColor getCategoryColor(const QString &category);

private:
    SupportTicketService() = default;
};

class SupportTicketReplyService {
public:
    static SupportTicketReplyService &instance();

    // Oldest first as the backend answers; failures reach the caller.
    QCoro::Task<QVariantList> getTicketReplies(QString ticketId);
    // The new reply's id. Throws ServiceError("User not authenticated") or the backend's failure.
    QCoro::Task<QString> addReply(QString ticketId, QString message, QStringList attachedFiles = {});

private:
    SupportTicketReplyService() = default;
};

} // namespace quorvel
