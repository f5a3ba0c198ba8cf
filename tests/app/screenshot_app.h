// The start every screenshot tool of a signed-in page shares: the in-process
// stand-in's session service, a light English preference store, the app
// started on a fake host, and a sign-in that ends on the device setup page.
// Header only: the tools link the shell support and the stand-in fixture.
#pragma once

#include "backend_fixture.h"

#include "app_environment.h"
#include "quick_items.h"
#include "providers/preference_store.h"
#include "providers/theme_provider.h"
#include "shell_test_support.h"
#include "startup.h"
#include "ui/navigator.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace quorvel::test {

class ScreenshotApp {
public:
    // Seed the stand-in before this: the session service starts here.
    explicit ScreenshotApp(coretest::BackendFixture &backend, QSize size = {1400, 900})
        : backend_(backend)
    {
        if (!backend_.startSessionService())
            qFatal("the session service did not start");
        store->values.insert(QStringLiteral("theme_mode"), QStringLiteral("light"));
        store->values.insert(QStringLiteral("locale"), QStringLiteral("en"));
        PreferenceStore::setApp(store);
        ThemeProvider::instance().setThemeMode(ThemeProvider::Light);
        Navigator::instance().reset();
        host = std::make_unique<FakeHost>();
        env = std::make_unique<AppEnvironment>(&host->context);
        runStartup({}, *env);
        window = host->window.get();
        window->resize(size);
        // The splash and the sign-in page settle before anyone signs in.
        QTest::qWait(2500);
    }

    // Signs in through the session service; this computer has no device row
    // in a fresh stand-in, so the gate opens the device setup.
    void signInToDeviceSetup(const char *email)
    {
        if (!backend_.signIn(email))
            qFatal("sign-in failed");
        if (!QTest::qWaitFor([] { return Navigator::instance().currentRoute() == QLatin1String("/device-setup"); }, 10000))
            qWarning("the gate did not open the device setup");
    }

    // Fills the short name the setup asks for, continues, and waits for the
    // dashboard to settle.
    void finishDeviceSetup(const QString &shortName)
    {
        QTest::qWait(800);
        if (QObject *setup = findObject(window->contentItem(), QStringLiteral("deviceSetupScreen")))
            setup->property("setupState").value<QObject *>()->setProperty("shortName", shortName);
        if (QObject *next = findObject(window->contentItem(), QStringLiteral("continueButton")))
            QMetaObject::invokeMethod(next, "clicked");
        waitForRoute("/dashboard");
        QTest::qWait(1200);
    }

    // Switches the dashboard to one of its pages as the side bar does.
    void showDashboardPage(int page)
    {
        if (QObject *screen = findObject(window->contentItem(), QStringLiteral("dashboardScreen")))
            if (QObject *dashboard = qvariant_cast<QObject *>(screen->property("dashboardState")))
                QMetaObject::invokeMethod(dashboard, "onTabChanged", Q_ARG(int, page));
    }

    // A user with a name, as most pictures want; answers the new id.
    static QString seedUser(coretest::BackendFixture &backend, const QString &email, const QString &first,
                            const QString &last)
    {
        return backend
            .control("POST", "/__test/seed/user",
                     QJsonObject{{"email", email}, {"password", "secret123"},
                                 {"metadata", QJsonObject{{"first_name", first}, {"last_name", last}}}})
            .json.toObject()
            .value("id")
            .toString();
    }

    // Two more devices of the user: an office desktop online and a phone
    // offline, the recipients most pictures choose from.
    static void seedOtherDevices(coretest::BackendFixture &backend, const QString &user)
    {
        backend.control("POST", "/__test/seed/devices",
                        QJsonArray{QJsonObject{{"id", "desk"}, {"user_id", user}, {"device_id", "desk-id"},
                                               {"name", "Office desktop"}, {"short_name", "off"}, {"platform", "windows"},
                                               {"is_online", true}},
                                   QJsonObject{{"id", "phone"}, {"user_id", user}, {"device_id", "phone-id"},
                                               {"name", "Ann's phone"}, {"platform", "android"}, {"is_online", false}}});
    }

    static bool waitForRoute(const char *route, int ms = 10000)
    {
        const QLatin1String wanted(route);
        if (QTest::qWaitFor([wanted] { return Navigator::instance().currentRoute() == wanted; }, ms))
            return true;
        qWarning("the route %s did not open", route);
        return false;
    }

    std::shared_ptr<MemoryPreferenceStore> store = std::make_shared<MemoryPreferenceStore>();
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<AppEnvironment> env;
    QQuickWindow *window = nullptr;

private:
    coretest::BackendFixture &backend_;
};

} // namespace quorvel::test
