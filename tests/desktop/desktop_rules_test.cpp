// Rules of the desktop services that need no peer: the tray icon file's
// sources, hot-key texts and registration, the editor's key mapping, and the
// update manifest's reading.
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "platform/global_hotkeys.h"
#include "providers/preference_store.h"
#include "services/global_shortcut_service.h"
#include "services/update_service.h"
#include "ui/widgets/shortcut_config_widget.h"
#include "utils/clock.h"
#include "utils/tray_icon_loader.h"

using namespace quorvel;

namespace {

// The platform's hot keys, recording what was registered; a combination in
// `refused` is held by another program.
class FakeHotKeys final : public GlobalHotKeys {
public:
    // A combination listed in refused fails the way a platform does when another program holds it.
    // Otherwise the callback is kept under the describe() name, and a second registration of the
    // same name replaces the first.
    bool registerHotKey(const HotKey &hotKey, std::function<void()> onKeyDown) override
    {
        const QString name = describe(hotKey);
        if (refused.contains(name))
            return false;
        registered.insert(name, std::move(onKeyDown));
        return true;
    }
    void unregisterAll() override { registered.clear(); }

    // Builds the name the tests compare against. Modifiers always come in the order ctrl, alt,
    // shift, meta, followed by the key's QKeySequence text in lower case. For example,
    // Control|Shift with Key_T gives "ctrl+shift+t".
    static QString describe(const HotKey &hotKey)
    {
        QStringList parts;
        if (hotKey.modifiers & Qt::ControlModifier)
            parts << QStringLiteral("ctrl");
        if (hotKey.modifiers & Qt::AltModifier)
            parts << QStringLiteral("alt");
        if (hotKey.modifiers & Qt::ShiftModifier)
            parts << QStringLiteral("shift");
        if (hotKey.modifiers & Qt::MetaModifier)
            parts << QStringLiteral("meta");
        parts << QKeySequence(hotKey.key).toString().toLower();
        return parts.join(QLatin1Char('+'));
    }

    // Held in a QMap so that keys() lists names in sorted order. Tests call a stored callback to
    // act as a key press.
    QMap<QString, std::function<void()>> registered;
    QStringList refused;
};

// Runs the event loop until the task finishes and returns its result.
bool run(QCoro::Task<bool> task) { return QCoro::waitFor(std::move(task)); }

// Creates the parent folders first and replaces any earlier content of the file.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class DesktopRulesTest : public QObject {
    Q_OBJECT

    FakeHotKeys platform;
    MemoryPreferenceStore store;
    // A reference to the process-wide service, so its state would carry from one test to the next.
    // init() resets it.
    GlobalShortcutService &hotKeys = GlobalShortcutService::instance();

private slots:
    // Resets the service first and then installs the cleared fake platform and store. Every test
    // therefore starts with nothing registered and nothing saved, and the store writable, so the
    // default open-app keys "ctrl+shift+t" apply.
    void init()
    {
        hotKeys.resetForTest();
        platform.registered.clear();
        platform.refused.clear();
        store.values.clear();
        store.writable = true;
        hotKeys.setPlatformForTest(&platform);
        hotKeys.setStoreForTest(&store);
    }
    void cleanup() { hotKeys.resetForTest(); }

    // ---- tray icon file ----

    void trayIconSources()
    {
        // Sources are the support folder, the executable and an ordered list of packaged assets.
        // The first asset does not exist, so the second one is the one copied, into
        // support/app_icon.ico.
        QTemporaryDir root;
        const QString asset = root.filePath(QStringLiteral("packaged/icon.ico"));
        writeFile(asset, "ICON-1");
        const QString exe = root.filePath(QStringLiteral("bin/quorvel"));
        writeFile(exe, "#!");
        TrayIconLoader::Sources sources{root.filePath(QStringLiteral("support")), exe,
                                        {root.filePath(QStringLiteral("missing.ico")), asset}};
        // First start: written from the first asset that exists.
        const auto first = TrayIconLoader::ensureTrayIconOnDisk(sources);
        QCOMPARE(first, root.filePath(QStringLiteral("support/app_icon.ico")));
        // A second start rewrites it: a new version's icon replaces the old.
        writeFile(asset, "ICON-2");
        // The same path comes back, and its content now matches the changed asset, so the copy is
        // made again at every call.
        QCOMPARE(TrayIconLoader::ensureTrayIconOnDisk(sources), first);
        QFile written(*first);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("ICON-2"));
        written.close();
        // A folder that cannot be written: the icon beside the executable.
        sources.supportFolder = root.filePath(QStringLiteral("bin/quorvel/inside-a-file"));
        QCOMPARE(TrayIconLoader::ensureTrayIconOnDisk(sources), std::nullopt);
        writeFile(root.filePath(QStringLiteral("bin/data/vantrell_assets/windows/runner/resources/icon.ico")), "X");
        QCOMPARE(TrayIconLoader::ensureTrayIconOnDisk(sources),
                 root.filePath(QStringLiteral("bin/data/vantrell_assets/windows/runner/resources/icon.ico")));
        // Once both files beside the executable exist, bin/resources/icon.ico is returned ahead of
        // the data/vantrell_assets path.
        writeFile(root.filePath(QStringLiteral("bin/resources/icon.ico")), "Y");
        QCOMPARE(TrayIconLoader::ensureTrayIconOnDisk(sources), root.filePath(QStringLiteral("bin/resources/icon.ico")));
        // An empty file beside the executable does not count; no asset: nothing.
        writeFile(root.filePath(QStringLiteral("bin/resources/icon.ico")), "");
        QFile::remove(root.filePath(QStringLiteral("bin/data/vantrell_assets/windows/runner/resources/icon.ico")));
        // With the empty file skipped, the data copy deleted and no packaged assets, nothing is
        // left to use.
        sources.packagedAssets.clear();
        QCOMPARE(TrayIconLoader::ensureTrayIconOnDisk(sources), std::nullopt);
    }

    void packagedIconIsReadable()
    {
        // The icon packaged in the resources must decode as an image.
        const QImage image(QStringLiteral(":/windows/runner/resources/icon.ico"));
        QVERIFY(!image.isNull());
    }

    // ---- hot-key texts ----

    void shortcutTexts_data()
    {
        // registered is the describe() name of what parseShortcut returns, or empty when it
        // returns nothing. parseShortcut accepts more than isValidShortcut does: "ctrl+win+t" and
        // "ctrl++t" are invalid yet parse to ctrl+t. Repeated modifiers collapse, and "cmd" and
        // "meta" both mean meta. Digit keys, F13 and a missing final key are rejected both ways.
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("registered"); // empty: no hot key
        QTest::newRow("display form") << "CTRL + SHIFT + T" << true << "ctrl+shift+t";
        QTest::newRow("plain") << "ctrl+shift+t" << true << "ctrl+shift+t";
        QTest::newRow("repeated modifier") << "ctrl+ctrl+f5" << true << "ctrl+f5";
        QTest::newRow("meta and cmd") << "cmd+meta+a" << true << "meta+a";
        QTest::newRow("alt space") << "alt+space" << true << "alt+space";
        QTest::newRow("digit key") << "ctrl+1" << false << "";
        QTest::newRow("no modifier") << "t" << false << "";
        QTest::newRow("no key last") << "ctrl+shift" << false << "";
        QTest::newRow("win is no modifier") << "ctrl+win+t" << false << "ctrl+t";
        QTest::newRow("empty part") << "ctrl++t" << false << "ctrl+t";
        QTest::newRow("plus at the end") << "ctrl+t+" << false << "";
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("f13") << "ctrl+f13" << false << "";
    }

    void shortcutTexts()
    {
        QFETCH(QString, keys);
        QFETCH(bool, valid);
        QFETCH(QString, registered);
        QCOMPARE(GlobalShortcutService::isValidShortcut(keys), valid);
        const std::optional<HotKey> hotKey = GlobalShortcutService::parseShortcut(keys);
        QCOMPARE(hotKey ? FakeHotKeys::describe(*hotKey) : QString(), registered);
        // A refused text changes and saves nothing.
        QCOMPARE(run(hotKeys.setOpenAppShortcut(keys)), valid);
        QCOMPARE(store.values.value(QStringLiteral("global_shortcut_open_app_keys")), valid ? keys : QString());
        QCOMPARE(hotKeys.openAppKeys(), valid ? keys : QStringLiteral("ctrl+shift+t"));
    }

    void displayFormAndSuggestions()
    {
        // Blanks around the parts are dropped, letters are upper-cased and the parts are joined
        // with " + ".
        QCOMPARE(GlobalShortcutService::formatShortcutForDisplay(QStringLiteral("ctrl+shift+t")),
                 QStringLiteral("CTRL + SHIFT + T"));
        QCOMPARE(GlobalShortcutService::formatShortcutForDisplay(QStringLiteral(" alt +space")),
                 QStringLiteral("ALT + SPACE"));
        // There are eight suggestions, and each must pass isValidShortcut.
        QCOMPARE(GlobalShortcutService::getSuggestedShortcuts().size(), 8);
        for (const QString &keys : GlobalShortcutService::getSuggestedShortcuts())
            QVERIFY2(GlobalShortcutService::isValidShortcut(keys), qPrintable(keys));
    }

    // Keys stored in display form are parsed at start. Only open_app is switched on, so its
    // combination is the only one registered, and calling its callback publishes actionPressed
    // with "open_app".
    void storedConfigurationIsRegisteredAtStart()
    {
        store.writeBool(QStringLiteral("global_shortcut_enabled"), true);
        store.writeBool(QStringLiteral("global_shortcut_open_app_enabled"), true);
        store.writeString(QStringLiteral("global_shortcut_open_app_keys"), QStringLiteral("CTRL + ALT + Q"));
        QSignalSpy actions(&hotKeys, &GlobalShortcutService::actionPressed);
        auto task = hotKeys.initialize();
        // A second call while the first runs completes at once.
        QCoro::waitFor(hotKeys.initialize());
        QCoro::waitFor(std::move(task));
        QCOMPARE(platform.registered.keys(), QStringList{QStringLiteral("ctrl+alt+q")});
        platform.registered.first()();
        QCOMPARE(actions.count(), 1);
        QCOMPARE(actions.first().first().toString(), QStringLiteral("open_app"));
    }

    // With an empty store the master switch is off and nothing is registered. Once the switch is
    // on, open_app registers with the default keys.
    void freshInstallRegistersNothing()
    {
        QCoro::waitFor(hotKeys.initialize());
        QVERIFY(!hotKeys.enabled());
        QVERIFY(platform.registered.isEmpty());
        // An action switched on while the master switch is off is saved, not registered.
        QVERIFY(run(hotKeys.setShortcutEnabled(QStringLiteral("open_app"), true)));
        QCOMPARE(store.readBool(QStringLiteral("global_shortcut_open_app_enabled")), true);
        QVERIFY(platform.registered.isEmpty());
        // The master switch on registers it.
        QVERIFY(run(hotKeys.setEnabled(true)));
        QCOMPARE(platform.registered.keys(), QStringList{QStringLiteral("ctrl+shift+t")});
    }

    // A press of the same action 300 ms after its last published press is dropped, and one 600 ms
    // after is published. A dropped press does not restart the wait: the open_app at 600 ms is
    // only 300 ms after the dropped one and still fires. Each action has its own wait, so
    // open_send at 300 ms passes.
    void repeatRule()
    {
        ManualClock clock;
        QSignalSpy actions(&hotKeys, &GlobalShortcutService::actionPressed);
        hotKeys.onAction(QStringLiteral("open_app")); // 0 ms
        clock.advanceMs(300);
        hotKeys.onAction(QStringLiteral("open_app")); // dropped
        hotKeys.onAction(QStringLiteral("open_send")); // another action passes
        clock.advanceMs(300);
        hotKeys.onAction(QStringLiteral("open_send")); // 300 ms after the last open_send: dropped
        hotKeys.onAction(QStringLiteral("open_app")); // 600 ms after the first
        QStringList published;
        for (const auto &call : actions)
            published << call.first().toString();
        QCOMPARE(published, (QStringList{QStringLiteral("open_app"), QStringLiteral("open_send"),
                                         QStringLiteral("open_app")}));
    }

    // The rule measures time passed, not the wall clock: set back an hour,
    // a press 600 ms later fires; set on an hour, one 100 ms later does not.
    void repeatRuleOutlivesAClockStep()
    {
        ManualClock clock;
        QSignalSpy actions(&hotKeys, &GlobalShortcutService::actionPressed);
        hotKeys.onAction(QStringLiteral("open_app"));
        clock.stepWallMs(-3'600'000);
        clock.advanceMs(600);
        hotKeys.onAction(QStringLiteral("open_app"));
        QCOMPARE(actions.size(), 2);
        // Elapsed time since the last published press is 100 ms, whatever the two-hour wall step,
        // so the press is dropped. Another 500 ms brings it to 600 and the next press fires.
        clock.stepWallMs(2 * 3'600'000);
        clock.advanceMs(100);
        hotKeys.onAction(QStringLiteral("open_app"));
        QCOMPARE(actions.size(), 2);
        clock.advanceMs(500);
        hotKeys.onAction(QStringLiteral("open_app"));
        QCOMPARE(actions.size(), 3);
    }

    // Each refusal leaves everything as before: the flag stays off, only "ctrl+shift+t" stays
    // registered, and the store equals its earlier copy.
    void failedRegistrationRollsBack()
    {
        QVERIFY(run(hotKeys.setShortcutEnabled(QStringLiteral("open_app"), true)));
        QVERIFY(run(hotKeys.setEnabled(true)));
        const auto saved = store.values;
        platform.refused << QStringLiteral("ctrl+shift+s");
        // open_send uses "ctrl+shift+s", which the platform now refuses.
        QVERIFY(!run(hotKeys.setShortcutEnabled(QStringLiteral("open_send"), true)));
        QVERIFY(!hotKeys.openSendEnabled());
        QCOMPARE(platform.registered.keys(), QStringList{QStringLiteral("ctrl+shift+t")});
        QCOMPARE(store.values, saved);
        // A new text refused by the platform keeps the old one live.
        platform.refused << QStringLiteral("ctrl+shift+q");
        QVERIFY(!run(hotKeys.setOpenAppShortcut(QStringLiteral("ctrl+shift+q"))));
        QCOMPARE(hotKeys.openAppKeys(), QStringLiteral("ctrl+shift+t"));
        QCOMPARE(platform.registered.keys(), QStringList{QStringLiteral("ctrl+shift+t")});
        QCOMPARE(store.values, saved);
        // The master switch refused: stays off.
        QVERIFY(run(hotKeys.setEnabled(false)));
        platform.refused << QStringLiteral("ctrl+shift+t");
        // The only enabled action's keys are refused, so switching the master on fails and it
        // stays off.
        QVERIFY(!run(hotKeys.setEnabled(true)));
        QVERIFY(!hotKeys.enabled());
    }

    void noPlatformServiceAcceptsAndFiresNothing()
    {
        // With no platform set, every setter still reports success, and the master switch is
        // saved.
        hotKeys.setPlatformForTest(nullptr, false);
        QVERIFY(run(hotKeys.setShortcutEnabled(QStringLiteral("open_app"), true)));
        QVERIFY(run(hotKeys.setEnabled(true)));
        QVERIFY(run(hotKeys.setOpenAppShortcut(QStringLiteral("alt+f5"))));
        QCOMPARE(store.readBool(QStringLiteral("global_shortcut_enabled")), true);
    }

    // When the store cannot be written, setShortcutEnabled throws std::runtime_error, which the
    // coroutine turns into true. setOpenAppShortcut reports the failure by returning false
    // instead.
    void unwritableStoreRaisesFromTheActionSwitch()
    {
        store.writable = false;
        const auto raises = [this]() -> QCoro::Task<bool> {
            try {
                co_await hotKeys.setShortcutEnabled(QStringLiteral("open_app"), true);
            } catch (const std::runtime_error &) {
                co_return true;
            }
            co_return false;
        };
        QVERIFY(run(raises()));
        QVERIFY(!run(hotKeys.setOpenAppShortcut(QStringLiteral("ctrl+alt+t"))));
    }

    // ---- the editor's key mapping ----

    void editorKeyMapping_data()
    {
        // recorded is the recordedShortcut text, or empty when it returns nothing. The editor
        // writes Meta as "cmd" and orders ctrl, alt, shift, cmd. It records "ctrl+1", which the
        // service later refuses. Space, F13, a modifier key alone and any key with no modifier
        // give nothing.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("recorded");
        QTest::newRow("T alone") << int(Qt::Key_T) << int(Qt::NoModifier) << "";
        QTest::newRow("ctrl shift t") << int(Qt::Key_T) << int(Qt::ControlModifier | Qt::ShiftModifier) << "ctrl+shift+t";
        // Qt folds right Control and left Shift into the same flags.
        QTest::newRow("right ctrl, left shift, F5") << int(Qt::Key_F5) << int(Qt::ShiftModifier | Qt::ControlModifier)
                                                    << "ctrl+shift+f5";
        QTest::newRow("meta a") << int(Qt::Key_A) << int(Qt::MetaModifier) << "cmd+a";
        QTest::newRow("all four") << int(Qt::Key_Z)
                                  << int(Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)
                                  << "ctrl+alt+shift+cmd+z";
        QTest::newRow("ctrl 1") << int(Qt::Key_1) << int(Qt::ControlModifier) << "ctrl+1";
        QTest::newRow("ctrl space") << int(Qt::Key_Space) << int(Qt::ControlModifier) << "";
        QTest::newRow("modifier alone") << int(Qt::Key_Control) << int(Qt::ControlModifier) << "";
        QTest::newRow("f13") << int(Qt::Key_F13) << int(Qt::ControlModifier) << "";
    }

    void editorKeyMapping()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, recorded);
        QCOMPARE(recordedShortcut(key, Qt::KeyboardModifiers(modifiers)).value_or(QString()), recorded);
    }

    // handleKeyPress returns whether the press produced a recorded text. Saving goes through the
    // service asynchronously, so the state checks poll.
    void editorRecordsThroughTheService()
    {
        ShortcutConfigController editor;
        editor.setKind(QStringLiteral("open_send"));
        QVERIFY(run(hotKeys.setShortcutEnabled(QStringLiteral("open_send"), true)));
        QVERIFY(run(hotKeys.setEnabled(true)));
        QCOMPARE(platform.registered.keys(), QStringList{QStringLiteral("ctrl+shift+s")});
        editor.startEditing();
        // While recording the grabs are let go, so the active keys reach the editor.
        QVERIFY(platform.registered.isEmpty());
        QVERIFY(!editor.handleKeyPress(Qt::Key_T, Qt::NoModifier));
        // The service refuses the text, so editing goes on and the grabs stay released.
        QVERIFY(editor.handleKeyPress(Qt::Key_1, Qt::ControlModifier)); // refused by the service
        QTRY_VERIFY(!editor.saving());
        QVERIFY(editor.editing());
        QVERIFY(platform.registered.isEmpty());
        // Once accepted, the combination is kept in canonical form, shown in display form and
        // registered in place of "ctrl+shift+s".
        QVERIFY(editor.handleKeyPress(Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier));
        QTRY_VERIFY(!editor.editing());
        QCOMPARE(editor.currentShortcut(), QStringLiteral("ctrl+shift+f5"));
        QCOMPARE(editor.fieldText(), QStringLiteral("CTRL + SHIFT + F5"));
        QCOMPARE(platform.registered.keys(), QStringList{QStringLiteral("ctrl+shift+f5")});
        // Cancelling restores the field and the grabs.
        editor.startEditing();
        editor.cancelEditing();
        QCOMPARE(editor.fieldText(), QStringLiteral("CTRL + SHIFT + F5"));
        // The grabs come back asynchronously after cancelling, so the check polls.
        QTRY_COMPARE(platform.registered.keys(), QStringList{QStringLiteral("ctrl+shift+f5")});
    }

    // ---- update manifest ----

    void isNewer_data()
    {
        // Readable versions compare numerically part by part: 1.0.10 is later than 1.0.9, and 1.2
        // is earlier than 1.10. Missing parts count as zero, and a fifth part is ignored. A blank
        // running version makes any remote later, and a blank remote is never later. Two
        // unreadable versions compare as text, so "-rc" is later than "-beta", while a readable
        // remote is not later than an unreadable running version.
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");
        QTest::newRow("same, padded") << "1.0.1" << "1.0.1.0" << false;
        QTest::newRow("numeric parts") << "1.0.10" << "1.0.9" << true;
        QTest::newRow("1.2 vs 1.10") << "1.2" << "1.10" << false;
        QTest::newRow("fifth part ignored") << "2.0.0.0.7" << "2.0.0.0.1" << false;
        QTest::newRow("suffix") << "1.0.2-beta" << "1.0.1" << true;
        QTest::newRow("empty part") << "1.0..2" << "1.0.1" << true;
        QTest::newRow("no running version") << "1.0.0" << " " << true;
        QTest::newRow("both empty") << "" << "" << false;
        QTest::newRow("older") << "0.9" << "1.0" << false;
        QTest::newRow("blanks around parts") << " 9 . 0 " << "1.0.1" << true;
        // Never later than itself, and of two at most one is the later: an
        // unreadable version published while it runs opens no dialog.
        QTest::newRow("same unreadable version") << "1.0.2-beta" << "1.0.2-beta" << false;
        QTest::newRow("readable against an unreadable running one") << "1.0.1" << "1.0.2-beta" << false;
        QTest::newRow("two unreadable, later text") << "1.0.2-rc" << "1.0.2-beta" << true;
        QTest::newRow("two unreadable, earlier text") << "1.0.2-beta" << "1.0.2-rc" << false;
        QTest::newRow("blank remote") << " " << "1.0.1" << false;
        QTest::newRow("number beyond 64 bits, itself") << "99999999999999999999" << "99999999999999999999" << false;
    }

    void isNewer()
    {
        QFETCH(QString, remote);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        QCOMPARE(UpdateService::isNewer(remote, current), newer);
    }

    // offer is "version|installer". exe_url or appinstaller_url is used ahead of msix_url, and
    // with none the default URL is used. The version comes from version_4part, then version, then
    // latest, where null counts as absent. With no version there is no offer. A non-string value
    // in a key that is used throws ManifestError, while a wrong-typed later key is not read.
    void installerPrecedence_data()
    {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QString>("offer"); // "version|installer", "none" or "error"
        QTest::newRow("exe and msix") << QByteArray(R"({"version":"2","exe_url":"e","msix_url":"m"})") << "2|e";
        QTest::newRow("appinstaller and msix")
            << QByteArray(R"({"version":"2","appinstaller_url":"a","msix_url":"m"})") << "2|a";
        QTest::newRow("msix only") << QByteArray(R"({"version":"2","msix_url":"m"})") << "2|m";
        QTest::newRow("none") << QByteArray(R"({"version":"2","exe_url":null})") << "2|default";
        QTest::newRow("version precedence")
            << QByteArray(R"({"version_4part":"1.2.3.4","version":"9","latest":"8"})") << "1.2.3.4|default";
        QTest::newRow("null falls through") << QByteArray(R"({"version_4part":null,"latest":"8"})") << "8|default";
        QTest::newRow("no version") << QByteArray(R"({"exe_url":"e"})") << "none";
        QTest::newRow("version a number") << QByteArray(R"({"version":9})") << "error";
        QTest::newRow("installer a list") << QByteArray(R"({"version":"9","msix_url":["m"]})") << "error";
        QTest::newRow("later version key wrong, first used")
            << QByteArray(R"({"version":"9","latest":{}})") << "9|default";
    }

    void installerPrecedence()
    {
        QFETCH(QByteArray, manifest);
        QFETCH(QString, offer);
        const QJsonObject object = QJsonDocument::fromJson(manifest).object();
        QString got;
        try {
            // "default" is the installer URL used when the manifest names none, and a thrown
            // ManifestError becomes "error".
            const auto read = UpdateService::readOffer(object, QUrl(QStringLiteral("default")));
            got = read ? read->version + QLatin1Char('|') + read->installerUrl : QStringLiteral("none");
        } catch (const ManifestError &) {
            got = QStringLiteral("error");
        }
        QCOMPARE(got, offer);
    }
};

QTEST_MAIN(DesktopRulesTest)
#include "desktop_rules_test.moc"
