// Screenshots of the settings page and its dialogs for review, against the
// in-process stand-in. Material elevation needs a real X server:
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb
//       build/bin/settings_screenshots docs/screenshots
#include "backend_fixture.h"

#include "i18n/localization.h"

#include "app_environment.h"
#include "providers/preference_store.h"
#include "providers/theme_provider.h"
#include "quick_items.h"
#include "screenshot_app.h"
#include "screenshot_support.h"
#include "shell_test_support.h"
#include "startup.h"
#include "services/global_shortcut_service.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QDir>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Closes the shown dialog until the host reports none open, then waits 300 ms so the window
// settles before the next shot.
void closeDialogs()
{
    while (DialogHost::instance().openDialogs() > 0)
        DialogHost::instance().closeShownDialog();
    QTest::qWait(300);
}

// Returns null when no dialog of that object name is found. Callers then skip the invoke, and the
// shot shows the dialog's first state.
QObject *dialogState(QQuickWindow *window, const char *dialog)
{
    QObject *d = findNamed(window, dialog);
    return d ? qvariant_cast<QObject *>(d->property("dialogState")) : nullptr;
}

// Scrolls the settings page so that this computer's sections stand near
// the top of the window.
void scrollToDesktopSections(QQuickWindow *window)
{
    // The Flickable is found by walking up from the section's parent, so the lookup does not
    // depend on how deeply the section is nested.
    auto *section = qobject_cast<QQuickItem *>(findNamed(window, "startupSection"));
    QQuickItem *flick = section ? section->parentItem() : nullptr;
    while (flick && !flick->inherits("QQuickFlickable"))
        flick = flick->parentItem();
    if (!flick) {
        qWarning("the start-at-login section is not on the page");
        return;
    }
    auto *content = flick->property("contentItem").value<QQuickItem *>();
    // The section's top in content coordinates, less 24 so that some page shows above it.
    const qreal top = section->mapToItem(content, QPointF(0, 0)).y() - 24;
    // The largest scroll position, which is 0 when the content is shorter than the view. For
    // example, a content height of 2400 in a 1000-high view gives 1400, and a section at 1800
    // gives a top of 1776, which is clamped to 1400.
    const qreal end = qMax<qreal>(0, flick->property("contentHeight").toReal() - flick->height());
    flick->setProperty("contentY", qBound<qreal>(0, top, end));
}

} // namespace

int main(int argc, char **argv)
{
    // Start at login reads (and the page could write) the autostart
    // folder: a throw-away one, never the user's.
    QTemporaryDir configHome;
    // Set before QApplication is built, so anything that reads the config home at startup sees the
    // temporary folder. QTemporaryDir removes it when main returns.
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    QApplication app(argc, argv);
    ScreenshotSet shots(argc, argv, QStringLiteral("settings"), 700);

    coretest::BackendFixture backend;
    backend.control("POST", "/__test/seed/user",
                    QJsonObject{{"email", "ann@x.test"}, {"password", "secret123"},
                                {"metadata", QJsonObject{{"first_name", "Ann"}, {"last_name", "Lee"}, {"hear_about", "A friend"}}}});
    // 1400 wide is above the 768 page threshold that the rules test pins down, so the first shots
    // show the wide layout.
    ScreenshotApp started(backend, QSize{1400, 1000});
    QQuickWindow *window = started.window;
    started.signInToDeviceSetup("ann@x.test");
    QTest::qWait(800);
    // The short name starts empty and is asked for.
    if (QObject *setup = findNamed(window, "deviceSetupScreen"))
        setup->property("setupState").value<QObject *>()->setProperty("shortName", QStringLiteral("DSK"));
    invokeNamed(window, "continueButton", "clicked");
    // On a timeout the run warns and goes on, so the remaining shots are still written.
    if (!QTest::qWaitFor([] { return Navigator::instance().currentRoute() == QLatin1String("/dashboard"); }, 10000))
        qWarning("the device setup did not open the dashboard");
    QTest::qWait(1200);
    if (QObject *screen = findNamed(window, "dashboardScreen")) {
        QObject *dashboard = qvariant_cast<QObject *>(screen->property("dashboardState"));
        if (dashboard)
            QMetaObject::invokeMethod(dashboard, "onTabChanged", Q_ARG(int, 5));
    }
    shots.shoot(window, QStringLiteral("wide-light"), 1500);

    // This computer's sections, with the hot keys on and one action's
    // combination shown, then the tips.
    if (QObject *screen = findNamed(window, "settingsScreen")) {
        if (auto *desktop = qvariant_cast<QObject *>(screen->property("desktopState")))
            QMetaObject::invokeMethod(desktop, "flipShortcuts", Q_ARG(bool, true));
    }
    QTest::qWait(300);
    // QCoro::waitFor runs an event loop until the coroutine ends, so the open_app combination is
    // enabled before the page is scrolled and shot.
    QCoro::waitFor(GlobalShortcutService::instance().setShortcutEnabled(QStringLiteral("open_app"), true));
    QTest::qWait(300);
    scrollToDesktopSections(window);
    shots.shoot(window, QStringLiteral("desktop-light"), 1000);
    invokeNamed(window, "shortcutTipsButton", "clicked");
    shots.shoot(window, QStringLiteral("hot-key-tips"));
    closeDialogs();
    ThemeProvider::instance().setThemeMode(ThemeProvider::Dark);
    shots.shoot(window, QStringLiteral("desktop-dark"), 1000);
    invokeNamed(window, "shortcutTipsButton", "clicked");
    shots.shoot(window, QStringLiteral("hot-key-tips-dark"));
    closeDialogs();
    // Right to left in the dark and light themes, then the longer German texts.
    Localization::instance().setLocale(QStringLiteral("ar"));
    // A new locale changes text lengths and the layout direction, so the section's position is
    // computed again before the shot.
    scrollToDesktopSections(window);
    shots.shoot(window, QStringLiteral("desktop-arabic-dark"), 1000);
    ThemeProvider::instance().setThemeMode(ThemeProvider::Light);
    shots.shoot(window, QStringLiteral("desktop-arabic"), 600);
    invokeNamed(window, "shortcutTipsButton", "clicked");
    shots.shoot(window, QStringLiteral("hot-key-tips-arabic"));
    closeDialogs();
    Localization::instance().setLocale(QStringLiteral("de"));
    scrollToDesktopSections(window);
    shots.shoot(window, QStringLiteral("desktop-german"), 1000);
    Localization::instance().setLocale(QStringLiteral("en"));
    ThemeProvider::instance().setThemeMode(ThemeProvider::Light);
    // The page is scrolled back to the top, so the dialogs below are shot over the page's start.
    if (auto *section = qobject_cast<QQuickItem *>(findNamed(window, "startupSection"))) {
        QQuickItem *flick = section->parentItem();
        while (flick && !flick->inherits("QQuickFlickable"))
            flick = flick->parentItem();
        if (flick)
            flick->setProperty("contentY", 0);
    }
    QTest::qWait(300);

    // The security centre's dialogs.
    DialogHost::instance().openDialog(QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/settings/EmailCodeDialog.qml")),
                                      {{"email", "ann@x.test"}, {"type", "twoFactorSetup"}}, false);
    shots.shoot(window, QStringLiteral("email-code-first"));
    if (QObject *s = dialogState(window, "emailCodeDialog"))
        QMetaObject::invokeMethod(s, "send");
    shots.shoot(window, QStringLiteral("email-code-sent"), 1500);
    closeDialogs();
    DialogHost::instance().openDialog(QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/settings/AuthenticatorDialog.qml")),
                                      {{"email", "ann@x.test"}}, false);
    shots.shoot(window, QStringLiteral("authenticator-first"));
    if (QObject *s = dialogState(window, "authenticatorDialog"))
        QMetaObject::invokeMethod(s, "generate");
    shots.shoot(window, QStringLiteral("authenticator-qr"), 2000);
    closeDialogs();
    DialogHost::instance().openDialog(QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/settings/ChangePasswordDialog.qml")), {}, false);
    if (QObject *s = dialogState(window, "changePasswordDialog"))
        QMetaObject::invokeMethod(s, "submit", Q_ARG(QString, QString()), Q_ARG(QString, QStringLiteral("short")),
                                  Q_ARG(QString, QStringLiteral("other")));
    shots.shoot(window, QStringLiteral("password-errors"));
    closeDialogs();
    DialogHost::instance().openDialog(QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/settings/ChangeEmailDialog.qml")),
                                      {{"currentEmail", "ann@x.test"}}, false);
    shots.shoot(window, QStringLiteral("change-email"));
    closeDialogs();
    DialogHost::instance().openDialog(QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/settings/EmailChangeCodeDialog.qml")),
                                      {{"newEmail", "ann.new@x.test"}, {"password", "x"}}, false);
    shots.shoot(window, QStringLiteral("email-change-code"));
    closeDialogs();
    DialogHost::instance().openDialog(QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/settings/SignOutAllDialog.qml")), {}, false);
    shots.shoot(window, QStringLiteral("sign-out-all"));
    closeDialogs();
    DialogHost::instance().openDialog(QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/settings/DeleteAccountWarningDialog.qml")), {}, false);
    shots.shoot(window, QStringLiteral("delete-warning"));
    closeDialogs();
    DialogHost::instance().openDialog(QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/settings/DeleteAccountDialog.qml")), {}, false);
    shots.shoot(window, QStringLiteral("delete-confirm"));
    closeDialogs();
    DialogHost::instance().openDialog(QUrl(QStringLiteral("qrc:/Quorvel/ui/widgets/BugReportDialog.qml")));
    if (QObject *d = findNamed(window, "bugReportDialog")) {
        QObject *s = qvariant_cast<QObject *>(d->property("reportState"));
        // QUORVEL_SOURCE_DIR is joined to the literal at compile time, so the images are read from
        // the source tree, not from the build.
        const QDir assets(QStringLiteral(QUORVEL_SOURCE_DIR "/assets"));
        // This local list shadows the ScreenshotSet `shots` only inside the block; the shoot call
        // after the block uses the ScreenshotSet again.
        const QList<QUrl> shots{QUrl::fromLocalFile(assets.filePath(QStringLiteral("all-icons/Android/Icon-512.png"))),
                                QUrl::fromLocalFile(assets.filePath(QStringLiteral("images/Sign up-amico.png")))};
        if (s)
            QMetaObject::invokeMethod(s, "addImages", Q_ARG(QList<QUrl>, shots));
    }
    shots.shoot(window, QStringLiteral("bug-report"));
    closeDialogs();

    ThemeProvider::instance().setThemeMode(ThemeProvider::Dark);
    shots.shoot(window, QStringLiteral("wide-dark"));
    DialogHost::instance().openDialog(QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/settings/DeleteAccountDialog.qml")), {}, false);
    shots.shoot(window, QStringLiteral("delete-confirm-dark"));
    closeDialogs();
    // 700 wide falls in the compact page class, but above the 600 limit for compact fields.
    window->resize(700, 1000);
    shots.shoot(window, QStringLiteral("compact-dark"));
    ThemeProvider::instance().setThemeMode(ThemeProvider::Light);
    shots.shoot(window, QStringLiteral("compact-light"));
    // The process exit code comes from the ScreenshotSet.
    return shots.exitCode();
}
