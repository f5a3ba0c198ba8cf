// The danger zone against the in-process stand-in: the delete button's
// rule, the request body, the factor-status answers of which only the
// latest counts, and both actions ending at the sign-in gate whenever the
// local session is gone, with no trace of a deleted account left; signing
// out everywhere also ends the account's sessions on other computers.
#include "backend_fixture.h"
#include "settings_test_support.h"
#include "test_support.h"

#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "ui/screens/settings/danger_zone_section.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace quorvel;
using namespace coretest;
using namespace settingstest;

namespace {

const QString kEmail = QStringLiteral("ann@x.test");
const QString kPassword = QStringLiteral("secret123");

} // namespace

// Besides the per-test backend, the class keeps one network manager that tokenRequest uses to act
// as a second client of the same account.
class DangerZoneTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> backend;

    // Seeds the account with a TOTP factor and returns the fixture's answer, which carries the
    // user id and the factor id.
    QJsonObject seedWithFactor()
    {
        return backend->control("POST", "/__test/seed/user",
                                QJsonObject{{"email", kEmail}, {"password", kPassword}, {"totp_secret", "JBFHX9CSUMMI2IFV"}})
            .json.toObject();
    }
    // Asks the fixture for the code the factor accepts at this moment.
    QString appCode(const QString &factor)
    {
        return backend->control("GET", "/__test/totp?factor_id=" + factor).json.toObject().value("code").toString();
    }
    // A token request of another client of the same account, straight to
    // the stand-in: the HTTP status and the answer.
    std::pair<int, QJsonObject> tokenRequest(const QString &grant, const QJsonObject &body)
    {
        // The grant type goes in the query and the URL is resolved against the fixture's base
        // address, as another client would build its token call.
        QNetworkRequest request(backend->server().baseUrl().resolved(QUrl("/auth/v1/token?grant_type=" + grant)));
        // The anon key goes in the apikey header, so the request is accepted like any other
        // client's.
        request.setRawHeader("apikey", backend->server().anonKey().toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // The reply is owned here and deleted when the function returns, on either path.
        std::unique_ptr<QNetworkReply> reply(network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
        // After 10 seconds without an answer, status 0 and an empty object are returned, so the
        // caller's status check fails instead of hanging.
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
            return {0, {}};
        // A body that is not a JSON object parses to an empty object, so callers can test for
        // missing keys either way.
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                QJsonDocument::fromJson(reply->readAll()).object()};
    }
    QNetworkAccessManager network;

    // Replacing /auth and then /dashboard leaves a stack of just "/dashboard", which the refusal
    // tests expect to find unchanged.
    void onDashboard()
    {
        Navigator::instance().reset();
        Navigator::instance().replace("/auth");
        Navigator::instance().replace("/dashboard");
    }

private slots:
    void initTestCase() { settingstest::useEnglish(); }
    // Navigation is not reset here; tests that need the dashboard call onDashboard, and cleanup
    // resets the navigator after each test.
    void init()
    {
        backend = std::make_unique<BackendFixture>();
        QVERIFY(backend->startSessionService());
    }
    void cleanup()
    {
        Navigator::instance().reset();
        backend.reset();
    }

    // The rows show the word compared case-insensitively but without trimming, and any non-empty
    // password, blanks included, is enough.
    void deleteButtonRule_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("DELETE") << "DELETE" << "p" << true;
        QTest::newRow("lower case") << "delete" << "p" << true;
        QTest::newRow("mixed case") << "DeLeTe" << "p" << true;
        QTest::newRow("leading blank") << " DELETE" << "p" << false;
        QTest::newRow("trailing blank") << "DELETE " << "p" << false;
        QTest::newRow("blanks as password") << "DELETE" << "   " << true;
        QTest::newRow("no password") << "DELETE" << "" << false;
        QTest::newRow("other word") << "DELET" << "p" << false;
    }
    void deleteButtonRule()
    {
        QFETCH(QString, word);
        QFETCH(QString, password);
        QFETCH(bool, enabled);
        QCOMPARE(DeleteAccountDialogState::deleteEnabled(word, password, false), enabled);
        // With the third argument true, the button is off for every row, whatever the word and
        // password are.
        QVERIFY(!DeleteAccountDialogState::deleteEnabled(word, password, true));
    }

    void signOutEverywhereLeavesForTheGate()
    {
        backend->seedUser(kEmail);
        // Another computer signed in to the same account.
        const auto other = tokenRequest("password", {{"email", kEmail}, {"password", kPassword}});
        QCOMPARE(other.first, 200);
        // Its refresh works until the sign-out everywhere.
        const auto before = tokenRequest("refresh_token", {{"refresh_token", other.second.value("refresh_token")}});
        QCOMPARE(before.first, 200);
        const QString otherRefresh = before.second.value("refresh_token").toString();
        QVERIFY(!otherRefresh.isEmpty());
        // This client signs in only after the other computer, so the global logout must end a
        // session it did not create.
        QVERIFY(backend->signIn(kEmail));
        onDashboard();
        SignOutAllDialogState dialog;
        QSignalSpy closed(&dialog, &SignOutAllDialogState::closeRequested);
        auto done = start(dialog.confirmTask());
        QTRY_VERIFY(done->done);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(Navigator::instance().routeStack(), QStringList{"/auth"});
        const QJsonArray logout = backend->journal("/auth/v1/logout");
        QCOMPARE(logout.size(), 1);
        // A single logout request is sent, and its query asks for the global scope.
        QCOMPARE(logout.first()["query"].toString(), QStringLiteral("scope=global"));
        // The other computer's next refresh is refused.
        const auto refreshed = tokenRequest("refresh_token", {{"refresh_token", otherRefresh}});
        // Any 4xx refusal is accepted, and the actual status is printed if the check fails.
        QVERIFY2(refreshed.first >= 400 && refreshed.first < 500, qPrintable(QString::number(refreshed.first)));
        QVERIFY(!refreshed.second.contains("access_token"));
    }

    // The client tells the server first and keeps its session when the
    // answer is lost: the session still works, so the page stays with the
    // failure shown rather than pretending the user was signed out.
    void aLostLogoutAnswerKeepsTheWorkingSession()
    {
        backend->seedUser(kEmail);
        QVERIFY(backend->signIn(kEmail));
        onDashboard();
        // The fault drops the logout's answer for two calls.
        backend->fault({{"path", "/auth/v1/logout"}, {"drop", true}, {"times", 2}});
        Bars bars;
        SignOutAllDialogState dialog;
        QSignalSpy closed(&dialog, &SignOutAllDialogState::closeRequested);
        auto done = start(dialog.confirmTask());
        QTRY_VERIFY(done->done);
        // The local session is kept, so the user is still signed in.
        QVERIFY(SupabaseService::instance().currentUser());
        QCOMPARE(bars.lastText(), trKey("settings.sign_out_all_failed"));
        // The failure is shown as a plain bar, not an error one, and the dialog stays open on the
        // dashboard.
        QCOMPARE(bars.lastKind(), DialogHost::Plain);
        QCOMPARE(closed.size(), 0);
        QCOMPARE(Navigator::instance().routeStack(), QStringList{"/dashboard"});
    }

    void onlyTheLatestStatusAnswerCounts()
    {
        seedWithFactor();
        QVERIFY(backend->signIn(kEmail));
        // The first ten answers come late and fail; the later ones say yes.
        backend->fault({{"path", "/rest/v1/rpc/user_totp_enabled"}, {"delay_ms", 400}, {"status", 500},
                        {"body", QJsonObject{{"message", "slow"}}}, {"times", 10}});
        DeleteAccountDialogState dialog;
        // start sends one status request; the loop then sets 19 prefixes of the 20-letter word,
        // each sending another, for 1 + 19 = 20.
        dialog.start();
        const QString word = QStringLiteral("DELETEDELETEDELETEDE");
        for (int i = 1; i < word.size(); ++i)
            dialog.setWord(word.left(i));
        QCOMPARE(dialog.statusRequests(), 20);
        QTRY_COMPARE(backend->calls("/rest/v1/rpc/user_totp_enabled"), 20);
        // The last request is answered without delay, so the field appears from the newest answer.
        QTRY_VERIFY(dialog.showCodeField());
        // The ten delayed failures land after the newest answer, and because they are stale they
        // must not hide the field.
        QTest::qWait(600); // the late failures arrive now
        QVERIFY(dialog.showCodeField());
    }

    void refusedDeletionKeepsTheDialogAndSendsTheCodeAsTyped()
    {
        const QJsonObject seeded = seedWithFactor();
        QVERIFY(backend->signIn(kEmail));
        onDashboard();
        Bars bars;
        DeleteAccountDialogState dialog;
        QSignalSpy closed(&dialog, &DeleteAccountDialogState::closeRequested);
        dialog.start();
        dialog.setWord("delete");
        dialog.setPassword(kPassword);
        const QString good = appCode(seeded.value("factor_id").toString());
        // Picks a code that differs from the current valid one, so the deletion is refused by the
        // server.
        dialog.setCode(good == "000000" ? "111111" : "000000");
        auto done = start(dialog.deleteTask());
        QTRY_VERIFY(done->done);
        QCOMPARE(bars.lastText(), trKey("settings.delete_failed"));
        QCOMPARE(bars.lastKind(), DialogHost::Plain);
        QCOMPARE(closed.size(), 0);
        // The typed word is kept, and the button stays enabled for another attempt.
        QCOMPARE(dialog.word(), QStringLiteral("delete"));
        QVERIFY(dialog.deleteEnabled());
        QCOMPARE(Navigator::instance().routeStack(), QStringList{"/dashboard"});
        const QJsonObject body = backend->journal("/functions/v1/delete-account").last()["json"].toObject();
        // The body has exactly three keys: the confirmation word as typed, the password and the
        // code.
        QCOMPARE(body.keys().size(), 3);
        QCOMPARE(body.value("confirmation").toString(), QStringLiteral("delete"));

        // Blanks as a code: no code is sent.
        dialog.setCode("   ");
        auto blank = start(dialog.deleteTask());
        QTRY_VERIFY(blank->done);
        const QJsonObject second = backend->journal("/functions/v1/delete-account").last()["json"].toObject();
        QVERIFY(!second.contains("totp_code"));
        // The password is still sent when the code is left out.
        QCOMPARE(second.value("password").toString(), kPassword);
    }

    void deletionLeavesNothingOfTheAccount()
    {
        const QJsonObject seeded = seedWithFactor();
        const QString id = seeded.value("id").toString();
        QVERIFY(backend->signIn(kEmail));
        onDashboard();
        DeleteAccountDialogState dialog;
        QSignalSpy closed(&dialog, &DeleteAccountDialogState::closeRequested);
        dialog.start();
        // The field appears once the status answer says a factor is enabled.
        QTRY_VERIFY(dialog.showCodeField());
        dialog.setWord("DELETE");
        dialog.setPassword(kPassword);
        // The status fails now and the field goes; the typed code is sent all the same.
        dialog.setCode(QStringLiteral(" ") + appCode(seeded.value("factor_id").toString()) + QStringLiteral(" "));
        // From here on, the status requests fail.
        backend->fault({{"path", "/rest/v1/rpc/user_totp_enabled"}, {"status", 500}, {"body", QJsonObject{{"message", "x"}}}, {"times", -1}});
        // Editing the password sends a new status request, which now fails and hides the field,
        // while the password ends up unchanged.
        dialog.setPassword(kPassword + QStringLiteral(" "));
        dialog.setPassword(kPassword);
        QTRY_VERIFY(!dialog.showCodeField());
        auto done = start(dialog.deleteTask());
        QTRY_VERIFY(done->done);
        QCOMPARE(closed.size(), 1);
        QVERIFY(!SupabaseService::instance().currentUser());
        QCOMPARE(Navigator::instance().routeStack(), QStringList{"/auth"});
        // The fixture counts the table rows and stored files still tied to the user id or the
        // address, and both must be zero.
        const QJsonObject footprint =
            backend->control("GET", "/__test/footprint?user_id=" + id + "&email=" + kEmail).json.toObject();
        QCOMPARE(footprint.value("rows").toInt(), 0);
        QCOMPARE(footprint.value("files").toInt(), 0);
    }

    // The account is gone once the server confirmed: the session is dropped
    // here without a logout request, so a logout that would fail (or hang)
    // cannot keep the dead account's session in the secret store.
    void aConfirmedDeletionDropsTheSessionWithoutAskingTheServer()
    {
        backend->seedUser(kEmail);
        QVERIFY(backend->signIn(kEmail));
        // The session is stored in the secret store under this key, and it is present after
        // sign-in.
        const QString key = SupabaseService::instance().client().config().sessionStorageKey();
        QVERIFY(backend->secrets().peek(key));
        onDashboard();
        // Every logout from now on would fail, so the clean outcome below cannot depend on one.
        backend->fault({{"path", "/auth/v1/logout"}, {"status", 500}, {"body", QJsonObject{{"message", "down"}}}, {"times", -1}});
        DeleteAccountDialogState dialog;
        QSignalSpy closed(&dialog, &DeleteAccountDialogState::closeRequested);
        // start is not called, so no status request runs and no code is sent.
        dialog.setWord("DELETE");
        dialog.setPassword(kPassword);
        auto done = start(dialog.deleteTask());
        QTRY_VERIFY(done->done);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(Navigator::instance().routeStack(), QStringList{"/auth"});
        QVERIFY(!SupabaseService::instance().currentUser());
        // The stored session is removed without any logout call reaching the server.
        QVERIFY(!backend->secrets().peek(key));
        QCOMPARE(backend->calls("/auth/v1/logout"), 0);
    }

    void aDialogClosedWhileRefusedShowsNothing()
    {
        backend->seedUser(kEmail);
        QVERIFY(backend->signIn(kEmail));
        onDashboard();
        backend->fault({{"path", "/functions/v1/delete-account"}, {"delay_ms", 300}, {"status", 401},
                        {"body", QJsonObject{{"error", "wrong password"}}}});
        Bars bars;
        // The dialog is made on the heap so it can be destroyed while its request is still waiting
        // for the delayed 401.
        auto *dialog = new DeleteAccountDialogState;
        dialog->setWord("DELETE");
        dialog->setPassword("wrong");
        // deleteAccount starts the request without a task handle, so nothing awaits it once the
        // dialog is gone.
        dialog->deleteAccount();
        delete dialog;
        // The request still reaches the server even though the dialog was deleted.
        QTRY_COMPARE(backend->calls("/functions/v1/delete-account"), 1);
        // The wait outlasts the 300 ms delay, so the refusal arrives before the checks that
        // nothing was shown and nothing navigated.
        QTest::qWait(500);
        QCOMPARE(bars.spy.size(), 0);
        QCOMPARE(Navigator::instance().routeStack(), QStringList{"/dashboard"});
    }
};

// QTEST_MAIN runs every private slot in order, with init and cleanup around each one.
QTEST_MAIN(DangerZoneTest)
#include "danger_zone_test.moc"
