// The session service against the stand-in: password sign-in and a restart
// that restores the session, the refresh timer following the events, the
// browser sign-in with its loopback server, and sign-out emptying the
// per-user caches.
#include "backend_fixture.h"
#include "test_support.h"

#include "services/device_service.h"
#include "services/supabase_service.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

using namespace quorvel;
using namespace coretest;
using namespace std::chrono_literals;

namespace {

// What the system browser does with the authorize address: follows the
// stand-in's redirect to the loopback server. Remembers the loopback port
// and the last answer.
struct FakeBrowser {
    // Its own manager, so the browser's requests are independent of the service's.
    QNetworkAccessManager network;
    // Taken from the redirect_to address and zero until open runs. Tests wait on it to know the
    // loopback server is listening.
    quint16 loopbackPort = 0;
    // Set only when the reply finishes, so tests poll these two fields.
    int lastStatus = 0;
    QByteArray lastBody;
    QString openDirectly; // when set, opens this loopback path instead

    // Reads redirect_to from the authorize address, fully decoded, and keeps its port. It then
    // requests either that address or the loopback path in openDirectly. The redirect policy
    // follows the backend's plain-http redirect to the loopback server. It returns true at once,
    // before any answer, as a launcher would, and the reply cleans itself up.
    bool open(const QUrl &url)
    {
        const QUrl redirect(QUrlQuery(url).queryItemValue("redirect_to", QUrl::FullyDecoded));
        loopbackPort = quint16(redirect.port());
        QUrl target = url;
        if (!openDirectly.isEmpty())
            target = QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(loopbackPort).arg(openDirectly));
        QNetworkRequest request(target);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *reply = network.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            lastStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            lastBody = reply->readAll();
            reply->deleteLater();
        });
        return true;
    }
};

// Synchronous GET for probing. It aborts the reply if it has not finished within 5 s, then returns
// the status attribute and whatever body was read.
std::pair<int, QByteArray> get(QNetworkAccessManager &network, const QUrl &url)
{
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 5000))
        reply->abort();
    const auto out = std::make_pair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
    reply->deleteLater();
    return out;
}

// Appends "answer" only after the sign-in call resumes its caller. Its position among the
// listener's events shows whether the caller heard back before the listeners did.
QCoro::Task<> signInAndMark(QStringList *order)
{
    co_await SupabaseService::instance().signInWithEmail(QString::fromUtf8("ann@x.test"), QString::fromUtf8("secret123"));
    order->append(QString::fromUtf8("answer"));
}

// True when no connection to the port succeeds within 1 s.
bool portRefuses(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return !socket.waitForConnected(1000);
}

} // namespace

class SessionIntegrationTest : public QObject {
    Q_OBJECT
private slots:
    void beforeInitialisation()
    {
        // After a reset there is no user, and client() must throw the message below instead of
        // returning.
        SupabaseService::instance().resetForTest();
        QVERIFY(!SupabaseService::instance().currentUser());
        try {
            SupabaseService::instance().client();
            QFAIL("client() answered before initialisation");
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("SupabaseService not initialized. Call initialize() first."));
        }
    }

    void concurrentInitialisationSetsUpOneClient()
    {
        BackendFixture backend;
        auto &service = SupabaseService::instance();
        service.resetForTest();
        service.setBackendConfig({backend.server().baseUrl(), backend.server().anonKey(), &backend.secrets()});
        // Both calls start before either finishes. Both must succeed, and the service must end up
        // with exactly one client child.
        auto first = start(service.initialize());
        auto second = start(service.initialize());
        QTRY_VERIFY(first->done && second->done);
        QVERIFY(!first->error && !second->error);
        QCOMPARE(service.findChildren<supabase::Client *>().size(), 1);
    }

    void passwordSignInSurvivesARestart()
    {
        localbackend::ServerOptions options = BackendFixture::testOptions();
        // A 600 s lifetime, so the timer interval below can be checked.
        options.accessTokenLifetimeSeconds = 600;
        BackendFixture backend(options);
        const QString userId = backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService());
        QVERIFY(!SupabaseService::instance().currentUser());
        QVERIFY(!SupabaseService::instance().isRefreshTimerArmed());

        // The caller has its answer before listeners see the sign-in.
        QStringList order;
        // The registered listener is called at once with the latest event, which makes the first
        // entry. The sign-in then adds "answer" and its event.
        SupabaseService::instance().authStateChanges(this, [&order](const supabase::AuthState &state) {
            order << supabase::toString(state.event);
        });
        QTRY_COMPARE(order.size(), 1); // the latest event first
        auto signIn = start(signInAndMark(&order));
        QTRY_VERIFY(signIn->done);
        QTRY_COMPARE(order.size(), 3);
        QCOMPARE(order.mid(1), (QStringList{"answer", supabase::toString(supabase::AuthChangeEvent::SignedIn)}));

        QCOMPARE(SupabaseService::instance().currentUser()->id(), userId);
        // Lifetime 600 s: expiry less 30 s.
        QVERIFY(SupabaseService::instance().isRefreshTimerArmed());
        // 600 s less 30 s is 570 000 ms. The 2 s tolerance absorbs the time spent between issuing
        // the token and arming the timer.
        QVERIFY(qAbs(*SupabaseService::instance().refreshTimerIntervalMs() - 570'000) <= 2000);

        // The session lives in the secret store under the client's key, so a
        // restart finds it.
        QVERIFY(backend.secrets().peek("sb-127-auth-token").has_value());
        // Drops the in-memory state only. The secret store in the fixture survives, so the
        // restarted service restores the user and rearms the timer.
        SupabaseService::instance().resetForTest();
        QVERIFY(backend.startSessionService());
        QCOMPARE(SupabaseService::instance().currentUser()->id(), userId);
        QVERIFY(SupabaseService::instance().isRefreshTimerArmed());
    }

    void timerFollowsTheEvents()
    {
        BackendFixture backend;
        backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService());
        QVERIFY(backend.signIn("ann@x.test"));
        QTRY_VERIFY(SupabaseService::instance().isRefreshTimerArmed());
        // Counts timer changes from here on, so the user update below must add none.
        QSignalSpy changes(&SupabaseService::instance(), &SupabaseService::refreshTimerChanged);

        // A user update keeps the timer.
        supabase::UserAttributes attributes;
        attributes.data = QJsonObject{{"first_name", "Ann"}};
        auto update = start(SupabaseService::instance().client().auth().updateUser(attributes));
        QTRY_VERIFY(update->done);
        QVERIFY(!update->error);
        // Gives any late timer change time to arrive before counting.
        QTest::qWait(100);
        QCOMPARE(changes.size(), 0);
        QVERIFY(SupabaseService::instance().isRefreshTimerArmed());

        auto signOut = start(SupabaseService::instance().signOut());
        QTRY_VERIFY(signOut->done);
        QVERIFY(!signOut->error);
        // Sign-out must disarm the timer.
        QTRY_VERIFY(!SupabaseService::instance().isRefreshTimerArmed());
    }

    void browserSignIn_data()
    {
        // Sent to the backend's OAuth control path to choose how the authorize step answers.
        QTest::addColumn<QJsonObject>("mode");
        // When set, the browser opens this loopback path directly instead of following the
        // authorize redirect.
        QTest::addColumn<QString>("directPath");
        QTest::addColumn<QString>("failure"); // empty: signed in
        QTest::newRow("approved") << QJsonObject{{"mode", "approve"}, {"email", "oauth@x.test"}} << "" << "";
        // The description contains "&", which must arrive decoded in the error.
        QTest::newRow("denied") << QJsonObject{{"mode", "deny"}, {"error", "access_denied"}, {"error_description", "User said no & left"}}
                                << "" << "Authentication failed: User said no & left";
        QTest::newRow("error without description") << QJsonObject{{"mode", "hang"}} << "/auth-callback?error=access_denied"
                                                   << "Authentication failed: access_denied";
        QTest::newRow("callback without query") << QJsonObject{{"mode", "hang"}} << "/auth-callback"
                                                << "Authentication failed: No authorization code received";
        // No callback arrives, so the 1.5 s timeout below ends the sign-in.
        QTest::newRow("never returns") << QJsonObject{{"mode", "hang"}} << "" << "Authentication timed out. Please try again.";
    }
    void browserSignIn()
    {
        QFETCH(QJsonObject, mode);
        QFETCH(QString, directPath);
        QFETCH(QString, failure);
        BackendFixture backend;
        QVERIFY(backend.startSessionService());
        backend.control("POST", "/__test/oauth", mode);
        FakeBrowser browser;
        browser.openDirectly = directPath;
        bool windowShown = false;
        SupabaseService::instance().setBrowserLauncher([&browser](const QUrl &url) { return browser.open(url); });
        SupabaseService::instance().setWindowActivator([&windowShown] { windowShown = true; });
        // Short enough that the timeout row ends well inside the 5 s wait further down.
        SupabaseService::instance().setBrowserSignInTimeout(1500ms);

        auto signIn = start(SupabaseService::instance().signInWithOAuthProvider("google"));
        QTRY_VERIFY(browser.loopbackPort != 0);
        // Only for a sign-in left hanging: a request to another loopback path gets 404 "Not found"
        // and does not end the sign-in.
        if (mode["mode"] == "hang" && directPath.isEmpty()) {
            // Anything but the callback path is not found and decides nothing.
            QNetworkAccessManager other;
            const auto icon = get(other, QUrl(QStringLiteral("http://127.0.0.1:%1/favicon.ico").arg(browser.loopbackPort)));
            QCOMPARE(icon.first, 404);
            QCOMPARE(icon.second, QByteArray("Not found"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(signIn->done, 5000);

        // On success the window activator must have run. On failure there is no user and the
        // window was not raised.
        if (failure.isEmpty()) {
            QVERIFY2(!signIn->error, qPrintable(signIn->error.value_or("")));
            QCOMPARE(SupabaseService::instance().currentUser()->email(), QStringLiteral("oauth@x.test"));
            QVERIFY(windowShown);
        } else {
            QCOMPARE(signIn->error.value_or("<no failure>"), failure);
            QVERIFY(!SupabaseService::instance().currentUser());
            QVERIFY(!windowShown);
        }
        // For every row where the browser reached the callback, the answer page is 200 with this
        // text, even when the sign-in failed.
        if (mode["mode"] != "hang" || !directPath.isEmpty()) {
            // The browser was shown the answer page either way.
            QTRY_COMPARE(browser.lastStatus, 200);
            QVERIFY(browser.lastBody.contains("Signed in successfully"));
        }
        // Every road closes the server.
        QVERIFY(portRefuses(browser.loopbackPort));
    }

    void signOutEmptiesEveryPerUserCache()
    {
        BackendFixture backend;
        backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService());
        QVERIFY(backend.signIn("ann@x.test"));
        auto &service = SupabaseService::instance();
        auto &devices = DeviceService::instance();
        // Starts the profile read, the device list and the registration check together, then waits
        // for all three.
        const auto readAll = [&] {
            auto sud = start(SupabaseService::getSharedSudData());
            auto list = start(devices.getUserDevices());
            auto registered = start(devices.isCurrentDeviceRegistered());
            QTRY_VERIFY(sud->done && list->done && registered->done);
            QVERIFY2(!sud->error, qPrintable(sud->error.value_or("")));
        };
        readAll();
        QCOMPARE(backend.calls("/rest/v1/rpc/sud"), 1);
        // The list and the registration check each ask the dud RPC once.
        QCOMPARE(backend.calls("/rest/v1/rpc/dud"), 2); // list and registration check
        // A second round is answered entirely from the caches.
        readAll();
        QCOMPARE(backend.calls("/rest/v1/rpc/sud"), 1);
        QCOMPARE(backend.calls("/rest/v1/rpc/dud"), 2);

        // A sign-out that fails keeps the caches.
        backend.fault({{"method", "POST"}, {"path", "/auth/v1/logout"}, {"status", 500}, {"body", QJsonObject{{"msg", "down"}}}});
        // The faulted logout answers 500, so sign-out reports an error, and the following read
        // must still come from the cache.
        auto failed = start(service.signOut());
        QTRY_VERIFY(failed->done);
        QVERIFY(failed->error);
        readAll();
        QCOMPARE(backend.calls("/rest/v1/rpc/sud"), 1);

        // A successful sign-out followed by a new sign-in must make every read ask again: one more
        // profile call and two more dud calls.
        auto signOut = start(service.signOut());
        QTRY_VERIFY(signOut->done);
        QVERIFY(!signOut->error);
        QVERIFY(backend.signIn("ann@x.test"));
        readAll();
        QCOMPARE(backend.calls("/rest/v1/rpc/sud"), 2);
        QCOMPARE(backend.calls("/rest/v1/rpc/dud"), 4);
    }

    void lateAnswerAfterSignOutIsNotKept()
    {
        BackendFixture backend;
        backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService());
        QVERIFY(backend.signIn("ann@x.test"));
        // Delays the profile RPC by 600 ms, so sign-out completes while the read is in flight.
        backend.fault({{"path", "/rest/v1/rpc/sud"}, {"delay_ms", 600}});
        auto late = start(SupabaseService::getSharedSudData());
        auto signOut = start(SupabaseService::instance().signOut());
        QTRY_VERIFY(signOut->done);
        QVERIFY(!late->done);
        QVERIFY(backend.signIn("ann@x.test"));
        QTRY_VERIFY(late->done);
        QVERIFY(!late->error); // its caller still gets its answer

        // A second call means the late answer was not cached for the new session.
        auto next = start(SupabaseService::getSharedSudData());
        QTRY_VERIFY(next->done);
        QCOMPARE(backend.calls("/rest/v1/rpc/sud"), 2);
    }

    void concurrentProfileReadsShareOneRequest()
    {
        BackendFixture backend;
        backend.seedUser("ann@x.test");
        QVERIFY(backend.startSessionService());
        QVERIFY(backend.signIn("ann@x.test"));
        // Both reads start before either request completes. One request must serve both, and both
        // get the same profile holding user_data.
        auto a = start(SupabaseService::getSharedSudData());
        auto b = start(SupabaseService::getSharedSudData());
        QTRY_VERIFY(a->done && b->done);
        QCOMPARE(backend.calls("/rest/v1/rpc/sud"), 1);
        QVERIFY(a->value && a->value->has_value());
        QCOMPARE(**a->value, **b->value);
        QVERIFY((*a->value)->contains("user_data"));
    }
};

// Generates main with an application object for the event loop and network access the tests rely
// on.
QTEST_MAIN(SessionIntegrationTest)
#include "session_integration_test.moc"
