// Friends against the in-process stand-in: two accounts befriend each other
// through the page (an address holding "+"), the send failure table, what a
// third account can do to the pair's rows, and the add dialog's outcomes.
#include "backend_fixture.h"
#include "test_support.h"
#include "recipients_test_support.h"

#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "services/device_service.h"
#include "services/friends_service.h"
#include "services/supabase_service.h"
#include "ui/dialog_host.h"
#include "ui/screens/friends_screen.h"

#include <supabase/client.h>

#include <QSignalSpy>
#include <QTest>

using namespace quorvel;
using namespace coretest;
using namespace recipientstest;

namespace {

// Drives the friends feature against the backend fixture, with three seeded accounts signing in
// and out in turn while FriendsScreenState and FriendsService are exercised. Assertions also read
// the fixture's friends and devices tables directly through control requests, so they check stored
// rows and not only what a page shows. Each test calls startWithThreeAccounts first, and cleanup
// destroys the fixture, so no rows carry over between tests. Bar messages are observed through a
// QSignalSpy on DialogHost::messageRequested. Removal confirmations are answered through
// DialogHost, and faults armed on the fixture make chosen REST calls fail.
QString failureOf(QCoro::Task<> task)
{
    // finish drives the coroutine to completion and returns its outcome; the task is moved in
    // because finish consumes it.
    auto outcome = finish(std::move(task));
    // An absent error becomes an empty string, so a call that succeeded compares equal to
    // QString() in the tests below.
    return outcome->error.value_or(QString());
}

} // namespace

// Owns a fresh BackendFixture per test and the three seeded user ids; helpers switch the signed-in
// account and load a page before a test asserts on it.
class FriendsIntegrationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> backend;
    // User ids returned by seeding, not addresses: pin and remove actions take these ids, while
    // sending a request takes an address.
    QString ann, bo, cy;

    void startWithThreeAccounts()
    {
        backend = std::make_unique<BackendFixture>();
        ann = backend->seedUser("ann@x.test");
        // This address carries a plus sign, so sending, lookup and the confirmation text must keep
        // it intact.
        bo = backend->seedUser("bo+tag@x.test");
        cy = backend->seedUser("cy@x.test");
        QVERIFY(backend->startSessionService());
    }
    // Signs out any current user before signing in, so each switch starts from a fresh session;
    // signOut is a task and is run to completion first.
    void signInAs(const QString &email)
    {
        if (SupabaseService::instance().currentUser())
            finish(SupabaseService::instance().signOut());
        QVERIFY(backend->signIn(email));
    }
    // Reads the whole friends table as the fixture stores it, whoever is signed in, so the tests
    // can see rows belonging to other accounts.
    QJsonArray friendRows() { return backend->control("GET", "/__test/table/friends").json.toArray(); }
    // reload starts an asynchronous load; QTRY_VERIFY keeps the event loop running until isLoading
    // turns false or QTest's default timeout passes.
    static void load(FriendsScreenState &page)
    {
        page.reload();
        QTRY_VERIFY(!page.isLoading());
    }

private slots:
    // The store is static so it outlives every test; with en_US, messages compare against their US
    // English texts.
    void initTestCase()
    {
        static MemoryPreferenceStore store;
        Localization::instance().initialize(&store, QStringLiteral("en_US"));
    }
    void init() { DialogHost::instance().clearBars(); }
    // Closes leftover dialogs and bars and drops the fixture, so a failing test leaves nothing for
    // the next one.
    void cleanup()
    {
        DialogHost::instance().closeAllDialogs();
        DialogHost::instance().clearBars();
        backend.reset();
    }

    // Each sign-in gets its own FriendsScreenState, so every page loads from the backend rather
    // than reusing an earlier page's lists.
    void befriendEndToEnd()
    {
        startWithThreeAccounts();
        // The spy is attached before any action; messages.last() is always the most recent bar,
        // and its first argument is the text.
        QSignalSpy messages(&DialogHost::instance(), &DialogHost::messageRequested);

        // Ann invites Bo by an address holding "+", padded with blanks.
        signInAs("ann@x.test");
        {
            FriendsScreenState page;
            load(page);
            FakeDialog dialog;
            // sendInvitation returns true and closes the dialog exactly once; the bar and the sent
            // list show the address with the surrounding blanks trimmed.
            QVERIFY(page.sendInvitation("  bo+tag@x.test ", &dialog));
            QCOMPARE(dialog.closed, 1);
            // QTRY because the sent list fills only after the request completes.
            QTRY_COMPARE(page.sentRequests().size(), 1);
            QCOMPARE(messages.last().at(0).toString(), QStringLiteral("Friend request sent to bo+tag@x.test"));
            QCOMPARE(page.sentRequests().at(0).toMap().value("email").toString(), QStringLiteral("bo+tag@x.test"));
        }

        // Bo sees and accepts, then pins Ann.
        signInAs("bo+tag@x.test");
        {
            FriendsScreenState page;
            load(page);
            QCOMPARE(page.pendingRequests().size(), 1);
            const QVariantMap request = page.pendingRequests().at(0).toMap();
            QCOMPARE(request.value("email").toString(), QStringLiteral("ann@x.test"));
            // Ann has no name, so the avatar is the first letter of her address, upper-cased.
            QCOMPARE(request.value("avatar").toString(), QStringLiteral("A"));
            // Accepting takes the request row's id, not the sender's user id.
            page.acceptFriendRequest(request.value("id").toString());
            QTRY_COMPARE(page.friends().size(), 1);
            QTRY_VERIFY(messages.last().at(0).toString().endsWith("are now friends"));
            QVERIFY(page.pendingRequests().isEmpty());
            page.handleFriendAction("pin", ann);
            QTRY_COMPARE(page.closeFriendsCount(), 1);
            // The text begins with a blank where a name would go; these accounts have none.
            QTRY_COMPARE(messages.last().at(0).toString(), QStringLiteral(" is now a close friend"));
        }

        // Ann sees Bo, marked as a close friend too, and removes him.
        signInAs("ann@x.test");
        {
            FriendsScreenState page;
            load(page);
            QCOMPARE(page.friends().size(), 1);
            QCOMPARE(page.friends().at(0).toMap().value("friend_id").toString(), bo);
            // The pin Bo set shows on Ann's side as well, since both see the single shared row
            // that carries is_pinned.
            QCOMPARE(page.closeFriendsCount(), 1);
            page.handleFriendAction("remove", bo);
            // Remove does not act at once: it opens the confirmation dialog, which is answered
            // with "remove".
            QTRY_COMPARE(DialogHost::instance().shownDialog(), FriendsScreenState::removeDialogUrl());
            QVERIFY(DialogHost::instance().answerShownDialog(QStringLiteral("remove")));
            QTRY_VERIFY(page.friends().isEmpty());
            QTRY_VERIFY(messages.last().at(0).toString().endsWith("was removed from your friends"));
        }
        // The row is deleted from the table, not just hidden from Ann's page.
        QVERIFY(friendRows().isEmpty());
        signInAs("bo+tag@x.test");
        FriendsScreenState page;
        load(page);
        QVERIFY(page.friends().isEmpty() && page.pendingRequests().isEmpty() && page.sentRequests().isEmpty());
    }

    // Each step depends on the one before: the duplicate text appears only after a successful
    // send, and the already-friends text only after acceptance.
    void sendFailures()
    {
        startWithThreeAccounts();
        signInAs("ann@x.test");
        FriendsService &friends = FriendsService::instance();
        QCOMPARE(failureOf(friends.sendFriendRequest("nobody@x.test")), QStringLiteral("No user found with email: nobody@x.test"));
        QCOMPARE(failureOf(friends.sendFriendRequest("ann@x.test")), QStringLiteral("Cannot send friend request to yourself"));
        QCOMPARE(failureOf(friends.sendFriendRequest("bo+tag@x.test")), QString());
        QCOMPARE(failureOf(friends.sendFriendRequest("bo+tag@x.test")), QStringLiteral("Friend request already sent to bo+tag@x.test"));
        // The other way round reads the same.
        signInAs("bo+tag@x.test");
        // The reverse direction gives the same duplicate text, naming the other party's address.
        QCOMPARE(failureOf(friends.sendFriendRequest("ann@x.test")), QStringLiteral("Friend request already sent to ann@x.test"));
        // Only one row exists, so the first row is the pending request.
        const QString request = friendRows().at(0).toObject()["id"].toString();
        QCOMPARE(failureOf(friends.acceptFriendRequest(request)), QString());
        QCOMPARE(failureOf(friends.sendFriendRequest("ann@x.test")), QStringLiteral("You are already friends with this user"));
        // Two pins give the flag back.
        QCOMPARE(failureOf(friends.toggleFriendPinning(ann)), QString());
        QVERIFY(friendRows().at(0).toObject()["is_pinned"].toBool());
        QCOMPARE(failureOf(friends.toggleFriendPinning(ann)), QString());
        QVERIFY(!friendRows().at(0).toObject()["is_pinned"].toBool());
        // Cy has no row with Bo, so toggling changes nothing and still reports no error.
        QCOMPARE(failureOf(friends.toggleFriendPinning(cy)), QString()); // no row: nothing
        finish(SupabaseService::instance().signOut());
        // Once signed out, sending reports the error wrapped in a prefix, while removeFriend
        // reports the bare text.
        QCOMPARE(failureOf(friends.sendFriendRequest("ann@x.test")),
                 QStringLiteral("Failed to send friend request: Exception: User not authenticated"));
        QCOMPARE(failureOf(friends.removeFriend(ann)), QStringLiteral("User not authenticated"));
    }

    // Cy is no party to Ann and Bo's rows: nothing of theirs shows or changes.
    void thirdPartyChangesNothing()
    {
        startWithThreeAccounts();
        // Seeds a pending Ann-to-Bo row directly; the control reply is an array of inserted rows,
        // and the first row's id is kept.
        const QString pending = backend->control("POST", "/__test/seed/friends",
                                                 QJsonObject{{"requester_id", ann}, {"addressee_id", bo}, {"status", "pending"}})
                                    .json.toArray().at(0).toObject()["id"].toString();
        const QString device = backend->control("POST", "/__test/seed/devices",
                                                QJsonObject{{"user_id", ann}, {"device_id", "ann-pc"}, {"name", "Ann's"}})
                                   .json.toArray().at(0).toObject()["id"].toString();
        // Snapshot compared whole after Cy's attempts and after Ann's, so any changed field or row
        // fails the test.
        const QJsonArray before = friendRows();
        FriendsService &friends = FriendsService::instance();

        signInAs("cy@x.test");
        FriendsScreenState page;
        load(page);
        QVERIFY(page.friends().isEmpty() && page.pendingRequests().isEmpty() && page.sentRequests().isEmpty());
        // These calls all report no error, yet the table stays equal to the snapshot; refusal
        // shows only in the rows.
        QCOMPARE(failureOf(friends.acceptFriendRequest(pending)), QString());
        QCOMPARE(failureOf(friends.declineFriendRequest(pending)), QString());
        QCOMPARE(failureOf(friends.toggleFriendPinning(ann)), QString());
        QCOMPARE(failureOf(friends.removeFriend(ann)), QString());
        QCOMPARE(failureOf(friends.removeFriend(bo)), QString());
        QCOMPARE(friendRows(), before);
        // Another's device cannot be changed through the procedure.
        QVERIFY(!failureOf(DeviceService::instance().updateDevice(device, false, QStringLiteral("Mine"))).isEmpty());
        QCOMPARE(backend->control("GET", "/__test/table/devices?id=" + device).json.toArray().at(0).toObject()["name"].toString(),
                 QStringLiteral("Ann's"));

        // The requester cannot accept or decline her own request.
        signInAs("ann@x.test");
        QCOMPARE(failureOf(friends.acceptFriendRequest(pending)), QString());
        QCOMPARE(failureOf(friends.declineFriendRequest(pending)), QString());
        QCOMPARE(friendRows(), before);
    }

    // kind is -1 where no bar is expected and is not compared then.
    void addDialog_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("bar"); // empty: none
        QTest::addColumn<int>("kind");
        // Blanks only: sendInvitation returns false, the dialog stays open and no bar appears.
        QTest::newRow("blanks only") << "   " << false << "" << -1;
        // Unknown addresses get the dialog's own wording, while the self-request below gets a
        // generic prefix around the service's exception.
        QTest::newRow("unknown address") << "nobody@x.test" << true << "No user found with the address nobody@x.test"
                                         << int(DialogHost::Error);
        QTest::newRow("one's own") << "ann@x.test" << true
                                   << "Something went wrong: Exception: Cannot send friend request to yourself" << int(DialogHost::Error);
        QTest::newRow("refused as a duplicate by the backend") << "bo+tag@x.test" << true
                                                                << "A request to bo+tag@x.test is already waiting" << int(DialogHost::Error);
    }
    // The 409 fault is armed for every row, but only the Bo row reaches the insert; the others
    // fail before any POST to the friends table.
    void addDialog()
    {
        QFETCH(QString, typed);
        QFETCH(bool, closes);
        QFETCH(QString, bar);
        QFETCH(int, kind);
        startWithThreeAccounts();
        signInAs("ann@x.test");
        // Two requests crossing: the second insert of the pair is refused.
        backend->fault({{"method", "POST"}, {"path", "/rest/v1/friends"}, {"status", 409},
                        {"body", QJsonObject{{"code", "23505"}, {"message", "duplicate key value violates unique constraint"},
                                             {"details", "Key (friends_pair_key) already exists."}}}});
        FriendsScreenState page;
        load(page);
        QSignalSpy messages(&DialogHost::instance(), &DialogHost::messageRequested);
        FakeDialog dialog;
        QCOMPARE(page.sendInvitation(typed, &dialog), closes);
        QCOMPARE(dialog.closed, closes ? 1 : 0);
        if (bar.isEmpty()) {
            // With no bar expected, waits 100 ms so a late message would still be counted before
            // asserting there are none.
            QTest::qWait(100);
            QCOMPARE(messages.count(), 0);
            return;
        }
        QTRY_COMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), bar);
        // The second signal argument carries the message kind, compared as an int against the
        // column.
        QCOMPARE(int(messages.at(0).at(1).value<DialogHost::MessageKind>()), kind);
    }

    // A failure of the load keeps what the page showed, without a word.
    void failedLoadKeepsTheLists()
    {
        startWithThreeAccounts();
        backend->control("POST", "/__test/seed/friends",
                         QJsonObject{{"requester_id", ann}, {"addressee_id", bo}, {"status", "accepted"}});
        signInAs("ann@x.test");
        FriendsScreenState page;
        load(page);
        QCOMPARE(page.friends().size(), 1);
        QSignalSpy messages(&DialogHost::instance(), &DialogHost::messageRequested);
        // A successful reply with an empty array does not clear the loaded friend; neither does
        // the 500 below, and neither shows a bar.
        backend->fault({{"method", "POST"}, {"path", "/rest/v1/rpc/fud"}, {"status", 200}, {"body", QJsonArray{}}});
        load(page);
        backend->fault({{"method", "POST"}, {"path", "/rest/v1/rpc/fud"}, {"status", 500}, {"body", QJsonObject{{"message", "down"}}}});
        load(page);
        QCOMPARE(page.friends().size(), 1);
        QCOMPARE(messages.count(), 0);
    }
};

// QTEST_MAIN builds the application and runs the private slots in order; the moc include is needed
// because the Q_OBJECT class sits in this file.
QTEST_MAIN(FriendsIntegrationTest)
#include "friends_integration_test.moc"
