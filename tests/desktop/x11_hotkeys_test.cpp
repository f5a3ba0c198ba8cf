// System-wide hot keys on a real X server (the test runs on a virtual
// display of its own): key grabs on the root window, presses sent through
// XTEST with xdotool, Num Lock, and a combination another client holds.
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "platform/global_hotkeys.h"
#include "providers/preference_store.h"
#include "services/global_shortcut_service.h"
#include "ui/widgets/shortcut_config_widget.h"
#include "utils/clock.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace quorvel;

namespace {

void press(const QString &keys)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    QVERIFY(xdotool.waitForFinished(5000));
    QCOMPARE(xdotool.exitCode(), 0);
}

bool run(QCoro::Task<bool> task) { return QCoro::waitFor(std::move(task)); }

} // namespace

class X11HotKeysTest : public QObject {
    Q_OBJECT

    MemoryPreferenceStore store;
    GlobalShortcutService &hotKeys = GlobalShortcutService::instance();
    ManualClock clock;

    // Each press counts: the repeat rule is not what is tested here.
    void nextPress() { clock.advanceMs(1000); }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (run through xvfb-run)");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed");
        QVERIFY(platformGlobalHotKeys());
        hotKeys.resetForTest();
        hotKeys.setStoreForTest(&store);
        QVERIFY(run(hotKeys.setShortcutEnabled(QStringLiteral("open_app"), true)));
        QVERIFY(run(hotKeys.setShortcutEnabled(QStringLiteral("open_send"), true)));
        QVERIFY(run(hotKeys.setEnabled(true)));
    }
    void cleanupTestCase() { hotKeys.resetForTest(); }

    void pressFiresTheAction_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("numLock");
        QTest::addColumn<QString>("action");
        QTest::newRow("open app") << "ctrl+shift+t" << false << "open_app";
        QTest::newRow("open app, Num Lock on") << "ctrl+shift+t" << true << "open_app";
        QTest::newRow("open send") << "ctrl+shift+s" << false << "open_send";
    }

    void pressFiresTheAction()
    {
        QFETCH(QString, keys);
        QFETCH(bool, numLock);
        QFETCH(QString, action);
        nextPress();
        QSignalSpy actions(&hotKeys, &GlobalShortcutService::actionPressed);
        if (numLock)
            press(QStringLiteral("Num_Lock"));
        press(keys);
        if (numLock)
            press(QStringLiteral("Num_Lock"));
        QTRY_COMPARE(actions.count(), 1);
        QCOMPARE(actions.first().first().toString(), action);
        // Another combination does not fire.
        nextPress();
        press(QStringLiteral("ctrl+alt+shift+t"));
        QTest::qWait(100);
        QCOMPARE(actions.count(), 1);
    }

    void combinationHeldByAnotherClientIsRefused()
    {
        Display *other = XOpenDisplay(nullptr);
        QVERIFY(other);
        const KeyCode q = XKeysymToKeycode(other, XK_q);
        XGrabKey(other, q, ControlMask | ShiftMask, DefaultRootWindow(other), True, GrabModeAsync, GrabModeAsync);
        XSync(other, False);

        QVERIFY(!run(hotKeys.setOpenAppShortcut(QStringLiteral("ctrl+shift+q"))));
        QCOMPARE(hotKeys.openAppKeys(), QStringLiteral("ctrl+shift+t"));
        QCOMPARE(store.readString(QStringLiteral("global_shortcut_open_app_keys")).value_or(QString()),
                 QStringLiteral("ctrl+shift+t"));
        // The previous combination still fires.
        nextPress();
        QSignalSpy actions(&hotKeys, &GlobalShortcutService::actionPressed);
        press(QStringLiteral("ctrl+shift+t"));
        QTRY_COMPARE(actions.count(), 1);
        XCloseDisplay(other);

        // Once the other client let go, the combination can be taken.
        QVERIFY(run(hotKeys.setOpenAppShortcut(QStringLiteral("ctrl+shift+q"))));
        QVERIFY(run(hotKeys.setOpenAppShortcut(QStringLiteral("ctrl+shift+t"))));
    }

    // While the editor records, pressing the active combination must not
    // fire the action; afterwards it fires again.
    void recordingLetsTheGrabsGo()
    {
        ShortcutConfigController editor;
        QSignalSpy actions(&hotKeys, &GlobalShortcutService::actionPressed);
        editor.startEditing();
        nextPress();
        press(QStringLiteral("ctrl+shift+t"));
        QTest::qWait(150);
        QCOMPARE(actions.count(), 0);
        editor.cancelEditing();
        QTest::qWait(50);
        nextPress();
        press(QStringLiteral("ctrl+shift+t"));
        QTRY_COMPARE(actions.count(), 1);
    }
};

QTEST_MAIN(X11HotKeysTest)
#include "x11_hotkeys_test.moc"
