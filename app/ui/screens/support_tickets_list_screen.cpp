/*
 * Backs the page that lists the user's support tickets and creates new ones. SupportListRules
 * holds pure helpers for filtering and sorting, relative times, centring a filter tab and
 * validating the form; SupportTicketsListState keeps the loaded tickets, the chosen filter, the
 * creation form and its attachments. start() triggers the first load, reload() repeats it after a
 * successful submission, and visibleTickets() is recomputed from the stored list on every read.
 * Picking files and submitting share the isSubmitting flag, and each coroutine checks a QPointer
 * after every await because the page may be gone when it resumes.
 */
#include "support_tickets_list_screen.h"

#include "services/support_attachments.h"
#include "services/support_ticket_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "utils/clock.h"
#include "utils/detach.h"

#include <QPointer>

#include <algorithm>

namespace quorvel {

namespace {

// Accepts ISO 8601 with or without milliseconds; anything else gives an invalid time.
QDateTime parsedTime(const QVariant &value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

} // namespace

// ---------------------------------------------------------------- rules

QVariantList SupportListRules::visibleTickets(const QVariantList &tickets, const QString &filter)
{
    QVariantList shown;
    for (const QVariant &ticket : tickets) {
        // "all" keeps every ticket; any other filter must equal the status exactly, case included.
        if (filter == QLatin1String("all") || ticket.toMap().value(QStringLiteral("status")).toString() == filter)
            shown.append(ticket);
    }
    // Newest first; tickets whose time does not parse go last, and the stable sort keeps ties and
    // unparsable ones in their original order.
    std::stable_sort(shown.begin(), shown.end(), [](const QVariant &a, const QVariant &b) {
        const QDateTime left = parsedTime(a.toMap().value(QStringLiteral("created_at")));
        const QDateTime right = parsedTime(b.toMap().value(QStringLiteral("created_at")));
        if (left.isValid() != right.isValid())
            return left.isValid();
        return left.isValid() && left > right;
    });
    return shown;
}

QString SupportListRules::timeAgo(const QString &createdAt, const QDateTime &now)
{
    const QDateTime created = QDateTime::fromString(createdAt, Qt::ISODateWithMs);
    // An unparsable time counts as zero seconds and reads as just now.
    const qint64 seconds = created.isValid() ? created.secsTo(now) : 0;
    // Largest unit first, with integer division: 90,000 s gives 1 day, 7,300 s gives 2 hours, 125
    // s gives 2 minutes, 59 s gives just now.
    if (seconds / 86400 > 0)
        return trKey(QStringLiteral("support_tickets.days_ago"), {QString::number(seconds / 86400)});
    if (seconds / 3600 > 0)
        return trKey(QStringLiteral("support_tickets.hours_ago"), {QString::number(seconds / 3600)});
    // A future time gives negative seconds; neither check above is positive and seconds / 60 stays
    // below 1, so it also reads as just now.
    if (seconds / 60 < 1)
        return trKey(QStringLiteral("support_tickets.just_now"));
    return trKey(QStringLiteral("support_tickets.minutes_ago"), {QString::number(seconds / 60)});
}

qreal SupportListRules::centredTabOffset(qreal currentOffset, qreal tabLeftInWindow, qreal tabWidth,
                                         qreal windowWidth, qreal maxOffset)
{
    // Moves the offset by the gap between the tab's centre and the window's centre: offset 100, a
    // tab at 300 that is 80 wide and a window 400 wide give 100 + (340 - 200) = 240.
    const qreal target = currentOffset + (tabLeftInWindow + tabWidth / 2 - windowWidth / 2);
    // The result stays within 0 and maxOffset; a negative maximum pins it to 0.
    return std::clamp(target, qreal(0), std::max(qreal(0), maxOffset));
}

QString SupportListRules::subjectError(const QString &subject)
{
    const QString trimmed = subject.trimmed();
    // Returns a translation key, not text, and an empty string means valid; length is measured
    // after trimming, so surrounding spaces never push a subject over 100.
    if (trimmed.isEmpty())
        return QStringLiteral("support_tickets.subject_required");
    if (trimmed.size() > 100)
        return QStringLiteral("support_tickets.subject_max");
    return {};
}

QString SupportListRules::descriptionError(const QString &description)
{
    const QString trimmed = description.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("support_tickets.description_required");
    // Same rule as the subject, with a 2000-character limit.
    if (trimmed.size() > 2000)
        return QStringLiteral("support_tickets.description_max");
    return {};
}

// ---------------------------------------------------------------- state

SupportTicketsListState::SupportTicketsListState(QObject *parent) : QObject(parent) {}

QVariantList SupportTicketsListState::visibleTickets() const
{
    // Built on each read, so changing the filter only needs visibleTicketsChanged.
    return SupportListRules::visibleTickets(tickets_, selectedFilter_);
}

QStringList SupportTicketsListState::categories() const { return TicketVocabulary::formCategories(); }

void SupportTicketsListState::selectFilter(const QString &filter)
{
    if (filter == selectedFilter_)
        return;
    selectedFilter_ = filter;
    emit visibleTicketsChanged();
}

void SupportTicketsListState::setShowCreateForm(bool show)
{
    if (show == showCreateForm_)
        return;
    showCreateForm_ = show;
    emit showCreateFormChanged();
}

void SupportTicketsListState::setSubject(const QString &text)
{
    if (text == subject_)
        return;
    subject_ = text;
    emit formChanged();
}

void SupportTicketsListState::setDescription(const QString &text)
{
    if (text == description_)
        return;
    description_ = text;
    emit formChanged();
}

void SupportTicketsListState::setSelectedCategory(const QString &category)
{
    if (category == selectedCategory_)
        return;
    selectedCategory_ = category;
    emit formChanged();
}

void SupportTicketsListState::setLoading(bool loading)
{
    if (loading == isLoading_)
        return;
    isLoading_ = loading;
    emit isLoadingChanged();
}

void SupportTicketsListState::setSubmitting(bool submitting)
{
    if (submitting == isSubmitting_)
        return;
    isSubmitting_ = submitting;
    emit isSubmittingChanged();
}

void SupportTicketsListState::start()
{
    // Only the first call loads; later loads go through reload().
    if (started_)
        return;
    started_ = true;
    reload();
}

void SupportTicketsListState::reload()
{
    runDetached(loadTickets(), QStringLiteral("support tickets"));
}

QCoro::Task<> SupportTicketsListState::loadTickets()
{
    QPointer<SupportTicketsListState> self(this);
    setLoading(true);
    try {
        QVariantList loaded = co_await SupportTicketService::instance().getUserTickets();
        if (!self)
            co_return;
        // One count after the other, as the backend is asked for them.
        for (QVariant &ticket : loaded) {
            // Each ticket gains an "unread_count" field from its own request.
            QVariantMap record = ticket.toMap();
            const int unread =
                co_await SupportTicketService::instance().getUnreadAdminRepliesCount(record.value(QStringLiteral("id")).toString());
            if (!self)
                co_return;
            record.insert(QStringLiteral("unread_count"), unread);
            ticket = record;
        }
        // tickets_ is replaced only after every count arrived; a failure of any request keeps the
        // old list and shows one error.
        tickets_ = loaded;
        setLoading(false);
        emit ticketsChanged();
        emit visibleTicketsChanged();
    } catch (...) {
        const QString text = failureText(std::current_exception());
        if (!self)
            co_return;
        setLoading(false);
        DialogHost::instance().showError(trKey(QStringLiteral("support_tickets.error_loading"), {text}));
    }
}

void SupportTicketsListState::openTicket(const QVariantMap &ticket)
{
    // While the creation form is open, taps on tickets open nothing.
    if (showCreateForm_)
        return;
    selectedTicket_ = ticket;
    emit selectedTicketChanged();
}

void SupportTicketsListState::closeTicket()
{
    // Clears to an empty map and signals even when no ticket was open.
    selectedTicket_.clear();
    emit selectedTicketChanged();
}

void SupportTicketsListState::submit()
{
    runDetached(submitTicket(), QStringLiteral("new support ticket"));
}

QCoro::Task<> SupportTicketsListState::submitTicket()
{
    // Both checks run and their errors are published on every submit, even while a submission is
    // already running.
    subjectError_ = SupportListRules::subjectError(subject_);
    descriptionError_ = SupportListRules::descriptionError(description_);
    emit formErrorsChanged();
    if (!subjectError_.isEmpty() || !descriptionError_.isEmpty() || isSubmitting_)
        co_return;
    QPointer<SupportTicketsListState> self(this);
    setSubmitting(true);
    try {
        const QVariantMap row = co_await SupportTicketService::instance().submitTicket(
            subject_.trimmed(), description_.trimmed(), selectedCategory_, attachedFileUrls_);
        if (!self)
            co_return;
        subject_.clear();
        description_.clear();
        attachedFileUrls_.clear();
        // The category returns to "support" along with the other cleared fields.
        selectedCategory_ = QStringLiteral("support");
        emit formChanged();
        // The first eight characters of the new row's id, upper-cased, name the ticket in the
        // confirmation.
        const QString shortId = row.value(QStringLiteral("id")).toString().left(8).toUpper();
        DialogHost::instance().showBar({.text = trKey(QStringLiteral("support_tickets.submitted_success"), {shortId}),
                                        .kind = DialogHost::Success,
                                        .durationMs = DialogHost::kMediumMs});
        setShowCreateForm(false);
        // Reloads so the new ticket appears in the list.
        reload();
    } catch (...) {
        const QString text = failureText(std::current_exception());
        if (self)
            DialogHost::instance().showError(trKey(QStringLiteral("support_tickets.error_submit"), {text}));
    }
    // Reached after success or failure while the page exists.
    if (self)
        setSubmitting(false);
}

void SupportTicketsListState::pickFiles()
{
    runDetached(pickAndUpload(), QStringLiteral("support attachments"));
}

QCoro::Task<> SupportTicketsListState::pickAndUpload()
{
    QPointer<SupportTicketsListState> self(this);
    try {
        const QStringList paths = co_await SupportAttachments::pickFiles();
        if (!self || paths.isEmpty())
            co_return;
        // Reuses the submitting flag, so submitTicket() returns early while files go up.
        setSubmitting(true);
        int uploaded = 0;
        for (const QString &path : paths) {
            try {
                // Uploads run one after another with no name prefix; each success is added and
                // announced at once, so earlier files stay attached when a later one fails.
                const QString address = co_await SupportAttachments::upload(path, QString());
                if (!self)
                    co_return;
                // Appended to any files already attached, unlike the reply composer, which
                // replaces its list.
                attachedFileUrls_.append(address);
                emit formChanged();
                ++uploaded;
            } catch (...) {
                // A file that cannot be read or stored is left out; the summary counts the rest.
            }
            if (!self)
                co_return;
        }
        setSubmitting(false);
        // Zero successes, such as every file failing, shows an error instead of a count.
        if (uploaded == 0)
            DialogHost::instance().showError(trKey(QStringLiteral("support_tickets.files_upload_failed")));
        else
            DialogHost::instance().showSuccess(QString::number(uploaded) + QStringLiteral(" file(s) uploaded successfully"));
    } catch (...) {
        const QString text = failureText(std::current_exception());
        if (!self)
            co_return;
        setSubmitting(false);
        DialogHost::instance().showError(trKey(QStringLiteral("support_tickets.error_upload"), {text}));
    }
}

void SupportTicketsListState::removeAttachment(int index)
{
    // An index outside the list is ignored.
    if (index < 0 || index >= attachedFileUrls_.size())
        return;
    attachedFileUrls_.removeAt(index);
    emit formChanged();
}

void SupportTicketsListState::downloadFile(const QString &address)
{
    runDetached(SupportAttachments::openWithMessages(address), QStringLiteral("open support attachment"));
}

QString SupportTicketsListState::timeAgo(const QString &createdAt) const
{
    // Measured against Clock::now(), so the label is fixed at the moment of the call.
    return SupportListRules::timeAgo(createdAt, Clock::now());
}

QString SupportTicketsListState::categoryName(const QString &category) const
{
    return SupportTicketService::getCategoryDisplayName(category);
}

QString SupportTicketsListState::categoryIcon(const QString &category) const
{
    return SupportTicketService::getCategoryIcon(category);
}

QColor SupportTicketsListState::categoryColor(const QString &category) const
{
    return SupportTicketService::getCategoryColor(category);
}

QString SupportTicketsListState::statusName(const QString &status) const { return TicketVocabulary::statusName(status); }

QColor SupportTicketsListState::statusColor(const QString &status) const { return TicketVocabulary::statusColor(status); }

QString SupportTicketsListState::categoryLabel(const QString &category) const
{
    // Translates the category's key; categoryLabelKey() returns the same key untranslated.
    return trKey(TicketVocabulary::formCategoryLabelKey(category));
}

QString SupportTicketsListState::categoryLabelKey(const QString &category) const
{
    return TicketVocabulary::formCategoryLabelKey(category);
}

QString SupportTicketsListState::attachmentName(const QString &address) const
{
    return SupportAttachments::displayName(address);
}

qreal SupportTicketsListState::centredTabOffset(qreal currentOffset, qreal tabLeftInWindow, qreal tabWidth,
                                                qreal windowWidth, qreal maxOffset) const
{
    return SupportListRules::centredTabOffset(currentOffset, tabLeftInWindow, tabWidth, windowWidth, maxOffset);
}

} // namespace quorvel
