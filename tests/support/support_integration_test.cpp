// The support services and page states against the in-process stand-in:
// tickets, unread counts, submission with streamed attachments, the live
// conversation, marking as read, replies, and what another user can reach.
#include "backend_fixture.h"
#include "finish_task.h"
#include "test_support.h"

#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "services/service_error.h"
#include "services/supabase_service.h"
#include "services/support_attachments.h"
#include "services/support_ticket_service.h"
#include "ui/dialog_host.h"
#include "ui/screens/attachment_download.h"
#include "ui/screens/support_ticket_detail_screen.h"
#include "ui/screens/support_tickets_list_screen.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <supabase/client.h>

using namespace quorvel;
using namespace coretest;

namespace {


// Builds a fault rule for BackendFixture::fault: matching requests get the given HTTP status, 500
// unless told otherwise, and a JSON body whose message is "down". The error paths below feed it to
// the fixture.
QJsonObject failure(const char *path, int status = 500)
{
    return QJsonObject{{"path", path}, {"status", status}, {"body", QJsonObject{{"message", "down"}}}};
}

// The messages shown while it lives, as "<kind>:<text>".
class Bars {
public:
    // Listens to the DialogHost singleton with context_ as the receiver, so the connection ends
    // when this object is destroyed. Each message is stored as the kind's integer, a colon and the
    // text. For example, Success with "Reply sent" becomes "<int(Success)>:Reply sent", which is
    // the form has() rebuilds.
    Bars()
    {
        QObject::connect(&DialogHost::instance(), &DialogHost::messageRequested, &context_,
                         [this](const QString &text, DialogHost::MessageKind kind) {
                             shown << QString::number(int(kind)) + QLatin1Char(':') + text;
                         });
    }
    // Clears the host's bars so that messages from one test do not stay on screen into the next;
    // cleanup() clears them too.
    ~Bars() { DialogHost::instance().clearBars(); }
    // Matches the whole recorded string exactly. Checks that only know the start of a message,
    // such as error texts that end with exception details, use shown.last().startsWith or contains
    // instead.
    bool has(DialogHost::MessageKind kind, const QString &text) const
    {
        return shown.contains(QString::number(int(kind)) + QLatin1Char(':') + text);
    }
    // Kept in arrival order, so last() is the most recent message.
    QStringList shown;

private:
    // Declared after shown, so it is destroyed first. The connection is gone before the list it
    // appends to is destroyed.
    QObject context_;
};

// Keeps only the POST entries of the fixture's journal for a path, so reads of the same table do
// not count as inserts.
QJsonArray posts(BackendFixture &backend, const QString &path)
{
    QJsonArray out;
    for (const QJsonValue &entry : backend.journal(path)) {
        if (entry["method"].toString() == QLatin1String("POST"))
            out.append(entry);
    }
    return out;
}

// Writes the bytes to name inside the temporary directory and returns the full path. The tests
// hand that path to the picker or to SupportAttachments::upload.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

} // namespace

// Each test slot starts its own BackendFixture, so seeded rows, faults and journals do not carry
// over between tests.
class SupportIntegrationTest : public QObject {
    Q_OBJECT
private slots:
    // Localization runs once with an in-memory store and en_US, so the English messages the tests
    // compare come out the same on any machine. The store is static because only its address is
    // handed over, and it must live for the whole run.
    void initTestCase()
    {
        static MemoryPreferenceStore store;
        Localization::instance().initialize(&store, QStringLiteral("en_US"));
    }
    // Runs after every test. It resets the picker, because some picker lambdas capture a test's
    // locals by reference (pick, picked); a later pick would otherwise reach into a finished
    // test's stack.
    void cleanup()
    {
        SupportAttachments::setPickerForTest({});
        DialogHost::instance().clearBars();
    }

    void ticketsAreMappedAndAMalformedRowEmptiesTheList()
    {
        BackendFixture backend;
        const QString ann = backend.seedUser("ann@x.test");
        // While signed out, getUserTickets still ends with a value, an empty list, rather than an
        // error; the value is dereferenced here.
        QCOMPARE(finish(SupportTicketService::instance().getUserTickets())->value->size(), 0); // signed out
        // The session service must be running before signIn; && skips the sign-in if it fails to
        // start.
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        // Seeding goes through the fixture's control endpoint, not through the service, so the row
        // exists without any client insert.
        backend.control("POST", "/__test/seed/support_tickets",
                        QJsonArray{QJsonObject{{"id", "t-1"}, {"user_id", ann}, {"subject", "S"}, {"status", "open"}}});
        const QVariantList tickets = *finish(SupportTicketService::instance().getUserTickets())->value;
        QCOMPARE(tickets.size(), 1);
        const QVariantMap ticket = tickets.first().toMap();
        QCOMPARE(ticket.value("id").toString(), QStringLiteral("t-1"));
        // A seeded row without attached_files comes back mapped with an empty list, not a missing
        // key.
        QCOMPARE(ticket.value("attached_files").toList(), QVariantList{});

        // The RPC answers 200, but its second element is the number 7 rather than an object. The
        // check below shows the whole answer is dropped, valid row included.
        backend.fault({{"path", "/rest/v1/rpc/get_user_support_tickets"}, {"status", 200},
                       {"body", QJsonArray{QJsonObject{{"ticket_id", "ok"}}, 7}}});
        QCOMPARE(finish(SupportTicketService::instance().getUserTickets())->value->size(), 0);
    }

    void unreadTicketsAreCountedOneAfterTheOther()
    {
        BackendFixture backend;
        const QString ann = backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        // Newest first: a (2 unread), b (none), c (unread but its count fails), then words never asked for.
        backend.control("POST", "/__test/seed/support_tickets",
                        QJsonArray{QJsonObject{{"id", "a"}, {"user_id", ann}, {"status", "open"}, {"created_at", "2026-01-05T10:00:09Z"}},
                                   QJsonObject{{"id", "b"}, {"user_id", ann}, {"status", "in_progress"}, {"created_at", "2026-01-05T10:00:08Z"}},
                                   QJsonObject{{"id", "c"}, {"user_id", ann}, {"status", "in_progress"}, {"created_at", "2026-01-05T10:00:07Z"}},
                                   QJsonObject{{"id", "d"}, {"user_id", ann}, {"status", "resolved"}, {"created_at", "2026-01-05T10:00:06Z"}},
                                   QJsonObject{{"id", "e"}, {"user_id", ann}, {"status", "closed"}, {"created_at", "2026-01-05T10:00:05Z"}},
                                   QJsonObject{{"id", "f"}, {"user_id", ann}, {"status", "Open"}, {"created_at", "2026-01-05T10:00:04Z"}}});
        // The rows hold two admin replies for a, one each for c, d, e and f, and none for b.
        QJsonArray replies;
        for (const char *ticket : {"a", "a", "c", "d", "e", "f"})
            replies.append(QJsonObject{{"ticket_id", ticket}, {"user_id", ann}, {"message", "Hi"}, {"is_admin", true}});
        backend.control("POST", "/__test/seed/support_ticket_replies", replies);
        // Empties the journal so that only the count calls made from here on are recorded.
        backend.control("DELETE", "/__test/journal");
        // skip 2 lets the first two count calls pass (a, b) and fails the third (c) with 500.
        backend.fault({{"path", "/rest/v1/rpc/get_unread_admin_replies_count"}, {"skip", 2}, {"status", 500},
                       {"body", QJsonObject{{"message", "down"}}}});
        // The tickets asked about are a, b and c; f's "Open" is not matched. The answer is 1
        // because a counts once despite two replies, b has none, and c's failed count adds nothing
        // without turning the result into an error.
        QCOMPARE(finish(SupportTicketService::instance().getUnreadSupportTicketsCount())->value.value_or(-1), 1);
        QStringList asked;
        for (const QJsonValue &entry : backend.journal("/rest/v1/rpc/get_unread_admin_replies_count"))
            asked << entry["json"]["p_ticket_id"].toString();
        // The recorded order matches the newest-first order of the seeded tickets, so the counts
        // were requested one by one in list order.
        QCOMPARE(asked, (QStringList{"a", "b", "c"}));

        // Signed out: no call at all.
        finish(SupabaseService::instance().signOut());
        // Clears the journal again, so any call the signed-out count made would show up in the
        // check below.
        backend.control("DELETE", "/__test/journal");
        QCOMPARE(finish(SupportTicketService::instance().getUnreadSupportTicketsCount())->value.value_or(-1), 0);
        // The ticket list itself was not read, so the 0 comes from the signed-out check and not
        // from a failed request.
        QCOMPARE(backend.calls("/rest/v1/rpc/get_user_support_tickets"), 0);
    }

    // A hundred tickets: one read of the tickets and a hundred counts, one
    // after the other. The time is printed for the record.
    void aHundredTicketsLoadInSequence()
    {
        BackendFixture backend;
        const QString ann = backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        QJsonArray tickets;
        // The ids are padded to three digits (t000 to t099), and the minutes repeat every 60
        // tickets, so several tickets share a created_at.
        for (int i = 0; i < 100; ++i)
            tickets.append(QJsonObject{{"id", QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0'))}, {"user_id", ann},
                                       {"status", "open"}, {"created_at", QStringLiteral("2026-01-01T00:%1:00Z").arg(i % 60, 2, 10, QLatin1Char('0'))}});
        backend.control("POST", "/__test/seed/support_tickets", tickets);
        SupportTicketsListState list;
        QElapsedTimer clock;
        clock.start();
        // loadTickets covers both the ticket read and every per-ticket count before its task ends.
        QVERIFY(finish(list.loadTickets())->done);
        // The time is only logged, not asserted, so a slow machine does not fail the test.
        qInfo("100 tickets with their unread counts: %lld ms", clock.elapsed());
        QCOMPARE(list.tickets().size(), 100);
        // All 100 tickets are "open", so each one gets exactly one count request.
        QCOMPARE(backend.calls("/rest/v1/rpc/get_unread_admin_replies_count"), 100);
    }

    void aNewTicketCarriesItsStreamedAttachments()
    {
        BackendFixture backend;
        const QString ann = backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        QTemporaryDir dir;
        // The name contains a space, so the cleaned key and the display name can be checked
        // against it.
        const QString png = writeFile(dir, "shot one.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(1000, 'p'));
        // The accented letters in the name are each expected to become "_" in the stored key.
        const QString pdf = writeFile(dir, QString::fromUtf8("r\u00e9sum\u00e9.pdf"), "%PDF-1.4 x");
        // This file is never written, so the picker returns a path with nothing behind it.
        const QString gone = dir.filePath("gone.txt");
        // The picker returns png, the missing path and pdf in that order; the assertions below
        // expect the missing one to be skipped.
        SupportAttachments::setPickerForTest([=]() -> QCoro::Task<QStringList> { co_return QStringList{png, gone, pdf}; });

        Bars bars;
        SupportTicketsListState list;
        QVERIFY(finish(list.loadTickets())->done);
        QCOMPARE(list.tickets().size(), 0);
        QVERIFY(finish(list.pickAndUpload())->done);
        // Two addresses remain, in pick order, and the missing file is left out without failing
        // the pick.
        QCOMPARE(list.attachedFileUrls().size(), 2);
        QVERIFY(bars.has(DialogHost::Success, "2 file(s) uploaded successfully"));
        // The object key is placed in a folder named after the signed-in user's id inside the
        // support-attachments bucket.
        QVERIFY(list.attachedFileUrls().at(0).contains("/support-attachments/" + ann + "/"));
        QVERIFY(list.attachedFileUrls().at(1).endsWith("_r_sum_.pdf"));
        // attachmentName drops whatever prefix comes before the cleaned name, so the chip shows
        // "shot_one.png".
        QCOMPARE(list.attachmentName(list.attachedFileUrls().at(0)), QStringLiteral("shot_one.png"));
        // Uploaded with the file's type, from disk.
        const QJsonArray uploads = backend.journal("/storage/v1/object/support-attachments/*");
        QCOMPARE(uploads.size(), 2);
        // Each upload declares the content type of its own file, so the PNG and the PDF are stored
        // as different types.
        QCOMPARE(uploads.at(0)["headers"]["content-type"].toString(), QStringLiteral("image/png"));
        QCOMPARE(uploads.at(1)["headers"]["content-type"].toString(), QStringLiteral("application/pdf"));

        // Invalid input sends nothing; both messages stand at once.
        list.setSubject("   ");
        // The description was never set, so both checks fail together. Both errors are set at
        // once, as translation keys rather than English text.
        QVERIFY(finish(list.submitTicket())->done);
        QCOMPARE(list.subjectError(), QStringLiteral("support_tickets.subject_required"));
        QCOMPARE(list.descriptionError(), QStringLiteral("support_tickets.description_required"));
        // Failed validation sends no insert.
        QCOMPARE(posts(backend, "/rest/v1/support_tickets").size(), 0);

        // The form is opened first so the test can see that a successful submit closes it.
        list.setShowCreateForm(true);
        // Leading and trailing white space, including the description's newlines, is trimmed
        // before sending, as the sent row shows.
        list.setSubject("  Crash on start  ");
        list.setDescription("\nIt crashes.\n");
        list.setSelectedCategory("bug_report");
        QVERIFY(finish(list.submitTicket())->done);
        const QJsonObject sent = posts(backend, "/rest/v1/support_tickets").at(0)["json"].toObject();
        QCOMPARE(sent["subject"].toString(), QStringLiteral("Crash on start"));
        QCOMPARE(sent["description"].toString(), QStringLiteral("It crashes."));
        // The two uploaded addresses travel with the ticket in attached_files.
        QCOMPARE(sent["attached_files"].toArray().size(), 2);
        // After success, the form closes, the fields empty, the category goes back to "support"
        // and the attachments are cleared.
        QVERIFY(!list.showCreateForm());
        QCOMPARE(list.subject(), QString());
        QCOMPARE(list.selectedCategory(), QStringLiteral("support"));
        QVERIFY(list.attachedFileUrls().isEmpty());
        // QTRY_COMPARE keeps the event loop running, because the refreshed list arrives after
        // submitTicket's task has ended.
        QTRY_COMPARE(list.tickets().size(), 1);
        const QVariantMap ticket = list.tickets().first().toMap();
        // The success message uses the first eight characters of the new id in upper case.
        QVERIFY(bars.has(DialogHost::Success, "Ticket #" + ticket.value("id").toString().left(8).toUpper() + " submitted successfully"));
        QCOMPARE(ticket.value("attached_files").toList().size(), 2);
        // A new ticket starts with no unread replies.
        QCOMPARE(ticket.value("unread_count").toInt(), 0);
    }

    void uploadsThatFailAreLeftOut()
    {
        BackendFixture backend;
        // The user exists but is not signed in until later in the test.
        backend.seedUser("ann@x.test");
        QTemporaryDir dir;
        QStringList files;
        // Each file holds its own name as content.
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            files << writeFile(dir, name, name);
        SupportAttachments::setPickerForTest([=]() -> QCoro::Task<QStringList> { co_return files; });
        Bars bars;
        SupportTicketsListState list;

        // Signed out: nothing uploads.
        QVERIFY(backend.startSessionService());
        // With no user, every upload fails; the result is one error message, not a success with
        // zero files.
        QVERIFY(finish(list.pickAndUpload())->done);
        QVERIFY(list.attachedFileUrls().isEmpty());
        QVERIFY(bars.has(DialogHost::Error, "The files could not be uploaded"));

        // The second of three uploads is refused.
        QVERIFY(backend.signIn("ann@x.test"));
        // skip 1 lets the first upload through and fails the second; the assertions below show the
        // third succeeds.
        backend.fault({{"method", "POST"}, {"path", "/storage/v1/object/support-attachments/*"}, {"skip", 1},
                       {"status", 500}, {"body", QJsonObject{{"message", "disk full"}}}});
        QVERIFY(finish(list.pickAndUpload())->done);
        // The refused upload is left out, the other two keep their order, and the count message
        // reports only the successes.
        QCOMPARE(list.attachedFileUrls().size(), 2);
        QVERIFY(list.attachedFileUrls().at(0).endsWith("_a.txt") && list.attachedFileUrls().at(1).endsWith("_c.txt"));
        QVERIFY(bars.has(DialogHost::Success, "2 file(s) uploaded successfully"));
    }

    void attachmentsMustBeOwnStoredObjects()
    {
        BackendFixture backend;
        const QString ann = backend.seedUser("ann@x.test");
        backend.seedUser("bob@x.test");
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        QTemporaryDir dir;
        const QString path = writeFile(dir, "a.txt", "a");
        // An empty prefix gives a key of stamp and cleaned name only. The returned public address
        // is what a ticket stores.
        const QString annsFile = *finish(SupportAttachments::upload(path, QString()))->value;
        // A ticket pointing at the user's own stored object is accepted.
        QVERIFY(finish(SupportTicketService::instance().submitTicket("S", "D", "support", {annsFile}))->value);

        QVERIFY(backend.signIn("bob@x.test"));
        // The same address with the first user's id replaced by the second user's id: it names the
        // second user's folder, where no object was ever stored.
        const QString missing = QString(annsFile).replace(ann, SupabaseService::instance().currentUser()->id()); // bob's folder, no object
        // Three addresses are tried: another user's object, a path in the user's own folder with
        // no object behind it, and a foreign host. Each must be refused.
        for (const QString &address : {annsFile, missing, QStringLiteral("https://evil.test/x.png")}) {
            const auto refused = finish(SupportTicketService::instance().submitTicket("S", "D", "support", {address}));
            // The refusal is checked by its text. On failure the message prints the error, or
            // "accepted" if the insert went through.
            QVERIFY2(refused->error && refused->error->contains("row-level security"), qPrintable(refused->error.value_or("accepted")));
        }
    }

    void theSupportSideMovesATicket()
    {
        BackendFixture backend;
        const QString ann = backend.seedUser("ann@x.test");
        // The support-side control endpoint works without any signed-in client.
        backend.control("POST", "/__test/seed/support_tickets", QJsonObject{{"id", "t"}, {"user_id", ann}, {"status", "open"}, {"priority", "medium"}});
        // Moving the ticket to resolved also stamps resolved_at.
        ControlAnswer moved = backend.control("POST", "/__test/support/ticket", QJsonObject{{"id", "t"}, {"status", "resolved"}, {"priority", "high"}});
        QCOMPARE(moved.status, 200);
        QCOMPARE(moved.json["status"].toString(), QStringLiteral("resolved"));
        QCOMPARE(moved.json["priority"].toString(), QStringLiteral("high"));
        QVERIFY(!moved.json["resolved_at"].toString().isEmpty());
        // Moving it back to in_progress clears resolved_at. The priority stays "high" because this
        // request leaves it out.
        moved = backend.control("POST", "/__test/support/ticket", QJsonObject{{"id", "t"}, {"status", "in_progress"}});
        QVERIFY(moved.json["resolved_at"].isNull());
        QCOMPARE(moved.json["priority"].toString(), QStringLiteral("high"));
        // An unknown ticket id answers 404.
        QCOMPARE(backend.control("POST", "/__test/support/ticket", QJsonObject{{"id", "nope"}}).status, 404);
    }

    void theConversationIsLiveAndMarksAsRead()
    {
        BackendFixture backend;
        const QString ann = backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        backend.control("POST", "/__test/seed/support_tickets",
                        QJsonObject{{"id", "ticket-1"}, {"user_id", ann}, {"subject", "Help"}, {"description", "It broke"},
                                    {"status", "in_progress"}, {"created_at", "2026-01-05T10:00:00Z"}});
        backend.control("POST", "/__test/seed/support_ticket_replies",
                        QJsonObject{{"ticket_id", "ticket-1"}, {"user_id", ann}, {"message", "More detail"}, {"created_at", "2026-01-05T10:01:00Z"}});
        Bars bars;
        // Held in a unique_ptr so the page state can be destroyed partway through, to check that
        // its channel closes.
        auto chat = std::make_unique<SupportTicketDetailState>();
        // The ticket is handed in as the list's record would be; the layout is decided from it
        // before start() runs.
        chat->setTicket({{"id", "ticket-1"}, {"subject", "Help"}, {"description", "It broke"}, {"status", "in_progress"},
                         {"created_at", "2026-01-05T10:00:00Z"}, {"attached_files", QVariantList{}}});
        QCOMPARE(chat->layout(), QStringLiteral("composer"));
        // start() loads the replies and opens the live channel; the QTRY waits that follow let
        // both finish on the event loop.
        chat->start();
        QTRY_VERIFY(!chat->isLoading());
        // Two messages are expected: the opening entry built from the ticket's description, and
        // the one seeded reply.
        QTRY_COMPARE(chat->messages().size(), 2);
        // Every own message under one name; without names in the profile, the address's local part.
        QCOMPARE(chat->messages().at(0).toMap().value("senderName").toString(), QStringLiteral("ann"));
        QCOMPARE(chat->messages().at(1).toMap().value("senderName").toString(), QStringLiteral("ann"));
        // The initial comes from the sender name derived from the address's local part.
        QCOMPARE(chat->messages().at(0).toMap().value("initials").toString(), QStringLiteral("A"));

        // A staff reply arrives on the stream, without another read of the replies.
        backend.control("POST", "/__test/seed/support_ticket_replies",
                        QJsonObject{{"ticket_id", "ticket-1"}, {"user_id", "staff"}, {"message", "On it [FILE_URLS:http://h/x.pdf]"},
                                    {"is_admin", true}, {"created_at", "2026-01-05T10:02:00Z"}});
        // The reply reaches the page through the live stream; up to 10 s is allowed for delivery.
        QTRY_COMPARE_WITH_TIMEOUT(chat->messages().size(), 3, 10000);
        const QVariantMap staff = chat->messages().at(2).toMap();
        // The is_admin reply gets the support role and the name "Support". Its [FILE_URLS:...]
        // marker is cut from the text, and the address moves to legacyFiles.
        QCOMPARE(staff.value("role").toString(), QStringLiteral("support"));
        QCOMPARE(staff.value("senderName").toString(), QStringLiteral("Support"));
        QCOMPARE(staff.value("text").toString(), QStringLiteral("On it"));
        QCOMPARE(staff.value("legacyFiles").toStringList(), QStringList{"http://h/x.pdf"});
        // The replies were read only once, so the third message came from the stream alone.
        QCOMPARE(backend.calls("/rest/v1/rpc/get_ticket_replies"), 1);

        // The count comes from the backend; marking as read is green only when recorded.
        QVERIFY(finish(chat->checkUnreadCount())->done);
        QCOMPARE(chat->unreadCount(), 1);
        // The fault hits this mark call only; the retry below goes through.
        backend.fault(failure("/rest/v1/rpc/mark_ticket_as_viewed"));
        QVERIFY(finish(chat->markTicketAsRead())->done);
        // A failed mark leaves the count as it was instead of setting it to zero ahead of the
        // answer.
        QCOMPARE(chat->unreadCount(), 1);
        QVERIFY(!bars.has(DialogHost::Success, "Messages marked as read"));
        // The error message carries the exception's text after a fixed prefix.
        QVERIFY(bars.shown.last().startsWith(QString::number(int(DialogHost::Error)) + ":Could not mark the messages as read: PostgrestException("));
        QVERIFY(finish(chat->markTicketAsRead())->done);
        QCOMPARE(chat->unreadCount(), 0);
        QVERIFY(bars.has(DialogHost::Success, "Messages marked as read"));

        // Leaving the page ends its channel.
        auto channelsFor = [&backend](const QString &ticket) {
            int count = 0;
            for (const QJsonValue &connection : backend.control("GET", "/__test/realtime").json.toArray())
                for (const QJsonValue &channel : connection["channels"].toArray())
                    count += channel["topic"].toString().contains(ticket) ? 1 : 0;
            return count;
        };
        QCOMPARE(channelsFor("ticket-1"), 1);
        // Destroying the state is enough to end its subscription. The removal is asynchronous,
        // hence the QTRY that follows.
        chat.reset();
        QTRY_COMPARE(channelsFor("ticket-1"), 0);
    }

    void repliesKeepWhatWasNotSent()
    {
        BackendFixture backend;
        const QString ann = backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        backend.control("POST", "/__test/seed/support_tickets",
                        QJsonObject{{"id", "ticket-2"}, {"user_id", ann}, {"status", "in_progress"}});
        QTemporaryDir dir;
        const QString first = writeFile(dir, "first.txt", "1");
        const QString second = writeFile(dir, "second.txt", "2");
        // The lambda captures pick by reference, so assigning to pick later changes what the next
        // pick returns.
        QStringList pick{first};
        SupportAttachments::setPickerForTest([&pick]() -> QCoro::Task<QStringList> { co_return pick; });
        Bars bars;
        SupportTicketDetailState chat;
        chat.setTicket({{"id", "ticket-2"}, {"status", "in_progress"}});
        chat.start();
        QTRY_VERIFY(!chat.isLoading());

        // Nothing to send: no call.
        chat.setMessageText("   ");
        // A message of white space only, with nothing attached, sends no insert.
        QVERIFY(finish(chat.sendReply())->done);
        QCOMPARE(posts(backend, "/rest/v1/support_ticket_replies").size(), 0);

        QVERIFY(finish(chat.pickAndUpload())->done);
        QCOMPARE(chat.attachedFileUrls().size(), 1);
        QVERIFY(bars.has(DialogHost::Success, "1 file(s) uploaded and attached"));

        // A refused reply keeps the text and the address; the next Send sends them.
        chat.setMessageText(" Here it is ");
        // The insert answers 503 so the failure path of sendReply runs.
        backend.fault(failure("/rest/v1/support_ticket_replies", 503));
        QVERIFY(finish(chat.sendReply())->done);
        // The text is kept exactly as typed, spaces included, and the attachment stays for the
        // next try.
        QCOMPARE(chat.messageText(), QStringLiteral(" Here it is "));
        QCOMPARE(chat.attachedFileUrls().size(), 1);
        QVERIFY(bars.shown.last().contains("Could not send the reply: PostgrestException("));

        // A pick that ends while the send runs stays attached.
        backend.fault({{"path", "/rest/v1/support_ticket_replies"}, {"delay_ms", 400}});
        // The address attached before the send, kept to check that only it was stored.
        const QString sentAddress = chat.attachedFileUrls().first();
        const qsizetype insertsBefore = posts(backend, "/rest/v1/support_ticket_replies").size();
        // start() runs the task without waiting, unlike finish().
        auto sending = start(chat.sendReply());
        // Waits until the page reports the send in progress before picking again.
        QTRY_VERIFY(chat.isSending());
        pick = QStringList{second};
        QVERIFY(finish(chat.pickAndUpload())->done);
        // The pick's end leaves Send disabled while the reply is stored, so
        // a second press cannot store the same reply again.
        QVERIFY(!sending->done);
        QVERIFY(chat.isSending());
        // A press while sending returns without a second insert.
        QVERIFY(finish(chat.sendReply())->done);
        QTRY_VERIFY_WITH_TIMEOUT(sending->done, 10000);
        // Exactly one new insert, despite the second press.
        QCOMPARE(posts(backend, "/rest/v1/support_ticket_replies").size(), insertsBefore + 1);
        QVERIFY(!sending->error);
        QCOMPARE(chat.messageText(), QString());
        // Only the address that was attached when the send began is removed. The file picked
        // during the send stays for the next reply.
        QCOMPARE(chat.attachedFileUrls().size(), 1);
        QVERIFY(chat.attachedFileUrls().first().endsWith("_second.txt"));
        QVERIFY(bars.has(DialogHost::Success, "Reply sent"));
        const QJsonArray inserts = posts(backend, "/rest/v1/support_ticket_replies");
        const QJsonObject stored = inserts.last()["json"].toObject();
        // The stored message is trimmed, although the field kept the untrimmed text after the
        // failure.
        QCOMPARE(stored["message"].toString(), QStringLiteral("Here it is"));
        // The insert carries only the address present when the send started.
        QCOMPARE(stored["attached_files"].toArray(), QJsonArray{sentAddress});
        // A successful reply also marks the ticket as viewed.
        QVERIFY(backend.calls("/rest/v1/rpc/mark_ticket_as_viewed") >= 1);

        // Every upload of a pick failing is not a success.
        pick = QStringList{dir.filePath("missing.txt")};
        QVERIFY(finish(chat.pickAndUpload())->done);
        // A pick whose every upload fails gives a warning with 0, not a success message.
        QVERIFY(bars.has(DialogHost::Warning, "0 file(s) uploaded and attached"));
    }

    void anotherUserReachesNothing()
    {
        BackendFixture backend;
        const QString ann = backend.seedUser("ann@x.test");
        backend.seedUser("bob@x.test");
        backend.control("POST", "/__test/seed/support_tickets",
                        QJsonObject{{"id", "anns-ticket"}, {"user_id", ann}, {"status", "in_progress"}});
        QVERIFY(backend.startSessionService() && backend.signIn("bob@x.test"));
        // The first user's ticket does not appear in the second user's list.
        QCOMPARE(finish(SupportTicketService::instance().getUserTickets())->value->size(), 0);

        Bars bars;
        SupportTicketDetailState chat;
        chat.setTicket({{"id", "anns-ticket"}, {"status", "in_progress"}});
        chat.start();
        QTRY_VERIFY(!chat.isLoading());
        QVERIFY(chat.messages().size() <= 1); // at most the opening entry made from the ticket handed in
        // Loading another user's replies fails, and the page shows the error.
        QVERIFY(bars.shown.join('\n').contains("Could not load the messages: PostgrestException("));
        // QLatin1Char(10) is a newline, the same join as the check above; the text carries the
        // refusal's code.
        QVERIFY(bars.shown.join(QLatin1Char(10)).contains("code: 42501"));

        // Staff replying to Ann reaches nothing on Bob's stream.
        backend.control("POST", "/__test/seed/support_ticket_replies",
                        QJsonObject{{"ticket_id", "anns-ticket"}, {"user_id", "staff"}, {"message", "Hi Ann"}, {"is_admin", true}});
        // Gives the stream 300 ms in which a wrongly delivered staff reply would arrive.
        QTest::qWait(300);
        for (const QVariant &entry : chat.messages())
            QCOMPARE(entry.toMap().value("role").toString(), QStringLiteral("own"));

        chat.setMessageText("Let me in");
        QVERIFY(finish(chat.sendReply())->done);
        // A refused reply keeps the typed text.
        QCOMPARE(chat.messageText(), QStringLiteral("Let me in"));
        QVERIFY(bars.shown.last().contains("Could not send the reply"));
    }

    void attachmentsOpenOnlyFromTheSupportBucket()
    {
        BackendFixture backend;
        backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        QList<QUrl> opened;
        bool openerFails = false;
        // The fake opener records each URL, or throws ServiceError while openerFails is set.
        SupportAttachments::setOpenerForTest([&](QUrl url) -> QCoro::Task<> {
            if (openerFails)
                throw ServiceError(QStringLiteral("xdg-open failed with exit code 4"));
            opened << url;
            co_return;
        });
        // Built with the client's own storage URL, so host and bucket match what openWithMessages
        // accepts.
        const QString own = SupabaseService::instance().client().storage().publicUrl("support-attachments", "u/1712345678901_log.txt").toString();
        Bars bars;
        QVERIFY(finish(SupportAttachments::openWithMessages(own))->done);
        QCOMPARE(opened, QList<QUrl>{QUrl(own)});
        // The info message uses the display name with the numeric stamp removed.
        QVERIFY(bars.has(DialogHost::Info, "Opening log.txt"));

        // The same bucket path on another host and a file: URL are both refused before the opener
        // is called, so opened still holds one URL.
        QVERIFY(finish(SupportAttachments::openWithMessages("https://evil.test/storage/v1/object/public/support-attachments/u/x.exe"))->done);
        QVERIFY(finish(SupportAttachments::openWithMessages("file:///etc/passwd"))->done);
        QCOMPARE(opened.size(), 1);
        // The refusal is reported as an error with the opener's reason text.
        QVERIFY(bars.shown.last().startsWith(QString::number(int(DialogHost::Error)) + ":Could not open the file: Exception: Not a support attachment address"));

        openerFails = true;
        QVERIFY(finish(SupportAttachments::openWithMessages(own))->done);
        // The opener's own error text is passed through in the message.
        QVERIFY(bars.has(DialogHost::Error, "Could not open the file: Exception: xdg-open failed with exit code 4"));
        // cleanup() resets only the picker, so the opener is reset here.
        SupportAttachments::setOpenerForTest({});
    }

    // A picture of the conversation is fetched once into a file, whole and
    // byte for byte, while the views sharing it see the fraction grow; an
    // address the server does not have ends as a failure, with no file.
    void picturesAreFetchedIntoFilesOnce()
    {
        BackendFixture backend;
        backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        QTemporaryDir dir;
        // 3 MiB plus 17 bytes; a download that stopped at a round size would fail the byte
        // comparison.
        QByteArray bytes(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) >> 3);
        // The "chat_" prefix is the one used for reply attachments.
        const QString address = *finish(SupportAttachments::upload(writeFile(dir, "holiday photo.jpg", bytes), "chat_"))->value;
        // The object's path is used to look up its download requests in the journal.
        const QString objectPath = QUrl(address).path();

        AttachmentDownload thumbnail;
        QList<qreal> seen;
        // Records the progress on every state change of one view.
        connect(&thumbnail, &AttachmentDownload::stateChanged, &thumbnail, [&] { seen << thumbnail.progress(); });
        thumbnail.setAddress(address);
        // A second view on the same address, to check that both share a single fetch.
        AttachmentDownload preview;
        preview.setAddress(address);
        // Right after setAddress, the view reports loading and has no file yet.
        QVERIFY(thumbnail.loading());
        QVERIFY(thumbnail.localUrl().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!thumbnail.localUrl().isEmpty(), 20000);
        QVERIFY(!thumbnail.loading() && !thumbnail.failed());
        // Both views end with the same local file.
        QCOMPARE(preview.localUrl(), thumbnail.localUrl());
        QVERIFY(thumbnail.localUrl().isLocalFile());
        QVERIFY(thumbnail.localUrl().toLocalFile().endsWith(".jpg"));
        QFile file(thumbnail.localUrl().toLocalFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == bytes);
        // One request served both views.
        QCOMPARE(backend.journal(objectPath).size(), 1);
        // The size is announced, so the ring shows fractions, never less than before.
        seen.removeAll(-1.0);
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.last(), 1.0);
        for (qsizetype i = 1; i < seen.size(); ++i)
            QVERIFY(seen.at(i) >= seen.at(i - 1) && seen.at(i) <= 1.0);

        // A view built again later takes the file without a request.
        AttachmentDownload again;
        again.setAddress(address);
        // A view created later gets the file at once, and no new request is made.
        QCOMPARE(again.localUrl(), thumbnail.localUrl());
        QCOMPARE(backend.journal(objectPath).size(), 1);

        AttachmentDownload missing;
        missing.setAddress(address + "-gone.jpg");
        // A key the server lacks ends as failed, with no file and loading off.
        QTRY_VERIFY_WITH_TIMEOUT(missing.failed(), 20000);
        QVERIFY(missing.localUrl().isEmpty());
        QVERIFY(!missing.loading());
        AttachmentDownload local;
        local.setAddress("file:///etc/passwd.png");
        // A file: address fails at once; no QTRY is needed.
        QVERIFY(local.failed());

        // Another user's pictures leave the disk with the session.
        const QString path = thumbnail.localUrl().toLocalFile();
        // Signing out deletes the cached file and clears the local URL of views still alive.
        finish(SupabaseService::instance().signOut());
        QVERIFY(!QFile::exists(path));
        QVERIFY(thumbnail.localUrl().isEmpty());
    }

    void aPageGoneWhileItWaitsTouchesNothing()
    {
        BackendFixture backend;
        const QString ann = backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        backend.control("POST", "/__test/seed/support_tickets", QJsonObject{{"id", "t9"}, {"user_id", ann}, {"status", "in_progress"}});
        // Both reads are delayed so they are still pending when the pages are deleted.
        backend.fault({{"path", "/rest/v1/rpc/get_ticket_replies"}, {"delay_ms", 300}});
        backend.fault({{"path", "/rest/v1/rpc/get_user_support_tickets"}, {"delay_ms", 300}});
        QTemporaryDir dir;
        const QString file = writeFile(dir, "a.txt", "a");
        // The picker waits on this gate, so both picks stay pending until it opens.
        Gate picked;
        SupportAttachments::setPickerForTest([&picked, file]() -> QCoro::Task<QStringList> {
            co_await picked.wait();
            co_return QStringList{file};
        });

        // Created with new so they can be deleted while their tasks still wait.
        auto chat = new SupportTicketDetailState;
        chat->setTicket({{"id", "t9"}, {"status", "in_progress"}});
        chat->start();
        auto chatPick = start(chat->pickAndUpload());
        auto list = new SupportTicketsListState;
        auto load = start(list->loadTickets());
        auto listPick = start(list->pickAndUpload());
        // Both states are deleted before any pending task resumes.
        delete chat;
        delete list;
        // Opening the gate only after deletion lets the picks finish against pages that no longer
        // exist.
        picked.open();
        // Every started task still reaches done; the test passes if nothing crashes along the way.
        QTRY_VERIFY_WITH_TIMEOUT(load->done && chatPick->done && listPick->done, 10000);
        // Waits for the delayed replies read as well, so it also ends while the fixture is still
        // alive.
        QTest::qWait(500); // the delayed replies load ends too
    }
};

// Runs every private slot in order: initTestCase first, then cleanup after each test.
QTEST_MAIN(SupportIntegrationTest)
#include "support_integration_test.moc"
