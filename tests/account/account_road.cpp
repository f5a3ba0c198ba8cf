// The account road through the real root view against the in-process
// stand-in, with a screenshot of every screen on the way: registration, the
// e-mailed code (read from the stand-in's mailbox), profile completion,
// device setup, the dashboard, sign-out, password sign-in, a refused
// password, browser sign-in, two-factor sign-in with a code computed from the
// factor's secret, password reset, e-mail confirmation, a confirmed change
// of address, and a restart of the stand-in and the app on the same
// database. Material elevation needs a real X server, so run it under Xvfb:
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb
//       build/bin/account_road docs/screenshots
#include "backend_fixture.h"
#include "shell_test_support.h"
#include "test_support.h"

#include "app_environment.h"
#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "providers/theme_provider.h"
#include "services/device_service.h"
#include "services/supabase_service.h"
#include "startup.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "ui/screens/email_confirmation_screen.h"
#include "ui/screens/forgot_password_screen.h"
#include "ui/screens/login_screen.h"
#include "ui/screens/new_email_confirmation_screen.h"
#include "ui/screens/register_screen.h"
#include "ui/screens/two_factor_login_screen.h"
#include "ui/widgets/dashboard_header.h"
#include "ui/widgets/otp_verification.h"
#include "ui/widgets/profile_completion.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <QJsonArray>
#include <QFile>
#include <QTemporaryDir>
#include <QQuickItem>
#include <QTest>

#include <functional>

using namespace quorvel;
using namespace quorvel::test;
using namespace coretest;

namespace {

QString folder;
int failures = 0;

void step(bool ok, const char *what)
{
    // Straight to stderr: the app's start-up discards Qt's message output.
    std::fprintf(stderr, "%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok)
        ++failures;
}

void shoot(QQuickWindow *window, const QString &name, int settleMs = 700)
{
    QTest::qWait(settleMs);
    const QImage image = window->grabWindow();
    const QString path = QDir(folder).filePath(QStringLiteral("account-") + name + QStringLiteral(".png"));
    step(!image.isNull() && image.save(path), qPrintable(QStringLiteral("screenshot ") + path));
}

// The newest controller of a type in the window (pages being replaced may
// still hold the older one for a moment).
#define NEED(p)                                                                                                        \
    if (!(p)) {                                                                                                        \
        step(false, "found " #p);                                                                                      \
        return 1;                                                                                                      \
    }

template<typename T>
T *find(QQuickWindow *window)
{
    // Let a page transition end, so a page on its way out is not picked.
    QTest::qWait(600);
    T *found = nullptr;
    waitUntil(
        [&] {
            // Pages hang in the visual tree; their controllers are QObject children.
            found = nullptr;
            std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                for (T *candidate : item->findChildren<T *>(Qt::FindDirectChildrenOnly))
                    found = candidate;
                for (QQuickItem *child : item->childItems())
                    walk(child);
            };
            walk(window->contentItem());
            return found != nullptr;
        },
        8000);
    return found;
}

bool waitRoute(const QString &route, int ms = 10000)
{
    return QTest::qWaitFor([&] { return Navigator::instance().currentRoute() == route; }, ms);
}

bool waitUntil(const std::function<bool()> &done, int ms)
{
    const bool ok = QTest::qWaitFor(done, ms);
    if (!ok)
        qWarning("waited %d ms in vain", ms);
    return ok;
}

template<typename T>
bool finish(QCoro::Task<T> task)
{
    auto outcome = start(std::move(task));
    return QTest::qWaitFor([&] { return outcome->done; }, 10000) && !outcome->error;
}

void typeCode(OtpEntryController *otp, const QString &code)
{
    for (int i = 0; i < code.size(); ++i) {
        otp->edit(i, code.mid(i, 1));
        QTest::qWait(60);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);

    // A database file, so the stand-in can be restarted on it (step 11).
    QTemporaryDir dataDir;
    localbackend::ServerOptions options = BackendFixture::testOptions();
    options.databasePath = dataDir.filePath(QStringLiteral("standin.sqlite"));
    auto backend = std::make_unique<BackendFixture>(options);
    // The desktop's secret store, which outlives both the app and the stand-in.
    supabase::MemorySecretStore keptSecrets;
    auto store = std::make_shared<MemoryPreferenceStore>();
    store->values.insert(QStringLiteral("theme_mode"), QStringLiteral("light"));
    PreferenceStore::setApp(store);
    Navigator::instance().reset();
    auto &service = SupabaseService::instance();
    service.setBackendConfig({backend->server().baseUrl(), backend->server().anonKey(), &keptSecrets});
    // The system browser's stand-in: an xdg-open first on the PATH that
    // follows the authorize address to the loopback callback, as a browser
    // does after the user approved.
    QTemporaryDir browserDir;
    {
        QFile opener(browserDir.filePath(QStringLiteral("xdg-open")));
        opener.open(QIODevice::WriteOnly);
        opener.write("#!/bin/sh\nexec curl -s -L -o /dev/null \"$1\"\n");
        opener.close();
        opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", browserDir.path().toLocal8Bit() + ':' + qgetenv("PATH"));
    }

    auto host = std::make_unique<FakeHost>();
    host->window->resize(1280, 820);
    auto env = std::make_unique<AppEnvironment>(&host->context);
    runStartup({}, *env);
    QQuickWindow *w = host->window.get();

    // 1. No session: the sign-in page, wide and compact.
    step(waitRoute(QStringLiteral("/login")), "start without a session ends on /login");
    shoot(w, QStringLiteral("login-wide"), 1200);
    w->resize(720, 820);
    shoot(w, QStringLiteral("login-compact"));
    w->resize(1280, 820);
    Localization::instance().setLocale(QStringLiteral("ar"));
    shoot(w, QStringLiteral("login-arabic"), 900);
    Localization::instance().setLocale(QStringLiteral("en"));

    // 2. Registration, then the code entry with the code from the mailbox.
    auto *first = find<LoginController>(w);
    NEED(first);
    first->openRegister();
    step(waitRoute(QStringLiteral("/register")), "the sign-in page opens /register over itself");
    auto *reg = find<RegisterController>(w);
    NEED(reg);
    reg->setEmail(QStringLiteral("newcomer@x.test"));
    reg->setPassword(QStringLiteral("secret123"));
    reg->setConfirmPassword(QStringLiteral("secret1234"));
    reg->handleRegister();
    shoot(w, QStringLiteral("register-checks"));
    reg->setConfirmPassword(QStringLiteral("secret123"));
    reg->setAcceptTerms(true);
    reg->handleRegister();
    auto *otp = find<OtpEntryController>(w);
    NEED(otp);
    NEED(otp);
    waitUntil([&] { return otp && !otp->busy(); }, 10000);
    shoot(w, QStringLiteral("code-entry"));
    const QString code = backend->control("GET", "/__test/mail?to=newcomer@x.test&kind=otp:registration").json["code"].toString();
    step(code.size() == 6, "the code mail is in the stand-in's mailbox");
    typeCode(otp, code == "000000" ? "111111" : "000000");
    waitUntil([&] { return !otp->errorMessage().isEmpty(); }, 8000);
    shoot(w, QStringLiteral("code-entry-wrong"));
    typeCode(otp, code);
    waitUntil([&] { return otp->success(); }, 8000);
    shoot(w, QStringLiteral("code-entry-accepted"), 900);

    // 3. The gate sends the new account to device setup.
    step(waitRoute(QStringLiteral("/device-setup"), 15000), "the accepted code leads through the gate to /device-setup");
    shoot(w, QStringLiteral("device-setup"), 1200);

    // 4. The dashboard opens the profile completion for a blank first name.
    auto deviceId = start(DeviceService::instance().getDeviceId());
    waitUntil([&] { return deviceId->done; }, 5000);
    backend->control("POST", "/__test/seed/devices",
                    QJsonObject{{"user_id", service.currentUser()->id()}, {"device_id", deviceId->value.value_or(QString())},
                                {"name", "This computer"}, {"platform", "linux"}});
    DeviceService::instance().resetForTest();
    Navigator::instance().replace(QStringLiteral("/auth"));
    step(waitRoute(QStringLiteral("/dashboard"), 15000), "with a device row the gate opens /dashboard");
    auto *profile = find<ProfileCompletionController>(w);
    step(profile != nullptr, "the dashboard opens the profile completion for a blank first name");
    NEED(profile);
    shoot(w, QStringLiteral("profile-empty"), 1000);
    profile->submit();
    shoot(w, QStringLiteral("profile-checks"));
    profile->setFirstName(QStringLiteral("Nia"));
    profile->setLastName(QStringLiteral("Okafor"));
    profile->togglePanel();
    profile->setSearch(QStringLiteral("united"));
    shoot(w, QStringLiteral("profile-countries"));
    profile->chooseCountry(QStringLiteral("United Kingdom"), QStringLiteral("gb"));
    profile->setHearAbout(QStringLiteral("communityForum"));
    profile->setDetails(QStringLiteral("A photography forum"));
    shoot(w, QStringLiteral("profile-filled"));
    QPointer<ProfileCompletionController> open(profile);
    profile->submit();
    step(QTest::qWaitFor([&] { return !open; }, 10000), "a saved profile closes the dialog");
    step(service.currentUser()->userMetadata().value("first_name").toString() == "Nia", "the metadata holds the first name");
    {
        auto *header = find<DashboardHeaderState>(w);
        step(header && waitUntil([&] { return header->displayName() == QStringLiteral("Nia Okafor"); }, 5000),
             "the header shows the saved name at once");
    }
    shoot(w, QStringLiteral("dashboard"), 1200);

    // 5. Sign out, then a refused password and a good one.
    finish(service.signOut());
    Navigator::instance().replace(QStringLiteral("/auth"));
    step(waitRoute(QStringLiteral("/login")), "after sign-out the gate shows /login");
    auto *login = find<LoginController>(w);
    NEED(login);
    login->setEmail(QStringLiteral("newcomer@x.test"));
    login->setPassword(QStringLiteral("not-the-password"));
    login->handleLogin();
    waitUntil([&] { return !login->errorMessage().isEmpty(); }, 10000);
    shoot(w, QStringLiteral("login-wrong-password"));
    login->setPassword(QStringLiteral("secret123"));
    login->handleLogin();
    step(waitRoute(QStringLiteral("/dashboard"), 15000), "password sign-in leads through the gate to /dashboard");
    shoot(w, QStringLiteral("dashboard-after-sign-in"), 1000);

    // 6. Browser sign-in: the stand-in's authorize approves as a test user.
    finish(service.signOut());
    Navigator::instance().replace(QStringLiteral("/auth"));
    waitRoute(QStringLiteral("/login"));
    backend->control("POST", "/__test/oauth", QJsonObject{{"mode", "approve"}, {"email", "browser.user@x.test"}});
    auto *c1 = find<LoginController>(w);

    NEED(c1);

    c1->handleOAuthLogin(QStringLiteral("google"));
    step(waitRoute(QStringLiteral("/device-setup"), 20000), "browser sign-in leads through the gate to /device-setup");
    shoot(w, QStringLiteral("browser-sign-in-done"), 800);

    // 7. An account with an authenticator factor on a computer it has not registered.
    finish(service.signOut());
    const QJsonObject seeded = backend->control("POST", "/__test/seed/user",
                                               QJsonObject{{"email", "tia@x.test"}, {"password", "secret123"},
                                                           {"totp_secret", "JBSWY3DPEHPK3PXP"},
                                                           {"metadata", QJsonObject{{"first_name", "Tia"}}}})
                                   .json.toObject();
    Navigator::instance().replace(QStringLiteral("/auth"));
    waitRoute(QStringLiteral("/login"));
    login = find<LoginController>(w);
    NEED(login);
    login->setEmail(QStringLiteral("tia@x.test"));
    login->setPassword(QStringLiteral("secret123"));
    login->handleLogin();
    auto *tfa = find<TwoFactorLoginController>(w);
    NEED(tfa);
    NEED(tfa);
    waitUntil([&] { return tfa && !tfa->challengeId().isEmpty() && !tfa->busy(); }, 10000);
    tfa->setCode(QStringLiteral("abcdef"));
    waitUntil([&] { return !tfa->errorMessage().isEmpty() && !tfa->busy(); }, 10000);
    shoot(w, QStringLiteral("two-factor-refused"));
    const QString totp =
        backend->control("GET", "/__test/totp?factor_id=" + seeded.value("factor_id").toString()).json["code"].toString();
    tfa->setCode(totp);
    step(waitRoute(QStringLiteral("/device-setup"), 15000), "a right authenticator code leads to /device-setup");

    // 8. Password reset, over the sign-in page.
    finish(service.signOut());
    Navigator::instance().replace(QStringLiteral("/auth"));
    waitRoute(QStringLiteral("/login"));
    auto *c2 = find<LoginController>(w);

    NEED(c2);

    c2->openForgotPassword();
    auto *forgot = find<ForgotPasswordController>(w);
    NEED(forgot);
    shoot(w, QStringLiteral("forgot-password"));
    forgot->setEmail(QStringLiteral("tia@x.test"));
    forgot->handleResetPassword();
    waitUntil([&] { return forgot->sent(); }, 10000);
    shoot(w, QStringLiteral("forgot-password-sent"));
    forgot->close();
    waitRoute(QStringLiteral("/login"));

    // 9. An unconfirmed address waits on the e-mail confirmation screen.
    backend->control("POST", "/__test/settings", QJsonObject{{"auto_confirm", false}});
    backend->control("POST", "/__test/seed/user", QJsonObject{{"email", "uma@x.test"}, {"password", "secret123"}, {"confirmed", false}});
    login = find<LoginController>(w);
    NEED(login);
    login->setEmail(QStringLiteral("uma@x.test"));
    login->setPassword(QStringLiteral("secret123"));
    login->handleLogin();
    const bool waiting = waitRoute(QStringLiteral("/email-confirmation"), 10000);
    step(waiting, "an unconfirmed address is sent to /email-confirmation");
    if (!waiting)
        Navigator::instance().replace(QStringLiteral("/email-confirmation"));
    shoot(w, QStringLiteral("email-confirmation"), 1000);
    auto *c3 = find<EmailConfirmationController>(w);

    NEED(c3);

    c3->backToSignIn();
    step(waitRoute(QStringLiteral("/login")), "the way back signs out and shows /login");
    backend->control("POST", "/__test/settings", QJsonObject{{"auto_confirm", true}});

    // 10. A confirmed change of address (the settings page starts it).
    login = find<LoginController>(w);
    NEED(login);
    login->setEmail(QStringLiteral("newcomer@x.test"));
    login->setPassword(QStringLiteral("secret123"));
    login->handleLogin();
    waitRoute(QStringLiteral("/dashboard"), 15000);
    step(finish(service.client().rpc(QStringLiteral("vud"), QJsonObject{{"p_action", "initiate_email_change"},
                                                                         {"p_email", "newcomer.moved@x.test"}})),
         "the change of address is pending");
    Navigator::instance().replaceWithPage(QStringLiteral("NewEmailConfirmationScreen.qml"),
                                          {{QStringLiteral("newEmail"), QStringLiteral("newcomer.moved@x.test")}});
    auto *change = find<NewEmailConfirmationController>(w);
    NEED(change);
    shoot(w, QStringLiteral("new-email-send"));
    change->sendInitialCode();
    waitUntil([&] { return change->codeSent() && !change->sending(); }, 10000);
    shoot(w, QStringLiteral("new-email-code"));
    const QString changeCode =
        backend->control("GET", "/__test/mail?to=newcomer.moved@x.test&kind=email_change").json["code"].toString();
    change->editCode(changeCode);
    step(waitRoute(QStringLiteral("/dashboard"), 10000), "a confirmed change of address opens /dashboard");
    finish(service.client().auth().refreshSession());
    step(service.currentUser() && service.currentUser()->email() == "newcomer.moved@x.test", "the account has the new address");

    // 11. The user quits the app, the stand-in stops; both start again on
    // the same database, and the kept session opens the dashboard.
    {
        env.reset();
        backend.reset();
        host.reset();
        // What a process end takes with it: the page history and the message bars.
        Navigator::instance().reset();
        DialogHost::instance().clearBars();
        backend = std::make_unique<BackendFixture>(options);
        service.setBackendConfig({backend->server().baseUrl(), backend->server().anonKey(), &keptSecrets});
        host = std::make_unique<FakeHost>();
        host->window->resize(1280, 820);
        env = std::make_unique<AppEnvironment>(&host->context);
        runStartup({}, *env);
        w = host->window.get();
        step(waitRoute(QStringLiteral("/dashboard"), 20000),
             "after a restart of the stand-in and the app on the same database the kept session opens /dashboard");
        shoot(w, QStringLiteral("dashboard-after-restart"), 1000);
    }

    // 12. The dark theme.
    ThemeProvider::instance().setThemeMode(ThemeProvider::Dark);
    finish(service.signOut());
    Navigator::instance().replace(QStringLiteral("/auth"));
    waitRoute(QStringLiteral("/login"));
    // Let the address change's message bar run out (4 s) before the picture.
    QTest::qWait(4500);
    shoot(w, QStringLiteral("login-dark"), 1200);
    auto *c4 = find<LoginController>(w);

    NEED(c4);

    c4->openRegister();
    shoot(w, QStringLiteral("register-dark"), 1000);

    std::fprintf(stderr, "%d step(s) failed\n", failures);
    return failures == 0 ? 0 : 1;
}
