// The transfer history page's state: the user's transfers newest first,
// narrowed by a search text, a status filter, a target filter and a date
// range, 50 to a page. The view shows `rows` (at most one page) and calls the
// invokables; sorting, filtering and paging stay here.
#pragma once

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

namespace quorvel {

class TransactionsScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY changed)
    Q_PROPERTY(QString statusFilter READ statusFilter NOTIFY changed)
    Q_PROPERTY(QString targetFilter READ targetFilter NOTIFY changed)
    Q_PROPERTY(QDate fromDate READ fromDate NOTIFY changed)
    Q_PROPERTY(QDate toDate READ toDate NOTIFY changed)
    Q_PROPERTY(int currentPage READ currentPage NOTIFY changed)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY changed)
    Q_PROPERTY(int totalPages READ totalPages NOTIFY changed)
    Q_PROPERTY(bool hasNextPage READ hasNextPage NOTIFY changed)
    Q_PROPERTY(bool hasPrevPage READ hasPrevPage NOTIFY changed)
    Q_PROPERTY(bool hasActiveFilters READ hasActiveFilters NOTIFY changed)
    Q_PROPERTY(int loadedCount READ loadedCount NOTIFY changed)
    // The shown page as cards: each row with what its card shows.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    // Page numbers around the current one; 0 stands for "…".
    Q_PROPERTY(QVariantList pageButtons READ pageButtons NOTIFY changed)
    // The active filters as chips: {icon, text}.
    Q_PROPERTY(QVariantList filterChips READ filterChips NOTIFY changed)

public:
    static constexpr int kPageSize = 50;
    static constexpr int kFullLoadRows = 10000;

    explicit TransactionsScreenState(QObject *parent = nullptr);

    QVariantList rows() const;
    bool isLoading() const { return loading_; }
    QString errorMessage() const { return error_; }
    QString searchQuery() const { return search_; }
    QString statusFilter() const { return status_; }
    QString targetFilter() const { return target_; }
    QDate fromDate() const { return from_; }
    QDate toDate() const { return to_; }
    int currentPage() const { return page_; }
    int totalCount() const { return totalCount_; }
    int totalPages() const { return totalPages_; }
    bool hasNextPage() const { return hasNext_; }
    bool hasPrevPage() const { return hasPrev_; }
    bool hasActiveFilters() const;
    int loadedCount() const { return int(transactions_.size()); }
    QVariantList cards() const;
    QVariantList pageButtons() const;
    QVariantList filterChips() const;

    // A card's content: "status", "type", "destination", "when", "expired",
    // "preview" (list of {text, file}), "more", and "row" (the row itself).
    static QVariantMap card(const QVariantMap &row);
    // Contains "." and is at least 5 characters long.
    static bool isFileLike(const QString &text);
    static QVariantList pageButtonsFor(int currentPage, int totalPages);

    // Writes the access line and starts the first load.
    Q_INVOKABLE void start();
    Q_INVOKABLE void setSearchQuery(const QString &query);
    // The filter dialog's Apply: back to page 0 and a load.
    Q_INVOKABLE void applyFilters(const QString &status, const QString &target, const QDate &from, const QDate &to);
    // The filter dialog's Reset: everything back, page 0 and a load.
    Q_INVOKABLE void resetFilters();
    // The list's Clear filters: everything back, no load.
    Q_INVOKABLE void clearFilters();
    Q_INVOKABLE void previousPage() { goToPage(page_); }
    Q_INVOKABLE void nextPage() { goToPage(page_ + 2); }
    // `number` counts from 1.
    Q_INVOKABLE void goToPage(int number);
    Q_INVOKABLE void reload();
    Q_INVOKABLE void retry();

    QCoro::Task<> loadData(bool forceRefresh = false);

    // The rules, apart for tests.
    static QString normalizeStatus(const QString &status);
    static void sortNewestFirst(QVariantList &rows);
    bool passes(const QVariantMap &row) const;
    QVariantList filteredTransactions() const;

    // The history source; default the transfer service.
    using Fetch = std::function<QCoro::Task<QVariantMap>(int limit, int offset)>;
    static void setFetchForTest(Fetch fetch);

signals:
    void changed();

private:
    // Paging counted here from the filtered rows.
    void recountPaging();
    bool localPaging() const;

    QVariantList transactions_;
    // Bumped whenever transactions_ is replaced.
    quint64 rowsGeneration_ = 0;
    // The filtered rows for the inputs they were computed from: QML reads
    // rows, cards and the totals many times per change, and filtering ten
    // thousand rows each time made every keystroke cost a full pass.
    struct FilteredCache {
        quint64 generation = ~quint64(0);
        QString search, status, target;
        QDate from, to;
        QVariantList rows;
    };
    mutable FilteredCache filtered_;
    bool loading_ = true;
    QString error_;
    QString search_;
    QString status_ = QStringLiteral("All");
    QString target_ = QStringLiteral("All");
    QDate from_;
    QDate to_;
    int page_ = 0;
    int totalCount_ = 0;
    int totalPages_ = 1;
    bool hasNext_ = false;
    bool hasPrev_ = false;
};

} // namespace quorvel
