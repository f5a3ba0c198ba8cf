// The gate against the stand-in, through the real session and device
// services: each state of an account lands on its route.
#include <QSignalSpy>
#include <QTest>

#include "backend_fixture.h"
#include "services/device_service.h"
#include "services/supabase_service.h"
#include "session_gate_backend.h"
#include "shell_test_support.h"
#include "test_support.h"
#include "ui/navigator.h"
#include "ui/screens/auth_wrapper.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The account states a row can seed before the gate runs: the two "WithFactor" states add a TOTP
// secret to the seeded user, and both "Registered" states also get a device row for this computer.
enum class Account { None, Unconfirmed, ConfirmedNoDevice, ConfirmedNoDeviceWithFactor, Registered, RegisteredWithFactor };

} // namespace

// Registering the enum with the meta-type system lets QTest::addColumn<Account> and QFETCH carry
// it through QVariant.
Q_DECLARE_METATYPE(Account)

class GateIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void landsOnTheRightRoute_data()
    {
        QTest::addColumn<Account>("account");
        QTest::addColumn<bool>("shareWaiting");
        QTest::addColumn<QStringList>("routes"); // "" is the unnamed two-factor page
        // The gate's own route, which stays on the stack under "/quick-share" when a share is
        // waiting.
        const QString a = QStringLiteral("/auth");
        QTest::newRow("no session") << Account::None << false << QStringList{QStringLiteral("/login")};
        QTest::newRow("unconfirmed address") << Account::Unconfirmed << false << QStringList{QStringLiteral("/email-confirmation")};
        QTest::newRow("no device row, no factor") << Account::ConfirmedNoDevice << false << QStringList{QStringLiteral("/device-setup")};
        // The two-factor page is opened by file, not by name, so its entry on the route stack is
        // an empty string.
        QTest::newRow("no device row, factor") << Account::ConfirmedNoDeviceWithFactor << false << QStringList{QString()};
        QTest::newRow("registered") << Account::Registered << false << QStringList{QStringLiteral("/dashboard")};
        // A registered computer skips the second factor, so a factor on the account does not
        // change the route.
        QTest::newRow("registered, factor") << Account::RegisteredWithFactor << false << QStringList{QStringLiteral("/dashboard")};
        // With a share waiting, the account state no longer picks the route: signed out or
        // registered, the stack ends as the gate with "/quick-share" over it.
        QTest::newRow("share waiting, signed out") << Account::None << true << QStringList{a, QStringLiteral("/quick-share")};
        QTest::newRow("share waiting, registered") << Account::Registered << true << QStringList{a, QStringLiteral("/quick-share")};
    }

    void landsOnTheRightRoute()
    {
        QFETCH(Account, account);
        QFETCH(bool, shareWaiting);
        QFETCH(QStringList, routes);

        coretest::BackendFixture backend;
        // The session service must be up before any user is seeded or signed in.
        QVERIFY(backend.startSessionService());
        const QString email = QStringLiteral("gate@example.test");
        if (account != Account::None) {
            QJsonObject seed{{"email", email}, {"password", "secret123"},
                             {"confirmed", account != Account::Unconfirmed}};
            if (account == Account::ConfirmedNoDeviceWithFactor || account == Account::RegisteredWithFactor)
                seed.insert("totp_secret", "JBFHX9CSUMMI2IFV");
            // The seed goes through the backend's test control endpoint. Status 200 means the user
            // exists before signIn; an unconfirmed user is seeded and signed in as well.
            QCOMPARE(backend.control("POST", "/__test/seed/user", seed).status, 200);
            QVERIFY(backend.signIn(email));
        }
        if (account == Account::Registered || account == Account::RegisteredWithFactor) {
            // The device id is fetched asynchronously. QTRY_VERIFY keeps the event loop running
            // until id->done is true, and value_or sends an empty id if none came back.
            auto id = coretest::start(DeviceService::instance().getDeviceId());
            QTRY_VERIFY(id->done);
            // currentUser() is dereferenced without a check; both registered states were signed in
            // above.
            const QString userId = SupabaseService::instance().currentUser()->id();
            // The device row must carry exactly the id DeviceService reports, or the gate would
            // not find this computer registered.
            QCOMPARE(backend.control("POST", "/__test/seed/devices",
                                     QJsonObject{{"user_id", userId}, {"device_id", id->value.value_or(QString())},
                                                 {"name", "This computer"}, {"platform", "linux"}})
                         .status,
                     200);
        }
        // A fresh start: nothing cached from the set-up above.
        DeviceService::instance().clearRegistrationCache();
        SupabaseService::instance().clearSharedSudData();

        SessionGateBackend session;
        FakeShareIntent share;
        share.launchedWithShare = shareWaiting;
        // The shell holds these locals by pointer, so the end of the test sets both back to null
        // before they go out of scope.
        Shell::setBackend(&session);
        Shell::setShareIntent(&share);
        Navigator::instance().reset();
        // The gate starts alone on the stack. The spy is created after this replace, so this
        // navigation is not counted.
        Navigator::instance().replace(QStringLiteral("/auth"));
        QSignalSpy requested(&Navigator::instance(), &Navigator::navigationRequested);
        {
            // The controller lives in its own scope and is destroyed before the stack is compared.
            AuthWrapperController gate;
            gate.start();
            // Waits up to ten seconds for the gate's first navigation request.
            QTRY_VERIFY_WITH_TIMEOUT(!requested.isEmpty(), 10000);
            QTest::qWait(800); // the recheck after the replayed event changes nothing
        }
        // The gate replaces itself, or stays under the quick-share screen.
        QCOMPARE(Navigator::instance().routeStack(), routes);
        // Exactly one request: a second one from the recheck would raise this count.
        QCOMPARE(requested.count(), 1);
        if (account == Account::ConfirmedNoDeviceWithFactor)
            QCOMPARE(requested.first().at(2).toMap().value(QStringLiteral("email")).toString(), email);
        Shell::setBackend(nullptr);
        Shell::setShareIntent(nullptr);
    }
};

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(GateIntegrationTest)
#include "gate_integration_test.moc"
