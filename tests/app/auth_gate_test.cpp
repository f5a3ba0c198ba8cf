// The authentication gate's decisions for each state of the session, the
// registration and the account's factors, with a waiting share, and when
// the session service is missing.
#include <QSignalSpy>
#include <QTest>

#include "shell_test_support.h"
#include "ui/navigator.h"
#include "ui/screens/auth_wrapper.h"

using namespace quorvel;
using namespace quorvel::test;

// Drives the authentication gate against a fake session backend and a fake share intent, and
// checks where it sends the navigator. Each routing row fixes the session, confirmation,
// registration and factor answers and names the one route expected. GateFixture resets the
// navigator to /auth, installs both fakes in Shell for the gate to read and removes them when it
// is destroyed, so a gate is created after the fixture and started before anything is checked.
// Several tests wait past 500 ms because the gate checks again that long after a replayed sign-in
// event. This declaration lets std::optional<bool> be a data column, where nullopt stands for a
// failing check.
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

struct GateFixture {
    // Members are built before this body runs, so their addresses are valid when they are handed
    // to Shell.
    GateFixture()
    {
        Navigator::instance().reset();
        Navigator::instance().replace(QStringLiteral("/auth"));
        Shell::setBackend(&backend);
        Shell::setShareIntent(&share);
    }
    // The destructor body runs before the members are destroyed, so Shell stops pointing at the
    // fakes before they go.
    ~GateFixture()
    {
        Shell::setBackend(nullptr);
        Shell::setShareIntent(nullptr);
    }
    FakeBackend backend;
    FakeShareIntent share;
};

// The flag stands for whether the user has a confirmation time. The id is the same in every test.
GateUser user(bool confirmedAt, QString email = QStringLiteral("ann@example.com"))
{
    return GateUser{QStringLiteral("user-1"), std::move(email), confirmedAt};
}

} // namespace

class AuthGateTest : public QObject {
    Q_OBJECT

private slots:
    void routing_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("confirmationTime");
        QTest::addColumn<std::optional<bool>>("usersRow");
        QTest::addColumn<std::optional<bool>>("registered");
        QTest::addColumn<std::optional<bool>>("totp");
        QTest::addColumn<QString>("route"); // empty: the unnamed two-factor page
        // An unreadable users row leads to email confirmation, and a failed registration or
        // profile check leads to device setup.
        const std::optional<bool> yes = true, no = false, fails = std::nullopt;
        QTest::newRow("no session") << false << false << no << no << no << "/login";
        QTest::newRow("confirmed, registered") << true << true << no << yes << no << "/dashboard";
        QTest::newRow("confirmed by users row, registered") << true << false << yes << yes << no << "/dashboard";
        // Signed in, with no confirmation time and a users row saying false: the user goes to
        // /email-confirmation even though the device is registered.
        QTest::newRow("users row false") << true << false << no << yes << no << "/email-confirmation";
        QTest::newRow("users row unreadable") << true << false << fails << yes << no << "/email-confirmation";
        QTest::newRow("no device row, no factor") << true << true << no << no << no << "/device-setup";
        // No device row but a factor gives the two-factor page, which has no route name, so the
        // expected route is empty.
        QTest::newRow("no device row, factor") << true << true << no << no << yes << "";
        QTest::newRow("registered with a factor") << true << true << no << yes << yes << "/dashboard";
        QTest::newRow("registration check fails") << true << true << no << fails << yes << "/device-setup";
        QTest::newRow("profile snapshot fails") << true << true << no << no << fails << "/device-setup";
    }

    void routing()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, confirmationTime);
        QFETCH(std::optional<bool>, usersRow);
        QFETCH(std::optional<bool>, registered);
        QFETCH(std::optional<bool>, totp);
        QFETCH(QString, route);
        GateFixture f;
        if (signedIn)
            f.backend.user = user(confirmationTime);
        f.backend.usersRowConfirmed = usersRow;
        f.backend.deviceRegistered = registered;
        f.backend.totpEnabled = totp;
        QSignalSpy requested(&Navigator::instance(), &Navigator::navigationRequested);
        {
            AuthWrapperController gate;
            gate.start();
            QTRY_COMPARE(requested.count(), 1);
            QCOMPARE(Navigator::instance().currentRoute(), route);
            if (route.isEmpty()) {
                // Argument 1 of the signal is the screen URL and argument 2 is its property map,
                // which must carry the user's address.
                QCOMPARE(requested.first().at(1).toUrl(), Navigator::screenUrl(QStringLiteral("TwoFactorLoginScreen.qml")));
                QCOMPARE(requested.first().at(2).toMap().value(QStringLiteral("email")).toString(),
                         QStringLiteral("ann@example.com"));
            }
            // The replayed event's check 500 ms later decides nothing new.
            QTest::qWait(700);
            QCOMPARE(requested.count(), 1);
        }
    }

    void twoFactorPageGetsEmptyAddressWhenTheUserHasNone()
    {
        GateFixture f;
        f.backend.user = user(true, QString());
        f.backend.totpEnabled = true;
        QSignalSpy requested(&Navigator::instance(), &Navigator::navigationRequested);
        AuthWrapperController gate;
        gate.start();
        QTRY_COMPARE(requested.count(), 1);
        // An empty user address is passed on as an empty string.
        QCOMPARE(requested.first().at(2).toMap().value(QStringLiteral("email")).toString(), QString());
    }

    void waitingShareTakesOverForGood_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed out") << false;
        QTest::newRow("signed in and registered") << true;
    }

    void waitingShareTakesOverForGood()
    {
        QFETCH(bool, signedIn);
        GateFixture f;
        if (signedIn)
            f.backend.user = user(true);
        f.backend.deviceRegistered = true;
        f.share.launchedWithShare = true;
        f.share.answerDelayMs = 50; // the host answers after the gate's own checks
        AuthWrapperController gate;
        gate.start();
        // The share is handled exactly once and is not deferred, and the gate reports that it is
        // handling it.
        QTRY_COMPARE(f.share.handled, 1);
        QVERIFY(!f.share.deferNavigation);
        QVERIFY(gate.isHandlingShareIntent());
        QTest::qWait(700);
        // 700 ms covers the 500 ms recheck. In both rows the stack must still hold only the gate
        // and the share page, with no sign-in or dashboard route pushed.
        QCOMPARE(Navigator::instance().routeStack(), (QStringList{QStringLiteral("/auth"), QStringLiteral("/quick-share")}));
    }

    void staleShareFlagDoesNotHoldTheGate()
    {
        // Set while a dashboard was shown; nothing is waiting any more.
        GateFixture f;
        // Only the pending flag is set, with no launch share, so the gate must route the absent
        // session to /login and clear the flag.
        f.share.hasPendingShare = true;
        AuthWrapperController gate;
        gate.start();
        QTRY_COMPARE(Navigator::instance().currentRoute(), QStringLiteral("/login"));
        QVERIFY(!f.share.hasPendingShare);
    }

    void signInEventChecksAgainAfter500ms()
    {
        GateFixture f;
        f.backend.deviceRegistered = true;
        QSignalSpy requested(&Navigator::instance(), &Navigator::navigationRequested);
        AuthWrapperController gate;
        gate.start();
        QTRY_COMPARE(Navigator::instance().currentRoute(), QStringLiteral("/login"));
        // The gate stays (the sign-in page went over it) and hears the sign-in.
        Navigator::instance().replace(QStringLiteral("/auth"));
        // Requests from the start-up routing are dropped, so the count reflects only the sign-in
        // event.
        requested.clear();
        f.backend.user = user(true);
        QElapsedTimer clock;
        clock.start();
        f.backend.emitEvent(AuthEventKind::SignedIn);
        QTRY_COMPARE(requested.count(), 1);
        // The lower bound of 480 leaves room for timer imprecision while still proving that
        // routing does not happen on the event itself.
        QVERIFY2(clock.elapsed() >= 480, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(Navigator::instance().currentRoute(), QStringLiteral("/dashboard"));
    }

    void signedOutEventResetsWithoutRouting()
    {
        GateFixture f;
        f.backend.user = user(true);
        f.backend.deviceRegistered = true;
        AuthWrapperController gate;
        gate.start();
        QTRY_VERIFY(gate.hasNavigated());
        QTest::qWait(700); // the replayed event's recheck is over
        // A pending share set now must be cleared by the sign-out.
        f.share.hasPendingShare = true;
        QSignalSpy requested(&Navigator::instance(), &Navigator::navigationRequested);
        f.backend.user.reset();
        f.backend.emitEvent(AuthEventKind::SignedOut);
        // These three hold right after the emit, before the event loop runs again.
        QVERIFY(!gate.hasNavigated());
        QVERIFY(!gate.isLoading());
        QVERIFY(!f.share.hasPendingShare);
        // 600 ms outlasts the 500 ms recheck, which would route if the sign-out had scheduled one.
        QTest::qWait(600);
        QCOMPARE(requested.count(), 0);
    }

    void missingSessionServiceOffersARetry()
    {
        GateFixture f;
        f.backend.initialized = false;
        AuthWrapperController gate;
        gate.start();
        // Checked straight after start: the uninitialised service is reported at once, with no
        // loading state and no status text.
        QVERIFY(gate.backendUnavailable());
        QVERIFY(!gate.isLoading());
        QVERIFY(gate.statusKey().isEmpty());
        QTest::qWait(100);
        QCOMPARE(Navigator::instance().currentRoute(), QStringLiteral("/auth"));
        gate.retry(); // the service comes up this time
        QTRY_COMPARE(Navigator::instance().currentRoute(), QStringLiteral("/login"));
        QVERIFY(!gate.backendUnavailable());
    }

    void statusTextFollowsTheChecks()
    {
        GateFixture f;
        f.backend.user = user(true);
        AuthWrapperController gate;
        QStringList keys;
        // Records each distinct status key in order, skipping repeats from stateChanged.
        connect(&gate, &AuthWrapperController::stateChanged, this, [&] {
            if (keys.isEmpty() || keys.last() != gate.statusKey())
                keys << gate.statusKey();
        });
        keys << gate.statusKey();
        gate.start();
        QTRY_COMPARE(Navigator::instance().currentRoute(), QStringLiteral("/device-setup"));
        // With only a confirmed user set, the gate shows preparing, then security checking, then
        // clears its status and ends at /device-setup.
        QCOMPARE(keys, (QStringList{QStringLiteral("client_custom.auth_wrapper.preparing_session"),
                                    QStringLiteral("client_custom.auth_wrapper.checking_security"), QString()}));
    }
};

QTEST_MAIN(AuthGateTest)
#include "auth_gate_test.moc"
