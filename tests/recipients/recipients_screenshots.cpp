// Screenshots of the recipients pages for review, against the in-process
// stand-in: the device setup of a new computer, the devices page with its
// settings dialog, and the friends page with requests and a close friend,
// light and dark, wide and compact, and in Arabic. Run under Xvfb:
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb
//       build/bin/recipients_screenshots docs/screenshots
#include "backend_fixture.h"

#include "app_environment.h"
#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "providers/theme_provider.h"
#include "quick_items.h"
#include "screenshot_app.h"
#include "screenshot_support.h"
#include "shell_test_support.h"
#include "startup.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QDateTime>
#include <QQuickItem>
#include <QTest>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Looks up the item by objectName anywhere under the window's content item, then reads the named
// property as an object. It warns and returns null when the item is not there. It also yields null
// when the property holds no QObject, so callers test the result before use.
QObject *stateOf(QQuickWindow *window, const char *item, const char *property)
{
    QObject *page = findItem(window->contentItem(), QString::fromLatin1(item));
    if (!page) {
        qWarning("no %s", item);
        return nullptr;
    }
    return page->property(property).value<QObject *>();
}

// Gives a local timestamp the given number of seconds before now, in ISO form with milliseconds.
// For example, isoAgo(2 * 3600) is two hours ago. The seeded ages therefore stay relative to the
// moment of the run.
QString isoAgo(qint64 seconds) { return QDateTime::currentDateTime().addSecs(-seconds).toString(Qt::ISODateWithMs); }

// Makes two control calls in order: the first creates the sign-in account with a fixed password
// and the names as metadata, and the second writes the profile row under the id returned by the
// first. The second call cannot run first because it needs that id.
QString seedUser(coretest::BackendFixture &backend, const QString &email, const QString &first, const QString &last, qint64 color)
{
    const QString id = backend.control("POST", "/__test/seed/user",
                                       QJsonObject{{"email", email}, {"password", "secret123"},
                                                   {"metadata", QJsonObject{{"first_name", first}, {"last_name", last}}}})
                           .json.toObject()
                           .value("id")
                           .toString();
    backend.control("POST", "/__test/seed/users",
                    QJsonObject{{"id", id}, {"email", email}, {"first_name", first}, {"last_name", last}, {"color", color}});
    return id;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ScreenshotSet shots(argc, argv, QStringLiteral("recipients"), 900);

    coretest::BackendFixture backend;
    // All people, devices and friendships are seeded before the app starts, so its first loads
    // already see them.
    const QString ann = seedUser(backend, "ann@x.test", "Ann", "Lee", 0xFF2196F3);
    const QString bo = seedUser(backend, "bo.kim@x.test", "Bo", "Kim", 0xFF4CAF50);
    const QString cy = seedUser(backend, "cy@x.test", "Cy", "Okafor", 0xFF9C27B0);
    const QString dee = seedUser(backend, "dee@x.test", "Dee", "Silva", 0xFFFF9800);
    // Eve has no first or last name and a plus-tagged address, and Fox's first name holds markup
    // tags; both put such data in front of the pages' name handling.
    const QString eve = seedUser(backend, "eve+work@x.test", "", "", 0xFFE91E63);
    const QString fox = seedUser(backend, "fox@x.test", "<b>Fox</b>", "Ray", 0xFF009688);
    // Ann gets three devices aged one, two and three days, on three platforms. Only the phone has
    // a short name and push switched off, and the browser has no icon or system version. This
    // computer is not among them; the setup flow registers it.
    backend.control("POST", "/__test/seed/devices",
                    QJsonArray{QJsonObject{{"user_id", ann}, {"device_id", "phone-1"}, {"name", "Ann's phone"},
                                           {"short_name", "ph"}, {"platform", "android"}, {"system_version", "14"},
                                           {"icon", "phone_android"}, {"color", "ff4caf50"}, {"push_enabled", false},
                                           {"created_at", isoAgo(86400)}},
                               QJsonObject{{"user_id", ann}, {"device_id", "tab-1"}, {"name", "Kitchen tablet"},
                                           {"platform", "ios"}, {"system_version", "17.2"}, {"icon", "tablet_mac"},
                                           {"color", "ff9c27b0"}, {"created_at", isoAgo(2 * 86400)}},
                               QJsonObject{{"user_id", ann}, {"device_id", "web-1"}, {"name", "Work browser"},
                                           {"platform", "web"}, {"color", "ffff9800"}, {"created_at", isoAgo(3 * 86400)}}});
    // Bo is an accepted, pinned friend, and Cy an accepted friend who sent the request. Dee's
    // request to Ann is pending and two hours old, and Ann's own request to Eve is pending and
    // three days old.
    backend.control("POST", "/__test/seed/friends",
                    QJsonArray{QJsonObject{{"requester_id", ann}, {"addressee_id", bo}, {"status", "accepted"}, {"is_pinned", true}},
                               QJsonObject{{"requester_id", cy}, {"addressee_id", ann}, {"status", "accepted"}},
                               QJsonObject{{"requester_id", ann}, {"addressee_id", fox}, {"status", "accepted"}},
                               QJsonObject{{"requester_id", dee}, {"addressee_id", ann}, {"status", "pending"},
                                           {"created_at", isoAgo(2 * 3600)}},
                               QJsonObject{{"requester_id", ann}, {"addressee_id", eve}, {"status", "pending"},
                                           {"created_at", isoAgo(3 * 86400)}}});
    // The 1400 × 900 size here is the wide size the compact shots later resize back to.
    ScreenshotApp started(backend, QSize{1400, 900});
    QQuickWindow *window = started.window;

    // Ann signs in and is brought to the device setup of this computer.
    started.signInToDeviceSetup("ann@x.test");
    shots.shoot(window, QStringLiteral("setup-light"), 1500);
    // The setup state is filled in by hand so the busy shot shows a chosen short name, pictogram
    // and colour.
    if (QObject *setup = stateOf(window, "deviceSetupScreen", "setupState")) {
        setup->setProperty("shortName", QStringLiteral("DESK"));
        setup->setProperty("selectedIcon", QStringLiteral("desktop_windows"));
        setup->setProperty("selectedColor", QColor::fromRgba(0xFF009688));
        // Device registration is held back 2.5 s, so the Continue button is still busy when the
        // next shot is taken.
        backend.fault({{"method", "POST"}, {"path", "/rest/v1/devices"}, {"delay_ms", 2500}});
        // Dark is set before registering so the busy state is captured in the dark theme; light is
        // restored right after the shot.
        ThemeProvider::instance().setThemeMode(ThemeProvider::Dark);
        QMetaObject::invokeMethod(setup, "registerDevice");
        // Down to the busy Continue button.
        if (QObject *scroll = findItem(window->contentItem(), QStringLiteral("setupScroll")))
            if (QObject *flick = scroll->property("contentItem").value<QObject *>())
                flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->property("height").toReal());
        shots.shoot(window, QStringLiteral("setup-busy-dark"), 600);
        ThemeProvider::instance().setThemeMode(ThemeProvider::Light);
    }
    // Once the delayed registration ends, the app is expected to move to the dashboard. Only a
    // warning is given if it does not within 10 s, and the run goes on.
    if (!QTest::qWaitFor([] { return Navigator::instance().currentRoute() == QLatin1String("/dashboard"); }, 10000))
        qWarning("the device setup did not open the dashboard");
    QTest::qWait(1000);
    // The profile is complete: no dialog over the pages.
    DialogHost::instance().closeAllDialogs();
    DialogHost::instance().clearBars();

    // Every later shot switches tabs through the dashboard's state, so without it the run stops.
    QObject *dashboard = stateOf(window, "dashboardScreen", "dashboardState");
    if (!dashboard)
        qFatal("no dashboard");
    // Tab 1 is the devices page.
    QMetaObject::invokeMethod(dashboard, "onTabChanged", Q_ARG(int, 1));
    shots.shoot(window, QStringLiteral("devices-wide-light"), 1500);
    QObject *devices = stateOf(window, "devicesScreen", "devicesState");
    if (devices) {
        // A query that matches no device shows the empty search result; clearing it brings the
        // full list back before the list is read.
        devices->setProperty("searchQuery", QStringLiteral("toaster"));
        shots.shoot(window, QStringLiteral("devices-search-empty"));
        devices->setProperty("searchQuery", QString());
        const QVariantList shown = devices->property("filteredDevices").toList();
        // Opens the settings dialog of the device marked current, which is the computer registered
        // just above. If no entry is current, no dialog opens and the shot shows the plain page.
        for (const QVariant &v : shown) {
            if (v.toMap().value("isCurrent").toBool())
                QMetaObject::invokeMethod(devices, "handleDeviceAction", Q_ARG(QString, QStringLiteral("settings")),
                                          Q_ARG(QString, v.toMap().value("id").toString()));
        }
        shots.shoot(window, QStringLiteral("devices-settings-light"));
        DialogHost::instance().closeAllDialogs();
        ThemeProvider::instance().setThemeMode(ThemeProvider::Dark);
        shots.shoot(window, QStringLiteral("devices-wide-dark"));
        // A 420 px wide window gives the compact layout; 1400 × 900 is restored before the Arabic
        // shot.
        window->resize(420, 860);
        shots.shoot(window, QStringLiteral("devices-compact-dark"));
        ThemeProvider::instance().setThemeMode(ThemeProvider::Light);
        shots.shoot(window, QStringLiteral("devices-compact-light"));
        window->resize(1400, 900);
        // The locale goes back to English so the friends shots start in English.
        Localization::instance().setLocale(QStringLiteral("ar"));
        shots.shoot(window, QStringLiteral("devices-arabic"));
        Localization::instance().setLocale(QStringLiteral("en"));
    }

    // Tab 3 is the friends page.
    QMetaObject::invokeMethod(dashboard, "onTabChanged", Q_ARG(int, 3));
    shots.shoot(window, QStringLiteral("friends-wide-light"), 1500);
    if (QObject *friends = stateOf(window, "friendsScreen", "friendsState")) {
        QMetaObject::invokeMethod(friends, "showAddFriendDialog");
        shots.shoot(window, QStringLiteral("friends-add-dialog"));
        DialogHost::instance().closeAllDialogs();
        ThemeProvider::instance().setThemeMode(ThemeProvider::Dark);
        shots.shoot(window, QStringLiteral("friends-wide-dark"));
        window->resize(420, 860);
        shots.shoot(window, QStringLiteral("friends-compact-dark"));
        ThemeProvider::instance().setThemeMode(ThemeProvider::Light);
        window->resize(1400, 900);
        // "nobody" matches no seeded friend, so the page shows its empty search state.
        friends->setProperty("searchQuery", QStringLiteral("nobody"));
        shots.shoot(window, QStringLiteral("friends-empty-search"));
        friends->setProperty("searchQuery", QString());
        // The Arabic locale is set last and is not reset, since no shot follows it.
        Localization::instance().setLocale(QStringLiteral("ar"));
        shots.shoot(window, QStringLiteral("friends-arabic"));
    }
    return shots.exitCode();
}
