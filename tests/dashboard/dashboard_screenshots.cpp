// Screenshots of the dashboard frame for review, against the in-process
// stand-in: a seeded user signs in through the session service, the gate
// sends the computer to the device setup, Continue registers it, and the
// dashboard follows. Material elevation needs a real X server:
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb
//       build/bin/dashboard_screenshots docs/screenshots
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

// Timestamps are taken relative to the wall clock, so the seeded rows read as 5 minutes, 3 hours
// and 9 days old whenever the shots are taken; 9 days is past the range shown as an age.
QString isoAgo(qint64 seconds)
{
    return QDateTime::currentDateTimeUtc().addSecs(-seconds).toString(Qt::ISODate);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Collects the shots under the "dashboard" name; its exit code ends the program.
    ScreenshotSet shots(argc, argv, QStringLiteral("dashboard"), 600);

    coretest::BackendFixture backend;
    // Ann's first and last name go into the metadata that the header builds "Ann Lee" and the
    // initials "AL" from. The returned id becomes the user_id of the rows seeded next.
    const QString ann = backend.control("POST", "/__test/seed/user",
                                        QJsonObject{{"email", "ann@x.test"}, {"password", "secret123"},
                                                    {"metadata", QJsonObject{{"first_name", "Ann"}, {"last_name", "Lee"}}}})
                            .json.toObject()
                            .value("id")
                            .toString();
    // n1 and n2 carry Ann's id, while n3 is seeded with no user_id. The icons and hex colours
    // exercise the header's glyph and colour rules.
    backend.control("POST", "/__test/seed/account_notifications",
                    QJsonArray{QJsonObject{{"id", "n1"}, {"user_id", ann}, {"title", "Welcome to Quorvel"},
                                           {"message", "Send files and text between your devices in seconds."},
                                           {"icon", "gift"}, {"color", "#8B5CF6"}, {"created_at", isoAgo(300)}},
                               QJsonObject{{"id", "n2"}, {"user_id", ann}, {"title", "Scheduled maintenance"},
                                           {"message", "The service will be briefly unavailable on Sunday between 02:00 and 03:00 UTC."},
                                           {"icon", "maintenance"}, {"color", "#F59E0B"}, {"created_at", isoAgo(3 * 3600)}},
                               QJsonObject{{"id", "n3"}, {"title", "New: quick share"},
                                           {"message", "Share from any app straight to your other devices."},
                                           {"icon", "feature"}, {"color", "#22C55E"}, {"created_at", isoAgo(9 * 86400)}}});
    // Records that Ann read n3 one day ago.
    backend.control("POST", "/__test/seed/account_notification_reads",
                    QJsonObject{{"notification_id", "n3"}, {"user_id", ann}, {"read_at", isoAgo(86400)}});
    // 1400 wide gives the wide layout, with the sidebar panel shown.
    ScreenshotApp started(backend, QSize{1400, 900});
    QQuickWindow *window = started.window;

    started.signInToDeviceSetup("ann@x.test");
    shots.shoot(window, QStringLiteral("device-setup"), 1200);
    // The short name starts empty and is asked for.
    if (QObject *setup = findNamed(window, "deviceSetupScreen"))
        setup->property("setupState").value<QObject *>()->setProperty("shortName", QStringLiteral("DSK"));
    invokeNamed(window, "continueButton", "clicked");
    // Waits up to 10 s for the route; on failure it only warns, and the remaining shots are still
    // taken.
    if (!QTest::qWaitFor([] { return Navigator::instance().currentRoute() == QLatin1String("/dashboard"); }, 10000))
        qWarning("the device setup did not open the dashboard");
    shots.shoot(window, QStringLiteral("wide-light"), 1500);

    // The sidebar starts collapsed, so the toggle expands it for this shot.
    invokeNamed(window, "sidebarToggle", "clicked");
    shots.shoot(window, QStringLiteral("wide-expanded-light"));
    // Each popup is closed after its shot, so every later shot shows at most one overlay.
    invokeNamed(window, "notificationPanel", "open");
    shots.shoot(window, QStringLiteral("notifications-light"));
    invokeNamed(window, "notificationPanel", "close");
    invokeNamed(window, "languageMenu", "open");
    shots.shoot(window, QStringLiteral("language-menu"));
    invokeNamed(window, "languageMenu", "close");
    invokeNamed(window, "logoutDialog", "open");
    shots.shoot(window, QStringLiteral("logout-dialog"));
    invokeNamed(window, "logoutDialog", "close");
    // The bug report dialog is opened by URL through the dialog host and closed by emitting its
    // closeRequested signal.
    DialogHost::instance().openDialog(QUrl(QStringLiteral("qrc:/Quorvel/ui/widgets/BugReportDialog.qml")));
    shots.shoot(window, QStringLiteral("bug-report"));
    invokeNamed(window, "bugReportDialog", "closeRequested");

    // The theme changes on the live window, and the shots below repeat the light ones in dark.
    ThemeProvider::instance().setThemeMode(ThemeProvider::Dark);
    shots.shoot(window, QStringLiteral("wide-dark"));
    invokeNamed(window, "notificationPanel", "open");
    shots.shoot(window, QStringLiteral("notifications-dark"));
    invokeNamed(window, "notificationPanel", "close");
    DialogHost::instance().openDialog(QUrl(QStringLiteral("qrc:/Quorvel/ui/widgets/BugReportDialog.qml")));
    shots.shoot(window, QStringLiteral("bug-report-dark"));
    invokeNamed(window, "bugReportDialog", "closeRequested");
    DialogHost::instance().openDialog(QUrl(QStringLiteral("qrc:/Quorvel/ui/widgets/HowToUseDialog.qml")));
    shots.shoot(window, QStringLiteral("how-to-use-dark"));
    invokeNamed(window, "closeHowToUse", "clicked");

    // 420 wide is the compact layout: the panel is hidden, and the menu button and drawer take its
    // place.
    window->resize(420, 860);
    shots.shoot(window, QStringLiteral("compact-dark"));
    invokeNamed(window, "sidebarDrawer", "open");
    shots.shoot(window, QStringLiteral("compact-drawer-dark"), 900);
    invokeNamed(window, "sidebarDrawer", "close");
    ThemeProvider::instance().setThemeMode(ThemeProvider::Light);
    shots.shoot(window, QStringLiteral("compact-light"));
    invokeNamed(window, "sidebarDrawer", "open");
    shots.shoot(window, QStringLiteral("compact-drawer"), 900);
    invokeNamed(window, "sidebarDrawer", "close");

    // Arabic is written right to left, so the drawer and the notification panel switch sides.
    Localization::instance().setLocale(QStringLiteral("ar"));
    invokeNamed(window, "sidebarDrawer", "open");
    shots.shoot(window, QStringLiteral("compact-drawer-arabic"), 900);
    invokeNamed(window, "sidebarDrawer", "close");

    window->resize(1400, 900);
    shots.shoot(window, QStringLiteral("wide-arabic"), 900);
    invokeNamed(window, "notificationPanel", "open");
    shots.shoot(window, QStringLiteral("notifications-arabic"));
    // The result of the shot set becomes the process's exit status.
    return shots.exitCode();
}
