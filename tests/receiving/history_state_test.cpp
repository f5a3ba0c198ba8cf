// The history page's state: the sort, the search and filters, the cards,
// the page numbers, and paging over the stand-in's history (all of 120
// transfers listed after a shorter read of the shared history).
#include "sending_fixture.h"

#include "services/transfer_service.h"
#include "ui/screens/transactions_screen.h"

using namespace quorvel;
using namespace sendingtest;

namespace {

QVariantMap row(const QString &id, const QString &status, const QString &date, const QString &info = "To: Desk")
{
    return {{"id", id}, {"status", status}, {"date", date}, {"time", "10:30"}, {"display_info", info},
            {"type", "File Transfer"}, {"created_at", date + "T10:30:00Z"}};
}

// Loads `rows` into a state through the fetch seam.
void load(TransactionsScreenState &state, QVariantList rows, QVariantMap pagination = {})
{
    // The fetch seam is static on the class, so whatever is set here also serves later loads until
    // cleanup resets it; both int arguments are ignored and every call answers with the same rows,
    // with a pagination entry only when one is given.
    TransactionsScreenState::setFetchForTest([rows, pagination](int, int) -> QCoro::Task<QVariantMap> {
        QVariantMap answer{{"transactions", rows}, {"usage_data", QVariantMap()}};
        if (!pagination.isEmpty())
            answer.insert("pagination", pagination);
        co_return answer;
    });
    // Driving loadData through finish means the rows are in the state before the caller starts
    // checking it.
    finish(state.loadData());
}

// Rows without an id contribute an empty string, so a missing id still shows up in the comparison
// as a slot.
QStringList ids(const QVariantList &rows)
{
    QStringList out;
    for (const QVariant &r : rows)
        out << r.toMap().value("id").toString();
    return out;
}

// Row i is dated count - i days after 2024-01-01, so row 0 is the newest; for count 3 the dates
// are 2024-01-04, 01-03 and 01-02, and the ids already stand in newest-first order.
QVariantList numbered(int count)
{
    QVariantList rows;
    for (int i = 0; i < count; ++i)
        rows << row(QString::number(i), "Completed", QDate(2024, 1, 1).addDays(count - i).toString(Qt::ISODate));
    return rows;
}

} // namespace

class HistoryStateTest : public QObject {
    Q_OBJECT
private slots:
    // The seam is static, so without this reset a later test's loadData would still get this
    // test's rows.
    void cleanup() { TransactionsScreenState::setFetchForTest({}); }

    void filters_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QStringList>("kept"); // newest first
        // A null QDate leaves that end of the date range open.
        const QDate none;
        // The search matches across the date and the time as one text, so "2024-05-01 10:" keeps
        // only a.
        QTest::newRow("search spans date and time") << "2024-05-01 10:" << "All" << "All" << none << none << QStringList{"a"};
        // A blank search keeps every row; the order is newest first with the undated row last.
        QTest::newRow("one blank matches all") << " " << "All" << "All" << none << none << QStringList{"c", "b", "a", "d"};
        QTest::newRow("Failed keeps Declined") << "" << "Failed" << "All" << none << none << QStringList{"b"};
        QTest::newRow("In Progress keeps Pending") << "" << "In Progress" << "All" << none << none << QStringList{"c"};
        // Row d carries no status, so any status other than All drops it.
        QTest::newRow("no status never matches") << "" << "Completed" << "All" << none << none << QStringList{"a"};
        QTest::newRow("Devices") << "" << "All" << "Devices" << none << none << QStringList{"c", "b", "a"};
        // Only d, which has no display_info, is kept under Friends; b's "From: Bo" does not count
        // as a friend here.
        QTest::newRow("Friends keeps a missing destination") << "" << "All" << "Friends" << none << none << QStringList{"d"};
        QTest::newRow("one day") << "" << "All" << "All" << QDate(2024, 5, 1) << QDate(2024, 5, 1) << QStringList{"a"};
        // A from date after the to date is not swapped: it empties the list.
        QTest::newRow("from after to") << "" << "All" << "All" << QDate(2024, 6, 1) << QDate(2024, 5, 1) << QStringList{};
        // The date filter treats a row with no date as dated 2024-01-01.
        QTest::newRow("no date counts as 2024-01-01") << "" << "All" << "All" << QDate(2024, 1, 1) << QDate(2024, 1, 1)
                                                      << QStringList{"d"};
    }
    void filters()
    {
        QFETCH(QString, search);
        QFETCH(QString, status);
        QFETCH(QString, target);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        // Row d has no status, date, time, created_at or display_info; it is the edge case for
        // several rows of the table.
        QVariantMap noDate{{"id", "d"}, {"type", "Transfer"}};
        TransactionsScreenState state;
        load(state, {row("a", "Completed", "2024-05-01"), row("b", "Declined", "2024-05-02", "From: Bo"),
                     row("c", "Pending", "2024-05-03"), noDate});
        state.applyFilters(status, target, from, to);
        state.setSearchQuery(search);
        QTEST(ids(state.filteredTransactions()), "kept");
        // Checked in every case, so even a search of one blank or a lone date bound counts as an
        // active filter.
        QVERIFY(state.hasActiveFilters());
    }

    void newestFirstAndUndatedLast()
    {
        // Two rows have no usable date, one with no created_at and one with an unreadable one; new
        // uses milliseconds and a +02:00 offset.
        QVariantList rows{QVariantMap{{"id", "none"}}, QVariantMap{{"id", "bad"}, {"created_at", "yesterday"}},
                          QVariantMap{{"id", "old"}, {"created_at", "2024-01-01T00:00:00Z"}},
                          QVariantMap{{"id", "new"}, {"created_at", "2025-01-01T00:00:00.123+02:00"}}};
        TransactionsScreenState::sortNewestFirst(rows);
        // Unreadable dates sort ahead of missing ones, and both come after every dated row.
        QCOMPARE(ids(rows), QStringList({"new", "old", "bad", "none"}));
    }

    void pageNumbers_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QVariantList>("numbers");
        // The page argument is zero-based, the returned numbers one-based, and 0 marks a gap
        // between buttons.
        QTest::newRow("1 of 1") << 0 << 1 << QVariantList{1};
        // Page index 4 is page 5: two neighbours on each side give 3 to 7, with 1 and 10 kept and
        // a gap on each side.
        QTest::newRow("5 of 10") << 4 << 10 << QVariantList{1, 0, 3, 4, 5, 6, 7, 0, 10};
        // Page 3's window 1 to 5 already reaches page 1, so only the gap before 10 appears.
        QTest::newRow("3 of 10") << 2 << 10 << QVariantList{1, 2, 3, 4, 5, 0, 10};
        QTest::newRow("9 of 10") << 8 << 10 << QVariantList{1, 0, 7, 8, 9, 10};
    }
    void pageNumbers()
    {
        QFETCH(int, page);
        QFETCH(int, pages);
        QTEST(TransactionsScreenState::pageButtonsFor(page, pages), "numbers");
    }

    void cards_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<QStringList>("preview");
        QTest::addColumn<bool>("more");
        // The files text is used as given (not rebuilt from content_lines) and joined to the size
        // by " • ".
        QTest::newRow("files without text") << QVariantMap{{"files", "a.pdf | b.png"}, {"content_lines", QStringList{"a.pdf", "b.png"}},
                                                           {"text_payload", ""}, {"size", "1.2 MB"}}
                                            << QStringList{"a.pdf | b.png • 1.2 MB"} << false;
        QTest::newRow("text that is its line") << QVariantMap{{"text_payload", "hello"}, {"content_lines", QStringList{"hello"}}}
                                               << QStringList{"hello"} << false;
        // Seven content lines set more, five do not; with no files or text the preview falls back
        // to "file • 0 B".
        QTest::newRow("seven lines") << QVariantMap{{"content_lines", QStringList{"1", "2", "3", "4", "5", "6", "7"}}}
                                     << QStringList{"file • 0 B"} << true;
        QTest::newRow("five lines") << QVariantMap{{"content_lines", QStringList{"1", "2", "3", "4", "5"}}}
                                    << QStringList{"file • 0 B"} << false;
        QTest::newRow("nothing") << QVariantMap{} << QStringList{"file • 0 B"} << false;
        // A row marked as text with no payload previews as the word text.
        QTest::newRow("a text row without text") << QVariantMap{{"is_text", true}} << QStringList{"text"} << false;
    }
    void cards()
    {
        QFETCH(QVariantMap, row);
        const QVariantMap card = TransactionsScreenState::card(row);
        QStringList preview;
        for (const QVariant &line : card["preview"].toList())
            preview << line.toMap()["text"].toString();
        QTEST(preview, "preview");
        QTEST(card["more"].toBool(), "more");
        // None of these rows has a status, date or time, so the card shows Unknown for each.
        QCOMPARE(card["status"].toString(), QString("Unknown"));
        QCOMPARE(card["when"].toString(), QString("Unknown / Unknown"));
        // A two-letter suffix and a name with no dot are both rejected.
        QVERIFY(TransactionsScreenState::isFileLike("a.txt"));
        QVERIFY(!TransactionsScreenState::isFileLike("a.tx"));
        QVERIFY(!TransactionsScreenState::isFileLike("readme"));
    }

    void chipsOfTheActiveFilters()
    {
        TransactionsScreenState state;
        load(state, {});
        state.applyFilters("In Progress", "Friends", QDate(2024, 5, 1), QDate(2024, 5, 31));
        state.setSearchQuery("ab");
        QStringList texts;
        for (const QVariant &chip : state.filterChips())
            texts << chip.toMap()["text"].toString();
        // Chips follow a fixed order: status, target, from, to, then the search in curly quotes.
        QCOMPARE(texts, QStringList({"In Progress", "Friends", "From 2024-05-01", "To 2024-05-31", "“ab”"}));
        state.clearFilters();
        QVERIFY(state.filterChips().isEmpty());
        // clearFilters empties the search query as well as the chips.
        QVERIFY(state.searchQuery().isEmpty());
    }

    void pagingOfOneAnswer()
    {
        TransactionsScreenState state;
        // Fifty rows: the totals are the answer's.
        load(state, numbered(50), {{"total_count", 50}, {"total_pages", 1}, {"has_next_page", false}});
        QCOMPARE(state.totalCount(), 50);
        // Fifty-one: counted here.
        load(state, numbered(51));
        QCOMPARE(state.totalCount(), 51);
        QCOMPARE(state.totalPages(), 2);
        QVERIFY(state.hasNextPage());
        QVERIFY(!state.hasPrevPage());
        // A search narrows the totals at once and brings the page back in range.
        state.nextPage();
        QCOMPARE(state.currentPage(), 1);
        state.setSearchQuery("File Transfer 10:30 To: Desk"); // no row has this order of values
        // The totals never drop to zero pages, and the current page is pulled back to 0 when it
        // falls out of range.
        QCOMPARE(state.totalCount(), 0);
        QCOMPARE(state.totalPages(), 1);
        QCOMPARE(state.currentPage(), 0);
        QVERIFY(!state.hasNextPage());
    }

    void aFailedLoadKeepsTheRowsAndSaysWhy()
    {
        TransactionsScreenState state;
        load(state, numbered(3));
        // The second answer carries transactions as a string, which loadData rejects.
        TransactionsScreenState::setFetchForTest([](int, int) -> QCoro::Task<QVariantMap> {
            co_return QVariantMap{{"transactions", QString("not a list")}};
        });
        finish(state.loadData());
        QCOMPARE(state.errorMessage(), QString("transactions is not a list"));
        // The three rows of the earlier load survive the failed one, and loading is over.
        QCOMPARE(state.loadedCount(), 3);
        QVERIFY(!state.isLoading());
    }

    void allTransfersAfterAShorterReadOfTheSharedHistory()
    {
        SendingFixture s;
        QJsonArray transfers, targets;
        for (int i = 0; i < 120; ++i) {
            // Ids are zero-padded to three digits, and each transfer is one minute older than the
            // one before, so t000 is the newest.
            const QString id = QString("t%1").arg(i, 3, 10, QChar('0'));
            transfers.append(QJsonObject{{"id", id}, {"sender_id", s.userId}, {"kind", "text"}, {"text_payload", "n" + id},
                                         {"created_at", QDateTime::currentDateTimeUtc().addSecs(-60 * i).toString(Qt::ISODateWithMs)},
                                         {"expires_at", QDateTime::currentDateTimeUtc().addDays(3).toString(Qt::ISODateWithMs)}});
            targets.append(QJsonObject{{"transfer_id", id}, {"target_device_id", s.desk}, {"status", "completed"}});
        }
        s.backend.control("POST", "/__test/seed/transfers", transfers);
        s.backend.control("POST", "/__test/seed/transfer_targets", targets);
        // The dashboard's lookup reads the newest 100 first.
        QCOMPARE(finish(TransferService::instance().fetchTransactionsWithUsage(100, 0))->value->value("transactions").toList().size(), 100);

        TransactionsScreenState state;
        finish(state.loadData());
        QCOMPARE(state.loadedCount(), 120);
        QCOMPARE(state.totalCount(), 120);
        QCOMPARE(state.totalPages(), 3);
        // goToPage takes a one-based number, while currentPage is zero-based: page 2 holds rows
        // t050 to t099.
        state.goToPage(2);
        const QStringList page = ids(state.rows());
        QCOMPARE(page.size(), 50);
        QCOMPARE(page.first(), QString("t050"));
        QCOMPARE(page.last(), QString("t099"));
        state.nextPage();
        // The third page holds the remaining 120 - 100 = 20 rows.
        QCOMPARE(ids(state.rows()).size(), 20);
        QVERIFY(!state.hasNextPage());
        QVERIFY(state.hasPrevPage());
    }
};

// Only the state class is tested, so no GUI application object is created.
QTEST_GUILESS_MAIN(HistoryStateTest)
#include "history_state_test.moc"
