// The transfer service against the stand-in: the order of one send, the
// server-function convention, refusal texts, download addresses, one
// transfer read back, and the shared history answer with its cache.
#include "sending_fixture.h"

#include "services/sending_functions.h"
#include "services/supabase_service.h"
#include "services/transfer_service.h"
#include "utils/clock.h"
#include "utils/shared_cache.h"

#include <QJsonDocument>

using namespace quorvel;
using namespace sendingtest;

namespace {

// Every call goes through the one process-wide service instance, so the history cache it keeps is
// what later calls in the same test hit or miss.
TransferService &transfers() { return TransferService::instance(); }

// Sends a text transfer of size 0 with no file name and no storage key; only the recipients and
// message vary, and the message defaults to "hello".
QCoro::Task<QJsonObject> sendText(QStringList recipients, QString message = QStringLiteral("hello"))
{
    return transfers().createTransfer(0, "text", QString("text/plain"), recipients, message, std::nullopt, std::nullopt);
}

// Keys of a raw JSON object body in the order they were written.
QStringList keyOrder(const QString &body, const QStringList &keys)
{
    // Records where each key's "key": marker first appears in the raw body, with -1 for a missing
    // key. Example: body {"b":1,"a":2} with keys a, b gives positions 7 and 1, so the sort yields
    // b, a, and the comparison with the written order fails.
    QList<qsizetype> at;
    for (const QString &key : keys)
        at << body.indexOf('"' + key + "\":");
    QStringList ordered = keys;
    std::sort(ordered.begin(), ordered.end(), [&](const QString &a, const QString &b) {
        return at[keys.indexOf(a)] < at[keys.indexOf(b)];
    });
    // Any missing key returns an empty list, so the comparison fails instead of the -1 sorting
    // that key to the front.
    return at.contains(-1) ? QStringList() : ordered;
}

// Braced lists stay out of coroutine bodies (g++ 12).
QStringList only(const QString &id) { return QStringList() << id; }

// Counts requests to the history function; the tests read an unchanged count as a cache hit and an
// increase as a fresh fetch.
int tudCalls(SendingFixture &s) { return s.backend.calls("/rest/v1/rpc/tud"); }

// Runs one history request to completion and dereferences its value without looking at the error,
// so callers rely on the service answering with a map even when the backend fails.
QVariantMap history(int limit, int offset = 0, std::optional<QDate> month = std::nullopt)
{
    return *finish(transfers().fetchTransactionsWithUsage(limit, offset, month))->value;
}

} // namespace

// Each slot builds its own SendingFixture and drives the service's coroutines to completion with
// finish before checking the request journal.
class TransferServiceTest : public QObject {
    Q_OBJECT
private slots:
    void aSendCreatesNotifiesThenSetsEachStatusInTurn()
    {
        SendingFixture s;
        // The first status update fails: it is retried as "declined", and the
        // next recipient still gets "completed".
        s.backend.fault({{"path", "/functions/v1/update-status"}, {"status", 500}, {"body", QJsonObject{{"error", "busy"}}}});
        // The file name carries a control byte between "a" and ".txt"; the create body checked
        // below expects it removed, with the " | " separator kept.
        auto sent = finish(transfers().createTransfer(12, "file", QString("text/plain"), {s.desk, s.phone}, QString("hi"),
                                                      QString("a\x01.txt | b.txt"), std::nullopt));
        QVERIFY2(!sent->error, qPrintable(sent->error.value_or("")));
        const QString transferId = sent->value->value("transfer_id").toString();
        QVERIFY(!transferId.isEmpty());
        // Five calls in order. The failed first status update for the desk is followed by a second
        // one for the same device before the phone's.
        QCOMPARE(s.functionCalls(),
                 QStringList({"create-transfer", "notifications", "update-status", "update-status", "update-status"}));

        // Function calls since the fixture started, in order: index 0 is the create, 1 the push,
        // and 2 to 4 the status updates.
        const QJsonArray calls = s.journalSince("/functions/v1/");
        for (const QJsonValue &call : calls) {
            const QJsonObject headers = call["headers"].toObject();
            QCOMPARE(headers.value("content-type").toString(), QStringLiteral("application/json"));
            QVERIFY(headers.value("authorization").toString().startsWith("Bearer "));
            QVERIFY2(!headers.contains("apikey"), "the sending functions carry no apikey");
        }
        const QString createBody = calls.at(0)["body"].toString();
        const QStringList createKeys = {"kind", "text_payload", "file_name", "file_url", "file_size",
                                        "mime_type", "r2_key", "target_device_ids", "origin_device_id"};
        // The raw body text is checked rather than the parsed JSON because parsing loses both key
        // order and explicit nulls.
        QCOMPARE(keyOrder(createBody, createKeys), createKeys);
        // Upload fields that have no value must still be written as null keys, not left out.
        QVERIFY2(createBody.contains("\"file_url\":null") && createBody.contains("\"r2_key\":null"), qPrintable(createBody));
        const QJsonObject create = calls.at(0)["json"].toObject();
        QCOMPARE(create["file_name"].toString(), QStringLiteral("a.txt | b.txt"));
        QCOMPARE(create["origin_device_id"].toString(), s.thisComputer);
        QCOMPARE(create["target_device_ids"].toArray(), QJsonArray({s.desk, s.phone}));

        const QString pushBody = calls.at(1)["body"].toString();
        const QStringList pushKeys = {"target_device_ids", "transfer_id", "sender_name", "kind", "content",
                                      "file_name", "text_payload", "origin_device_id", "title", "body"};
        QCOMPARE(keyOrder(pushBody, pushKeys), pushKeys);
        const QJsonObject push = calls.at(1)["json"].toObject();
        QCOMPARE(push["transfer_id"].toString(), transferId);
        QCOMPARE(push["sender_name"].toString(), QStringLiteral("Ann"));
        QCOMPARE(push["content"].toString(), QStringLiteral("hi"));
        QCOMPARE(push["title"].toString(), QStringLiteral("New File"));
        // For a file, the title is "New File" and the body quotes the file names rather than the
        // message text.
        QCOMPARE(push["body"].toString(), QStringLiteral("From Ann: a.txt | b.txt"));

        const auto status = [&](int i) {
            const QJsonObject body = calls.at(i)["json"].toObject();
            return body["target_device_id"].toString() + "=" + body["status"].toString();
        };
        QCOMPARE(status(2), s.desk + "=completed");
        QCOMPARE(status(3), s.desk + "=declined");
        QCOMPARE(status(4), s.phone + "=completed");
        // There are two target rows and two realtime notifications: one per recipient, not one per
        // status call.
        const QJsonArray targets = s.table("transfer_targets?transfer_id=" + transferId);
        QCOMPARE(targets.size(), 2);
        QCOMPARE(s.table("realtime_notifications").size(), 2);
    }

    // "Someone" without a first name; no push at all when it is not a text.
    void theSenderIsNamedByTheFirstName()
    {
        SendingFixture s;
        // Two runs: a user seeded without metadata, and one whose first_name is the number 42
        // rather than a string.
        for (const QJsonValue &first : {QJsonValue(QJsonValue::Undefined), QJsonValue(42)}) {
            const QString email = first.isUndefined() ? "bob@x.test" : "cy@x.test";
            QJsonObject seed{{"email", email}, {"password", "secret123"}};
            if (!first.isUndefined())
                seed.insert("metadata", QJsonObject{{"first_name", first}});
            // Seeds a user and one android device through the backend's test control route, then
            // signs in as that user so the send uses their session.
            const QString uid = s.backend.control("POST", "/__test/seed/user", seed).json.toObject().value("id").toString();
            s.backend.control("POST", "/__test/seed/devices",
                              QJsonObject{{"id", uid + "-d"}, {"user_id", uid}, {"device_id", uid}, {"name", "D"}, {"platform", "android"}});
            QVERIFY(s.backend.signIn(email));
            // Clearing the journal limits the counts below to this iteration's send.
            s.clearJournal();
            auto sent = finish(sendText({uid + "-d"}));
            QVERIFY2(!sent->error, qPrintable(sent->error.value_or("")));
            const QJsonArray pushes = s.journalSince("/functions/v1/notifications");
            if (first.isUndefined()) {
                QCOMPARE(pushes.size(), 1);
                QCOMPARE(pushes.at(0)["json"]["sender_name"].toString(), QStringLiteral("Someone"));
                QCOMPARE(pushes.at(0)["json"]["body"].toString(), QStringLiteral("From Someone: hello"));
            } else {
                // When first_name is not a string and the send is a text, no notifications call is
                // made, yet the single status update still goes out.
                QCOMPARE(pushes.size(), 0);
            }
            QCOMPARE(s.functionCalls().count("update-status"), 1);
        }
    }

    void noRecipientsCreatesOnly()
    {
        SendingFixture s;
        auto sent = finish(sendText({}));
        QVERIFY(!sent->error);
        // With an empty recipient list the service stops after creating: no push and no status
        // update.
        QCOMPARE(s.functionCalls(), QStringList({"create-transfer"}));
    }

    // The backend's answer is handed back as it is; the screens decide.
    void anAnswerWithoutTransferIdStillNotifiesWithAnEmptyId()
    {
        SendingFixture s;
        // A 200 with an empty object is not treated as a failure.
        s.backend.fault({{"path", "/functions/v1/create-transfer"}, {"status", 200}, {"body", QJsonObject{}}});
        auto sent = finish(sendText({s.desk}));
        QVERIFY(!sent->error);
        QVERIFY(sent->value->isEmpty());
        // The single recipient gets two update-status calls here, the same pattern as the desk in
        // the first test.
        QCOMPARE(s.functionCalls(), QStringList({"create-transfer", "notifications", "update-status", "update-status"}));
        QCOMPARE(s.journalSince("/functions/v1/notifications").at(0)["json"]["transfer_id"].toString(), QString());
    }

    void aRefusedCreateLeavesNothingBehind()
    {
        SendingFixture s;
        // Fills the history cache first, so that the fetch count afterwards shows whether the
        // failed send emptied it.
        history(100);
        const int fetched = tudCalls(s);
        s.backend.fault({{"path", "/functions/v1/create-transfer"}, {"status", 500}, {"body", "oops"}});
        auto sent = finish(sendText({s.desk}));
        // The status number is appended because the body is the bare text "oops" rather than a
        // JSON object with an error.
        QCOMPARE(sent->error.value_or(""), QStringLiteral("Failed to create transfer: 500"));
        QCOMPARE(s.functionCalls(), QStringList({"create-transfer"}));
        history(100);
        QCOMPARE(tudCalls(s), fetched); // the history was not emptied
    }

    void refusalTexts()
    {
        SendingFixture s;
        // Each operation is paired with its fallback text for a readable body without "error" and
        // its text for an unreadable body.
        struct Operation {
            const char *path;
            std::function<QCoro::Task<>()> run;
            QString withoutError;
            QString unreadable; // %1: the status
        };
        // Only create-transfer puts the status into its unreadable-body text; the other two use
        // the same text in both cases.
        const QList<Operation> operations = {
            {"create-transfer", [&]() -> QCoro::Task<> { co_await sendText(only(s.desk)); }, "Failed to create transfer",
             "Failed to create transfer: %1"},
            {"update-status", [&]() -> QCoro::Task<> { co_await transfers().updateTransferStatus("completed", s.desk, "t"); },
             "Failed to update transfer status", "Failed to update transfer status"},
            {"download-url", [&]() -> QCoro::Task<> { co_await transfers().getDownloadUrl("quorvel/uploads/x/1/a"); },
             "Failed to get download URL", "Failed to get download URL"},
        };
        struct Body {
            QJsonValue body;
            int kind; // 0: its error text, 1: without error, 2: unreadable
        };
        // A string "error" is passed through as it is. An object without "error" gets the generic
        // text. An HTML string, a non-string "error" and a top-level array all count as
        // unreadable.
        const QList<Body> bodies = {{QJsonObject{{"error", "Quota exceeded"}}, 0},
                                    {QJsonObject{{"message", "nope"}}, 1},
                                    {QJsonValue("<html>bad gateway</html>"), 2},
                                    {QJsonObject{{"error", 42}}, 2},
                                    {QJsonArray{"error"}, 2}};
        // 3 operations times 4 statuses times 5 bodies gives 60 checks. Example: download-url, 404
        // and the HTML body expect "Failed to get download URL".
        for (const Operation &op : operations) {
            for (const int status : {401, 403, 404, 500}) {
                for (const Body &body : bodies) {
                    s.backend.fault({{"path", QString("/functions/v1/") + op.path}, {"status", status}, {"body", body.body}});
                    auto outcome = finish(op.run());
                    const QString expected = body.kind == 0 ? QStringLiteral("Quota exceeded")
                                           : body.kind == 1 ? op.withoutError
                                                            : QString(op.unreadable).replace("%1", QString::number(status));
                    QVERIFY2(outcome->error == expected,
                             qPrintable(QString("%1 %2 %3: %4").arg(op.path).arg(status).arg(body.kind).arg(outcome->error.value_or("none"))));
                }
            }
        }
        // The stand-in's own refusal of a stranger's key comes through as its text.
        auto denied = finish(transfers().getDownloadUrl("quorvel/uploads/someone/1/a.txt"));
        // The backend refuses a key outside the signed-in user's uploads, and its error text
        // reaches the caller unchanged.
        QCOMPARE(denied->error.value_or(""), QStringLiteral("Access denied"));
        s.backend.fault({{"path", "/functions/v1/download-url"}, {"status", 200}, {"body", QJsonObject{{"link", "x"}}}});
        auto noUrl = finish(transfers().getDownloadUrl("uploads/x/1/a"));
        // A 200 answer without the expected URL field fails with its own text rather than an empty
        // address.
        QCOMPARE(noUrl->error.value_or(""), QStringLiteral("Download URL not found in response"));
    }

    void withoutASessionNothingIsSent()
    {
        SendingFixture s;
        // After signing out, the journal is cleared so the checks below see only calls made
        // without a session.
        QVERIFY(!finish(SupabaseService::instance().signOut())->error);
        s.clearJournal();
        QCOMPARE(finish(sendText({s.desk}))->error.value_or(""), QStringLiteral("User not authenticated"));
        // The status update's text is "Not authenticated", while the send and the download give
        // "User not authenticated".
        QCOMPARE(finish(transfers().updateTransferStatus("completed", s.desk, "t"))->error.value_or(""),
                 QStringLiteral("Not authenticated"));
        QCOMPARE(finish(transfers().getDownloadUrl("uploads/a"))->error.value_or(""), QStringLiteral("User not authenticated"));
        // Reads without a session answer with an empty optional, not an error.
        QVERIFY(!finish(transfers().getTransferById("t"))->value->has_value());
        QVERIFY(!finish(TransferService::getSharedTudUsageData())->value->has_value());
        // Without a user the empty first page, with its paging.
        QCOMPARE(history(100).value("pagination").toMap().value("page_size").toInt(), 100);
        QCOMPARE(s.functionCalls(), QStringList());
        QCOMPARE(tudCalls(s), 0);
    }

    // A stalled function takes the failure road instead of hanging.
    void aSilentFunctionTimesOut()
    {
        SendingFixture s;
        // Shrinks the inactivity limits to 300 ms so that a create delayed by 3000 ms fails well
        // inside the 2500 ms that finish waits.
        SendingFunctions::setInactivityForTest(std::chrono::milliseconds(300), std::chrono::milliseconds(300));
        s.backend.fault({{"path", "/functions/v1/create-transfer"}, {"delay_ms", 3000}});
        auto sent = finish(sendText({s.desk}), 2500);
        // done shows that the send ended before finish's own limit, so the failure came from the
        // service rather than the wait.
        QVERIFY(sent->done);
        QVERIFY2(sent->error.has_value(), "a silent backend must fail the send");
        QCOMPARE(s.functionCalls().count("notifications"), 0);
    }

    void aSentTransferIsReadBack()
    {
        SendingFixture s;
        const QString id = finish(sendText({s.desk}, "note"))->value->value("transfer_id").toString();
        const auto row = *finish(transfers().getTransferById(id))->value;
        QVERIFY(row.has_value());
        QCOMPARE(row->value("id").toString(), id);
        QCOMPARE(row->value("kind").toString(), QStringLiteral("text"));
        QCOMPARE(row->value("text_payload").toString(), QStringLiteral("note"));
        // Exactly these six columns come back; selecting any other column would change this sorted
        // key list.
        QCOMPARE(row->keys(), QStringList({"file_name", "file_size", "id", "kind", "r2_key", "text_payload"}));
        const QString query = s.backend.journal("/rest/v1/transfers").last()["query"].toString();
        // The lookup filters on the signed-in sender, not only on the id.
        QVERIFY2(query.contains("sender_id=eq." + s.userId), qPrintable(query));
        // An unknown id gives an empty optional rather than an error.
        QVERIFY(!finish(transfers().getTransferById("no-such-id"))->value->has_value());
    }

    // ---- the history answer and its cache ----

    void historyIsKeptForLessThanAnHour()
    {
        SendingFixture s;
        // The manual clock drives cache expiry. After 59 minutes the entry is still served; one
        // more minute, 60 in all, forces a second fetch, so an entry lives for less than an hour.
        ManualClock clock(QDateTime(QDate(2026, 1, 10), QTime(12, 0)).toMSecsSinceEpoch());
        finish(sendText({s.desk}, "one"));
        const QVariantMap first = history(100);
        QCOMPARE(first.value("transactions").toList().size(), 1);
        QCOMPARE(first.value("transactions").toList().at(0).toMap().value("files").toString(), QStringLiteral("one"));
        // For a text transfer, "files" shows the text payload; history_days comes from the usage
        // part of the answer.
        QCOMPARE(first.value("usage_data").toMap().value("history_days").toInt(), 3);
        QCOMPARE(tudCalls(s), 1);
        clock.advanceSeconds(59 * 60);
        history(100);
        QCOMPARE(tudCalls(s), 1);
        clock.advanceSeconds(60);
        history(100);
        QCOMPARE(tudCalls(s), 2);
    }

    void historyDoesNotCrossAMonth()
    {
        SendingFixture s;
        // The clock starts ten minutes before a month ends. Fifteen minutes later falls in the
        // next month, so the entry is dropped although it is far younger than an hour.
        ManualClock clock(QDateTime(QDate(2026, 1, 31), QTime(23, 50)).toMSecsSinceEpoch());
        history(100);
        clock.advanceSeconds(15 * 60);
        history(100);
        QCOMPARE(tudCalls(s), 2);
    }

    // An answer serves only the request it was fetched for.
    void historyServesOnlyTheSameRequest()
    {
        SendingFixture s;
        for (int i = 0; i < 3; ++i)
            finish(sendText({s.desk}, QString::number(i)));
        // Limits 100 and 2 are separate requests, so the second one fetches again.
        QCOMPARE(history(100).value("transactions").toList().size(), 3);
        QCOMPARE(history(2).value("transactions").toList().size(), 2);
        QCOMPARE(tudCalls(s), 2);
        // Offset 2 with limit 2 leaves only the third of three rows, and it is its own cache entry
        // too, making the third fetch.
        QCOMPARE(history(2, 2).value("transactions").toList().size(), 1);
        QCOMPARE(tudCalls(s), 3);
        // A month after a month-less answer asks again and keeps the month's answer.
        const QDate month(QDate::currentDate().year(), QDate::currentDate().month(), 1);
        history(2, 2, month);
        // The month is sent as p_month, its first day in ISO form.
        QCOMPARE(s.backend.journal("/rest/v1/rpc/tud").last()["json"]["p_month"].toString(), month.toString(Qt::ISODate));
        history(2, 2, month);
        // The repeated month request is answered from the cache, so the total stays at four.
        QCOMPARE(tudCalls(s), 4);
        // The first, month-less request carried no p_month key at all.
        QVERIFY(!s.backend.journal("/rest/v1/rpc/tud").first()["json"].toObject().contains("p_month"));
    }

    void callersOfTheSameRequestShareOneFetch()
    {
        SendingFixture s;
        // "times" -1 delays every history request, not just the first, so both distinct requests
        // stay in flight together.
        s.backend.fault({{"path", "/rest/v1/rpc/tud"}, {"delay_ms", 200}, {"times", -1}});
        auto a = coretest::start(transfers().fetchTransactionsWithUsage(100));
        auto b = coretest::start(transfers().fetchTransactionsWithUsage(100));
        auto other = coretest::start(transfers().fetchTransactionsWithUsage(50));
        QTRY_VERIFY(a->done && b->done && other->done);
        // a and b share one fetch and the limit-50 request makes its own, giving two.
        QCOMPARE(tudCalls(s), 2);
        QVERIFY(a->value->contains("pagination") && b->value->contains("pagination"));
    }

    // Emptying the cache during a fetch: the waiters get the answer, the
    // cache does not keep it.
    void anAnswerArrivingAfterAClearIsNotKept()
    {
        SendingFixture s;
        s.backend.fault({{"path", "/rest/v1/rpc/tud"}, {"delay_ms", 200}});
        auto a = coretest::start(transfers().fetchTransactionsWithUsage(100));
        auto joined = coretest::start(transfers().fetchTransactionsWithUsage(100));
        // A 50 ms wait puts the delayed fetch in flight before the cache is cleared.
        QTest::qWait(50);
        TransferService::clearSharedTudData();
        QTRY_VERIFY(a->done && joined->done);
        QVERIFY(a->value->contains("pagination"));
        QVERIFY(joined->value->contains("pagination"));
        // Both callers were served by the single fetch. The next history call fetches again
        // because the late answer was not stored.
        QCOMPARE(tudCalls(s), 1);
        history(100);
        QCOMPARE(tudCalls(s), 2);
    }

    void signOutDuringAFetchKeepsNothing()
    {
        SendingFixture s;
        s.backend.fault({{"path", "/rest/v1/rpc/tud"}, {"delay_ms", 200}});
        auto a = coretest::start(transfers().fetchTransactionsWithUsage(100));
        QTest::qWait(50);
        // Signs out while the delayed history fetch is still running.
        QVERIFY(!finish(SupabaseService::instance().signOut())->error);
        QTRY_VERIFY(a->done);
        QVERIFY(s.backend.signIn("ann@x.test"));
        history(100);
        // After signing back in, the answer fetched under the old session is not reused.
        QCOMPARE(tudCalls(s), 2);
        // Kept once fetched under the new session.
        history(100);
        QCOMPARE(tudCalls(s), 2);
    }

    void everyTransferWriteEmptiesTheHistory()
    {
        SendingFixture s;
        // The empty history is cached by the first fetch. The new send empties the cache, so the
        // next read makes the second fetch.
        QCOMPARE(history(100).value("transactions").toList().size(), 0);
        finish(sendText({}, "new"));
        QCOMPARE(history(100).value("transactions").toList().size(), 1);
        QCOMPARE(tudCalls(s), 2);
        // Updating an unknown transfer fails, and a failed write leaves the cached history in
        // place.
        QVERIFY(!finish(transfers().updateTransferStatus("completed", s.desk, "no-such"))->error.value_or("").isEmpty());
        history(100);
        QCOMPARE(tudCalls(s), 2); // a refused update keeps it
        const QString id = finish(sendText({s.desk}, "x"))->value->value("transfer_id").toString();
        history(100);
        // The send empties the cache (third fetch on the next read), and the successful update
        // empties it again (fourth fetch).
        QVERIFY(!finish(transfers().updateTransferStatus("opened", s.desk, id))->error);
        history(100);
        QCOMPARE(tudCalls(s), 4);
    }

    void aFailedHistoryHasNoPagingAndIsNotKept()
    {
        SendingFixture s;
        // A single 500 answer for the history function.
        s.backend.fault({{"path", "/rest/v1/rpc/tud"}, {"status", 500}, {"body", QJsonObject{{"message", "down"}}}});
        const QVariantMap failed = history(100);
        // The failed answer has only transactions and usage_data, with no pagination.
        QCOMPARE(failed.keys(), QStringList({"transactions", "usage_data"}));
        // The next call fetches again and gets pagination, so the failure was not cached.
        QVERIFY(history(100).contains("pagination"));
        QCOMPARE(tudCalls(s), 2);
        // After that successful fetch, the shared usage data is available and reports history_days
        // 3.
        QCOMPARE(finish(TransferService::getSharedTudUsageData())->value->value_or(QJsonObject()).value("history_days").toInt(), 3);
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, giving the coroutines, timers and QTRY waits an
// event loop without a GUI.
QTEST_GUILESS_MAIN(TransferServiceTest)
#include "transfer_service_test.moc"
