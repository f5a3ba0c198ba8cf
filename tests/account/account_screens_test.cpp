// The account screens' controllers against the in-process stand-in: where
// each road leads, what a failure shows, the timers moved by hand, and
// screens disposed while their request is still out.
#include "backend_fixture.h"
#include "quick_items.h"
#include "test_support.h"

#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "ui/screens/email_confirmation_screen.h"
#include "ui/screens/forgot_password_screen.h"
#include "ui/screens/login_screen.h"
#include "ui/screens/new_email_confirmation_screen.h"
#include "ui/screens/register_screen.h"
#include "ui/screens/two_factor_login_screen.h"
#include "ui/widgets/otp_verification.h"
#include "ui/widgets/dashboard_header.h"
#include "ui/widgets/dashboard_sidebar.h"
#include "ui/widgets/profile_completion.h"

#include <QFile>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using namespace quorvel;
using namespace coretest;
using quorvel::test::findItem;

namespace {

// Names of the pages the navigator was asked to show, in order.
class NavigationLog : public QObject {
public:
    // Each request the navigator announces is logged. A Pop is logged as "pop" and any other
    // request by the file name of its page, so a push of a qrc page ending in AuthWrapper.qml logs
    // "AuthWrapper.qml". Only the last request's properties are kept, and each request overwrites
    // them.
    NavigationLog()
    {
        // The navigator is reset before the log connects, which clears the page history, so routes
        // left by an earlier test cannot leak into what this one sees or into routeStack().
        Navigator::instance().reset();
        connect(&Navigator::instance(), &Navigator::navigationRequested, this,
                [this](Navigator::Operation op, const QUrl &page, const QVariantMap &properties) {
                    pages << (op == Navigator::Pop ? QStringLiteral("pop") : page.fileName());
                    lastProperties = properties;
                });
    }
    // Counts how many times a page was requested, cast to int so QCOMPARE can match it against an
    // int literal. For example, two gate requests make count("AuthWrapper.qml") return 2.
    int count(const QString &page) const { return int(pages.count(page)); }
    QStringList pages;
    QVariantMap lastProperties;
};

// The spy connects when the struct is built, so only messages shown after that point are counted.
// Argument 0 of a message is its text and argument 1 its kind. Tests call lastKind() only after at
// least one message has arrived.
struct Messages {
    QSignalSpy spy{&DialogHost::instance(), &DialogHost::messageRequested};
    QString lastText() const { return spy.isEmpty() ? QString() : spy.last().at(0).toString(); }
    DialogHost::MessageKind lastKind() const { return spy.last().at(1).value<DialogHost::MessageKind>(); }
};

// The password the controllers type in these tests, and the one every user seeded through the
// control route is given explicitly.
const QString kPassword = QStringLiteral("secret123");

// A screen of the app's QML module in a shown window, for what only the
// view can get wrong (key handling, bindings).
struct ShownPage {
    // Members are destroyed in reverse order of declaration. The created page goes first, then the
    // window, and the engine last, so the page never outlives the engine that made it.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> object;
    QQuickItem *page = nullptr;

    // Loads qrc:/Quorvel/ui/screens/ plus the given file, so "LoginScreen.qml" loads that screen
    // from the app's resources. On a load error, a root that is not an item, or a window that
    // never shows, page stays null and the caller's QVERIFY(page) fails.
    ShownPage(const QString &file, const QVariantMap &properties = {})
    {
        // The qrc root is added as an import path so the screen's own module imports resolve from
        // the compiled-in resources.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/") + file));
        if (!component.isReady()) {
            qWarning() << component.errorString();
            return;
        }
        window.resize(1280, 820);
        // Initial properties are set before the component completes, so a page such as
        // NewEmailConfirmationScreen.qml already has newEmail when its bindings first evaluate.
        object.reset(component.createWithInitialProperties(properties));
        page = qobject_cast<QQuickItem *>(object.get());
        if (!page)
            return;
        // The page is parented into the window's content item so it is part of the scene, and key
        // clicks sent to the window reach its focused field.
        page->setParentItem(window.contentItem());
        page->setSize(QSizeF(1280, 820));
        window.show();
        // Key clicks sent before the window is exposed can be lost, so a window that never appears
        // counts as a failed load.
        if (!QTest::qWaitForWindowExposed(&window))
            page = nullptr;
    }
    // Sends one key click per character to the window. type("12") delivers '1' and then '2' to
    // whichever item has active focus.
    void type(const QByteArray &keys)
    {
        for (char key : keys)
            QTest::keyClick(&window, key);
    }
};

} // namespace

class AccountScreensTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> backend;

    QJsonObject mail(const QString &to, const QString &kind)
    {
        return backend->control("GET", "/__test/mail?to=" + to + "&kind=" + kind).json.toObject();
    }

    // A signed-in user with a pending change of address, as the settings page starts it.
    bool startAddressChange(const QString &from, const QString &to)
    {
        // The id that seedUser returns is not needed here. Only a failed sign-in stops the helper.
        backend->seedUser(from);
        if (!backend->signIn(from))
            return false;
        // Makes the same RPC call the account road makes to put a change of address on hold. The
        // new-address tests need that pending change before their controller can send or verify a
        // code.
        auto started = start(SupabaseService::instance().client().rpc(
            "vud", QJsonObject{{"p_action", "initiate_email_change"}, {"p_email", to}}));
        // Waits up to 10 s. A task that never finishes, or one that finishes with an error, is
        // logged and returns false, so the caller's QVERIFY fails with the reason in the output.
        if (!QTest::qWaitFor([&] { return started->done; }, 10000) || started->error) {
            qWarning() << "the change of address did not start:" << started->error.value_or(QString());
            return false;
        }
        return true;
    }

private slots:
    void init()
    {
        backend = std::make_unique<BackendFixture>();
        QVERIFY(backend->startSessionService());
    }
    // Dropping the fixture after each test keeps faults, seeded users and clock changes from
    // carrying over into the next one.
    void cleanup() { backend.reset(); }

    // The controller has to request the gate exactly once. The sign-in answer and the signed-in
    // event that follows it are both chances to navigate.
    void signInLeavesForTheGateOnce()
    {
        backend->seedUser("ann@x.test");
        NavigationLog nav;
        LoginController login;
        login.setEmail("ann@x.test");
        login.setPassword(kPassword);
        login.handleLogin();
        // The loading flag has to clear without an error before the navigation log is checked.
        QTRY_VERIFY(!login.isLoading());
        QCOMPARE(login.errorMessage(), QString());
        QTRY_COMPARE(nav.count("AuthWrapper.qml"), 1);
        // The signed-in event follows the answer; it must not open the gate again.
        QTest::qWait(400);
        // The exact list is compared, so a second gate request or any other page would fail the
        // test.
        QCOMPARE(nav.pages, QStringList{"AuthWrapper.qml"});
        QTRY_VERIFY(!login.isLoading());
        QCOMPARE(login.errorMessage(), QString());
    }

    // Enter in the password field while a sign-in runs starts no second one.
    void enterPressedTwiceSignsInOnce()
    {
        // Each token request is delayed 300 ms, so the second Return arrives while the first
        // sign-in is still out.
        backend->seedUser("ann@x.test");
        backend->fault({{"path", "/auth/v1/token"}, {"delay_ms", 300}});
        NavigationLog nav;
        ShownPage shown("LoginScreen.qml");
        QQuickItem *page = shown.page;
        QVERIFY(page);
        auto *login = page->findChild<LoginController *>();
        QVERIFY(login);
        login->setEmail("ann@x.test");
        login->setPassword(kPassword);
        // The field wrapper exposes its inner text input through a "field" property. That input is
        // the item that has to hold focus for Return to reach its handler.
        QQuickItem *password = findItem(page, "passwordField");
        QVERIFY(password);
        auto *field = password->property("field").value<QQuickItem *>();
        QVERIFY(field);
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(&shown.window, Qt::Key_Return);
        // This is checked right after the key click, with no event loop turn in between, so
        // handleLogin must set loading before it awaits the backend.
        QVERIFY(login->isLoading());
        QTest::keyClick(&shown.window, Qt::Key_Return);
        QTRY_COMPARE(nav.count("AuthWrapper.qml"), 1);
        QTRY_VERIFY(!login->isLoading());
        QCOMPARE(backend->calls("/auth/v1/token"), 1);
    }

    // A sign-in screen marked not current must ignore a session that appears while another page
    // lies over it. A newly built current screen must react to that same session.
    void coveredSignInScreenStays()
    {
        backend->seedUser("ann@x.test");
        NavigationLog nav;
        LoginController covered;
        covered.setCurrent(false); // registration lies over it
        // The sign-in goes through the fixture and not through the controller, so the covered
        // screen only hears about it.
        QVERIFY(backend->signIn("ann@x.test"));
        QTest::qWait(400);
        // The empty list shows that the covered controller requested no page at all during the 400
        // ms.
        QCOMPARE(nav.pages, QStringList{});
        QVERIFY(!covered.hasLeft());
        // A sign-in screen opened after that sign-in hears it first and leaves at once.
        LoginController fresh;
        // The fresh controller finds the session that already exists and asks for the gate without
        // any user action.
        QTRY_COMPARE(nav.pages, QStringList{"AuthWrapper.qml"});
        QTest::qWait(200);
        // After the extra 200 ms, exactly one request is logged: hearing the session once does not
        // lead to a second gate request.
        QCOMPARE(nav.pages.size(), 1);
    }

    // Each row gives the password to type, a fault for the token path (an empty object means
    // none), and the exact errorMessage the controller has to show.
    void refusedSignInShowsItsText_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("banner");
        QTest::newRow("wrong password") << "wrong-password" << QJsonObject{} << "client_custom.login.invalid_credentials";
        // The right password is answered with a 400 whose error_code is email_not_confirmed, so
        // the controller has to pick its text from that code and not from the status alone.
        QTest::newRow("address not confirmed")
            << kPassword
            << QJsonObject{{"path", "/auth/v1/token"}, {"status", 400},
                           {"body", QJsonObject{{"error_code", "email_not_confirmed"}, {"msg", "Email not confirmed"}}}}
            << "client_custom.login.email_not_confirmed";
        // The connection on the token path is dropped, which stands for a backend that cannot be
        // reached.
        QTest::newRow("server out of reach")
            << kPassword << QJsonObject{{"path", "/auth/v1/token"}, {"drop", true}, {"times", -1}}
            << "client_custom.login.network_error";
    }
    void refusedSignInShowsItsText()
    {
        QFETCH(QString, password);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, banner);
        backend->seedUser("ann@x.test");
        // A fault is installed only for the rows that give one.
        if (!fault.isEmpty())
            backend->fault(fault);
        NavigationLog nav;
        LoginController login;
        login.setEmail("ann@x.test");
        login.setPassword(password);
        login.handleLogin();
        // This waits far longer than QTRY's default 5 s, so the unreachable-server row has time to
        // reach its final message.
        QTRY_VERIFY_WITH_TIMEOUT(!login.errorMessage().isEmpty(), 20000);
        QCOMPARE(login.errorMessage(), banner);
        QTRY_VERIFY(!login.isLoading());
        // A refused sign-in navigates nowhere and keeps the typed address for the next try.
        QCOMPARE(nav.pages, QStringList{});
        QCOMPARE(login.email(), QString("ann@x.test"));
    }

    void browserSignInOpensTheGateOnce()
    {
        backend->control("POST", "/__test/oauth", QJsonObject{{"mode", "approve"}, {"email", "bea@x.test"}});
        auto &service = SupabaseService::instance();
        QNetworkAccessManager browser;
        service.setBrowserLauncher([&browser](const QUrl &url) {
            // The browser follows the authorize redirect to the loopback callback.
            QNetworkRequest request(url);
            // This policy follows redirects unless one goes from https to http, which is enough to
            // reach the loopback callback.
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
            QNetworkReply *reply = browser.get(request);
            // Nothing reads the body. The reply only has to run the redirect chain, and it deletes
            // itself once it has finished.
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
            return true;
        });
        // The screen timers here move only when advance() is called, and this test never calls it,
        // so no screen timer can end the sign-in early.
        ManualScreenTimers timers;
        NavigationLog nav;
        LoginController login;
        login.handleOAuthLogin("google");
        QVERIFY(login.isLoading());
        // The allowance is 15 s because the authorize redirect, the callback and the token
        // exchange all have to finish before the gate is requested.
        QTRY_COMPARE_WITH_TIMEOUT(nav.count("AuthWrapper.qml"), 1, 15000);
        QTest::qWait(400);
        QCOMPARE(nav.pages, QStringList{"AuthWrapper.qml"});
    }

    // The service gives up after 1.5 s, but the buttons are freed by the screen's own 2000 ms
    // timer, which here runs only on manual time. At 1999 ms the screen is still loading, and 1 ms
    // later it is not.
    void browserSignInFreesItsButtonsAfterTwoSeconds()
    {
        // In hang mode the authorize step never answers, so only a timer can end this sign-in.
        backend->control("POST", "/__test/oauth", QJsonObject{{"mode", "hang"}});
        auto &service = SupabaseService::instance();
        service.setBrowserLauncher([](const QUrl &) { return true; }); // nobody answers
        service.setBrowserSignInTimeout(std::chrono::milliseconds(1500));
        ManualScreenTimers timers;
        LoginController login;
        login.handleOAuthLogin("apple");
        QVERIFY(login.isLoading());
        // Manual time moves to 1999 ms and the screen still waits. One more millisecond reaches
        // 2000 and frees the buttons.
        timers.advance(1999);
        QVERIFY(login.isLoading());
        timers.advance(1);
        QVERIFY(!login.isLoading());
        // The browser's time-out shows no banner.
        QTest::qWait(2500);
        QCOMPARE(login.errorMessage(), QString());
    }

    // A successful sign-up moves to the code page with the address, the "registration" type and
    // /auth as the route to return to. It shows no message. A repeated sign-up with the same
    // address shows the failure as an error message and opens no page.
    void signUpContinuesOnTheCodePage()
    {
        NavigationLog nav;
        Messages messages;
        RegisterController reg;
        reg.setEmail("new@x.test");
        reg.setPassword(kPassword);
        reg.setConfirmPassword(kPassword);
        reg.setAcceptTerms(true);
        reg.handleRegister();
        QTRY_VERIFY(!reg.isLoading());
        // A successful sign-up has shown no message when its loading ends.
        QCOMPARE(messages.lastText(), QString());
        QTRY_COMPARE(nav.pages, QStringList{"OTPVerificationScreen.qml"});
        QCOMPARE(nav.lastProperties.value("email").toString(), QString("new@x.test"));
        QCOMPARE(nav.lastProperties.value("type").toString(), QString("registration"));
        QCOMPARE(nav.lastProperties.value("returnRoute").toString(), QString("/auth"));
        // The sign-up's signed-in event arrives later and opens nothing.
        QTest::qWait(400);
        QCOMPARE(nav.pages, QStringList{"OTPVerificationScreen.qml"});
        // A count of zero over the extra 400 ms means the later signed-in event showed no message
        // either.
        QCOMPARE(messages.spy.count(), 0);

        // The same address again: the stand-in refuses it (422), which shows
        // the sign-up failure with the backend's text.
        RegisterController again;
        // This second screen is marked not current, like one under another page. Its own refused
        // sign-up still has to reach the user as a message.
        again.setCurrent(false);
        again.setEmail("new@x.test");
        again.setPassword(kPassword);
        again.setConfirmPassword(kPassword);
        again.setAcceptTerms(true);
        again.handleRegister();
        // Exactly one message comes from the refused sign-up: the failure key as an Error. The
        // navigation log still holds only the first code page.
        QTRY_COMPARE(messages.spy.count(), 1);
        QCOMPARE(messages.lastText(), QString("client_custom.register.failed_register"));
        QCOMPARE(messages.lastKind(), DialogHost::Error);
        QCOMPARE(nav.pages, QStringList{"OTPVerificationScreen.qml"});
    }

    void codeEntryRoad()
    {
        // If the address does not exist yet, the first sign-in fails and the user is seeded
        // instead. The next line then signs in for certain.
        QVERIFY(backend->signIn("ann@x.test") || !backend->seedUser("ann@x.test").isEmpty());
        QVERIFY(backend->signIn("ann@x.test"));
        // The manual timers are created before the controller, so its resend countdown runs on
        // time the test moves by hand.
        ManualScreenTimers timers;
        Messages messages;
        OtpEntryController otp;
        otp.setEmail("ann@x.test");
        otp.setTypeName("registration");
        QSignalSpy verified(&otp, &OtpEntryController::verified);
        // start() sends the code mail. The controller is busy at once and, once the send succeeds,
        // reports it with a Success message.
        otp.start();
        QVERIFY(otp.busy());
        QTRY_VERIFY(!otp.busy());
        QCOMPARE(otp.errorMessage(), QString());
        QCOMPARE(messages.lastText(), QString("auth.verify.codeSent"));
        QCOMPARE(messages.lastKind(), DialogHost::Success);

        // The countdown: 60 right after the send, 59 a second later, ... 1, then free.
        QCOMPARE(otp.resendCooldown(), 60);
        QVERIFY(!otp.resendEnabled());
        timers.advance(1000);
        QCOMPARE(otp.resendCooldown(), 59);
        timers.advance(58000);
        QCOMPARE(otp.resendCooldown(), 1);
        QVERIFY(!otp.resendEnabled());
        timers.advance(1000);
        QCOMPARE(otp.resendCooldown(), 0);
        QVERIFY(otp.resendEnabled());
        QCOMPARE(otp.resendButtonText(), QString("auth.verify.resendBtn"));

        const QString code = mail("ann@x.test", "otp:registration").value("code").toString();
        QVERIFY(OTPService::isValidOTPFormat(code));
        // The wrong code always differs from the real one. If the mailed code is 000000, the wrong
        // one is 111111, and otherwise it is 000000.
        const QString wrong = code == "000000" ? "111111" : "000000";
        // Six digits are entered one per box. Filling the last box starts verification.
        for (int i = 0; i < 6; ++i)
            otp.edit(i, wrong.mid(i, 1));
        QTRY_COMPARE(otp.errorMessage(), QString("auth.verify.wrongCode"));
        // A refused code empties all six boxes and moves focus back to the first one, ready for a
        // fresh entry.
        QCOMPARE(otp.digits(), (QStringList{"", "", "", "", "", ""}));
        QCOMPARE(otp.focusIndex(), 0);
        QTRY_VERIFY(!otp.busy());

        otp.edit(0, code.left(1)); // the first digit removes the message
        QCOMPARE(otp.errorMessage(), QString());
        for (int i = 1; i < 6; ++i)
            otp.edit(i, code.mid(i, 1));
        // The right code, entered box by box, is accepted.
        QTRY_VERIFY(otp.success());
        // The verified signal waits 800 + 1500 = 2300 ms of screen time after success. At 2299 ms
        // it has not fired, and 1 ms later it fires once, carrying the accepted code.
        timers.advance(800 + 1499);
        QCOMPARE(verified.count(), 0);
        timers.advance(1);
        QCOMPARE(verified.count(), 1);
        QCOMPARE(verified.first().at(0).toString(), code);
        // The accepted code is not sent again, and the page no longer resends.
        otp.resend();
        // After success, resend() starts nothing: busy stays false.
        QVERIFY(!otp.busy());
    }

    // The mail request is held 2.5 s of real time, but the screen's 15 s limit runs on manual time
    // and is reached at once. The screen shows a network error, is free, and allows a resend with
    // no countdown.
    void codeMailThatTakesTooLong()
    {
        backend->seedUser("ann@x.test");
        QVERIFY(backend->signIn("ann@x.test"));
        backend->fault({{"path", "/functions/v1/send-otp-email"}, {"delay_ms", 2500}});
        ManualScreenTimers timers;
        OtpEntryController otp;
        otp.setEmail("ann@x.test");
        otp.start();
        timers.advance(15000);
        QCOMPARE(otp.errorMessage(), QString("client_custom.otp.network_error"));
        QVERIFY(!otp.busy());
        QVERIFY(otp.resendEnabled());
        // The mail still goes out later; the page keeps its verdict.
        QTRY_VERIFY_WITH_TIMEOUT(backend->journal("/functions/v1/send-otp-email").size() == 1 &&
                                     backend->journal("/functions/v1/send-otp-email").first()["status"].toInt() == 200,
                                 10000);
        QTest::qWait(300);
        QCOMPARE(otp.errorMessage(), QString("client_custom.otp.network_error"));
        QCOMPARE(otp.resendCooldown(), 0);
    }

    // The mail function answers 500, so the code page shows the send failure inline. It starts no
    // countdown and puts up no message.
    void codeMailNotSent()
    {
        backend->seedUser("ann@x.test");
        QVERIFY(backend->signIn("ann@x.test"));
        backend->fault({{"path", "/functions/v1/send-otp-email"}, {"status", 500}, {"body", QJsonObject{{"error", "mailer down"}}}});
        ManualScreenTimers timers;
        Messages messages;
        OtpEntryController otp;
        otp.setEmail("ann@x.test");
        otp.start();
        QTRY_VERIFY(!otp.busy());
        QCOMPARE(otp.errorMessage(), QString("client_custom.otp.failed_send_code"));
        QCOMPARE(otp.resendCooldown(), 0); // no countdown: a new code at once
        QCOMPARE(messages.spy.count(), 0);
    }

    // The address is checked untrimmed, so a trailing space is rejected before any recover
    // request. A 500 from recover shows a failure message and leaves sent off. The retry then gets
    // through, and sendAnother() returns the form to empty.
    void passwordReset()
    {
        backend->seedUser("ann@x.test");
        Messages messages;
        ForgotPasswordController forgot;
        forgot.setEmail("ann@x.test ");
        forgot.handleResetPassword(); // the check does not trim
        QCOMPARE(forgot.emailError(), QString("auth.login.validEmail"));
        QCOMPARE(backend->calls("/auth/v1/recover"), 0);

        backend->fault({{"path", "/auth/v1/recover"}, {"status", 500}, {"body", QJsonObject{{"msg", "mailer down"}}}});
        forgot.setEmail("ann@x.test");
        forgot.handleResetPassword();
        QTRY_COMPARE(messages.spy.count(), 1);
        QVERIFY(!forgot.sent());
        // Only the start of the message is compared, because text may follow the key.
        QVERIFY(messages.lastText().startsWith("client_custom.forgot.failed_send_reset"));
        QTRY_VERIFY(!forgot.busy());

        // The same address is sent again. This time the recover request gets through, and a
        // recovery mail lands in the mailbox.
        forgot.handleResetPassword();
        QTRY_VERIFY(forgot.sent());
        QCOMPARE(mail("ann@x.test", "recovery").value("to").toString(), QString("ann@x.test"));
        // Asking to send another clears the sent state and the typed address, so the form starts
        // over.
        forgot.sendAnother();
        QVERIFY(!forgot.sent());
        QCOMPARE(forgot.email(), QString());
    }

    void twoFactorWithAnExpiredChallenge()
    {
        const QJsonObject seeded = backend->control("POST", "/__test/seed/user",
                                                    QJsonObject{{"email", "tia@x.test"}, {"password", kPassword},
                                                                {"totp_secret", "JBFHX9CSUMMI2IFV"}})
                                       .json.toObject();
        const QString factorId = seeded.value("factor_id").toString();
        QVERIFY(!factorId.isEmpty());
        backend->control("POST", "/__test/settings", QJsonObject{{"challenge_expiry_seconds", 60}});
        QVERIFY(backend->signIn("tia@x.test"));
        NavigationLog nav;
        TwoFactorLoginController tfa;
        tfa.setEmail("tia@x.test");
        tfa.start();
        QTRY_VERIFY(!tfa.challengeId().isEmpty());
        QTRY_VERIFY(!tfa.busy());
        const QString first = tfa.challengeId();

        // Five digits are too short: verify() refuses them with a length error and sends nothing.
        tfa.setCode("12345");
        tfa.verify();
        QCOMPARE(tfa.codeError(), QString("client_custom.two_factor.must_be_6_digits"));
        // Six characters that include a space are checked as soon as they are set. They fail with
        // the enter_valid_code message without any call to verify().
        tfa.setCode(" 12345");
        QCOMPARE(tfa.errorMessage(), QString("client_custom.two_factor.enter_valid_code"));

        // The challenge runs out; a right code is tried once more on a fresh one.
        backend->control("POST", "/__test/clock", QJsonObject{{"advance_seconds", 120}});
        const QString code = backend->control("GET", "/__test/totp?factor_id=" + factorId).json["code"].toString();
        tfa.setCode(code); // the sixth character verifies
        QTRY_COMPARE_WITH_TIMEOUT(nav.pages, QStringList{"DeviceSetupScreen.qml"}, 10000);
        QVERIFY(tfa.challengeId() != first);
        QCOMPARE(backend->calls("/auth/v1/factors/" + factorId + "/verify"), 2);
    }

    // Six letters get past the field's own check and are refused by the backend. The typed code
    // stays in the field and no page opens. Going back still reaches the sign-in page even though
    // the logout request fails.
    void twoFactorRefusedCode()
    {
        backend->control("POST", "/__test/seed/user",
                         QJsonObject{{"email", "tia@x.test"}, {"password", kPassword}, {"totp_secret", "JBFHX9CSUMMI2IFV"}});
        QVERIFY(backend->signIn("tia@x.test"));
        NavigationLog nav;
        TwoFactorLoginController tfa;
        tfa.start();
        QTRY_VERIFY(!tfa.challengeId().isEmpty());
        QTRY_VERIFY(!tfa.busy());
        tfa.setCode("abcdef"); // six letters pass the field check and are refused by the backend
        QTRY_COMPARE(tfa.errorMessage(), QString("client_custom.two_factor.invalid_code"));
        QTRY_VERIFY(!tfa.busy());
        QCOMPARE(tfa.code(), QString("abcdef"));
        QCOMPARE(nav.pages, QStringList{});

        // The way back signs out and leaves the sign-in page alone on the stack.
        backend->fault({{"path", "/auth/v1/logout"}, {"status", 500}, {"body", QJsonObject{{"msg", "down"}}}});
        tfa.backToLogin();
        // The last page requested is the sign-in screen, even though logout answered 500.
        QTRY_COMPARE(nav.pages.value(nav.pages.size() - 1), QString("LoginScreen.qml"));
        // The route stack holds only /login, so the two-factor page is not left under it.
        QCOMPARE(Navigator::instance().routeStack(), QStringList{"/login"});
    }

    // Saving the profile trims the entered values and writes them both to the account's metadata
    // and to the users table row. It updates the header and the kept snapshot, and makes no new
    // call to the sud RPC.
    void profileCompletionSaves()
    {
        const QString id = backend->seedUser("ann@x.test");
        QVERIFY(backend->signIn("ann@x.test"));
        QVERIFY(ProfileCompletionController::needsProfileCompletion(*SupabaseService::instance().currentUser()));
        // A kept profile snapshot and a header, from before the save.
        auto before = start(SupabaseService::getSharedSudData());
        QTRY_VERIFY(before->done);
        QVERIFY(before->value && *before->value);
        const int sudCalls = backend->calls("/rest/v1/rpc/sud");
        DashboardHeaderState header;
        header.start();
        // With no names saved yet, the header shows the fallback display name the test expects for
        // the seeded account.
        QCOMPARE(header.displayName(), QString("ann"));

        ProfileCompletionController profile;
        QSignalSpy closed(&profile, &ProfileCompletionController::closeRequested);
        // Surrounding spaces are entered on purpose: the saved first name and details have to come
        // back trimmed.
        profile.setFirstName("  Ann ");
        profile.setLastName("Lee");
        profile.chooseCountry("Czechia (Czech Republic)", "cz");
        profile.setHearAbout("other");
        profile.setDetails("  a podcast ");
        profile.submit();
        QTRY_COMPARE(closed.count(), 1);
        const QJsonObject metadata = SupabaseService::instance().currentUser()->userMetadata();
        QCOMPARE(metadata.value("first_name").toString(), QString("Ann"));
        QCOMPARE(metadata.value("country").toString(), QString("Czechia (Czech Republic)"));
        QCOMPARE(metadata.value("hear_about").toString(), QString("other"));
        QCOMPARE(metadata.value("hear_about_details").toString(), QString("a podcast"));
        const QJsonObject row = backend->control("GET", "/__test/table/users?id=" + id).json.toArray().first().toObject();
        QCOMPARE(row.value("first_name").toString(), QString("Ann"));
        QCOMPARE(row.value("last_name").toString(), QString("Lee"));
        QCOMPARE(row.value("hear_about_details").toString(), QString("a podcast"));
        // Once a first name is saved, the account no longer needs profile completion.
        QVERIFY(!ProfileCompletionController::needsProfileCompletion(*SupabaseService::instance().currentUser()));

        // The header follows at once; the snapshot holds the saved names
        // without asking the backend again.
        QTRY_COMPARE(header.displayName(), QString("Ann Lee"));
        // The initials are the first letters of the saved first and last name.
        QCOMPARE(header.initials(), QString("AL"));
        auto after = start(SupabaseService::getSharedSudData());
        QTRY_VERIFY(after->done);
        QVERIFY(after->value && *after->value);
        const QJsonObject userData = (*after->value)->value("user_data").toObject();
        QCOMPARE(userData.value("first_name").toString(), QString("Ann"));
        QCOMPARE(userData.value("last_name").toString(), QString("Lee"));
        QCOMPARE(userData.value("country").toString(), QString("Czechia (Czech Republic)"));
        QVERIFY((*after->value)->contains("security_data"));
        // An unchanged call count shows the new snapshot came from the local merge and not from a
        // new request.
        QCOMPARE(backend->calls("/rest/v1/rpc/sud"), sudCalls);
    }

    // Without a browser the user reads why, both for the browser sign-in and
    // for the download page.
    void browserFailuresAreShown_data()
    {
        QTest::addColumn<QByteArray>("opener"); // empty: no xdg-open at all
        QTest::addColumn<QString>("expected");
        // A script that writes a reason to stderr and exits with 3. The shown reason must contain
        // that stderr text.
        QTest::newRow("opener fails")
            << QByteArray("#!/bin/sh\necho 'xdg-open: no method available for opening this address' >&2\nexit 3\n")
            << "no method available";
        // With no opener on the PATH at all, the reason says the program could not be started.
        QTest::newRow("opener missing") << QByteArray() << "could not be started";
    }
    void browserFailuresAreShown()
    {
        QFETCH(QByteArray, opener);
        QFETCH(QString, expected);
        QTemporaryDir bin;
        if (!opener.isEmpty()) {
            QFile file(bin.filePath("xdg-open"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(opener);
            file.close();
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        // PATH is set to the temporary directory alone, so only the test's script (or nothing) is
        // found. The scope guard restores the old PATH even when a QVERIFY returns early.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit());
        auto restore = qScopeGuard([&] { qputenv("PATH", path); });

        Messages messages;
        // Opening the download page resolves to a reason string. The same reason, wrapped in the
        // open_failed text, has to appear as an Error message.
        auto download = start(DashboardSidebarSupport::openDownloadPage());
        QTRY_VERIFY_WITH_TIMEOUT(download->done, 10000);
        QVERIFY(download->value);
        const QString reason = *download->value;
        QVERIFY2(reason.contains(expected), qPrintable(reason));
        const QString shown = trKey("client_custom.browser.open_failed", {reason});
        QCOMPARE(messages.lastText(), shown);
        QCOMPARE(messages.lastKind(), DialogHost::Error);

        // Browser sign-in has to show the very same text in its own error field, not as a separate
        // message.
        LoginController login;
        login.handleOAuthLogin("google");
        QTRY_VERIFY_WITH_TIMEOUT(!login.errorMessage().isEmpty(), 10000);
        QCOMPARE(login.errorMessage(), shown);
    }

    // When the users-table write fails, the dialog still closes, because the metadata save is what
    // counts. When the metadata update fails, the dialog stays open with a message, the entered
    // values are kept, and no table write is tried.
    void profileCompletionFailures()
    {
        backend->seedUser("ann@x.test");
        QVERIFY(backend->signIn("ann@x.test"));
        auto fill = [](ProfileCompletionController &profile) {
            profile.setFirstName("Ann");
            profile.setLastName("Lee");
            profile.chooseCountry("United Kingdom", "gb");
            profile.setHearAbout("google");
        };
        // A failed mirror row still closes the dialog.
        backend->fault({{"path", "/rest/v1/users"}, {"status", 500}, {"body", QJsonObject{{"message", "down"}}}});
        ProfileCompletionController saved;
        QSignalSpy closed(&saved, &ProfileCompletionController::closeRequested);
        fill(saved);
        saved.submit();
        QTRY_COMPARE(closed.count(), 1);

        // A failed metadata update keeps it open with the message and writes no row.
        backend->control("DELETE", "/__test/journal");
        backend->fault({{"method", "PUT"}, {"path", "/auth/v1/user"}, {"status", 500}, {"body", QJsonObject{{"msg", "down"}}}});
        Messages messages;
        ProfileCompletionController kept;
        QSignalSpy keptClosed(&kept, &ProfileCompletionController::closeRequested);
        fill(kept);
        kept.submit();
        QTRY_COMPARE(messages.spy.count(), 1);
        QVERIFY(messages.lastText().startsWith("client_custom.profile_completion.failed_save_profile"));
        QTRY_VERIFY(!kept.busy());
        QCOMPARE(keptClosed.count(), 0);
        // A metadata failure stops the save before the users table is touched, so that path sees
        // no calls at all.
        QCOMPARE(backend->calls("/rest/v1/users"), 0);
        // The typed first name stays in the form, so the user can simply try again.
        QCOMPARE(kept.firstName(), QString("Ann"));
    }

    // The account is already confirmed, so start() reports it at once. The hand-over to the gate
    // waits 2300 ms of screen time. At 2299 ms nothing has opened, and after 1 ms more plus
    // another 5000 ms exactly one gate request is logged.
    void emailConfirmationHandsOverOnce()
    {
        backend->seedUser("ann@x.test");
        QVERIFY(backend->signIn("ann@x.test")); // confirmed already
        ManualScreenTimers timers;
        NavigationLog nav;
        EmailConfirmationController confirm;
        confirm.setEmail("ann@x.test");
        confirm.start();
        QVERIFY(confirm.confirmed());
        // This real wait lets the replayed sign-in event arrive. Hearing the confirmation again
        // must not schedule a second hand-over.
        QTest::qWait(200); // the replayed sign-in event finds it confirmed too
        timers.advance(2299);
        QCOMPARE(nav.pages, QStringList{});
        timers.advance(1);
        timers.advance(5000);
        QCOMPARE(nav.pages, QStringList{"AuthWrapper.qml"});
    }

    // The first resend meets a 429 rate-limit answer and shows an Error message. The second one
    // gets through, shows the email_sent message, and leaves a signup mail for the address.
    void emailConfirmationResend()
    {
        backend->control("POST", "/__test/seed/user",
                         QJsonObject{{"email", "uma@x.test"}, {"password", kPassword}, {"confirmed", false}});
        backend->fault({{"path", "/auth/v1/resend"}, {"status", 429},
                        {"body", QJsonObject{{"error_code", "over_email_send_rate_limit"}, {"msg", "Email rate limit exceeded"}}}});
        Messages messages;
        EmailConfirmationController confirm;
        confirm.setEmail("uma@x.test");
        confirm.resendConfirmation();
        QTRY_COMPARE(messages.spy.count(), 1);
        QCOMPARE(messages.lastKind(), DialogHost::Error);
        QTRY_VERIFY(!confirm.resending());
        confirm.resendConfirmation();
        QTRY_COMPARE(messages.spy.count(), 2);
        QCOMPARE(messages.lastText(), QString("client_custom.confirm_email.email_sent"));
        QCOMPARE(mail("uma@x.test", "signup").value("to").toString(), QString("uma@x.test"));
    }

    // The first send shows code_sent with no countdown. Five digits verify nothing, and a wrong
    // six-digit code shows the failure and empties the code. The right code opens the dashboard,
    // and after that no code is verified again.
    void newAddressConfirmed()
    {
        QVERIFY(startAddressChange("ann@x.test", "ann.new@x.test"));

        ManualScreenTimers timers;
        NavigationLog nav;
        Messages messages;
        NewEmailConfirmationController change;
        change.setNewEmail("ann.new@x.test");
        change.sendInitialCode();
        QTRY_VERIFY(change.codeSent());
        QTRY_VERIFY(!change.sending());
        QCOMPARE(messages.lastText(), QString("client_custom.new_email_confirm.code_sent"));
        // No countdown follows the first send, so resend is allowed at once.
        QVERIFY(change.resendEnabled()); // no countdown after the first send

        change.editCode("12345");
        // With only five digits, verify() starts nothing.
        change.verify(); // five digits: nothing
        QVERIFY(!change.verifying());
        const QString code = mail("ann.new@x.test", "email_change").value("code").toString();
        QVERIFY(!code.isEmpty());
        const QString wrong = code == "000000" ? "111111" : "000000";
        change.editCode(wrong);
        QTRY_VERIFY(change.errorMessage().startsWith("client_custom.new_email_confirm.failed_email_change"));
        // After a refused code, the controller's code is emptied so the next try starts blank.
        QCOMPARE(change.code(), QString()); // emptied for the next try
        QTRY_VERIFY(!change.verifying());
        change.editCode(code);
        QTRY_COMPARE(nav.pages, QStringList{"DashboardScreen.qml"});
        QVERIFY(change.changed());
        // Once the change is confirmed, entering the code again starts no verification.
        change.editCode(code); // a confirmed change is never verified again
        QVERIFY(!change.verifying());
    }

    // The code field as the user sees it: a refused code leaves it empty
    // for the next try, and it goes on following what the user types.
    void newAddressCodeFieldEmptiedAfterARefusedCode()
    {
        QVERIFY(startAddressChange("ann@x.test", "ann.new@x.test"));
        ShownPage shown("NewEmailConfirmationScreen.qml", {{"newEmail", "ann.new@x.test"}});
        QVERIFY(shown.page);
        auto *change = shown.page->findChild<NewEmailConfirmationController *>();
        QVERIFY(change);
        change->sendInitialCode();
        QTRY_VERIFY(change->codeSent() && !change->sending());
        QQuickItem *field = findItem(shown.page, "codeField");
        QVERIFY(field);
        QTRY_VERIFY(field->isVisible());
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());
        const QString code = mail("ann.new@x.test", "email_change").value("code").toString();
        // The wrong six digits are typed as keys. The sixth one makes the page verify the code.
        shown.type(code == "000000" ? "111111" : "000000");
        QTRY_VERIFY(change->errorMessage().startsWith("client_custom.new_email_confirm.failed_email_change"));
        QTRY_VERIFY(!change->verifying());
        QCOMPARE(field->property("text").toString(), QString());
        shown.type("12");
        QCOMPARE(field->property("text").toString(), QString("12"));
        QCOMPARE(change->code(), QString("12"));
    }

    // A resend starts a 60 s countdown at once. It reads 1 at 59000 ms and 0 at 60000 ms with the
    // plain resend label, but resending is allowed only one second later. A failed resend drops
    // the countdown to 0 and allows a resend straight away.
    void newAddressResendCountdown()
    {
        QVERIFY(startAddressChange("ann@x.test", "ann.new@x.test"));
        backend->control("POST", "/__test/settings", QJsonObject{{"mail_interval_seconds", 0}});
        ManualScreenTimers timers;
        NewEmailConfirmationController change;
        change.resendCode();
        QCOMPARE(change.resendCountdown(), 60);
        QTRY_VERIFY(backend->calls("/functions/v1/send-email-change-confirmation") == 1);
        timers.advance(59000);
        QCOMPARE(change.resendCountdown(), 1);
        timers.advance(1000);
        QCOMPARE(change.resendCountdown(), 0);
        QCOMPARE(change.resendText(), QString("client_custom.new_email_confirm.resend_code"));
        // At a count of 0 the label already reads resend, but the button stays off until the next
        // 1000 ms tick.
        QVERIFY(!change.resendEnabled()); // one more second
        timers.advance(1000);
        QVERIFY(change.resendEnabled());

        // A failed resend ends the countdown at once.
        backend->fault({{"path", "/functions/v1/send-email-change-confirmation"}, {"status", 500}, {"body", QJsonObject{{"error", "down"}}}});
        change.resendCode();
        QTRY_VERIFY(change.errorMessage().startsWith("client_custom.new_email_confirm.failed_resend_code"));
        QCOMPARE(change.resendCountdown(), 0);
        QVERIFY(change.resendEnabled());
    }

    // A screen closed while its request is out must not touch its freed state
    // when the answer arrives (run under the sanitizer build).
    void disposedWhileRequestInFlight_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("screen");
        QTest::newRow("sign-in") << "/auth/v1/token" << 0;
        QTest::newRow("sign-up") << "/auth/v1/signup" << 1;
        QTest::newRow("password reset") << "/auth/v1/recover" << 2;
        QTest::newRow("code mail") << "/functions/v1/send-otp-email" << 3;
        QTest::newRow("two-factor challenge") << "/rest/v1/rpc/user_totp_factor_id" << 4;
        QTest::newRow("profile save") << "/auth/v1/user" << 5;
        QTest::newRow("new address code") << "/rest/v1/rpc/vud" << 6;
        QTest::newRow("e-mail confirmation resend") << "/auth/v1/resend" << 7;
    }
    void disposedWhileRequestInFlight()
    {
        QFETCH(QString, path);
        QFETCH(int, screen);
        backend->seedUser("ann@x.test");
        // From the code mail onward, each screen works on the signed-in account, so a session is
        // created first.
        if (screen >= 3)
            QVERIFY(backend->signIn("ann@x.test"));
        // Each request on the path is held 700 ms, which leaves room to delete the screen while
        // its answer is still on the way.
        backend->fault({{"path", path}, {"delay_ms", 700}});
        NavigationLog nav;
        // A QPointer goes null if the controller is destroyed, so QVERIFY(owner) shows it still
        // exists when the test deletes it.
        QPointer<QObject> owner;
        switch (screen) {
        case 0: {
            auto *c = new LoginController;
            c->setEmail("ann@x.test");
            c->setPassword(kPassword);
            c->handleLogin();
            owner = c;
            break;
        }
        case 1: {
            auto *c = new RegisterController;
            c->setEmail("zed@x.test");
            c->setPassword(kPassword);
            c->setConfirmPassword(kPassword);
            c->setAcceptTerms(true);
            c->handleRegister();
            owner = c;
            break;
        }
        case 2: {
            auto *c = new ForgotPasswordController;
            c->setEmail("ann@x.test");
            c->handleResetPassword();
            owner = c;
            break;
        }
        case 3: {
            auto *c = new OtpEntryController;
            c->setEmail("ann@x.test");
            c->start();
            owner = c;
            break;
        }
        case 4: {
            auto *c = new TwoFactorLoginController;
            c->start();
            owner = c;
            break;
        }
        case 5: {
            auto *c = new ProfileCompletionController;
            c->setFirstName("Ann");
            c->setLastName("Lee");
            c->chooseCountry("Chad", "td");
            c->setHearAbout("quora");
            c->submit();
            owner = c;
            break;
        }
        case 6: {
            auto *c = new NewEmailConfirmationController;
            c->sendInitialCode();
            owner = c;
            break;
        }
        case 7: {
            auto *c = new EmailConfirmationController;
            c->setEmail("ann@x.test");
            c->resendConfirmation();
            owner = c;
            break;
        }
        }
        QVERIFY(owner);
        QTRY_COMPARE(backend->calls(path) >= 1, true);
        delete owner.data();
        // The answer arrives after the screen is gone.
        QTRY_VERIFY_WITH_TIMEOUT(backend->journal(path).last().toObject().value("status").toInt() != 0, 5000);
        QTest::qWait(400);
        // A deleted screen must not navigate: neither the gate nor the code page may be requested.
        QCOMPARE(nav.pages.count("AuthWrapper.qml") + nav.pages.count("OTPVerificationScreen.qml"), 0);
    }
};

// QTEST_MAIN supplies main() and the application object that the windows and the event loop need.
// The moc include builds the meta-object code for this class, which is declared in this .cpp file.
QTEST_MAIN(AccountScreensTest)
#include "account_screens_test.moc"
