// The navigator's stack in the real root view: how many dashboards and
// gates are alive after the roads that push pages over them, a covered gate
// that must not route, and a dashboard page that keeps its state when it is
// chosen again; the code pages keep the window out of crash reports while
// they are shown.
#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "quick_items.h"
#include "recording_http_server.h"

#include "app_environment.h"
#include "providers/preference_store.h"
#include "shell_test_support.h"
#include "startup.h"
#include "quorvel_app.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "ui/screens/auth_wrapper.h"
#include "ui/screens/dashboard_screen.h"
#include "utils/crash_reporting.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

struct Alive {
    int dashboards = 0;
    int gates = 0;
    bool operator==(const Alive &) const = default;
};

// Pages the stack has let go are deleted on a later turn; count once it settled.
Alive alive()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return {DashboardScreenState::liveCount(), AuthWrapperController::liveCount()};
}

// The dashboard state inside the page shown on top.
DashboardScreenState *shownDashboard(QQuickWindow *window)
{
    QQuickItem *screen = findItem(window->contentItem(), QStringLiteral("dashboardScreen"));
    return screen ? screen->findChild<DashboardScreenState *>() : nullptr;
}

// The program started with a signed-in user whose computer is registered.
struct StartedSignedIn {
    FakeHost host;
    AppEnvironment env{&host.context};

    StartedSignedIn() { runStartup({}, env); }
    // Waits until the gate has handed over to the dashboard and only it lives.
    bool onDashboard()
    {
        return QTest::qWaitFor([] { return Navigator::instance().routeStack() == QStringList{QStringLiteral("/dashboard")}; },
                               5000)
            && QTest::qWaitFor([] { return alive() == Alive{1, 0}; });
    }
};

char *toString(const Alive &a)
{
    return qstrdup(qPrintable(QStringLiteral("%1 dashboard(s), %2 gate(s)").arg(a.dashboards).arg(a.gates)));
}

} // namespace

class ShellStackTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        PreferenceStore::setApp(std::make_shared<MemoryPreferenceStore>());
        Navigator::instance().reset();
        backend_.user = GateUser{QStringLiteral("u1"), QStringLiteral("ann@example.com"), true};
        backend_.deviceRegistered = true;
        backend_.deviceChecks = 0;
        Shell::setBackend(&backend_);
        Shell::setShareIntent(nullptr);
    }

    void cleanup() { Shell::setBackend(nullptr); }

    // Started with a share: quick share over the gate, then the dashboard; a
    // second share over that dashboard returns to it; the gate asked for
    // again leaves nothing of the old stack.
    void quickShareRoad()
    {
        FakeHost host;
        host.messenger->answers.insert(QStringLiteral("hasShareData"), codec::Value(true));
        host.messenger->answers.insert(QStringLiteral("getSharedText"), codec::Value("hello"));
        host.messenger->answers.insert(QStringLiteral("getSharedFiles"), codec::Value());
        host.messenger->answers.insert(QStringLiteral("getSourceApp"), codec::Value());
        AppEnvironment env(&host.context);
        runStartup({}, env);
        Navigator &navigator = Navigator::instance();
        QTRY_COMPARE(navigator.routeStack(), (QStringList{QStringLiteral("/auth"), QStringLiteral("/quick-share")}));
        QQuickWindow *window = host.window.get();
        // The share is taken: the dashboard's first frame finds none waiting.
        host.messenger->answers.insert(QStringLiteral("hasShareData"), codec::Value(false));

        navigator.replace(QStringLiteral("/dashboard"));
        QTRY_COMPARE(alive(), (Alive{1, 1}));
        QPointer<DashboardScreenState> dashboard = shownDashboard(window);
        dashboard->onTabChanged(DashboardScreenState::Settings);

        // The covered gate hears a sign-out and a sign-in and stays put.
        const int checks = backend_.deviceChecks;
        backend_.emitEvent(AuthEventKind::SignedOut);
        backend_.emitEvent(AuthEventKind::SignedIn);
        QTest::qWait(AuthWrapperController::kRecheckDelayMs + 200);
        QCOMPARE(backend_.deviceChecks, checks);
        QCOMPARE(navigator.routeStack(), (QStringList{QStringLiteral("/auth"), QStringLiteral("/dashboard")}));

        navigator.push(QStringLiteral("/quick-share"), QVariantMap{{QStringLiteral("text"), QStringLiteral("again")}});
        QTRY_COMPARE(navigator.routeStack().size(), 3);
        // The quick share reports its send and leaves: its bar stays on screen.
        QPointer<QQuickItem> quickShare = findItem(window->contentItem(), QStringLiteral("quickShareScreen"));
        QVERIFY(quickShare);
        QPointer<MessageBar> sent = DialogHost::instance().showBar(
            {.text = QStringLiteral("Sent to 1 device"), .kind = DialogHost::Success, .durationMs = DialogHost::kUntilRemoved});
        navigator.replace(QStringLiteral("/dashboard"));
        QTRY_COMPARE(alive(), (Alive{1, 1}));
        QTRY_VERIFY(!quickShare);
        QCOMPARE(DialogHost::instance().currentBar(), sent.data());
        QVERIFY(findItem(window->contentItem(), QStringLiteral("messageBarText"))->isVisible());
        DialogHost::instance().clearBars();
        // The same dashboard, on the page it showed.
        QVERIFY(dashboard);
        QCOMPARE(dashboard->selectedIndex(), int(DashboardScreenState::Settings));

        // The gate asked for again replaces the whole stack; still signed in,
        // the fresh gate goes on to a fresh dashboard, and nothing else lives.
        navigator.replace(QStringLiteral("/auth"));
        QCOMPARE(navigator.routeStack(), QStringList{QStringLiteral("/auth")});
        QTRY_COMPARE_WITH_TIMEOUT(navigator.routeStack(), QStringList{QStringLiteral("/dashboard")}, 5000);
        QTRY_COMPARE(alive(), (Alive{1, 0}));
        QVERIFY(!dashboard);
    }

    // A page pushed over the dashboard (as the new e-mail confirmation is)
    // that leaves for "/dashboard" returns to that dashboard.
    void pageOverTheDashboardRoad()
    {
        StartedSignedIn app;
        QVERIFY(app.onDashboard());
        Navigator &navigator = Navigator::instance();
        QQuickWindow *window = app.host.window.get();
        QPointer<DashboardScreenState> dashboard = shownDashboard(window);
        dashboard->onTabChanged(DashboardScreenState::Settings);

        navigator.pushPage(QStringLiteral("NewEmailConfirmationScreen.qml"),
                           {{QStringLiteral("newEmail"), QStringLiteral("new@example.com")}});
        QTRY_VERIFY(findItem(window->contentItem(), QStringLiteral("newEmailConfirmationScreen")));
        QCOMPARE(navigator.routeStack(), (QStringList{QStringLiteral("/dashboard"), QString()}));
        navigator.replace(QStringLiteral("/dashboard"));
        QTRY_VERIFY(!findItem(window->contentItem(), QStringLiteral("newEmailConfirmationScreen")));
        QCOMPARE(alive(), (Alive{1, 0}));
        QVERIFY(dashboard);
        QCOMPARE(dashboard->selectedIndex(), int(DashboardScreenState::Settings));
    }

    // Choosing the page that is shown (the sidebar, the "open_send" hot key)
    // keeps that page and what was typed into it.
    void chosenAgainKeepsThePage()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("TypingPage.qml"));
        QFile qml(file);
        QVERIFY(qml.open(QIODevice::WriteOnly));
        qml.write("import QtQuick\nimport QtQuick.Controls\nItem { TextField { objectName: \"typed\" } }\n");
        qml.close();

        FakeHost host;
        AppEnvironment env(&host.context);
        runStartup({}, env);
        QTRY_COMPARE_WITH_TIMEOUT(Navigator::instance().currentRoute(), QStringLiteral("/dashboard"), 5000);
        QQuickWindow *window = host.window.get();
        QQuickItem *screen = nullptr;
        QTRY_VERIFY((screen = findItem(window->contentItem(), QStringLiteral("dashboardScreen"))) != nullptr);
        QVariantList pages = screen->property("pages").toList();
        pages[DashboardScreenState::Send] = QUrl::fromLocalFile(file);
        screen->setProperty("pages", pages);
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = findItem(window->contentItem(), QStringLiteral("typed"))) != nullptr);
        field->setProperty("text", QStringLiteral("half-made message"));
        QPointer<QQuickItem> kept(field);

        auto *dashboard = shownDashboard(window);
        dashboard->onTabChanged(DashboardScreenState::Send);
        QTest::qWait(50);
        QVERIFY(kept);
        QCOMPARE(findItem(window->contentItem(), QStringLiteral("typed")), kept.data());
        QCOMPARE(kept->property("text").toString(), QStringLiteral("half-made message"));

        // Another page releases it; coming back builds it anew.
        dashboard->onTabChanged(DashboardScreenState::History);
        QTRY_VERIFY(!kept);
        dashboard->onTabChanged(DashboardScreenState::Send);
        QTRY_VERIFY((field = findItem(window->contentItem(), QStringLiteral("typed"))) != nullptr);
        QCOMPARE(field->property("text").toString(), QString());
    }

    // A page that shows a code typed in clear keeps the window out of crash
    // reports while it is shown: the reports sent meanwhile carry neither
    // the window's picture nor its tree of views; once the page is left,
    // both come back.
    void codePagesKeepTheWindowOutOfCrashReports_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QVariantMap>("properties");
        QTest::addColumn<QString>("name");
        QTest::newRow("registration code")
            << "OTPVerificationScreen.qml"
            << QVariantMap{{"email", "ann@example.com"}, {"type", "registration"}, {"returnRoute", "/auth"}}
            << "otpVerificationScreen";
        QTest::newRow("new e-mail confirmation") << "NewEmailConfirmationScreen.qml"
                                                 << QVariantMap{{"newEmail", "new@example.com"}} << "newEmailConfirmationScreen";
        QTest::newRow("two-factor sign-in") << "TwoFactorLoginScreen.qml" << QVariantMap{{"email", "ann@example.com"}}
                                            << "twoFactorLoginScreen";
    }
    void codePagesKeepTheWindowOutOfCrashReports()
    {
        QFETCH(QString, file);
        QFETCH(QVariantMap, properties);
        QFETCH(QString, name);
        coretest::RecordingHttpServer inbox;
        qputenv("QUORVEL_CRASH_REPORT_DSN", QStringLiteral("http://publickey@127.0.0.1:%1/42").arg(inbox.port()).toUtf8());
        auto restore = qScopeGuard([] {
            qunsetenv("QUORVEL_CRASH_REPORT_DSN");
            CrashClient::instance().resetForTest();
        });
        StartedSignedIn app;
        QVERIFY(app.onDashboard());
        Navigator &navigator = Navigator::instance();
        QQuickWindow *window = app.host.window.get();
        QVERIFY(window->isVisible());
        // The pages may report failures of their own (no backend here): each
        // report is found by its text.
        const auto sent = [&inbox](const QByteArray &what) -> std::optional<QByteArray> {
            for (const coretest::RecordedRequest &request : inbox.requests)
                if (request.body.contains(what))
                    return request.body;
            return std::nullopt;
        };
        const auto withWindow = [](const QByteArray &body) {
            return body.contains("screenshot.png") && body.contains("view-hierarchy.json");
        };
        const auto withoutWindow = [](const QByteArray &body) {
            return !body.contains("screenshot.png") && !body.contains("view-hierarchy.json");
        };

        CrashClient::instance().report(QStringLiteral("on the dashboard"));
        QTRY_VERIFY(sent("on the dashboard"));
        QVERIFY(withWindow(*sent("on the dashboard")));

        navigator.pushPage(file, properties);
        QTRY_VERIFY(findItem(window->contentItem(), name));
        CrashClient::instance().report(QStringLiteral("while the code page is shown"));
        QTRY_VERIFY(sent("while the code page is shown"));
        QVERIFY(withoutWindow(*sent("while the code page is shown")));

        navigator.replace(QStringLiteral("/dashboard"));
        QTRY_VERIFY(!findItem(window->contentItem(), name));
        QTRY_COMPARE(alive(), (Alive{1, 0}));
        CrashClient::instance().report(QStringLiteral("after the code page"));
        QTRY_VERIFY(sent("after the code page"));
        QVERIFY(withWindow(*sent("after the code page")));
    }

private:
    FakeBackend backend_;
};

QTEST_MAIN(ShellStackTest)
#include "shell_stack_test.moc"
