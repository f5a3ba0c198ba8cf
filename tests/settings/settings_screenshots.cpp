// Screenshots of the settings page and its dialogs for review, against the
// in-process stand-in. Material elevation needs a real X server:
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb
//       build/bin/settings_screenshots docs/screenshots
#include "backend_fixture.h"

#include "app_environment.h"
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
#include <QDir>
#include <QQuickItem>
#include <QTest>

using namespace quorvel;
using namespace quorvel::test;

namespace {

void closeDialogs()
{
    while (DialogHost::instance().openDialogs() > 0)
        DialogHost::instance().closeShownDialog();
    QTest::qWait(300);
}

QObject *dialogState(QQuickWindow *window, const char *dialog)
{
    QObject *d = findNamed(window, dialog);
    return d ? qvariant_cast<QObject *>(d->property("dialogState")) : nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ScreenshotSet shots(argc, argv, QStringLiteral("settings"), 700);

    coretest::BackendFixture backend;
    backend.control("POST", "/__test/seed/user",
                    QJsonObject{{"email", "ann@x.test"}, {"password", "secret123"},
                                {"metadata", QJsonObject{{"first_name", "Ann"}, {"last_name", "Lee"}, {"hear_about", "A friend"}}}});
    ScreenshotApp started(backend, QSize{1400, 1000});
    QQuickWindow *window = started.window;
    started.signInToDeviceSetup("ann@x.test");
    QTest::qWait(800);
    invokeNamed(window, "continueButton", "clicked");
    if (!QTest::qWaitFor([] { return Navigator::instance().currentRoute() == QLatin1String("/dashboard"); }, 10000))
        qWarning("the device setup did not open the dashboard");
    QTest::qWait(1200);
    if (QObject *screen = findNamed(window, "dashboardScreen")) {
        QObject *dashboard = qvariant_cast<QObject *>(screen->property("dashboardState"));
        if (dashboard)
            QMetaObject::invokeMethod(dashboard, "onTabChanged", Q_ARG(int, 5));
    }
    shots.shoot(window, QStringLiteral("wide-light"), 1500);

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
        const QDir assets(QStringLiteral(QUORVEL_SOURCE_DIR "/assets"));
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
    window->resize(700, 1000);
    shots.shoot(window, QStringLiteral("compact-dark"));
    ThemeProvider::instance().setThemeMode(ThemeProvider::Light);
    shots.shoot(window, QStringLiteral("compact-light"));
    return shots.exitCode();
}
