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
#include "shell_test_support.h"
#include "startup.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QQuickItem>
#include <QTest>

using namespace quorvel;
using namespace quorvel::test;

namespace {

QString folder;
bool ok = true;

void shoot(QQuickWindow *window, const QString &name, int waitMs = 600)
{
    QTest::qWait(waitMs);
    const QImage image = window->grabWindow();
    const QString path = QDir(folder).filePath(QStringLiteral("dashboard-%1.png").arg(name));
    const bool saved = !image.isNull() && image.save(path);
    qInfo("%s %s", saved ? "wrote" : "could not write", qPrintable(path));
    ok = ok && saved;
}

// Pages and popups hang in the visual tree, not always under a QObject parent.
QObject *findIn(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    if (QObject *object = item->findChild<QObject *>(name))
        return object;
    for (QQuickItem *child : item->childItems()) {
        if (QObject *object = findIn(child, name))
            return object;
    }
    return nullptr;
}

QObject *find(QQuickWindow *window, const char *name)
{
    QObject *object = findIn(window->contentItem(), QString::fromLatin1(name));
    if (!object)
        qWarning("no object %s", name);
    return object;
}

void call(QQuickWindow *window, const char *name, const char *method)
{
    if (QObject *object = find(window, name))
        QMetaObject::invokeMethod(object, method);
}

QString isoAgo(qint64 seconds)
{
    return QDateTime::currentDateTimeUtc().addSecs(-seconds).toString(Qt::ISODate);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);

    coretest::BackendFixture backend;
    const QString ann = backend.control("POST", "/__test/seed/user",
                                        QJsonObject{{"email", "ann@x.test"}, {"password", "secret123"},
                                                    {"metadata", QJsonObject{{"first_name", "Ann"}, {"last_name", "Lee"}}}})
                            .json.toObject()
                            .value("id")
                            .toString();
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
    backend.control("POST", "/__test/seed/account_notification_reads",
                    QJsonObject{{"notification_id", "n3"}, {"user_id", ann}, {"read_at", isoAgo(86400)}});
    if (!backend.startSessionService())
        qFatal("the session service did not start");

    auto store = std::make_shared<MemoryPreferenceStore>();
    store->values.insert(QStringLiteral("theme_mode"), QStringLiteral("light"));
    store->values.insert(QStringLiteral("locale"), QStringLiteral("en"));
    PreferenceStore::setApp(store);
    ThemeProvider::instance().setThemeMode(ThemeProvider::Light);
    Navigator::instance().reset();

    FakeHost host;
    AppEnvironment env(&host.context);
    runStartup({}, env);
    QQuickWindow *window = host.window.get();
    window->resize(1400, 900);
    QTest::qWait(2500);

    // Signing in makes the gate route: no device row yet, so the device setup.
    if (!backend.signIn("ann@x.test"))
        qFatal("sign-in failed");
    if (!QTest::qWaitFor([] { return Navigator::instance().currentRoute() == QLatin1String("/device-setup"); }, 10000))
        qWarning("the gate did not open the device setup");
    shoot(window, QStringLiteral("device-setup"), 1200);
    call(window, "continueButton", "clicked");
    if (!QTest::qWaitFor([] { return Navigator::instance().currentRoute() == QLatin1String("/dashboard"); }, 10000))
        qWarning("the device setup did not open the dashboard");
    shoot(window, QStringLiteral("wide-light"), 1500);

    call(window, "sidebarToggle", "clicked");
    shoot(window, QStringLiteral("wide-expanded-light"));
    call(window, "notificationPanel", "open");
    shoot(window, QStringLiteral("notifications-light"));
    call(window, "notificationPanel", "close");
    call(window, "languageMenu", "open");
    shoot(window, QStringLiteral("language-menu"));
    call(window, "languageMenu", "close");
    call(window, "logoutDialog", "open");
    shoot(window, QStringLiteral("logout-dialog"));
    call(window, "logoutDialog", "close");
    DialogHost::instance().openDialog(QUrl(QStringLiteral("qrc:/Quorvel/ui/widgets/BugReportDialog.qml")));
    shoot(window, QStringLiteral("bug-report"));
    call(window, "bugReportDialog", "closeRequested");

    ThemeProvider::instance().setThemeMode(ThemeProvider::Dark);
    shoot(window, QStringLiteral("wide-dark"));
    call(window, "notificationPanel", "open");
    shoot(window, QStringLiteral("notifications-dark"));
    call(window, "notificationPanel", "close");
    DialogHost::instance().openDialog(QUrl(QStringLiteral("qrc:/Quorvel/ui/widgets/BugReportDialog.qml")));
    shoot(window, QStringLiteral("bug-report-dark"));
    call(window, "bugReportDialog", "closeRequested");
    DialogHost::instance().openDialog(QUrl(QStringLiteral("qrc:/Quorvel/ui/widgets/HowToUseDialog.qml")));
    shoot(window, QStringLiteral("how-to-use-dark"));
    call(window, "closeHowToUse", "clicked");

    window->resize(420, 860);
    shoot(window, QStringLiteral("compact-dark"));
    call(window, "sidebarDrawer", "open");
    shoot(window, QStringLiteral("compact-drawer-dark"), 900);
    call(window, "sidebarDrawer", "close");
    ThemeProvider::instance().setThemeMode(ThemeProvider::Light);
    shoot(window, QStringLiteral("compact-light"));
    call(window, "sidebarDrawer", "open");
    shoot(window, QStringLiteral("compact-drawer"), 900);
    call(window, "sidebarDrawer", "close");

    Localization::instance().setLocale(QStringLiteral("ar"));
    call(window, "sidebarDrawer", "open");
    shoot(window, QStringLiteral("compact-drawer-arabic"), 900);
    call(window, "sidebarDrawer", "close");

    window->resize(1400, 900);
    shoot(window, QStringLiteral("wide-arabic"), 900);
    call(window, "notificationPanel", "open");
    shoot(window, QStringLiteral("notifications-arabic"));
    return ok ? 0 : 1;
}
