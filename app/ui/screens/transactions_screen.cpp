/*
 * Keeps the transfer history page's rows and derives everything the view reads from them. loadData
 * fetches from the test seam or the transfer service, checks the answer's shape, sorts it newest
 * first and replaces transactions_, bumping rowsGeneration_ so filteredTransactions recomputes its
 * cached result. rows, cards and the paging totals all read through that cached list. With no
 * filters and at most 50 loaded rows the server's pagination counts are used; otherwise
 * recountPaging counts the filtered rows locally. Filter and page changes update state and emit
 * changed first, then start a detached load where one is needed.
 */
#include "transactions_screen.h"

#include "services/transfer_service.h"
#include "ui/account_support.h"
#include "utils/clock.h"
#include "utils/detach.h"

#include <QDateTime>

#include <algorithm>

namespace quorvel {

namespace {

TransactionsScreenState::Fetch &fetchSeam()
{
    // Empty until setFetchForTest sets it; passing an empty Fetch there goes back to the transfer
    // service.
    static TransactionsScreenState::Fetch fetch;
    return fetch;
}

QCoro::Task<QVariantMap> fetchHistory(int limit, int offset)
{
    // A set seam replaces the service for every load, forced reloads included.
    if (fetchSeam())
        return fetchSeam()(limit, offset);
    return TransferService::instance().fetchTransactionsWithUsage(limit, offset);
}

// The fields joined into the text a search is matched against, together with each of the row's
// content_lines.
const char *const kSearchedKeys[] = {"id", "type", "status", "size", "date", "time", "display_info", "files", "text_payload"};

// The row's day, from "yyyy-mm-dd"; a part that is not a number counts as 1.
QDate rowDay(const QVariantMap &row)
{
    // A row without a date counts as 2024-01-01, and missing trailing parts stay 1, so "2025-03"
    // gives March 1, 2025.
    const QString date = row.value(QStringLiteral("date"), QStringLiteral("2024-01-01")).toString();
    const QStringList parts = date.split(QLatin1Char('-'));
    int fields[3] = {1, 1, 1};
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        const int value = parts[i].toInt(&ok);
        fields[i] = ok ? value : 1;
    }
    return QDate(fields[0], fields[1], fields[2]);
}

// Milliseconds of "created_at"; nothing when absent; an unreadable text
// counts as the start of 1970 in local time.
std::optional<qint64> createdAt(const QVariantMap &row)
{
    const QVariant value = row.value(QStringLiteral("created_at"));
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    // The throw reaches sortNewestFirst's caller; in loadData it fails the whole load and becomes
    // the error message.
    if (value.typeId() != QMetaType::QString)
        throw std::runtime_error("created_at is not a text");
    const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return time.isValid() ? time.toMSecsSinceEpoch() : QDateTime(QDate(1970, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
}

} // namespace

TransactionsScreenState::TransactionsScreenState(QObject *parent) : QObject(parent) {}

void TransactionsScreenState::setFetchForTest(Fetch fetch) { fetchSeam() = std::move(fetch); }

// Any failure escaping loadData is only logged; loadData itself turns ordinary failures into
// errorMessage.
void TransactionsScreenState::start()
{
    DiagnosticLog::write(QStringLiteral("TRANSACTIONS PAGE ACCESSED - Screen initialized at ")
                         + Clock::now().toString(Qt::ISODateWithMs));
    runDetached(loadData(), QStringLiteral("history load"), DetachedFailure::LogOnly);
}

QString TransactionsScreenState::normalizeStatus(const QString &status)
{
    // Lower-cases, then maps two aliases, so "In Progress" compares equal to "pending" and
    // "Failed" to "declined".
    const QString lower = status.toLower();
    if (lower == QLatin1String("in progress"))
        return QStringLiteral("pending");
    if (lower == QLatin1String("failed"))
        return QStringLiteral("declined");
    return lower;
}

void TransactionsScreenState::sortNewestFirst(QVariantList &rows)
{
    // Each row's time is read once up front, so the comparator never parses text, and a malformed
    // created_at throws before anything is reordered.
    QList<QPair<std::optional<qint64>, QVariant>> keyed;
    for (const QVariant &row : rows)
        keyed.append({createdAt(row.toMap()), row});
    // Stable, so rows with equal times, and all rows without created_at, keep their fetched order;
    // rows without a time go after every row with one. For times 5, none, 9 the order becomes 9,
    // 5, none.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (!a.first || !b.first)
            return a.first.has_value() && !b.first.has_value();
        return *a.first > *b.first;
    });
    rows.clear();
    for (const auto &entry : keyed)
        rows.append(entry.second);
}

bool TransactionsScreenState::hasActiveFilters() const
{
    // Compares each filter with its default only; page_ is not a filter.
    return status_ != QLatin1String("All") || target_ != QLatin1String("All") || from_.isValid() || to_.isValid()
           || !search_.isEmpty();
}

bool TransactionsScreenState::passes(const QVariantMap &row) const
{
    // A case-insensitive substring test over the fields joined with spaces, so a query containing
    // a space can match across the end of one field and the start of the next.
    if (!search_.isEmpty()) {
        QStringList values;
        for (const char *key : kSearchedKeys)
            values << row.value(QLatin1String(key)).toString();
        for (const QVariant &line : row.value(QStringLiteral("content_lines")).toList())
            values << line.toString();
        if (!values.join(QLatin1Char(' ')).toLower().contains(search_.toLower()))
            return false;
    }
    // A row without a status compares as "unknown".
    if (status_ != QLatin1String("All")
        && normalizeStatus(row.value(QStringLiteral("status"), QStringLiteral("Unknown")).toString())
               != normalizeStatus(status_))
        return false;
    // A device transfer is one whose display_info starts with "to:" or "from:" in any case; the
    // value "Devices" keeps just those, and any other value but "All" keeps just the rest.
    if (target_ != QLatin1String("All")) {
        const QString info = row.value(QStringLiteral("display_info")).toString().toLower();
        const bool device = info.startsWith(QLatin1String("to:")) || info.startsWith(QLatin1String("from:"));
        if (device != (target_ == QLatin1String("Devices")))
            return false;
    }
    // Both date bounds are inclusive.
    const QDate day = rowDay(row);
    if (from_.isValid() && day < from_)
        return false;
    if (to_.isValid() && day > to_)
        return false;
    return true;
}

QVariantList TransactionsScreenState::filteredTransactions() const
{
    // The cache is reused only while the rows and every filter input are unchanged. page_ is not
    // part of the key, so paging never refilters, and the initial generation never equals
    // rowsGeneration_, so the first call always computes.
    FilteredCache &c = filtered_;
    if (c.generation == rowsGeneration_ && c.search == search_ && c.status == status_ && c.target == target_
        && c.from == from_ && c.to == to_)
        return c.rows;
    QVariantList out;
    for (const QVariant &row : transactions_)
        if (passes(row.toMap()))
            out.append(row);
    c = FilteredCache{rowsGeneration_, search_, status_, target_, from_, to_, out};
    return out;
}

// Local paging applies only with no filters and more than one page loaded; with no filters and at
// most 50 rows, the pages come from the server.
bool TransactionsScreenState::localPaging() const { return !hasActiveFilters() && transactions_.size() > kPageSize; }

QVariantList TransactionsScreenState::rows() const
{
    const QVariantList filtered = filteredTransactions();
    // Server-paged case: transactions_ already holds just the requested page, so its first 50 rows
    // are shown.
    if (!hasActiveFilters() && !localPaging())
        return filtered.mid(0, kPageSize);
    // Both ends are clamped, so a page past the end yields an empty list; for 120 filtered rows,
    // page_ 2 gives rows 100 to 119.
    const qsizetype start = std::clamp<qsizetype>(qsizetype(page_) * kPageSize, 0, filtered.size());
    const qsizetype end = std::clamp<qsizetype>(start + kPageSize, 0, filtered.size());
    return filtered.mid(start, end - start);
}

void TransactionsScreenState::recountPaging()
{
    totalCount_ = int(filteredTransactions().size());
    // Rounds up and never goes below one page: 0 rows give 1 page, 101 rows give 3.
    totalPages_ = std::clamp((totalCount_ + kPageSize - 1) / kPageSize, 1, 999'999);
    // An out-of-range page falls back to the first page, not the last.
    if (page_ >= totalPages_)
        page_ = 0;
    hasPrev_ = page_ > 0;
    hasNext_ = page_ < totalPages_ - 1;
}

void TransactionsScreenState::setSearchQuery(const QString &query)
{
    if (query == search_)
        return;
    search_ = query;
    // The totals follow the search at once; the page is kept when still in range.
    recountPaging();
    emit changed();
}

void TransactionsScreenState::applyFilters(const QString &status, const QString &target, const QDate &from,
                                           const QDate &to)
{
    status_ = status;
    target_ = target;
    from_ = from;
    to_ = to;
    // applyFilters always starts a load; with filters active, loadData fetches the full history
    // from offset 0 and pages it locally.
    page_ = 0;
    recountPaging();
    emit changed();
    runDetached(loadData(), QStringLiteral("history load"), DetachedFailure::LogOnly);
}

void TransactionsScreenState::resetFilters()
{
    // Cleared before applyFilters so its recount and load already see no search.
    search_.clear();
    applyFilters(QStringLiteral("All"), QStringLiteral("All"), QDate(), QDate());
}

void TransactionsScreenState::clearFilters()
{
    search_.clear();
    // Unlike resetFilters, no load follows; the rows already held are refiltered.
    status_ = target_ = QStringLiteral("All");
    from_ = to_ = QDate();
    recountPaging();
    emit changed();
}

void TransactionsScreenState::goToPage(int number)
{
    // previousPage passes page_ and nextPage passes page_ + 2, each moving by one. Numbers below 1
    // land on the first page, and no upper bound is applied here.
    page_ = std::max(0, number - 1);
    // With the whole list held locally, a page change only moves the slice and needs no fetch.
    if (localPaging()) {
        hasPrev_ = page_ > 0;
        hasNext_ = page_ < totalPages_ - 1;
        emit changed();
        return;
    }
    emit changed();
    // Otherwise a load follows; with no filters and page_ above 0, it fetches just that page at
    // offset page_ * 50.
    runDetached(loadData(), QStringLiteral("history load"), DetachedFailure::LogOnly);
}

// Forced: loadData calls TransferService::clearSharedTudData, returns to page 0 and fetches the
// full history.
void TransactionsScreenState::reload() { runDetached(loadData(true), QStringLiteral("history reload"), DetachedFailure::LogOnly); }

void TransactionsScreenState::retry() { runDetached(loadData(), QStringLiteral("history load"), DetachedFailure::LogOnly); }

QCoro::Task<> TransactionsScreenState::loadData(bool forceRefresh)
{
    // Guards every use of this after a suspension, since the page may be destroyed while a fetch
    // is pending.
    QPointer<TransactionsScreenState> self(this);
    loading_ = true;
    error_.clear();
    emit changed();
    if (forceRefresh) {
        TransferService::clearSharedTudData();
        page_ = 0;
    }
    const bool filtered = hasActiveFilters();
    // Filtered, forced or first-page loads fetch up to 10000 rows from offset 0 and leave paging
    // to this class; only an unfiltered load of a later page asks the server for 50 rows at page_
    // * 50.
    const bool everything = forceRefresh || filtered || page_ == 0;
    try {
        const QVariantMap answer = co_await fetchHistory(everything ? kFullLoadRows : kPageSize,
                                                         everything ? 0 : page_ * kPageSize);
        if (!self)
            co_return;
        const QVariant list = answer.value(QStringLiteral("transactions"));
        // A missing list counts as empty. A list of the wrong type or a row that is not a record
        // fails the load and leaves transactions_ as it was.
        if (list.isValid() && list.typeId() != QMetaType::QVariantList)
            throw std::runtime_error("transactions is not a list");
        QVariantList rows = list.toList();
        for (const QVariant &row : rows)
            if (row.typeId() != QMetaType::QVariantMap)
                throw std::runtime_error("a transaction is not a record");
        sortNewestFirst(rows);
        transactions_ = rows;
        ++rowsGeneration_;
        // Only a small unfiltered answer keeps the server's pagination counts, with 0 total, 1
        // page and no neighbours when fields are missing; otherwise counts come from the filtered
        // local rows.
        if (!forceRefresh && !filtered && transactions_.size() <= kPageSize) {
            const QVariantMap paging = answer.value(QStringLiteral("pagination")).toMap();
            totalCount_ = paging.value(QStringLiteral("total_count"), 0).toInt();
            totalPages_ = paging.value(QStringLiteral("total_pages"), 1).toInt();
            hasNext_ = paging.value(QStringLiteral("has_next_page"), false).toBool();
            hasPrev_ = paging.value(QStringLiteral("has_prev_page"), false).toBool();
        } else {
            recountPaging();
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        // On failure the previous rows stay and the message is shown; loading still ends below.
        error_ = QString::fromUtf8(e.what());
    }
    loading_ = false;
    emit changed();
}

// "a.txt" qualifies; "a.b" and "notes" do not.
bool TransactionsScreenState::isFileLike(const QString &text) { return text.contains(QLatin1Char('.')) && text.size() >= 5; }

QVariantMap TransactionsScreenState::card(const QVariantMap &row)
{
    // Absent and null values both take the fallback, whereas row.value's default covers only
    // absent keys.
    const auto textOr = [&row](const char *key, const QString &fallback) {
        const QVariant value = row.value(QLatin1String(key));
        return value.isValid() && !value.isNull() ? value.toString() : fallback;
    };
    const QString status = textOr("status", QStringLiteral("Unknown"));
    const QString text = textOr("text_payload", QString());
    const QVariantList stored = row.value(QStringLiteral("content_lines")).toList();
    QStringList lines;
    // Blank lines are dropped and the rest are trimmed for the preview, but the "more" count below
    // uses every stored line.
    for (const QVariant &line : stored) {
        const QString trimmed = line.toString().trimmed();
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    bool textAmongLines = false;
    // The text counts as already listed only when a line equals it exactly and that line does not
    // look like a file name.
    for (const QString &line : lines)
        textAmongLines |= !text.isEmpty() && !isFileLike(line) && line == text;

    QVariantList preview;
    const auto add = [&preview](const QString &line, bool file) {
        preview.append(QVariantMap{{QStringLiteral("text"), line}, {QStringLiteral("file"), file}});
    };
    // At most five entries: up to five lines when the text is among them, otherwise the text
    // followed by up to four lines. Lines without any text give no preview here and fall to the
    // fallback below.
    if (!lines.isEmpty() && textAmongLines) {
        for (const QString &line : lines.mid(0, 5))
            add(line, isFileLike(line));
    } else if (!text.isEmpty()) {
        add(text, false);
        for (const QString &line : lines.mid(0, 4))
            add(line, isFileLike(line));
    }
    // The single fallback entry is the text payload for text rows, otherwise "files • size" marked
    // as a file.
    if (preview.isEmpty()) {
        if (row.value(QStringLiteral("is_text")).toBool())
            add(textOr("text_payload", QStringLiteral("text")), false);
        else
            add(textOr("files", QStringLiteral("file")) + QStringLiteral(" • ") + textOr("size", QStringLiteral("0 B")), true);
    }
    // Counts the stored lines plus the text when it is shown separately; five lines and a separate
    // text give 6, so "more" is set.
    const qsizetype items = stored.size() + (!text.isEmpty() && !textAmongLines ? 1 : 0);

    QVariantMap card;
    card.insert(QStringLiteral("row"), row);
    card.insert(QStringLiteral("status"), status);
    card.insert(QStringLiteral("type"), textOr("type", QStringLiteral("Transfer")));
    card.insert(QStringLiteral("destination"), textOr("display_info", QStringLiteral("Unknown")));
    card.insert(QStringLiteral("when"), textOr("date", QStringLiteral("Unknown")) + QStringLiteral(" / ")
                                            + textOr("time", QStringLiteral("Unknown")));
    // Matches the exact case "Expired" only.
    card.insert(QStringLiteral("expired"), status == QLatin1String("Expired"));
    card.insert(QStringLiteral("preview"), preview);
    card.insert(QStringLiteral("more"), items > 5);
    return card;
}

QVariantList TransactionsScreenState::cards() const
{
    QVariantList out;
    for (const QVariant &row : rows())
        out.append(card(row.toMap()));
    return out;
}

QVariantList TransactionsScreenState::pageButtonsFor(int currentPage, int totalPages)
{
    // currentPage counts from 0 while the buttons count from 1; the window is two pages either
    // side, clamped to the range.
    const int p = currentPage + 1;
    const int t = std::max(1, totalPages);
    const int first = std::clamp(p - 2, 1, t);
    const int last = std::clamp(p + 2, 1, t);
    QVariantList out;
    // For page index 5 of 20 the list is 1, 0, 4, 5, 6, 7, 8, 0, 20; for page index 0 of 3 it is
    // 1, 2, 3.
    if (first > 1)
        out << 1;
    if (first > 2)
        out << 0;
    for (int n = first; n <= last; ++n)
        out << n;
    if (last < t) {
        if (last < t - 1)
            out << 0;
        out << t;
    }
    return out;
}

QVariantList TransactionsScreenState::pageButtons() const { return pageButtonsFor(page_, totalPages_); }

QVariantList TransactionsScreenState::filterChips() const
{
    QVariantList chips;
    const auto chip = [&chips](const char *icon, const QString &text) {
        chips.append(QVariantMap{{QStringLiteral("icon"), QString::fromLatin1(icon)}, {QStringLiteral("text"), text}});
    };
    // Chips come in a fixed order (status, target, from, to, search), each only when it differs
    // from its default.
    if (status_ != QLatin1String("All"))
        chip("flag", status_);
    if (target_ != QLatin1String("All"))
        chip("swap_horiz", target_);
    if (from_.isValid())
        chip("calendar_today", QStringLiteral("From ") + from_.toString(QStringLiteral("yyyy-MM-dd")));
    if (to_.isValid())
        chip("event", QStringLiteral("To ") + to_.toString(QStringLiteral("yyyy-MM-dd")));
    if (!search_.isEmpty())
        chip("search", QStringLiteral("\u201C") + search_ + QStringLiteral("\u201D"));
    return chips;
}

} // namespace quorvel
