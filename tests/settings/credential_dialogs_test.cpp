// The password and e-mail change dialogs: their field rules, and their
// roads against the in-process stand-in (the current password checked by a
// sign-in before anything changes; the confirmation page pushed over the
// dashboard and returning to it; the authenticator-code road that ends in a
// mail to the new address).
#include "backend_fixture.h"
#include "settings_test_support.h"
#include "test_support.h"

#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "ui/screens/new_email_confirmation_screen.h"
#include "ui/screens/settings/credential_dialogs.h"
#include "ui/screens/settings_screen.h"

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

// Each slot runs against a new backend made in init, and cleanup tears down in a set order: open
// dialogs first, then the service's shared data and the navigator, and the backend last, once
// nothing still refers to it.
class CredentialDialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> backend;

    // Returns the fixture's record of the last mail of the given kind sent to an address; the
    // tests read its code or link field to act as the user reading the mail.
    QJsonObject mail(const QString &to, const QString &kind)
    {
        return backend->control("GET", "/__test/mail?to=" + to + "&kind=" + kind).json.toObject();
    }
    // Reads the account's address straight from the auth_users table by id, so a test can tell
    // whether a change was applied on the server and not just requested.
    QString authUserEmail(const QString &id)
    {
        return backend->control("GET", "/__test/table/auth_users?id=" + id).json.toArray().first().toObject().value("email").toString();
    }

private slots:
    // The expected error texts in the data tables are English literals, so the English locale must
    // be active before any slot runs.
    void initTestCase() { settingstest::useEnglish(); }
    // A new backend per test keeps seeded users, journals and faults from leaking between slots;
    // resetting the navigator gives each test an empty route stack.
    void init()
    {
        backend = std::make_unique<BackendFixture>();
        QVERIFY(backend->startSessionService());
        Navigator::instance().reset();
    }
    void cleanup()
    {
        // Dialogs requested through DialogHost in one test would otherwise still count as open in
        // the next, so they are closed one at a time until none remain.
        while (DialogHost::instance().openDialogs() > 0)
            DialogHost::instance().closeShownDialog();
        SupabaseService::instance().clearSharedSudData();
        Navigator::instance().reset();
        backend.reset();
    }

    // Each row lists the three inputs and the expected error for each field in form order, with an
    // empty string meaning that field passes.
    void passwordRules_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("all empty") << "" << "" << ""
                                   << QStringList{"Please enter your current password", "Please enter a new password",
                                                  "Please confirm your new password"};
        QTest::newRow("seven units") << "x" << "1234567" << "1234567"
                                     << QStringList{"", "Password must be at least 8 characters", ""};
        QTest::newRow("eight units") << "x" << "12345678" << "12345678" << QStringList{"", "", ""};
        // Five digits, one emoji and an x make seven characters but eight UTF-16 units (the emoji
        // is a surrogate pair), and the row passes, so the minimum length counts QString units,
        // not characters.
        QTest::newRow("seven characters, eight units") << "x" << QString::fromUtf8("12345\U0001F600") + "x"
                                                       << QString::fromUtf8("12345\U0001F600") + "x" << QStringList{"", "", ""};
        // The match check is case-sensitive, so passwords that differ only in case are refused.
        QTest::newRow("case only") << "x" << "Password1" << "password1" << QStringList{"", "", "Passwords do not match"};
        // Blanks are not trimmed before comparing, so " password " and "password" do not match.
        QTest::newRow("blanks kept") << "x" << " password " << "password" << QStringList{"", "", "Passwords do not match"};
        // A single blank counts as a current password, and eight blanks meet the length rule, so
        // neither check trims its input.
        QTest::newRow("blanks as a password") << " " << "        " << "        " << QStringList{"", "", ""};
    }
    void passwordRules()
    {
        QFETCH(QString, current);
        QFETCH(QString, fresh);
        QFETCH(QString, confirm);
        QFETCH(QStringList, errors);
        // validate is static and pure, so the rules are checked without a dialog, a backend or a
        // sign-in.
        const auto e = ChangePasswordDialogState::validate(current, fresh, confirm);
        QCOMPARE((QStringList{e.current, e.newPassword, e.confirm}), errors);
    }

    // Each row pairs an address with the expected error, and an empty string means the address is
    // accepted.
    void emailRule_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("Please enter a valid email address");
        QTest::newRow("valid") << "a.b-c_d@x.co" << "";
        // The rows show a final domain label of two letters ("co") and of four ("info") being
        // accepted, while one letter ("c") and five ("email") are refused.
        QTest::newRow("four-letter last label") << "ann@x.info" << "";
        // An empty field gets its own message, distinct from the one for an invalid address.
        QTest::newRow("empty") << "" << "Please enter a new email address";
        QTest::newRow("one-letter last label") << "ann@x.c" << invalid;
        QTest::newRow("five-letter last label") << "ann@x.email" << invalid;
        // Dots, hyphens and underscores pass in the part before the at sign, but a plus sign and a
        // non-ASCII letter do not.
        QTest::newRow("plus") << "ann+1@x.test" << invalid;
        QTest::newRow("accented letter") << QString::fromUtf8("josé@x.test") << invalid;
        QTest::newRow("no dot in the domain") << "ann@localhost" << invalid;
        // Blanks at either end are not trimmed away, and the final line break row shows the
        // pattern must cover the whole string, with nothing allowed after the last label.
        QTest::newRow("leading blank") << " ann@x.test" << invalid;
        QTest::newRow("trailing blank") << "ann@x.test " << invalid;
        QTest::newRow("final line break") << "ann@x.test\n" << invalid;
    }
    void emailRule()
    {
        QFETCH(QString, address);
        QFETCH(QString, error);
        QCOMPARE(ChangeEmailDialogState::newEmailError(address), error);
    }

    void wrongCurrentPasswordChangesNothing()
    {
        backend->seedUser(kEmail);
        QVERIFY(backend->signIn(kEmail));
        SettingsScreenState page;
        ChangePasswordDialogState dialog;
        dialog.setPage(&page);
        QSignalSpy closed(&dialog, &ChangePasswordDialogState::closeRequested);
        // Bars captures what is shown to the user from here on, so the test can check the kind and
        // text of the last message.
        Bars bars;
        // start runs the dialog's task and returns a handle whose done flag the test polls;
        // submitTask takes the current, new and confirming passwords in that order.
        auto done = start(dialog.submitTask("wrong-password", "new password 1", "new password 1"));
        QTRY_VERIFY(done->done);
        // The update request to /auth/v1/user is never sent, because the checking sign-in with the
        // current password fails first.
        QCOMPARE(backend->journal("/auth/v1/user").size(), 0);
        QCOMPARE(bars.lastKind(), DialogHost::Error);
        // The failure is shown through the generic settings error, with the exception text filled
        // in as its argument.
        QCOMPARE(bars.lastText(), trKey("settings.error_generic", {"Exception: Current password is incorrect"}));
        // The loading state is cleared and the dialog stays open, so the user can correct the
        // password and submit again.
        QVERIFY(!dialog.isLoading());
        QCOMPARE(closed.size(), 0);
        // Nothing is sent for a form that fails its rules.
        const int signIns = backend->calls("/auth/v1/token");
        // An empty current password and a five-character new one fail the rules, so the token call
        // count must stay where it was.
        auto refused = start(dialog.submitTask("", "short", "short"));
        QTRY_VERIFY(refused->done);
        QCOMPARE(backend->calls("/auth/v1/token"), signIns);
    }

    void passwordIsChangedAsTyped()
    {
        backend->seedUser(kEmail);
        QVERIFY(backend->signIn(kEmail));
        Navigator::instance().replace("/dashboard");
        // The stack is captured after the dashboard is in place, so the later comparison proves
        // the password change caused no navigation.
        const QStringList routes = Navigator::instance().routeStack();
        QSignalSpy navigated(&Navigator::instance(), &Navigator::navigationRequested);
        SettingsScreenState page;
        ChangePasswordDialogState dialog;
        dialog.setPage(&page);
        QSignalSpy closed(&dialog, &ChangePasswordDialogState::closeRequested);
        Bars bars;
        // Leading and trailing blanks are kept, to show the new password is sent exactly as typed.
        const QString fresh = QStringLiteral("  new secret  ");
        auto done = start(dialog.submitTask(kPassword, fresh, fresh));
        QTRY_VERIFY(done->done);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(bars.lastKind(), DialogHost::Success);
        QCOMPARE(bars.lastText(), trKey("settings.password_updated"));
        const QJsonArray puts = backend->journal("/auth/v1/user");
        QCOMPARE(puts.size(), 1);
        // The journal records each request body, and the sent password still carries its blanks.
        QCOMPARE(puts.first()["json"].toObject().value("password").toString(), fresh);
        // The checking sign-in replaced the session: its refresh is armed,
        // and nobody was sent anywhere.
        QVERIFY(SupabaseService::instance().isRefreshTimerArmed());
        // The wait gives any delayed reaction to the session change a chance to navigate before
        // the test checks that none did.
        QTest::qWait(200);
        QCOMPARE(navigated.size(), 0);
        QCOMPARE(Navigator::instance().routeStack(), routes);
        // The new password signs in, the old one no longer does.
        auto oldOne = start(SupabaseService::instance().signInWithEmail(kEmail, kPassword));
        QTRY_VERIFY(oldOne->done);
        QVERIFY(oldOne->error);
        QVERIFY(backend->signIn(kEmail, fresh));
    }

    void emailChangeWithoutFactorOpensTheConfirmationOverTheDashboard()
    {
        const QString id = backend->seedUser(kEmail);
        QVERIFY(backend->signIn(kEmail));
        Navigator &nav = Navigator::instance();
        nav.replace("/dashboard");
        SettingsScreenState page;
        ChangeEmailDialogState dialog;
        dialog.setPage(&page);
        QSignalSpy closed(&dialog, &ChangeEmailDialogState::closeRequested);
        QSignalSpy navigated(&nav, &Navigator::navigationRequested);
        // submitTask takes the new address and the current password, which is checked by a sign-in
        // before the change is requested.
        auto done = start(dialog.submitTask("ann.new@x.test", kPassword));
        QTRY_VERIFY(done->done);
        QCOMPARE(closed.size(), 1);
        // The confirmation screen is pushed by file URL, so its stack entry has an empty route
        // name, with the dashboard left beneath it.
        QCOMPARE(nav.routeStack(), (QStringList{"/dashboard", ""}));
        // In navigationRequested, argument 0 is the navigation kind, 1 the target URL and 2 the
        // properties map handed to the screen.
        QCOMPARE(navigated.last().at(1).toUrl().fileName(), QStringLiteral("NewEmailConfirmationScreen.qml"));
        QCOMPARE(navigated.last().at(2).toMap().value("newEmail").toString(), QStringLiteral("ann.new@x.test"));

        // The page the navigator opened completes the change with the
        // mailed code and returns to the one dashboard.
        ManualScreenTimers timers;
        // The controller is given the same newEmail the navigation carried, so it behaves as the
        // opened screen would.
        NewEmailConfirmationController confirmation;
        confirmation.setNewEmail("ann.new@x.test");
        confirmation.sendInitialCode();
        QTRY_VERIFY(confirmation.codeSent());
        // The code is read from the mail sent to the new address; entering it is enough to start
        // the verification, with no separate submit.
        confirmation.editCode(mail("ann.new@x.test", "email_change").value("code").toString());
        QTRY_VERIFY(confirmation.changed());
        QCOMPARE(authUserEmail(id), QStringLiteral("ann.new@x.test"));
        // Completing the change pops back to the existing dashboard rather than pushing a new one,
        // leaving a single dashboard entry.
        QCOMPARE(nav.routeStack(), (QStringList{"/dashboard"}));
        QCOMPARE(navigated.last().at(0).toInt(), int(Navigator::PopTo));
    }

    void emailChangeWithFactorGoesThroughTheAppCode()
    {
        // Seeding with a TOTP secret also creates a factor; its id lets the test ask the fixture
        // for the app code that is currently valid.
        const QJsonObject seeded = backend->control("POST", "/__test/seed/user",
                                                    QJsonObject{{"email", kEmail}, {"password", kPassword},
                                                                {"totp_secret", "JBFHX9CSUMMI2IFV"}}).json.toObject();
        const QString id = seeded.value("id").toString();
        const QString factor = seeded.value("factor_id").toString();
        QVERIFY(backend->signIn(kEmail));
        SettingsScreenState page;
        ChangeEmailDialogState dialog;
        dialog.setPage(&page);
        QSignalSpy opened(&DialogHost::instance(), &DialogHost::dialogRequested);
        QSignalSpy navigated(&Navigator::instance(), &Navigator::navigationRequested);
        auto done = start(dialog.submitTask("ann.new@x.test", kPassword));
        QTRY_VERIFY(done->done);
        // With a factor, nothing navigates; one code dialog is requested instead, and it carries
        // the new address and password as properties.
        QCOMPARE(navigated.size(), 0);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.last().at(1).toUrl(), ChangeEmailDialogState::codeDialogUrl());
        const QVariantMap props = opened.last().at(2).toMap();
        QCOMPARE(props.value("newEmail").toString(), QStringLiteral("ann.new@x.test"));
        QCOMPARE(props.value("password").toString(), kPassword);

        // The code dialog is set up from the requested properties, as the host would do when
        // opening it.
        EmailChangeCodeDialogState code;
        code.setPage(&page);
        code.setNewEmail(props.value("newEmail").toString());
        code.setPassword(props.value("password").toString());
        // A blank and five digits pass the field's rules but send nothing.
        auto shortCode = start(code.submitTask(" 12345"));
        QTRY_VERIFY(shortCode->done);
        QCOMPARE(code.codeError(), QString());
        QCOMPARE(backend->calls("/rest/v1/rpc/create_pending_email_change"), 0);
        // An empty code is refused with a field error, unlike the short code above, which gives no
        // error and sends nothing.
        auto empty = start(code.submitTask(""));
        QTRY_VERIFY(empty->done);
        QCOMPARE(code.codeError(), QStringLiteral("Please enter your 6-digit code"));

        const QString appCode =
            backend->control("GET", "/__test/totp?factor_id=" + factor).json.toObject().value("code").toString();
        auto verified = start(code.submitTask(appCode));
        QTRY_VERIFY(verified->done);
        // Once the app code is accepted, the sent-message dialog is requested for the new address.
        QCOMPARE(opened.last().at(1).toUrl(), EmailChangeCodeDialogState::sentMessageUrl());
        QCOMPARE(opened.last().at(2).toMap().value("email").toString(), QStringLiteral("ann.new@x.test"));
        QCOMPARE(authUserEmail(id), kEmail); // not before the link is opened

        // The link mailed to the new address is what applies the change, so fetching it completes
        // the switch.
        const QString link = mail("ann.new@x.test", "email_change").value("link").toString();
        QVERIFY(!link.isEmpty());
        QNetworkAccessManager network;
        // The reply is declared after network, so it is destroyed first while the manager still
        // exists.
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(link))));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(authUserEmail(id), QStringLiteral("ann.new@x.test"));
    }

    // A second change to the same address within the minute replaces the
    // first one and its mail is refused: the user must not be told to open
    // a mail that never left (the first mail's change is gone too). Also when
    // the change was not recorded at all.
    void aConfirmationThatWasNotMailedIsNotReportedAsSent_data()
    {
        // True runs a first successful change to the same address before the one checked; false
        // makes the change itself come back unrecorded.
        QTest::addColumn<bool>("secondChange");
        QTest::newRow("second change within the minute") << true;
        QTest::newRow("change not recorded") << false;
    }
    void aConfirmationThatWasNotMailedIsNotReportedAsSent()
    {
        QFETCH(bool, secondChange);
        const QJsonObject seeded = backend->control("POST", "/__test/seed/user",
                                                    QJsonObject{{"email", kEmail}, {"password", kPassword},
                                                                {"totp_secret", "JBFHX9CSUMMI2IFV"}}).json.toObject();
        const QString factor = seeded.value("factor_id").toString();
        QVERIFY(backend->signIn(kEmail));
        SettingsScreenState page;
        EmailChangeCodeDialogState code;
        code.setPage(&page);
        code.setNewEmail("ann.new@x.test");
        code.setPassword(kPassword);
        // Each call asks the fixture for the currently valid app code, so every submission uses a
        // fresh one.
        const auto appCode = [&] {
            return backend->control("GET", "/__test/totp?factor_id=" + factor).json.toObject().value("code").toString();
        };
        if (secondChange) {
            auto first = start(code.submitTask(appCode()));
            QTRY_VERIFY(first->done);
        } else {
            // The RPC answers 200 with a null body, so the request succeeds at the HTTP level but
            // returns no record, and the dialog must treat that as a failure.
            backend->fault({{"path", "/rest/v1/rpc/create_pending_email_change"}, {"status", 200}, {"body", "null"}});
        }
        QSignalSpy opened(&DialogHost::instance(), &DialogHost::dialogRequested);
        QSignalSpy closed(&code, &EmailChangeCodeDialogState::closeRequested);
        Bars bars;
        auto again = start(code.submitTask(appCode()));
        QTRY_VERIFY(again->done);
        // Neither the sent-message dialog nor a close is allowed, since no mail left.
        QCOMPARE(opened.size(), 0);
        QCOMPARE(closed.size(), 0);
        QCOMPARE(bars.lastKind(), DialogHost::Error);
        // The check matches only part of the text, and the actual message is printed if it fails.
        QVERIFY2(bars.lastText().contains(secondChange ? "Failed to send confirmation email" : "Failed to create email change"),
                 qPrintable(bars.lastText()));
        QVERIFY(!code.isLoading());
    }
};

// QTEST_MAIN provides main and the application object; the moc include is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(CredentialDialogsTest)
#include "credential_dialogs_test.moc"
