// The start-up order, and which failures stop it, with every step recorded.
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

#include "platform/tray.h"
#include "shell_test_support.h"
#include "startup.h"
#include "utils/crash_reporting.h"

#include <supabase/errors.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Icon calls are logged before they may throw, and menu calls throw before they log. That lets a
// row tell which call failed: "icon unreadable" keeps the icon line, while "menu fails" has no
// menu line.
class RecordingTray final : public Tray {
public:
    explicit RecordingTray(QStringList &log) : log_(log) {}
    void setIcon(const QString &path) override
    {
        log_ << QStringLiteral("tray icon ") + path;
        if (failIcon)
            throw std::runtime_error("icon");
    }
    void setToolTip(const QString &text) override { log_ << QStringLiteral("tray tooltip ") + text; }
    void setContextMenu(const std::vector<TrayMenuItem> &items) override
    {
        if (failMenu)
            throw std::runtime_error("menu");
        QStringList labels;
        for (const auto &item : items)
            labels << item.key + QLatin1Char('=') + item.label;
        log_ << QStringLiteral("tray menu ") + labels.join(QLatin1Char(','));
    }
    void setHandler(std::function<void()>, std::function<void()>) override {}

    bool failIcon = false;
    bool failMenu = false;

private:
    QStringList &log_;
};

// Each start-up hook appends its name to one shared log. Most hooks go through step(), so failAt
// can make any of them throw. The crash, print, tray handler, backend, notifications and fallback
// entries are written directly and cannot be failed that way.
class RecordingEnvironment final : public StartupEnvironment {
public:
    // The tray holds a reference to log; log is declared before trayImpl, so it is already
    // constructed when the tray takes it.
    RecordingEnvironment() : trayImpl(log) {}

    void discardPrintOutput() override { log << QStringLiteral("print"); }
    void startCrashReporting() override { log << QStringLiteral("crash"); }
    void initializeLocalization() override { step(QStringLiteral("localization")); }
    void initializeWindowManager() override { step(QStringLiteral("window manager")); }
    void applyWindowOptions(bool startMinimized) override
    {
        step(QStringLiteral("window options"));
        // Records whether the window would be shown, for the minimized rows to read.
        shown = !startMinimized;
    }
    void preventClose() override { step(QStringLiteral("prevent close")); }
    void registerWindowHandler() override { step(QStringLiteral("window handler")); }
    // A null tray models a desktop without one; that row expects no tray lines at all.
    Tray *tray() override { return hasTray ? &trayImpl : nullptr; }
    std::optional<QString> ensureTrayIconOnDisk() override { return iconPath; }
    // With iconExists false, the environment reports the icon file as absent; the "no icon file"
    // row expects no icon line while tooltip, menu and handler still run.
    bool fileExists(const QString &) override { return iconExists; }
    void registerTrayHandler(Tray &) override { log << QStringLiteral("tray handler"); }
    QCoro::Task<> initializeHotKeys() override { co_await slowStep(QStringLiteral("hot keys")); }
    QCoro::Task<> initializeStartAtLogin() override { co_await slowStep(QStringLiteral("start at login")); }
    // A step that takes `desktopStepMs` when set, and records its end.
    QCoro::Task<> slowStep(QString name)
    {
        step(name);
        // When the delay is 0, the coroutine ends without suspending, so the whole run completes
        // inside runStartup and no " done" entry is written.
        if (desktopStepMs > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(desktopStepMs);
            co_await timer;
            log << name + QStringLiteral(" done");
        }
    }
    QCoro::Task<> initializeBackendSession() override
    {
        log << QStringLiteral("backend");
        co_await backendImpl.initialize();
    }
    AuthGateBackend *backend() override { return &backendImpl; }
    void clearCaches() override { step(QStringLiteral("caches")); }
    QCoro::Task<> startNotificationService() override
    {
        log << QStringLiteral("notifications");
        // When set, the throw comes only after a 20 ms suspension. By then runStartup has returned
        // and the root view is logged, so the failure can only be reported.
        if (notificationsFail) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(20);
            co_await timer; // fails after the root view has started
            throw std::runtime_error("toasts unavailable");
        }
    }
    void startRootView() override { step(QStringLiteral("root view")); }
    void showFallbackView(const QString &error) override { log << QStringLiteral("fallback ") + error; }
    CrashReporter &crashReporter() override { return crash; }

    // The thrown message is "broken " plus the step name; for example, failAt "caches" ends the
    // log with "fallback broken caches".
    void step(const QString &name)
    {
        log << name;
        if (name == failAt)
            throw std::runtime_error(("broken " + name).toStdString());
    }

    QStringList log;
    RecordingTray trayImpl;
    FakeBackend backendImpl;
    RecordingCrashReporter crash;
    // These defaults give the run that kFullOrder describes: a tray, an icon on disk, no delays
    // and no failure.
    bool hasTray = true;
    std::optional<QString> iconPath = QStringLiteral("/data/app_icon.png");
    bool iconExists = true;
    bool notificationsFail = false;
    int desktopStepMs = 0;
    bool shown = false;
    QString failAt;
};

// The expected log for a default run, 17 entries. "notifications" is logged before "root view"
// even though its failure, when enabled, arrives after it.
const QStringList kFullOrder = {
    QStringLiteral("print"),
    QStringLiteral("crash"),
    QStringLiteral("localization"),
    QStringLiteral("window manager"),
    QStringLiteral("window options"),
    QStringLiteral("prevent close"),
    QStringLiteral("window handler"),
    QStringLiteral("tray icon /data/app_icon.png"),
    QStringLiteral("tray tooltip Quorvel"),
    QStringLiteral("tray menu show=Show Quorvel,exit=Exit Quorvel"),
    QStringLiteral("tray handler"),
    QStringLiteral("hot keys"),
    QStringLiteral("start at login"),
    QStringLiteral("backend"),
    QStringLiteral("caches"),
    QStringLiteral("notifications"),
    QStringLiteral("root view"),
};

} // namespace

class StartupOrderTest : public QObject {
    Q_OBJECT

private slots:
    // With no delays every awaited step finishes at once, so the full log is there as soon as
    // runStartup returns. No arguments means the window is shown, and a clean run files no crash
    // report.
    void stepsRunInTheFixedOrder()
    {
        RecordingEnvironment env;
        runStartup({}, env);
        QCOMPARE(env.log, kFullOrder);
        QVERIFY(env.shown);
        QVERIFY(env.crash.reports.isEmpty());
    }

    // Each desktop step takes 30 ms, so right after runStartup returns the backend has not
    // started. The index checks then show that each step ended before the next began.
    void hotKeysAndStartAtLoginAreAwaitedInTurn()
    {
        RecordingEnvironment env;
        env.desktopStepMs = 30;
        runStartup({}, env);
        QVERIFY(!env.log.contains(QStringLiteral("backend")));
        QTRY_VERIFY(env.log.contains(QStringLiteral("root view")));
        const auto at = [&](const char *name) { return env.log.indexOf(QString::fromLatin1(name)); };
        QVERIFY(at("hot keys") < at("hot keys done"));
        QVERIFY(at("hot keys done") < at("start at login"));
        QVERIFY(at("start at login") < at("start at login done"));
        QVERIFY(at("start at login done") < at("backend"));
    }

    // Only the exact argument "--minimized" hides the window, and it may sit after other
    // arguments. "--minimized=1" and "x--minimized" leave the window shown.
    void minimizedIsOneExactArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("shown");
        QTest::newRow("none") << QStringList{} << true;
        QTest::newRow("exact") << QStringList{QStringLiteral("/tmp/a.txt"), QStringLiteral("--minimized")} << false;
        QTest::newRow("with a value") << QStringList{QStringLiteral("--minimized=1")} << true;
        QTest::newRow("inside another") << QStringList{QStringLiteral("x--minimized")} << true;
    }

    void minimizedIsOneExactArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, shown);
        RecordingEnvironment env;
        runStartup(arguments, env);
        QCOMPARE(env.shown, shown);
        // Tray, hot keys and the root view start either way.
        QCOMPARE(env.log, kFullOrder);
    }

    // The "no icon file" row skips the icon but keeps tooltip, menu and handler. A throwing icon
    // still lets the rest run. A throwing menu stops before the handler is registered, and with no
    // tray nothing is logged.
    void trayFailures_data()
    {
        QTest::addColumn<bool>("hasTray");
        QTest::addColumn<bool>("iconExists");
        QTest::addColumn<bool>("failIcon");
        QTest::addColumn<bool>("failMenu");
        QTest::addColumn<QStringList>("trayLog");
        const QString tip = QStringLiteral("tray tooltip Quorvel");
        const QString menu = QStringLiteral("tray menu show=Show Quorvel,exit=Exit Quorvel");
        const QString handler = QStringLiteral("tray handler");
        const QString icon = QStringLiteral("tray icon /data/app_icon.png");
        QTest::newRow("no icon file") << true << false << false << false << QStringList{tip, menu, handler};
        QTest::newRow("icon unreadable") << true << true << true << false << QStringList{icon, tip, menu, handler};
        QTest::newRow("menu fails: no handler") << true << true << false << true << QStringList{icon, tip};
        QTest::newRow("no tray on this desktop") << false << true << false << false << QStringList{};
    }

    void trayFailures()
    {
        QFETCH(bool, hasTray);
        QFETCH(bool, iconExists);
        QFETCH(bool, failIcon);
        QFETCH(bool, failMenu);
        QFETCH(QStringList, trayLog);
        RecordingEnvironment env;
        env.hasTray = hasTray;
        env.iconExists = iconExists;
        env.trayImpl.failIcon = failIcon;
        env.trayImpl.failMenu = failMenu;
        runStartup({}, env);
        QStringList tray;
        // The tray handler line starts with "tray" too, so it is part of the compared list.
        for (const QString &line : env.log)
            if (line.startsWith(QLatin1String("tray")))
                tray << line;
        QCOMPARE(tray, trayLog);
        // Start-up goes on with the hot keys and reaches the root view.
        QVERIFY(env.log.indexOf(QStringLiteral("hot keys")) > env.log.indexOf(QStringLiteral("window handler")));
        QCOMPARE(env.log.last(), QStringLiteral("root view"));
    }

    // The backend throws even though a signed-in user is set. Start-up still logs the full order,
    // files exactly one report and tags nobody.
    void failingBackendIsReportedAndStartUpGoesOn()
    {
        RecordingEnvironment env;
        env.backendImpl.initializeThrows = true;
        env.backendImpl.user = GateUser{QStringLiteral("u1"), QStringLiteral("a@example.com"), true};
        runStartup({}, env);
        QCOMPARE(env.log, kFullOrder);
        QCOMPARE(env.crash.reports.size(), 1);
        QVERIFY(env.crash.reports.first().contains(QLatin1String("backend unreachable")));
        QVERIFY(env.crash.user.isEmpty()); // nobody tagged
    }

    void startUpFailuresKeepTheirType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("auth api") << "AuthApiException";
        QTest::newRow("auth retryable") << "AuthRetryableFetchException";
        QTest::newRow("socket") << "SocketException";
    }
    // Each row makes the backend throw a different exception type; the single recorded type must
    // be that exact name.
    void startUpFailuresKeepTheirType()
    {
        QFETCH(QString, type);
        RecordingEnvironment env;
        env.backendImpl.initializeThrows = true;
        if (type == QLatin1String("AuthApiException"))
            env.backendImpl.initializeError = std::make_exception_ptr(supabase::AuthApiException(QStringLiteral("refused"), 400));
        else if (type == QLatin1String("AuthRetryableFetchException"))
            env.backendImpl.initializeError = std::make_exception_ptr(supabase::AuthRetryableFetchException(QStringLiteral("refused")));
        else
            env.backendImpl.initializeError = std::make_exception_ptr(supabase::SocketException(QStringLiteral("refused")));
        runStartup({}, env);
        QCOMPARE(env.crash.types, QStringList{type});
        // So the event filter drops it.
        CrashEvent event;
        // An event built from the recorded type and the same message must be rejected by the crash
        // filter.
        event.exceptions.append(CrashException{env.crash.types.first(), QStringLiteral("refused"), {}});
        QVERIFY(!crashEventPassesFilter(event));
    }

    // After a failed start, a later SignedIn event still tags the user as "email|id", and
    // SignedOut clears the tag. So the auth listener is attached even when the backend fails.
    void retryAfterAFailedStartStillTagsTheUser()
    {
        RecordingEnvironment env;
        env.backendImpl.initializeThrows = true;
        runStartup({}, env);
        QVERIFY(env.crash.user.isEmpty());
        // The gate's retry brings the session service up and a user signs in.
        env.backendImpl.initializeThrows = false;
        env.backendImpl.user = GateUser{QStringLiteral("u1"), QStringLiteral("a@example.com"), true};
        env.backendImpl.emitEvent(AuthEventKind::SignedIn);
        QCOMPARE(env.crash.user, QStringLiteral("a@example.com|u1"));
        env.backendImpl.emitEvent(AuthEventKind::SignedOut);
        QVERIFY(env.crash.user.isEmpty());
    }

    // The tag is set from the user present at start-up and then follows each auth event, switching
    // to the second user on a new sign-in.
    void signedInUserIsTaggedAndFollowsAuthEvents()
    {
        RecordingEnvironment env;
        env.backendImpl.user = GateUser{QStringLiteral("u1"), QStringLiteral("a@example.com"), true};
        runStartup({}, env);
        QCOMPARE(env.crash.user, QStringLiteral("a@example.com|u1"));
        env.backendImpl.emitEvent(AuthEventKind::SignedOut);
        QVERIFY(env.crash.user.isEmpty());
        env.backendImpl.user = GateUser{QStringLiteral("u2"), QStringLiteral("b@example.com"), true};
        env.backendImpl.emitEvent(AuthEventKind::SignedIn);
        QCOMPARE(env.crash.user, QStringLiteral("b@example.com|u2"));
    }

    // The rows fail a step early on, one right after the window options, one late, and the last
    // step.
    void escapingFailureShowsTheFallbackAndStops_data()
    {
        QTest::addColumn<QString>("failAt");
        QTest::newRow("localization") << QStringLiteral("localization");
        QTest::newRow("after the window options") << QStringLiteral("prevent close");
        QTest::newRow("caches") << QStringLiteral("caches");
        QTest::newRow("root view") << QStringLiteral("root view");
    }

    void escapingFailureShowsTheFallbackAndStops()
    {
        QFETCH(QString, failAt);
        RecordingEnvironment env;
        env.failAt = failAt;
        runStartup({}, env);
        QCOMPARE(env.log.last(), QStringLiteral("fallback broken ") + failAt);
        // Nothing after the failing step runs.
        const int at = env.log.indexOf(failAt);
        QCOMPARE(env.log.size(), at + 2);
        QCOMPARE(env.crash.reports.size(), 1);
    }

    // The failure comes 20 ms after the root view, so the log matches kFullOrder with no fallback.
    // The QTRY waits for the one report, and after 50 ms more the log is still unchanged.
    void notificationFailureAfterTheRootViewIsOnlyReported()
    {
        RecordingEnvironment env;
        env.notificationsFail = true;
        runStartup({}, env);
        QCOMPARE(env.log, kFullOrder);
        QTRY_COMPARE(env.crash.reports.size(), 1);
        QVERIFY(env.crash.reports.first().contains(QLatin1String("toasts unavailable")));
        QTest::qWait(50);
        QCOMPARE(env.log, kFullOrder);
    }

    // Each key falls back to English on its own: a missing heading changes only the heading. The
    // message templates use the error, so "M: %1" gives "M: boom" and the English message is
    // "Error: boom".
    void fallbackTextsFallBackToEnglish_data()
    {
        QTest::addColumn<QStringList>("known");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("message");
        const QString t = QStringLiteral("client_custom.widgets.error_fallback");
        const QString h = QStringLiteral("client_custom.tray.init_error");
        const QString m = QStringLiteral("client_custom.tray.error_msg");
        QTest::newRow("all found") << QStringList{t, h, m} << "T" << "H" << "M: boom";
        QTest::newRow("first fails") << QStringList{h, m} << "Quorvel - Error" << "Quorvel Initialization Error"
                                     << "Error: boom";
        QTest::newRow("second fails") << QStringList{t, m} << "T" << "Quorvel Initialization Error" << "Error: boom";
        QTest::newRow("third fails") << QStringList{t, h} << "T" << "H" << "Error: boom";
    }

    void fallbackTextsFallBackToEnglish()
    {
        QFETCH(QStringList, known);
        QFETCH(QString, title);
        QFETCH(QString, heading);
        QFETCH(QString, message);
        const QHash<QString, QString> texts = {{QStringLiteral("client_custom.widgets.error_fallback"), QStringLiteral("T%1")},
                                               {QStringLiteral("client_custom.tray.init_error"), QStringLiteral("H")},
                                               {QStringLiteral("client_custom.tray.error_msg"), QStringLiteral("M: %1")}};
        const FallbackTexts got = fallbackTexts(
            [&](const QString &key) -> std::optional<QString> {
                if (!known.contains(key))
                    return std::nullopt;
                return texts.value(key);
            },
            QStringLiteral("boom"));
        QCOMPARE(got.title, title);
        QCOMPARE(got.heading, heading);
        QCOMPARE(got.message, message);
    }
};

QTEST_MAIN(StartupOrderTest)
#include "startup_order_test.moc"
