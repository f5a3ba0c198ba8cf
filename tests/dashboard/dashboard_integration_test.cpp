// The dashboard and its header against the in-process stand-in: quick open
// from a clicked notification, the first frame's order, logout, and the
// notification list kept once per user.
#include "backend_fixture.h"
#include "test_support.h"

#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "services/device_service.h"
#include "services/notification_click_service.h"
#include "services/supabase_service.h"
#include "services/transfer_service.h"
#include "shell_seams.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "services/support_ticket_service.h"
#include "ui/screens/dashboard_screen.h"
#include "ui/widgets/bug_report_dialog.h"
#include "ui/widgets/dashboard_header.h"

#include <QSignalSpy>
#include <QTest>

using namespace quorvel;
using namespace coretest;

namespace {

// The share-intent service seen from the dashboard; it records the order
// of what happened into the same list as the dialog seam.
class RecordingShare : public ShareIntentPort {
public:
    // Keeps the event list by pointer without owning it; the list must outlive this object.
    RecordingShare(QStringList *events, bool waiting) : events_(events), waiting_(waiting) {}
    // Logs the question and answers with the row's shareWaiting value, which decides whether the
    // dashboard goes on to open the share.
    QCoro::Task<bool> wasLaunchedWithShareIntent() override
    {
        events_->append(QStringLiteral("share asked"));
        co_return waiting_;
    }
    // Only logs; the navigator pointer is not used.
    QCoro::Task<> handleShareIntent(QPointer<Navigator>) override
    {
        events_->append(QStringLiteral("share opened"));
        co_return;
    }

private:
    QStringList *events_;
    bool waiting_;
};

// Body for the tud RPC: the rows under items, a usage object and a pagination object with has_more
// false.
QJsonObject historyAnswer(const QJsonArray &items)
{
    return QJsonObject{{"items", items}, {"usage", QJsonObject{{"history_days", 3}}},
                       {"pagination", QJsonObject{{"has_more", false}, {"offset", 0}}}};
}

// Like start(), but pumps events for up to 10 s; on timeout it only warns and still returns the
// outcome, whose done may then be false.
template<typename T>
std::shared_ptr<Outcome<T>> finish(QCoro::Task<T> task)
{
    auto outcome = start(std::move(task));
    if (!QTest::qWaitFor([&] { return outcome->done; }, 10000))
        qWarning("task still running after 10 s");
    return outcome;
}

} // namespace

class DashboardIntegrationTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Messages are checked in the words the user reads.
        static MemoryPreferenceStore store;
        // The store is static, so the pointer passed here stays valid for every later test.
        Localization::instance().initialize(&store, QStringLiteral("en_US"));
    }
    // Resets the process-wide ports, header state, click service and navigator before each test,
    // so no test sees another's leftovers.
    void init()
    {
        DashboardPorts::reset();
        DashboardHeaderState::resetSharedForTest();
        NotificationClickService::instance().resetForTest();
        Navigator::instance().reset();
        Shell::setShareIntent(nullptr);
    }
    // Drops the ports and the share pointer a test set, before the test's locals are gone.
    void cleanup()
    {
        DashboardPorts::reset();
        Shell::setShareIntent(nullptr);
    }

    void quickOpen_data()
    {
        QTest::addColumn<QJsonValue>("historyRows"); // undefined: the history request fails
        QTest::addColumn<QVariantMap>("clicked");
        QTest::addColumn<QString>("shownName");
        const QJsonArray rows{QJsonObject{{"id", "t1"}, {"file_name", "from-history.pdf"}},
                              QJsonObject{{"id", "t2"}, {"file_name", "other.pdf"}}};
        // t1 matches the clicked id, so the dialog shows the fetched file_name instead of the
        // clicked files value.
        QTest::newRow("id match uses the fetched row")
            << QJsonValue(rows) << QVariantMap{{"id", "t1"}, {"files", "clicked.pdf"}} << "from-history.pdf";
        QTest::newRow("no match uses the click")
            << QJsonValue(rows) << QVariantMap{{"id", "t9"}, {"files", "clicked.pdf"}} << "clicked.pdf";
        QTest::newRow("no id uses the click")
            << QJsonValue(rows) << QVariantMap{{"files", "clicked.pdf"}} << "clicked.pdf";
        // Undefined makes the test script a 500 answer for the history call.
        QTest::newRow("failed fetch uses the click")
            << QJsonValue(QJsonValue::Undefined) << QVariantMap{{"id", "t1"}, {"files", "clicked.pdf"}} << "clicked.pdf";
    }
    void quickOpen()
    {
        QFETCH(QJsonValue, historyRows);
        QFETCH(QVariantMap, clicked);
        QFETCH(QString, shownName);
        BackendFixture backend;
        backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        // fault with status 200 and a body scripts the history call's answer.
        if (historyRows.isArray())
            backend.fault({{"path", "/rest/v1/rpc/tud"}, {"status", 200}, {"body", historyAnswer(historyRows.toArray())}});
        else
            backend.fault({{"path", "/rest/v1/rpc/tud"}, {"status", 500}, {"body", QJsonObject{{"message", "down"}}}});

        DashboardScreenState dashboard;
        dashboard.start();
        QSignalSpy dialogs(&dashboard, &DashboardScreenState::quickOpenDialogRequested);
        QElapsedTimer clock;
        clock.start();
        // Publishing a click switches to the history page and schedules the quick-open dialog.
        NotificationClickService::instance().publish(clicked);
        QCOMPARE(dashboard.selectedIndex(), 0); // the history page at once
        // A second click 100 ms later is dropped, not queued.
        QTest::qWait(100);
        // Sent 100 ms in, while the first dialog is still pending.
        NotificationClickService::instance().publish(QVariantMap{{"file_name", "second.pdf"}});
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.count(), 1, 5000);
        QVERIFY2(clock.elapsed() >= 450, "the dialog waits 300 ms, a frame and 150 ms");
        // The signal's first argument is a map whose files entry is either the matched row's
        // file_name or the click's own files.
        QCOMPARE(dialogs.at(0).at(0).toMap().value("files").toString(), shownName);
        QVERIFY(dashboard.isQuickOpenShowing());
        // 600 ms more with no new dialog shows the second click was dropped, not delayed.
        QTest::qWait(600);
        QCOMPARE(dialogs.count(), 1);
        const QJsonArray requests = backend.journal("/rest/v1/rpc/tud");
        // One history request, for 100 rows from offset 0, in the failing row as well.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0)["json"]["p_limit"].toInt(), 100);
        QCOMPARE(requests.at(0)["json"]["p_offset"].toInt(), 0);

        // Closing the dialog clears the showing mark that blocked the second click.
        dashboard.quickOpenDialogClosed();
        QVERIFY(!dashboard.isQuickOpenShowing());
        // With the dialog closed a new click opens again.
        NotificationClickService::instance().publish(QVariantMap{{"file_name", "third.pdf"}});
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.count(), 2, 5000);
    }

    void firstFrame_data()
    {
        QTest::addColumn<bool>("shareWaiting");
        QTest::addColumn<QStringList>("expectedEvents");
        QTest::addColumn<bool>("clickPublished");
        QTest::newRow("share waiting: dialog, then share; the click stays")
            << true << QStringList{"profile dialog", "share asked", "share opened"} << false;
        QTest::newRow("no share: dialog, then the pending click")
            << false << QStringList{"profile dialog", "share asked"} << true;
    }
    void firstFrame()
    {
        QFETCH(bool, shareWaiting);
        QFETCH(QStringList, expectedEvents);
        QFETCH(bool, clickPublished);
        BackendFixture backend;
        // A first name of blanks counts as missing.
        backend.control("POST", "/__test/seed/user",
                        QJsonObject{{"email", "ann@x.test"}, {"password", "secret123"}, {"metadata", QJsonObject{{"first_name", "   "}}}});
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));

        QStringList events;
        RecordingShare share(&events, shareWaiting);
        // cleanup() clears this again, so the dashboard never keeps a pointer to the destroyed
        // local.
        Shell::setShareIntent(&share);
        // The profile dialog port writes into the same list as the share port, so the comparison
        // checks their order.
        DashboardPorts::current().openProfileCompletion = [&events] { events << QStringLiteral("profile dialog"); };
        // A click already pending when the first frame runs.
        NotificationClickService::instance().setPendingClick(QVariantMap{{"id", "t1"}});
        QSignalSpy clicks(&NotificationClickService::instance(), &NotificationClickService::quickOpen);

        DashboardScreenState dashboard;
        auto frame = finish(dashboard.firstFrame());
        QVERIFY(!frame->error);
        QCOMPARE(events, expectedEvents);
        // deferNavigation comes from ShareIntentPort and must be false after the first frame.
        QVERIFY(!share.deferNavigation);
        // The pending click is published only when no share was waiting; otherwise it stays
        // pending.
        QCOMPARE(clicks.count(), clickPublished ? 1 : 0);
        QCOMPARE(NotificationClickService::instance().hasPendingClick(), !clickPublished);
    }

    void namedUserGetsNoProfileDialog()
    {
        BackendFixture backend;
        backend.control("POST", "/__test/seed/user",
                        QJsonObject{{"email", "ann@x.test"}, {"password", "secret123"}, {"metadata", QJsonObject{{"first_name", "Ann"}}}});
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        int opened = 0;
        DashboardPorts::current().openProfileCompletion = [&opened] { ++opened; };
        DashboardScreenState dashboard;
        // opened is read right after the call with no wait, so the dialog must not open even
        // synchronously.
        dashboard.checkProfileCompletion();
        QCOMPARE(opened, 0);
    }

    void logoutFailureKeepsTheDashboard()
    {
        BackendFixture backend;
        backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        Navigator::instance().replace("/dashboard");
        // Only POST /auth/v1/logout fails; sign-in and other calls keep working.
        backend.fault({{"method", "POST"}, {"path", "/auth/v1/logout"}, {"status", 500}, {"body", QJsonObject{{"msg", "backend down"}}}});
        QSignalSpy messages(&DialogHost::instance(), &DialogHost::messageRequested);

        DashboardScreenState dashboard;
        auto result = finish(dashboard.logout());
        // The failure is shown as a message, not thrown from the logout task.
        QVERIFY(!result->error);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(1).value<DialogHost::MessageKind>(), DialogHost::Error);
        const QString shown = messages.at(0).at(0).toString();
        // The fixed prefix followed by the backend's msg text.
        QVERIFY2(shown.startsWith("Logout failed: ") && shown.contains("backend down"), qPrintable(shown));
        // Route and signed-in user stay unchanged, and the logging-out flag is cleared again.
        QCOMPARE(Navigator::instance().currentRoute(), QStringLiteral("/dashboard"));
        QVERIFY(SupabaseService::instance().currentUser().has_value());
        QVERIFY(!dashboard.loggingOut());
    }

    void logoutSuccessEmptiesEveryPerUserCache()
    {
        BackendFixture backend;
        backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        Navigator::instance().replace("/dashboard");
        // Scripts an empty history answer for the history calls below.
        backend.fault({{"path", "/rest/v1/rpc/tud"}, {"status", 200}, {"body", historyAnswer({})}, {"times", -1}});

        // Fill the profile, device list, registration and history caches.
        finish(SupabaseService::getSharedSudData());
        finish(DeviceService::getSharedDevicesData());
        finish(DeviceService::instance().isCurrentDeviceRegistered());
        finish(TransferService::instance().fetchTransactionsWithUsage(100, 0));
        // Request counts after the first round, the base for every check below.
        const int sud = backend.calls("/rest/v1/rpc/sud");
        const int dud = backend.calls("/rest/v1/rpc/dud");
        const int tud = backend.calls("/rest/v1/rpc/tud");
        // Kept: asking again sends nothing.
        finish(SupabaseService::getSharedSudData());
        finish(DeviceService::getSharedDevicesData());
        finish(TransferService::instance().fetchTransactionsWithUsage(100, 0));
        // The second round adds no request to any of the three RPCs.
        QCOMPARE(backend.calls("/rest/v1/rpc/sud") + backend.calls("/rest/v1/rpc/dud") + backend.calls("/rest/v1/rpc/tud"),
                 sud + dud + tud);

        QSignalSpy messages(&DialogHost::instance(), &DialogHost::messageRequested);
        DashboardScreenState dashboard;
        finish(dashboard.logout());
        // A successful logout moves to /auth and shows one success message.
        QCOMPARE(Navigator::instance().currentRoute(), QStringLiteral("/auth"));
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(1).value<DialogHost::MessageKind>(), DialogHost::Success);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("You have been logged out"));
        QVERIFY(!SupabaseService::instance().currentUser());

        // Signed in again, every cache asks the backend anew.
        QVERIFY(backend.signIn("ann@x.test"));
        // After signing in again, the first call per cache sends one new request, showing logout
        // emptied it.
        finish(SupabaseService::getSharedSudData());
        QCOMPARE(backend.calls("/rest/v1/rpc/sud"), sud + 1);
        finish(DeviceService::getSharedDevicesData());
        QCOMPARE(backend.calls("/rest/v1/rpc/dud"), dud + 1);
        finish(DeviceService::instance().isCurrentDeviceRegistered());
        // The registration check sends its own dud request after the device list, so its answer is
        // cached apart from the list.
        QCOMPARE(backend.calls("/rest/v1/rpc/dud"), dud + 2);
        finish(TransferService::instance().fetchTransactionsWithUsage(100, 0));
        QCOMPARE(backend.calls("/rest/v1/rpc/tud"), tud + 1);
    }

    void notificationsAreFetchedOncePerUser()
    {
        BackendFixture backend;
        const QString ann = backend.seedUser("ann@x.test");
        const QString bob = backend.seedUser("bob@x.test");
        // Two notifications for ann and one for bob, so each user's list can be told apart.
        backend.control("POST", "/__test/seed/account_notifications",
                        QJsonArray{QJsonObject{{"id", "n1"}, {"user_id", ann}, {"title", "Welcome"}, {"icon", "gift"}, {"created_at", "2026-01-02T00:00:00Z"}},
                                   QJsonObject{{"id", "n2"}, {"user_id", ann}, {"title", "Update"}, {"icon", "update"}, {"created_at", "2026-01-01T00:00:00Z"}},
                                   QJsonObject{{"id", "n3"}, {"user_id", bob}, {"title", "For Bob"}}});
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));

        auto first = std::make_unique<DashboardHeaderState>();
        first->start();
        QTRY_COMPARE(first->notificationList().size(), 2);
        // No seeded row is read, so both count as unread.
        QCOMPARE(first->unreadCount(), 2);
        QCOMPARE(backend.calls("/rest/v1/rpc/nud"), 1);

        // The unread count drops at once; the RPC follows later.
        first->markAsRead("n2");
        QCOMPARE(first->unreadCount(), 1);
        QTRY_COMPARE(backend.calls("/rest/v1/rpc/mark_notification_read"), 1);
        QCOMPARE(backend.journal("/rest/v1/rpc/mark_notification_read").at(0)["json"]["p_notification_id"].toString(), QStringLiteral("n2"));
        // A read row does nothing on a second click.
        first->markAsRead("n2");
        QCOMPARE(first->unreadCount(), 1);
        // 100 ms gives a second RPC time to appear; the count staying 1 shows none was sent.
        QTest::qWait(100);
        QCOMPARE(backend.calls("/rest/v1/rpc/mark_notification_read"), 1);

        // A second header of the same user takes the cached list with the read mark.
        DashboardHeaderState second;
        second.start();
        // Compared without waiting: the second header takes the list kept for this user at
        // start().
        QCOMPARE(second.notificationList().size(), 2);
        QCOMPARE(second.unreadCount(), 1);
        // Index 1 holds n2, the row with the older created_at, so the list is newest first.
        QVERIFY(second.notificationList().at(1).toMap().value("is_read").toBool());
        QTest::qWait(100);
        QCOMPARE(backend.calls("/rest/v1/rpc/nud"), 1);

        // Another user: the next header fetches that user's list.
        QVERIFY(backend.signIn("bob@x.test"));
        DashboardHeaderState third;
        third.start();
        // Signed in as bob, the list kept for ann is not used and a new nud request returns only
        // bob's row.
        QTRY_COMPARE(third.notificationList().size(), 1);
        QCOMPARE(third.notificationList().at(0).toMap().value("title").toString(), QStringLiteral("For Bob"));
        QCOMPARE(backend.calls("/rest/v1/rpc/nud"), 2);
    }

    void answerForAClosedHeaderIsNotKept()
    {
        BackendFixture backend;
        const QString ann = backend.seedUser("ann@x.test");
        backend.control("POST", "/__test/seed/account_notifications", QJsonObject{{"id", "n1"}, {"user_id", ann}, {"title", "Hi"}});
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        // Delays the nud answer by 400 ms, long enough to destroy the header while it loads.
        backend.fault({{"path", "/rest/v1/rpc/nud"}, {"delay_ms", 400}});

        auto closed = std::make_unique<DashboardHeaderState>();
        closed->start();
        QTRY_VERIFY(DashboardHeaderState::shared().notificationsLoading);
        // Destroys the only header while its request is still pending.
        closed.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!DashboardHeaderState::shared().notificationsLoading, 3000);
        // Loading ends, but the late answer is not marked loaded.
        QVERIFY(!DashboardHeaderState::shared().notificationsLoaded);

        DashboardHeaderState next;
        next.start();
        QTRY_COMPARE(next.notificationList().size(), 1);
        // The next header fetches again, making two requests.
        QCOMPARE(backend.calls("/rest/v1/rpc/nud"), 2);
    }

    // A header released before its first frame hands the "fetch scheduled"
    // mark back, so the next header still fetches the list.
    void headerReleasedBeforeItsFirstFrame()
    {
        BackendFixture backend;
        const QString ann = backend.seedUser("ann@x.test");
        backend.control("POST", "/__test/seed/account_notifications", QJsonObject{{"id", "n1"}, {"user_id", ann}, {"title", "Hi"}});
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        std::function<void()> firstFrame;
        // Captures the after-next-frame callback instead of running it, so a started header stays
        // at the scheduled stage until the test calls it.
        DashboardPorts::current().afterNextFrame = [&firstFrame](QObject *, std::function<void()> then) {
            firstFrame = std::move(then);
        };

        auto released = std::make_unique<DashboardHeaderState>();
        released->start();
        QVERIFY(DashboardHeaderState::shared().notificationsLoadScheduled);
        released.reset();
        // Destroying the header clears the scheduled mark.
        QVERIFY(!DashboardHeaderState::shared().notificationsLoadScheduled);

        DashboardHeaderState next;
        next.start();
        // next.start() registered its own callback, replacing the released header's.
        QVERIFY(firstFrame);
        firstFrame();
        QTRY_COMPARE(next.notificationList().size(), 1);
        // One request: the released header's callback never ran.
        QCOMPARE(backend.calls("/rest/v1/rpc/nud"), 1);
    }

    void bugReport_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("serverFails");
        QTest::addColumn<int>("messageKind");
        QTest::addColumn<QString>("messageStart");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("rows");
        // A stored report shows Thank you! and closes the dialog; a refused one shows the error
        // prefix, stays open and stores no row.
        QTest::newRow("filed") << "The bell shows no badge" << false << int(DialogHost::Success) << "Thank you!" << true << 1;
        QTest::newRow("refused") << "The bell shows no badge" << true << int(DialogHost::Error) << "Could not send the report: " << false << 0;
    }
    void bugReport()
    {
        QFETCH(QString, description);
        QFETCH(bool, serverFails);
        QFETCH(int, messageKind);
        QFETCH(QString, messageStart);
        QFETCH(bool, closes);
        QFETCH(int, rows);
        BackendFixture backend;
        const QString ann = backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        // Only POST to the bug_reports table fails.
        if (serverFails)
            backend.fault({{"method", "POST"}, {"path", "/rest/v1/bug_reports"}, {"status", 500}, {"body", QJsonObject{{"message", "down"}}}});
        QSignalSpy messages(&DialogHost::instance(), &DialogHost::messageRequested);
        BugReportState report;
        QSignalSpy closed(&report, &BugReportState::closeRequested);
        report.submit(QStringLiteral("Badge"), description);
        // Exactly one message once the submit ends, with the submitting flag cleared.
        QTRY_COMPARE(messages.count(), 1);
        QVERIFY(!report.isSubmitting());
        QCOMPARE(int(messages.at(0).at(1).value<DialogHost::MessageKind>()), messageKind);
        QVERIFY2(messages.at(0).at(0).toString().startsWith(messageStart), qPrintable(messages.at(0).at(0).toString()));
        QCOMPARE(closed.count(), closes ? 1 : 0);
        // Reads ann's stored rows straight from the backend table.
        const QJsonArray filed = backend.control("GET", "/__test/table/bug_reports?user_id=" + ann).json.toArray();
        QCOMPARE(filed.size(), rows);
        if (rows == 1)
            QCOMPARE(filed.at(0).toObject().value("description").toString(), description);
    }

    void unreadSupportCount()
    {
        BackendFixture backend;
        const QString ann = backend.seedUser("ann@x.test");
        // With nobody signed in the count is 0, not an error.
        QCOMPARE(finish(SupportTicketService::instance().getUnreadSupportTicketsCount())->value.value_or(-1), 0); // nobody signed in
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        backend.control("POST", "/__test/seed/support_tickets",
                        // Distinct creation times fix the order the tickets come back in (newest
                        // first), so the injected fault below always hits "open-unread".
                        QJsonArray{QJsonObject{{"id", "open-unread"}, {"user_id", ann}, {"status", "open"}, {"created_at", "2026-01-05T10:00:05Z"}},
                                   QJsonObject{{"id", "busy-unread"}, {"user_id", ann}, {"status", "in_progress"}, {"created_at", "2026-01-05T10:00:04Z"}},
                                   QJsonObject{{"id", "open-seen"}, {"user_id", ann}, {"status", "open"}, {"user_last_viewed_at", "2099-01-01T00:00:00Z"}, {"created_at", "2026-01-05T10:00:03Z"}},
                                   QJsonObject{{"id", "resolved-unread"}, {"user_id", ann}, {"status", "resolved"}, {"created_at", "2026-01-05T10:00:02Z"}},
                                   QJsonObject{{"id", "open-own-reply"}, {"user_id", ann}, {"status", "open"}, {"created_at", "2026-01-05T10:00:01Z"}}});
        QJsonArray replies;
        // Four tickets get an admin reply; the last one only the user's own.
        for (const char *ticket : {"open-unread", "busy-unread", "open-seen", "resolved-unread"})
            replies.append(QJsonObject{{"ticket_id", ticket}, {"user_id", ann}, {"message", "We are on it"}, {"is_admin", true}});
        replies.append(QJsonObject{{"ticket_id", "open-own-reply"}, {"user_id", ann}, {"message", "Any news?"}, {"is_admin", false}});
        backend.control("POST", "/__test/seed/support_ticket_replies", replies);
        // 2 counts open-unread and busy-unread: open-seen has a last-viewed time later than the
        // reply, resolved-unread is resolved, and open-own-reply has no admin reply.
        QCOMPARE(finish(SupportTicketService::instance().getUnreadSupportTicketsCount())->value.value_or(-1), 2);

        // A ticket whose count cannot be read is not counted; the others still are.
        backend.fault({{"path", "/rest/v1/rpc/get_unread_admin_replies_count"}, {"status", 500}, {"body", QJsonObject{{"message", "down"}}}});
        // The failing count is open-unread's, leaving busy-unread as 1.
        QCOMPARE(finish(SupportTicketService::instance().getUnreadSupportTicketsCount())->value.value_or(-1), 1);
        // Any other failure counts as none.
        backend.fault({{"path", "/rest/v1/rpc/get_user_support_tickets"}, {"status", 500}, {"body", QJsonObject{{"message", "down"}}}});
        // A failing ticket list gives 0 instead of an error.
        QCOMPARE(finish(SupportTicketService::instance().getUnreadSupportTicketsCount())->value.value_or(-1), 0);
    }

    void badShapeIsIgnored()
    {
        BackendFixture backend;
        backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService() && backend.signIn("ann@x.test"));
        // notifications holds numbers instead of objects, while unread_count claims 2.
        backend.fault({{"path", "/rest/v1/rpc/nud"}, {"status", 200}, {"body", QJsonObject{{"notifications", QJsonArray{1, 2}}, {"unread_count", 2}}}});
        DashboardHeaderState header;
        header.start();
        QTRY_COMPARE(backend.calls("/rest/v1/rpc/nud"), 1);
        QTRY_VERIFY(!header.isLoadingNotifications());
        QCOMPARE(header.notificationList().size(), 0);
        // The unread_count from the bad answer is not used.
        QCOMPARE(header.unreadCount(), 0);
        QVERIFY(!DashboardHeaderState::shared().notificationsLoaded);
    }
};

// QTEST_MAIN creates the application object whose event loop the QTRY waits and signal spies rely
// on.
QTEST_MAIN(DashboardIntegrationTest)
#include "dashboard_integration_test.moc"
