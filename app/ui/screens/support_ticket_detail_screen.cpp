/*
 * Builds the support ticket conversation page. The SupportChatRules functions are pure helpers:
 * they classify who wrote an entry, strip attachment markers, format times and initials, and turn
 * the ticket and stream rows into entries. SupportTicketDetailState holds the ticket, which stays
 * fixed once start() runs. start() launches the reply load, the live row stream and the unread
 * count; the load and the stream both sort the replies, put the ticket's opening entry first and
 * hand the list to setEntries(), which filters and decorates it for the view. Sending, uploading
 * and "Mark as Read" run as detached coroutines that check a QPointer after every await.
 */
#include "support_ticket_detail_screen.h"

#include "services/support_attachments.h"
#include "services/support_ticket_service.h"
#include "services/service_error.h"
#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "utils/clock.h"
#include "utils/detach.h"

#include <supabase/client.h>
#include <supabase/realtime.h>

#include <QJsonArray>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>

namespace quorvel {

Q_LOGGING_CATEGORY(lcSupportChat, "quorvel.support.chat")

// ---------------------------------------------------------------- rules

SupportChatRules::Role SupportChatRules::role(const QVariantMap &entry, const QString &myUserId)
{
    // An admin flag counts only when it arrives as a real boolean true or as the exact string
    // "true"; any other type or text, such as "True" or the integer 1, leaves the entry to the
    // checks below.
    const QVariant admin = entry.value(QStringLiteral("is_admin"));
    if ((admin.typeId() == QMetaType::Bool && admin.toBool())
        || (admin.typeId() == QMetaType::QString && admin.toString() == QLatin1String("true")))
        return Role::Support;
    // The ticket's own text is always the user's, whatever its user_id holds.
    if (entry.value(QStringLiteral("is_original_ticket")).toBool())
        return Role::Own;
    // With no signed-in id, or a reply whose user_id is missing or null, nothing matches here and
    // the entry becomes Foreign, which setEntries() then hides.
    const QVariant author = entry.value(QStringLiteral("user_id"));
    if (!myUserId.isEmpty() && !author.isNull() && author.toString() == myUserId)
        return Role::Own;
    return Role::Foreign;
}

QString SupportChatRules::cleanMessageText(const QString &message)
{
    // The patterns are built once and reused; the FILE_URLS pattern is non-greedy, so it stops at
    // the first "]" after the marker.
    static const QRegularExpression count(QStringLiteral("\\[Attachments: \\d+ file\\(s\\)\\]"));
    static const QRegularExpression urls(QStringLiteral("\\[FILE_URLS:.*?\\]"));
    static const QRegularExpression blankLines(QStringLiteral("\\n\\s*\\n"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QString text = message;
    // Markers go first so the empty lines they leave are folded by the blank-line pass:
    // "Hi\n[FILE_URLS:a|b]\n\nThanks" becomes "Hi\n\n\nThanks" and then "Hi\nThanks", since \s*
    // also spans newlines.
    text.remove(count);
    text.remove(urls);
    text.replace(blankLines, QStringLiteral("\n"));
    return text.trimmed();
}

QStringList SupportChatRules::parseFileUrlsFromMessage(const QString &message)
{
    static const QRegularExpression marker(QStringLiteral("\\[FILE_URLS:(.*?)\\]"));
    const QRegularExpressionMatch match = marker.match(message);
    // Only the first marker is read; a marker with nothing after the colon gives an empty list
    // rather than one empty address.
    if (!match.hasMatch() || match.captured(1).isEmpty())
        return {};
    // "[FILE_URLS:a|b]" gives "a" and "b"; empty pieces between two bars are kept.
    return match.captured(1).split(QLatin1Char('|'));
}

QString SupportChatRules::formatTime(const QString &createdAt, const QDateTime &now)
{
    // A string that does not parse as ISO 8601, with or without milliseconds, gives an empty
    // label.
    const QDateTime time = QDateTime::fromString(createdAt, Qt::ISODateWithMs);
    if (!time.isValid())
        return QString();
    const qint64 ms = time.msecsTo(now);
    // A time in the future gives a negative difference and also reads "Just now".
    if (ms < 60'000)
        return QStringLiteral("Just now");
    // Integer division rounds down: 150,000 ms is "2m ago" and 3,599,999 ms is "59m ago".
    if (ms < 3'600'000)
        return QString::number(ms / 60'000) + QStringLiteral("m ago");
    // 7,199,999 ms is still "1h ago".
    if (ms < 86'400'000)
        return QString::number(ms / 3'600'000) + QStringLiteral("h ago");
    // The date as written: a time with a zone shows its UTC date, not the local one.
    const QDate date = time.timeSpec() == Qt::LocalTime ? time.date() : time.toUTC().date();
    // Day first, then month, neither padded with a leading zero.
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

QString SupportChatRules::initials(const QString &name)
{
    // An empty name gives "U".
    if (name.isEmpty())
        return QStringLiteral("U");
    // Splits on single spaces, so only the first two words count: "alpha beta gamma" gives "AB"
    // and "alpha" gives "A".
    const QStringList words = name.trimmed().split(QLatin1Char(' '));
    if (words.size() >= 2)
        return (words.at(0).left(1) + words.at(1).left(1)).toUpper();
    return words.at(0).left(1).toUpper();
}

QVariantMap SupportChatRules::openingEntry(const QVariantMap &ticket)
{
    const QString id = ticket.value(QStringLiteral("id")).toString();
    QVariantMap entry;
    // The prefix keeps this id apart from the ids of real replies.
    entry.insert(QStringLiteral("id"), QStringLiteral("original-ticket-") + id);
    entry.insert(QStringLiteral("ticket_id"), id);
    entry.insert(QStringLiteral("user_id"), ticket.value(QStringLiteral("user_id")));
    // The ticket's description becomes the first message; attachments are not copied here, since
    // displayed() reads them from the ticket itself.
    entry.insert(QStringLiteral("message"), ticket.value(QStringLiteral("description")));
    // Not admin and flagged as the original ticket, so role() returns Own for it; the "You" name
    // set below is replaced by displayed() with the user's own name.
    entry.insert(QStringLiteral("is_admin"), false);
    entry.insert(QStringLiteral("created_at"), ticket.value(QStringLiteral("created_at")));
    entry.insert(QStringLiteral("updated_at"), ticket.value(QStringLiteral("created_at")));
    entry.insert(QStringLiteral("user_email"), QString());
    entry.insert(QStringLiteral("user_name"), QStringLiteral("You"));
    entry.insert(QStringLiteral("is_original_ticket"), true);
    return entry;
}

QVariantMap SupportChatRules::streamedEntry(const QVariantMap &row)
{
    QVariantMap entry;
    // These six fields are copied as they come, null included.
    for (const char *key : {"id", "ticket_id", "user_id", "message", "created_at", "updated_at"})
        entry.insert(QLatin1String(key), row.value(QLatin1String(key)));
    // A field that is missing from the row or null gets the fallback instead, so the entry never
    // carries a null admin flag, email, name or file list.
    auto orDefault = [&row](const char *key, const QVariant &fallback) {
        const QVariant value = row.value(QLatin1String(key));
        return value.isNull() ? fallback : value;
    };
    entry.insert(QStringLiteral("is_admin"), orDefault("is_admin", false));
    entry.insert(QStringLiteral("user_email"), orDefault("user_email", QString()));
    entry.insert(QStringLiteral("user_name"), orDefault("user_name", QStringLiteral("Support")));
    entry.insert(QStringLiteral("attached_files"), orDefault("attached_files", QVariantList{}));
    return entry;
}

void SupportChatRules::sortByCreation(QVariantList &entries)
{
    // Stable, so entries with equal times keep the order they arrived in. Valid times compare as
    // instants, so different offsets are honoured.
    std::stable_sort(entries.begin(), entries.end(), [](const QVariant &a, const QVariant &b) {
        const QDateTime left = QDateTime::fromString(a.toMap().value(QStringLiteral("created_at")).toString(), Qt::ISODateWithMs);
        const QDateTime right = QDateTime::fromString(b.toMap().value(QStringLiteral("created_at")).toString(), Qt::ISODateWithMs);
        // When exactly one side parses, that side goes first, so unparsable times sink to the end.
        if (left.isValid() != right.isValid())
            return left.isValid();
        // Two unparsable times compare as equal and keep their relative order.
        return left.isValid() && left < right;
    });
}

// ---------------------------------------------------------------- state

SupportTicketDetailState::SupportTicketDetailState(QObject *parent) : QObject(parent) {}

SupportTicketDetailState::~SupportTicketDetailState()
{
    // The QPointer is null if the stream is already gone; otherwise it is cancelled here, before
    // QObject deletes it as a child.
    if (stream_)
        stream_->cancel();
}

void SupportTicketDetailState::setTicket(const QVariantMap &ticket)
{
    // After start() the loaded replies and the stream are tied to this ticket's id, so a new map
    // is dropped and no signal fires.
    if (started_)
        return; // the ticket of an open page does not change
    ticket_ = ticket;
    emit ticketChanged();
}

QString SupportTicketDetailState::ticketId() const { return ticket_.value(QStringLiteral("id")).toString(); }

QString SupportTicketDetailState::layout() const
{
    // Lower-casing lets "In_Progress" or "RESOLVED" pick the same layout; any other or missing
    // status falls to the notice.
    const QString status = ticket_.value(QStringLiteral("status")).toString().toLower();
    if (status == QLatin1String("in_progress"))
        return QStringLiteral("composer");
    if (status == QLatin1String("resolved") || status == QLatin1String("closed"))
        return QStringLiteral("readonly");
    return QStringLiteral("notice");
}

QString SupportTicketDetailState::title() const
{
    // An id "abcdef12-..." with subject "Login" gives "Ticket #ABCDEF12 - Login"; an id shorter
    // than eight characters is used whole.
    return QStringLiteral("Ticket #") + ticketId().left(8).toUpper() + QStringLiteral(" - ")
        + ticket_.value(QStringLiteral("subject")).toString();
}

QString SupportTicketDetailState::statusName() const
{
    return TicketVocabulary::statusNameLower(ticket_.value(QStringLiteral("status")).toString());
}

QColor SupportTicketDetailState::statusColor() const
{
    return TicketVocabulary::statusColorLower(ticket_.value(QStringLiteral("status")).toString());
}

QString SupportTicketDetailState::statusIcon() const
{
    return TicketVocabulary::statusIconLower(ticket_.value(QStringLiteral("status")).toString());
}

QString SupportTicketDetailState::priorityName() const
{
    return TicketVocabulary::priorityName(ticket_.value(QStringLiteral("priority")).toString());
}

QColor SupportTicketDetailState::priorityColor() const
{
    return TicketVocabulary::priorityColor(ticket_.value(QStringLiteral("priority")).toString());
}

void SupportTicketDetailState::setMessageText(const QString &text)
{
    if (text == messageText_)
        return;
    messageText_ = text;
    emit messageTextChanged();
}

// True from the moment start() creates the stream until that object is destroyed.
bool SupportTicketDetailState::isSubscribed() const { return !stream_.isNull(); }

void SupportTicketDetailState::setLoading(bool loading)
{
    if (loading == isLoading_)
        return;
    isLoading_ = loading;
    emit isLoadingChanged();
}

template<typename Change> void SupportTicketDetailState::changeBusy(Change change)
{
    // Two counters feed one flag; comparing before and after means, for example, a second upload
    // starting while a reply is being sent changes a counter but emits nothing.
    const bool before = isSending();
    change();
    if (isSending() != before)
        emit isSendingChanged();
}

QVariantMap SupportTicketDetailState::displayed(const QVariantMap &entry, const QString &myId,
                                                const QString &ownName) const
{
    using SupportChatRules::Role;
    // setEntries() passes only Support or Own entries, so everything not Support is drawn as the
    // user's.
    const Role role = SupportChatRules::role(entry, myId);
    QVariantMap shown = entry;
    const bool opening = entry.value(QStringLiteral("is_original_ticket")).toBool();
    QString name;
    if (role == Role::Support) {
        const QVariant userName = entry.value(QStringLiteral("user_name"));
        // A support reply with a null name falls back to the fixed team name.
        name = userName.isNull() ? QStringLiteral("Quorvel Support") : userName.toString();
        shown.insert(QStringLiteral("initials"), QStringLiteral("QV"));
    } else {
        // One name for every message of the user, the ticket's own text
        // included: "You" over the first and the user's name under the
        // replies read as two people.
        name = ownName;
        shown.insert(QStringLiteral("initials"), SupportChatRules::initials(name));
    }
    shown.insert(QStringLiteral("role"), role == Role::Support ? QStringLiteral("support") : QStringLiteral("own"));
    shown.insert(QStringLiteral("senderName"), name);
    const QString createdAt = entry.value(QStringLiteral("created_at")).toString();
    // The label is computed against the clock when the list is built and stays as it is until the
    // next setEntries().
    shown.insert(QStringLiteral("timeText"), SupportChatRules::formatTime(createdAt, Clock::now()));
    const QString message = entry.value(QStringLiteral("message")).toString();
    // A whitespace-only message shows no text; any other has its markers stripped.
    shown.insert(QStringLiteral("text"),
                 message.trimmed().isEmpty() ? QString() : SupportChatRules::cleanMessageText(message));
    // The opening entry takes its files from the ticket map, replies from their own field;
    // toStringList() turns a missing value into an empty list.
    const QVariant files =
        opening ? ticket_.value(QStringLiteral("attached_files")) : entry.value(QStringLiteral("attached_files"));
    shown.insert(QStringLiteral("files"), files.toStringList());
    // Older replies that listed their files inside the text keep them through the marker; the
    // opening entry never does.
    shown.insert(QStringLiteral("legacyFiles"),
                 !opening && message.contains(QLatin1String("[FILE_URLS:"))
                     ? SupportChatRules::parseFileUrlsFromMessage(message)
                     : QStringList{});
    return shown;
}

void SupportTicketDetailState::setEntries(QVariantList entries)
{
    entries_ = std::move(entries);
    // Without a session or signed-in user myId stays empty, so role() finds only Support and
    // opening entries and every other reply is hidden.
    QString myId;
    QString ownName = QStringLiteral("You");
    SupabaseService &session = SupabaseService::instance();
    if (const auto user = session.isInitialized() ? session.currentUser() : std::nullopt) {
        myId = user->id();
        const QJsonObject metadata = user->userMetadata();
        // First and last name are joined and trimmed, so a missing last name leaves no trailing
        // space: "Sam" and "" give "Sam".
        const QString full = (metadata.value(QStringLiteral("first_name")).toString() + QLatin1Char(' ')
                              + metadata.value(QStringLiteral("last_name")).toString())
                                 .trimmed();
        const QString email = user->email();
        ownName = !full.isEmpty() ? full : !email.isEmpty() ? email.section(QLatin1Char('@'), 0, 0) : ownName;
    }
    shown_.clear();
    // entries_ keeps every entry, hidden ones too; only shown_ is filtered.
    for (const QVariant &entry : std::as_const(entries_)) {
        const QVariantMap map = entry.toMap();
        if (SupportChatRules::role(map, myId) != SupportChatRules::Role::Foreign)
            shown_.append(displayed(map, myId, ownName));
    }
    // The scroll request follows the list change so the view scrolls over the new content.
    emit messagesChanged();
    emit scrollToEndRequested();
}

void SupportTicketDetailState::start()
{
    // Runs once, and only after a ticket has been set.
    if (started_ || ticket_.isEmpty())
        return;
    // Set before anything starts so setTicket() rejects changes from here on.
    started_ = true;
    // The load and the stream run side by side; each rebuilds the list wholesale, so whichever
    // delivers last decides what is shown.
    runDetached(loadReplies(), QStringLiteral("support replies"));
    SupabaseService &session = SupabaseService::instance();
    if (session.isInitialized()) {
        // Without an initialized session there is no live stream, and the page shows only what
        // loadReplies() fetched.
        stream_ = new supabase::RowStream(&session.client(), QStringLiteral("support_ticket_replies"),
                                          QStringLiteral("id"), QStringLiteral("ticket_id"), ticketId(),
                                          QStringLiteral("created_at"), true, this);
        // The emitted rows are converted, sorted and prefixed with the opening entry, replacing
        // the shown list completely, as loadReplies() does.
        connect(stream_, &supabase::RowStream::rowsChanged, this, [this](const QJsonArray &rows) {
            QVariantList replies;
            for (const QJsonValue &row : rows)
                replies.append(SupportChatRules::streamedEntry(row.toObject().toVariantMap()));
            SupportChatRules::sortByCreation(replies);
            replies.prepend(SupportChatRules::openingEntry(ticket_));
            setEntries(replies);
        });
        // Stream errors are only logged; the page keeps its last list.
        connect(stream_, &supabase::RowStream::errorOccurred, this,
                [](const QString &error) { qCWarning(lcSupportChat) << "reply stream:" << error; });
        stream_->start();
    }
    // Read at once so the banner need not wait for the replies; a successful loadReplies() reads
    // it again.
    runDetached(checkUnreadCount(), QStringLiteral("support unread count"));
}

QCoro::Task<> SupportTicketDetailState::loadReplies()
{
    // The page may be destroyed while a request waits; self turns null then, and each step after
    // an await checks it.
    QPointer<SupportTicketDetailState> self(this);
    setLoading(true);
    try {
        QVariantList replies = co_await SupportTicketReplyService::instance().getTicketReplies(ticketId());
        if (!self)
            co_return;
        SupportChatRules::sortByCreation(replies);
        replies.prepend(SupportChatRules::openingEntry(ticket_));
        // The list is shown before the entries arrive, so the scroll to the end finds it.
        setLoading(false);
        setEntries(replies);
        runDetached(checkUnreadCount(), QStringLiteral("support unread count"));
    } catch (...) {
        const QString text = failureText(std::current_exception());
        if (!self)
            co_return;
        // On failure the previous entries stay and only the loading state ends.
        setLoading(false);
        DialogHost::instance().showError(trKey(QStringLiteral("support_tickets.error_loading_replies"), {text}));
    }
}

QCoro::Task<> SupportTicketDetailState::checkUnreadCount()
{
    QPointer<SupportTicketDetailState> self(this);
    // Errors from this call are not caught here; they pass to whoever awaits or runs this task.
    const int count = co_await SupportTicketService::instance().getUnreadAdminRepliesCount(ticketId());
    // Emits only when the count actually changed.
    if (!self || count == unreadCount_)
        co_return;
    unreadCount_ = count;
    emit unreadCountChanged();
}

void SupportTicketDetailState::markAsRead()
{
    runDetached(markTicketAsRead(), QStringLiteral("mark support ticket read"));
}

QCoro::Task<> SupportTicketDetailState::markTicketAsRead()
{
    // A second tap while a marking runs is ignored.
    if (isMarkingRead_)
        co_return;
    QPointer<SupportTicketDetailState> self(this);
    isMarkingRead_ = true;
    emit isMarkingReadChanged();
    try {
        // Green only when the backend recorded the marking.
        co_await SupportTicketService::instance().markTicketAsViewedOrThrow(ticketId());
        // The banner clears from the backend's recount rather than from a local reset to zero.
        if (self)
            co_await checkUnreadCount();
        if (self)
            DialogHost::instance().showBar({.text = trKey(QStringLiteral("support_tickets.marked_as_read")),
                                            .kind = DialogHost::Success,
                                            .durationMs = DialogHost::kShortMs});
    } catch (...) {
        const QString text = failureText(std::current_exception());
        if (self)
            DialogHost::instance().showError(trKey(QStringLiteral("support_tickets.error_marking_read"), {text}));
    }
    // Cleared on success and failure alike, unless the page is gone.
    if (self) {
        isMarkingRead_ = false;
        emit isMarkingReadChanged();
    }
}

void SupportTicketDetailState::send()
{
    runDetached(sendReply(), QStringLiteral("support reply"));
}

QCoro::Task<> SupportTicketDetailState::sendReply()
{
    const QString text = messageText_.trimmed();
    // A reply needs text or at least one attachment, and none starts while a reply is stored or an
    // upload runs.
    if ((text.isEmpty() && attachedFileUrls_.isEmpty()) || isSending())
        co_return;
    QPointer<SupportTicketDetailState> self(this);
    // Raised before the first await so a second send() sees isSending() and stops.
    changeBusy([this] { replyInFlight_ = true; });
    // A pick that ends while this send runs replaces the list; only what was
    // sent is removed afterwards, so such files stay attached.
    const QStringList sent = attachedFileUrls_;
    const QString id = ticketId();
    try {
        co_await SupportTicketReplyService::instance().addReply(id, text, sent);
        if (!self)
            co_return;
        // The composer clears only after the backend accepted the reply, so a failed addReply
        // keeps what was typed.
        setMessageText(QString());
        for (const QString &address : sent)
            attachedFileUrls_.removeOne(address);
        emit attachedFileUrlsChanged();
        // After sending, the ticket is marked viewed and the replies reloaded, which also rereads
        // the unread count.
        co_await SupportTicketService::instance().markTicketAsViewed(id);
        if (!self)
            co_return;
        co_await loadReplies();
        if (!self)
            co_return;
        DialogHost::instance().showSuccess(trKey(QStringLiteral("support_tickets.reply_sent")));
    } catch (...) {
        const QString failure = failureText(std::current_exception());
        if (self)
            DialogHost::instance().showError(trKey(QStringLiteral("support_tickets.error_sending_reply"), {failure}));
    }
    // Reached after success or failure; the returns above happen only when the page is gone.
    if (self)
        changeBusy([this] { replyInFlight_ = false; });
}

void SupportTicketDetailState::pickFiles()
{
    runDetached(pickAndUpload(), QStringLiteral("support reply attachments"));
}

QCoro::Task<> SupportTicketDetailState::pickAndUpload()
{
    QPointer<SupportTicketDetailState> self(this);
    // Records whether uploadsInFlight_ was raised, so the catch lowers it exactly once and only if
    // it was raised.
    bool counted = false;
    try {
        const QStringList paths = co_await SupportAttachments::pickFiles();
        // A cancelled pick, with no paths, changes nothing.
        if (!self || paths.isEmpty())
            co_return;
        changeBusy([this] { ++uploadsInFlight_; });
        counted = true;
        SupabaseService &session = SupabaseService::instance();
        // Thrown after counting, so the catch both lowers the count and shows the selection error.
        if (!session.isInitialized() || !session.currentUser())
            throw ServiceError(QStringLiteral("User not authenticated"));
        QStringList fresh;
        for (const QString &path : paths) {
            try {
                // Files upload one at a time in pick order, each stored with the "chat_" prefix.
                fresh.append(co_await SupportAttachments::upload(path, QStringLiteral("chat_")));
            } catch (...) {
                // A file that cannot be read or stored is left out; the summary counts the rest.
            }
            if (!self)
                co_return;
        }
        // The new uploads replace whatever was attached before rather than adding to it.
        attachedFileUrls_ = fresh;
        emit attachedFileUrlsChanged();
        changeBusy([this] { --uploadsInFlight_; });
        counted = false;
        const QString summary = QString::number(fresh.size()) + QStringLiteral(" file(s) uploaded and attached");
        // Nothing attached is not a success.
        DialogHost::instance().showMessage(summary, fresh.isEmpty() ? DialogHost::Warning : DialogHost::Success);
    } catch (...) {
        const QString text = failureText(std::current_exception());
        if (!self)
            co_return;
        if (counted)
            changeBusy([this] { --uploadsInFlight_; });
        DialogHost::instance().showError(trKey(QStringLiteral("support_tickets.error_selecting_files"), {text}));
    }
}

void SupportTicketDetailState::removeAttachment(int index)
{
    // An index outside the list is ignored.
    if (index < 0 || index >= attachedFileUrls_.size())
        return;
    attachedFileUrls_.removeAt(index);
    emit attachedFileUrlsChanged();
}

void SupportTicketDetailState::downloadFile(const QString &address)
{
    // The info and error messages around the opening come from openWithMessages(); this only
    // starts it.
    runDetached(SupportAttachments::openWithMessages(address), QStringLiteral("open support attachment"));
}

QString SupportTicketDetailState::attachmentName(const QString &address) const
{
    return SupportAttachments::displayName(address);
}

// The image check, type label, colour and chip name all go by the display name derived from the
// address; isLoadable() alone receives the raw address.
bool SupportTicketDetailState::isImage(const QString &address) const
{
    return SupportAttachments::isImageFile(SupportAttachments::displayName(address));
}

bool SupportTicketDetailState::isLoadable(const QString &address) const
{
    return SupportAttachments::isLoadable(address);
}

QString SupportTicketDetailState::fileTypeLabel(const QString &address) const
{
    return SupportAttachments::fileTypeLabel(SupportAttachments::displayName(address));
}

QColor SupportTicketDetailState::fileTypeColor(const QString &address) const
{
    return SupportAttachments::fileTypeColor(SupportAttachments::displayName(address));
}

QString SupportTicketDetailState::chipName(const QString &address) const
{
    return SupportAttachments::chipName(SupportAttachments::displayName(address));
}

} // namespace quorvel
