/*
 * Turns support rows from the backend into QVariantMaps, names the status, priority and category
 * words through fixed tables, and reads and writes tickets and replies through SupabaseService's
 * client. findStatus and findCategory scan the tables linearly, and each caller chooses whether to
 * lower-case the word first, which is why the exact and lower-cased variants have different
 * fallbacks. getUserTickets, getUnreadAdminRepliesCount, markTicketAsViewed and
 * getUnreadSupportTicketsCount catch std::exception, log it on lcSupport and answer empty or zero;
 * the other calls let failures reach the caller. Calls needing the user check isInitialized before
 * currentUser.
 */
#include "support_ticket_service.h"

#include "services/service_error.h"
#include "services/supabase_service.h"

#include <QJsonArray>
#include <QLoggingCategory>

#include <stdexcept>

namespace quorvel {

// Every swallowed failure in this file is logged as a warning under this category, so the log
// shows why a list came back empty or a count came back 0.
Q_LOGGING_CATEGORY(lcSupport, "quorvel.support")

namespace {

// Shared by the category, status and priority tables and by the fallbacks of the lookups below.
const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kGreen(0x4C, 0xAF, 0x50);
const QColor kRed(0xF4, 0x43, 0x36);
const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kPurple(0x9C, 0x27, 0xB0);
const QColor kDeepOrange(0xFF, 0x57, 0x22);
const QColor kTeal(0x00, 0x96, 0x88);
const QColor kGrey(0x9E, 0x9E, 0x9E);

// word is the value stored in the backend column, name the English label, icon a pictogram name,
// color the badge colour.
struct Category {
    const char *word;
    const char *name;
    const char *icon;
    QColor color;
};

// The order of the name lookup; the icon and colour lookup compares the
// lower-cased word and finds the same entries.
const Category kCategories[] = {
    {"support", "Support", "support_agent", kBlue},
    {"billing", "Billing", "credit_card", kGreen},
    {"development_issue", "Development Issue", "code", kOrange},
    {"bug_report", "Bug Report", "bug_report", kRed},
    {"feature_request", "Feature Request / Addition", "lightbulb", kPurple},
    {"performance_problem", "Performance Problem", "speed", kDeepOrange},
    {"compatibility_issue", "Compatibility Issue", "devices", kTeal},
    {"general", "Support", "support_agent", kBlue},
    {"technical", "Development Issue", "code", kOrange},
    {"feature", "Feature Request / Addition", "lightbulb", kPurple},
};

// Exact, case-sensitive scan that answers the first entry whose word matches, or nullptr.
// getCategoryDisplayName passes the word unchanged, so "Billing" misses, while the icon and colour
// lookups lower-case it first and find the billing entry.
const Category *findCategory(const QString &word)
{
    for (const Category &category : kCategories) {
        if (word == QLatin1String(category.word))
            return &category;
    }
    return nullptr;
}

// Same four fields as Category, for the ticket status column.
struct Status {
    const char *word;
    const char *name;
    const char *icon;
    QColor color;
};

// Only these four words are known; any other status falls to the fallback chosen by each caller.
const Status kStatuses[] = {
    {"open", "Open", "radio_button_unchecked", kBlue},
    {"in_progress", "In Progress", "hourglass_empty", kOrange},
    {"resolved", "Resolved", "check_circle", kGreen},
    {"closed", "Closed", "cancel", kGrey},
};

// Exact comparison: "Open" is not found here, while the Lower variants lower-case it to "open"
// before calling.
const Status *findStatus(const QString &word)
{
    for (const Status &status : kStatuses) {
        if (word == QLatin1String(status.word))
            return &status;
    }
    return nullptr;
}

// Builds the single-key parameter object the RPCs take, for example {"p_user_id": <id>} or
// {"p_ticket_id": <id>}.
QJsonObject oneParameter(const char *name, const QJsonValue &value)
{
    QJsonObject params;
    params.insert(QLatin1String(name), value);
    return params;
}

// A missing key becomes an invalid QVariant, so the record still holds every key; any present
// value, null included, goes through toVariant.
QVariant fromJson(const QJsonValue &value)
{
    return value.isUndefined() ? QVariant() : value.toVariant();
}

// Only a JSON array is taken; a missing, null or non-array value gives an empty list, so
// "attached_files" is always a list. Elements are converted without checking that they are
// strings.
QVariantList filesOf(const QJsonObject &row)
{
    const QJsonValue files = row.value(QStringLiteral("attached_files"));
    return files.isArray() ? files.toArray().toVariantList() : QVariantList{};
}

// The runtime_error makes getUserTickets drop the whole list, while getTicketReplies lets it reach
// its caller.
QJsonObject requireObject(const QJsonValue &row)
{
    if (!row.isObject())
        throw std::runtime_error("row is not an object");
    return row.toObject();
}

QJsonArray stringArray(const QStringList &texts)
{
    QJsonArray array;
    for (const QString &text : texts)
        array.append(text);
    return array;
}

} // namespace

// Built once on first use; a QVariantMap iterates its keys alphabetically, so views that need the
// column order read it here.
const QStringList &TicketRecord::keys()
{
    static const QStringList keys{"id", "subject", "description", "priority", "category", "status",
                                  "attached_files", "created_at", "updated_at", "resolved_at"};
    return keys;
}

// The record's "id" comes from the row's "ticket_id"; the row's own "id" column is never read. A
// row {"ticket_id":"t1","status":"open"} gives id "t1", status "open", every other column an
// invalid QVariant and attached_files [].
QVariantMap TicketRecord::fromRow(const QJsonValue &value)
{
    const QJsonObject row = requireObject(value);
    QVariantMap record;
    record.insert(QStringLiteral("id"), fromJson(row.value(QStringLiteral("ticket_id"))));
    for (const char *key : {"subject", "description", "priority", "category", "status", "created_at", "updated_at",
                            "resolved_at"})
        record.insert(QLatin1String(key), fromJson(row.value(QLatin1String(key))));
    record.insert(QStringLiteral("attached_files"), filesOf(row));
    return record;
}

const QStringList &TicketReplyRecord::keys()
{
    static const QStringList keys{"id", "ticket_id", "user_id", "message", "is_admin",
                                  "created_at", "updated_at", "user_email", "user_name", "attached_files"};
    return keys;
}

// Unlike tickets, a reply keeps its own "id" column.
QVariantMap TicketReplyRecord::fromRow(const QJsonValue &value)
{
    const QJsonObject row = requireObject(value);
    QVariantMap record;
    for (const char *key : {"id", "ticket_id", "user_id", "message", "created_at", "updated_at", "user_email",
                            "user_name"})
        record.insert(QLatin1String(key), fromJson(row.value(QLatin1String(key))));
    const QJsonValue admin = row.value(QStringLiteral("is_admin"));
    // Missing and null both become false; any other value is passed through toVariant as it is,
    // without forcing it to a bool.
    record.insert(QStringLiteral("is_admin"), admin.isUndefined() || admin.isNull() ? QVariant(false) : admin.toVariant());
    record.insert(QStringLiteral("attached_files"), filesOf(row));
    return record;
}

// ------------------------------------------------------------ vocabularies

QString TicketVocabulary::statusName(const QString &status)
{
    // "in_progress" gives "In Progress", while "In_Progress" is unknown and comes back unchanged
    // and grey.
    const Status *known = findStatus(status);
    return known ? QLatin1String(known->name) : status;
}

QColor TicketVocabulary::statusColor(const QString &status)
{
    const Status *known = findStatus(status);
    return known ? known->color : kGrey;
}

QString TicketVocabulary::statusIcon(const QString &status)
{
    const Status *known = findStatus(status);
    return known ? QLatin1String(known->icon) : QStringLiteral("radio_button_unchecked");
}

QString TicketVocabulary::statusNameLower(const QString &status)
{
    // The lookup uses the lower-cased word, but an unknown word is answered in its original case,
    // for example "Pending" stays "Pending".
    const Status *known = findStatus(status.toLower());
    return known ? QLatin1String(known->name) : status;
}

QColor TicketVocabulary::statusColorLower(const QString &status)
{
    const Status *known = findStatus(status.toLower());
    // Blue fallback here against grey in statusColor, so the same unknown word is coloured
    // differently on the two pages.
    return known ? known->color : kBlue;
}

QString TicketVocabulary::statusIconLower(const QString &status)
{
    const Status *known = findStatus(status.toLower());
    return known ? QLatin1String(known->icon) : QStringLiteral("radio_button_unchecked");
}

QString TicketVocabulary::priorityName(const QString &priority)
{
    // Case-insensitive; an unknown word is returned as given, not lower-cased.
    const QString word = priority.toLower();
    if (word == QLatin1String("low"))
        return QStringLiteral("Low");
    if (word == QLatin1String("medium"))
        return QStringLiteral("Medium");
    if (word == QLatin1String("high"))
        return QStringLiteral("High");
    if (word == QLatin1String("urgent"))
        return QStringLiteral("Urgent");
    return priority;
}

QColor TicketVocabulary::priorityColor(const QString &priority)
{
    // "medium", an empty word and any unknown word all fall through to orange.
    const QString word = priority.toLower();
    if (word == QLatin1String("low"))
        return kGreen;
    if (word == QLatin1String("high"))
        return kRed;
    if (word == QLatin1String("urgent"))
        return kPurple;
    return kOrange;
}

const QStringList &TicketVocabulary::formCategories()
{
    // The first seven words of kCategories; "general", "technical" and "feature" can still be
    // named but are never offered in the form.
    static const QStringList words{"support", "billing", "development_issue", "bug_report", "feature_request",
                                   "performance_problem", "compatibility_issue"};
    return words;
}

QString TicketVocabulary::formCategoryLabelKey(const QString &category)
{
    // Built once; value() answers an empty QString for any word not listed.
    static const QHash<QString, QString> keys{
        {"support", "support_tickets.cat_support"},
        {"billing", "support_tickets.cat_billing"},
        {"development_issue", "support_tickets.cat_dev_issue"},
        {"bug_report", "support_tickets.cat_bug"},
        {"feature_request", "support_tickets.cat_feature"},
        {"performance_problem", "support_tickets.cat_performance"},
        {"compatibility_issue", "support_tickets.cat_compatibility"},
    };
    return keys.value(category);
}

QString SupportTicketService::getCategoryDisplayName(const QString &category)
{
    if (const Category *known = findCategory(category))
        return QLatin1String(known->name);
    // Split at single blanks so a doubled "_" keeps an empty piece and
    // therefore two blanks; only first characters change case.
    QStringList pieces = QString(category).replace(QLatin1Char('_'), QLatin1Char(' ')).split(QLatin1Char(' '));
    for (QString &piece : pieces) {
        if (!piece.isEmpty())
            piece[0] = piece.at(0).toUpper();
    }
    return pieces.join(QLatin1Char(' '));
}

QString SupportTicketService::getCategoryIcon(const QString &category)
{
    // Lower-cased first, so "BILLING" gives "credit_card"; an unknown word gives "category".
    const Category *known = findCategory(category.toLower());
    return known ? QLatin1String(known->icon) : QStringLiteral("category");
}

QColor SupportTicketService::getCategoryColor(const QString &category)
{
    const Category *known = findCategory(category.toLower());
    return known ? known->color : kGrey;
}

// ------------------------------------------------------------ services

SupportTicketService &SupportTicketService::instance()
{
    // Created once on first call and never deleted, so the reference stays valid until the process
    // ends; the local static's initialization is thread-safe.
    static SupportTicketService *service = new SupportTicketService;
    return *service;
}

QCoro::Task<QVariantList> SupportTicketService::getUserTickets()
{
    try {
        SupabaseService &session = SupabaseService::instance();
        // isInitialized is checked before currentUser, so a session that is not set up reads as
        // signed out.
        const auto user = session.isInitialized() ? session.currentUser() : std::nullopt;
        if (!user)
            throw ServiceError(QStringLiteral("User not authenticated"));
        const QJsonValue answer = co_await session.client().rpc(QStringLiteral("get_user_support_tickets"),
                                                                oneParameter("p_user_id", user->id()));
        // A non-list answer throws and is caught below, giving an empty list.
        if (!answer.isArray())
            throw std::runtime_error("tickets answer is not a list");
        QVariantList tickets;
        // fromRow throws for a non-object row, which abandons the list built so far and answers
        // empty instead of a partial list.
        for (const QJsonValue &row : answer.toArray())
            tickets.append(TicketRecord::fromRow(row));
        co_return tickets;
    } catch (const std::exception &error) {
        qCWarning(lcSupport) << "tickets not read:" << error.what();
    }
    co_return QVariantList{};
}

QCoro::Task<int> SupportTicketService::getUnreadAdminRepliesCount(QString ticketId)
{
    try {
        const QJsonValue answer = co_await SupabaseService::instance().client().rpc(
            QStringLiteral("get_unread_admin_replies_count"), oneParameter("p_ticket_id", ticketId));
        // A null or absent answer means no unread replies.
        if (answer.isNull() || answer.isUndefined())
            co_return 0;
        if (!answer.isDouble())
            co_return 0;
        const double number = answer.toDouble();
        // Only integral numbers count: 3.0 gives 3, while 2.5 gives 0.
        if (number != double(qint64(number)))
            co_return 0;
        co_return int(number);
    } catch (const std::exception &error) {
        qCWarning(lcSupport) << "unread count not read:" << error.what();
    }
    co_return 0;
}

QCoro::Task<> SupportTicketService::markTicketAsViewedOrThrow(QString ticketId)
{
    // The RPC's answer is ignored; only a thrown failure tells the caller that the marking was not
    // recorded.
    co_await SupabaseService::instance().client().rpc(QStringLiteral("mark_ticket_as_viewed"),
                                                      oneParameter("p_ticket_id", ticketId));
}

QCoro::Task<> SupportTicketService::markTicketAsViewed(QString ticketId)
{
    try {
        co_await markTicketAsViewedOrThrow(ticketId);
    } catch (const std::exception &error) {
        qCWarning(lcSupport) << "ticket not marked viewed:" << error.what();
    }
}

QCoro::Task<int> SupportTicketService::getUnreadSupportTicketsCount()
{
    try {
        SupabaseService &session = SupabaseService::instance();
        // Checked first so a signed-out user gets 0 without any request.
        if (!session.isInitialized() || !session.currentUser())
            co_return 0;
        // getUserTickets answers an empty list on failure, which makes the count 0 rather than
        // throwing.
        const QVariantList tickets = co_await getUserTickets();
        int count = 0;
        for (const QVariant &ticket : tickets) {
            const QVariantMap record = ticket.toMap();
            const QVariant status = record.value(QStringLiteral("status"));
            // The QVariant comparison is exact: a status of "Open", or an invalid one, is skipped.
            if (status != QVariant(QStringLiteral("open")) && status != QVariant(QStringLiteral("in_progress")))
                continue;
            // getUnreadAdminRepliesCount answers 0 for a failure, which skips the ticket.
            if (co_await getUnreadAdminRepliesCount(record.value(QStringLiteral("id")).toString()) > 0)
                ++count;
        }
        co_return count;
    } catch (const std::exception &error) {
        qCWarning(lcSupport) << "unread tickets not counted:" << error.what();
    }
    co_return 0;
}

// No try: failures reach the caller. priority and status are always written as "medium" and
// "open", whatever the form held.
QCoro::Task<QVariantMap> SupportTicketService::submitTicket(QString subject, QString description, QString category,
                                                            QStringList attachedFiles)
{
    SupabaseService &session = SupabaseService::instance();
    const auto user = session.isInitialized() ? session.currentUser() : std::nullopt;
    if (!user)
        throw ServiceError(QStringLiteral("User not authenticated"));
    QJsonObject row;
    row.insert(QStringLiteral("user_id"), user->id());
    row.insert(QStringLiteral("subject"), subject);
    row.insert(QStringLiteral("description"), description);
    row.insert(QStringLiteral("priority"), QStringLiteral("medium"));
    row.insert(QStringLiteral("category"), category);
    row.insert(QStringLiteral("status"), QStringLiteral("open"));
    row.insert(QStringLiteral("attached_files"), stringArray(attachedFiles));
    const QJsonObject inserted =
        co_await session.client().from(QStringLiteral("support_tickets")).insert(row).select().single();
    // The row is passed on with the backend's own column names; it does not go through
    // TicketRecord, so there is no "ticket_id" to "id" renaming.
    co_return inserted.toVariantMap();
}

SupportTicketReplyService &SupportTicketReplyService::instance()
{
    static SupportTicketReplyService *service = new SupportTicketReplyService;
    return *service;
}

// No try, so both a non-list answer and a non-object row reach the caller.
QCoro::Task<QVariantList> SupportTicketReplyService::getTicketReplies(QString ticketId)
{
    const QJsonValue answer = co_await SupabaseService::instance().client().rpc(
        QStringLiteral("get_ticket_replies"), oneParameter("p_ticket_id", ticketId));
    if (!answer.isArray())
        throw ServiceError(QStringLiteral("Invalid replies response"));
    QVariantList replies;
    for (const QJsonValue &row : answer.toArray())
        replies.append(TicketReplyRecord::fromRow(row));
    co_return replies;
}

QCoro::Task<QString> SupportTicketReplyService::addReply(QString ticketId, QString message, QStringList attachedFiles)
{
    SupabaseService &session = SupabaseService::instance();
    const auto user = session.isInitialized() ? session.currentUser() : std::nullopt;
    if (!user)
        throw ServiceError(QStringLiteral("User not authenticated"));
    QJsonObject row;
    row.insert(QStringLiteral("ticket_id"), ticketId);
    row.insert(QStringLiteral("user_id"), user->id());
    row.insert(QStringLiteral("message"), message);
    // Replies from this client are always written as user replies, never as support replies.
    row.insert(QStringLiteral("is_admin"), false);
    row.insert(QStringLiteral("attached_files"), stringArray(attachedFiles));
    const QJsonObject inserted = co_await session.client()
                                     .from(QStringLiteral("support_ticket_replies"))
                                     .insert(row)
                                     .select(QStringLiteral("id"))
                                     .single();
    const QJsonValue id = inserted.value(QStringLiteral("id"));
    // A text id is returned as it is; a number such as 42 gives "42", and a missing or
    // non-integral id gives "0", the default of toInteger.
    co_return id.isString() ? id.toString() : QString::number(id.toInteger());
}

} // namespace quorvel
