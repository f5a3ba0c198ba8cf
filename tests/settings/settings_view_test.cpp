// The settings page's view by width: the page's compact class and the
// fields' own, the column's widest form, the name fields' limit with their
// counter, the read-only address, the appearance rows following the
// shared theme mode, and this computer's sections (start at login through a
// real autostart folder, the hot keys' master switch, the tips dialog).
#include "i18n/localization.h"
#include "platform/global_hotkeys.h"
#include "platform/linux/xdg_autostart.h"
#include "providers/preference_store.h"
#include "providers/theme_provider.h"
#include "services/global_shortcut_service.h"
#include "services/startup_service.h"
#include "settings_test_support.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "ui/screens/settings/desktop_sections.h"

#include <QApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "quick_items.h"

using namespace quorvel;
using quorvel::test::findItem;

namespace {

// The desktop's key grabs: the combinations listed in `refused` are held
// by another program.
struct FakeHotKeys final : GlobalHotKeys {
    bool registerHotKey(const HotKey &hotKey, std::function<void()>) override
    {
        const QString keys = QKeySequence(int(hotKey.modifiers) | hotKey.key).toString();
        if (refused.contains(keys))
            return false;
        registered << keys;
        return true;
    }
    void unregisterAll() override { registered.clear(); }
    QStringList refused;
    QStringList registered;
};

struct ShownPage {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> object;
    QQuickItem *screen = nullptr;

    bool open(int width)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/SettingsScreen.qml")));
        if (!component.isReady()) {
            qWarning() << component.errorString();
            return false;
        }
        window.resize(width, 900);
        object.reset(component.create());
        screen = qobject_cast<QQuickItem *>(object.get());
        if (!screen)
            return false;
        screen->setParentItem(window.contentItem());
        screen->setSize(QSizeF(width, 900));
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    QQuickItem *item(const char *name) const { return findItem(screen, QString::fromLatin1(name)); }
    DesktopSectionsState *desktop() const
    {
        return qvariant_cast<DesktopSectionsState *>(screen->property("desktopState"));
    }
    // A real click on the middle of an item, as the user flips a switch.
    void click(QQuickItem *target)
    {
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    }
    // Scrolled so that an item far down the column is on screen.
    void reveal(QQuickItem *target)
    {
        QQuickItem *flick = findItem(screen, QStringLiteral("settingsColumn"))->parentItem();
        while (flick && !flick->inherits("QQuickFlickable"))
            flick = flick->parentItem();
        if (!flick)
            return;
        const qreal y = target->mapToItem(flick->property("contentItem").value<QQuickItem *>(), QPointF(0, 0)).y();
        flick->setProperty("contentY", qMax<qreal>(0, y - 100));
    }
};

} // namespace

class SettingsViewTest : public QObject {
    Q_OBJECT
    MemoryPreferenceStore store;

private slots:
    void initTestCase() { ThemeProvider::instance().setStore(&store); }

    void layoutByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("compactPage");
        QTest::addColumn<bool>("compactFields");
        QTest::newRow("580") << 580 << true << true;
        QTest::newRow("650") << 650 << true << false;
        QTest::newRow("700") << 700 << true << false;
        QTest::newRow("800") << 800 << false << false;
        QTest::newRow("1600") << 1600 << false << false;
    }
    void layoutByWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, compactPage);
        QFETCH(bool, compactFields);
        ShownPage page;
        QVERIFY(page.open(width));
        QCOMPARE(page.screen->property("isMobile").toBool(), compactPage);
        QQuickItem *section = page.item("accountDetailsSection");
        QVERIFY(section);
        QCOMPARE(section->property("isMobile").toBool(), compactPage);
        QQuickItem *firstName = page.item("firstNameField");
        QVERIFY(firstName);
        QCOMPARE(firstName->property("compactStyle").toBool(), compactFields);
        // Compact: one column, so the last name stands under the first name;
        // wide: beside it.
        QQuickItem *lastName = page.item("lastNameField");
        QVERIFY(lastName);
        const QPointF a = firstName->mapToScene({0, 0}), b = lastName->mapToScene({0, 0});
        QCOMPARE(qFuzzyCompare(a.x(), b.x()), compactPage);
        QVERIFY(compactPage ? b.y() > a.y() : qFuzzyCompare(a.y(), b.y()));
        QQuickItem *column = page.item("settingsColumn");
        QVERIFY(column);
        QVERIFY(column->width() <= 1000);
        QVERIFY(column->width() >= (compactPage ? width - 2 * 16 - 20 : qMin(width, 1000) - 2 * 24 - 20));
        // This computer's sections stand on wide windows only.
        QQuickItem *startup = page.item("startupSection");
        QVERIFY(startup);
        QCOMPARE(startup->isVisible(), !compactPage);
        QCOMPARE(page.item("shortcutsSection") != nullptr, !compactPage);
        // No signed-in user: the card shows the person pictogram and the
        // stand-in name.
        QCOMPARE(page.item("avatarInitials")->isVisible(), false);
        QCOMPARE(page.item("profileName")->property("text").toString(), QStringLiteral("settings.user_name"));
    }

    void nameFieldsStopAtFiftyAndTheAddressIsReadOnly()
    {
        ShownPage page;
        QVERIFY(page.open(1200));
        QQuickItem *firstName = page.item("firstNameField");
        auto *field = qvariant_cast<QQuickItem *>(firstName->property("field"));
        QVERIFY(field);
        field->forceActiveFocus();
        for (const char c : QByteArray(49, 'a') + "bc")
            QTest::keyClick(&page.window, c);
        QCOMPARE(field->property("text").toString(), QString(49, QLatin1Char('a')) + QLatin1Char('b'));
        QQuickItem *counter = findItem(firstName, QStringLiteral("lengthCounter"));
        QCOMPARE(counter->property("text").toString(), QStringLiteral("50/50"));
        // The typed text reached the page's state.
        QObject *state = qvariant_cast<QObject *>(page.screen->property("settingsState"));
        QCOMPARE(state->property("firstName").toString().size(), 50);

        QQuickItem *email = page.item("emailField");
        auto *emailInput = qvariant_cast<QQuickItem *>(email->property("field"));
        QVERIFY(emailInput->property("readOnly").toBool());
        QVERIFY(!findItem(email, QStringLiteral("lengthCounter"))->isVisible());
        QCOMPARE(page.item("hearAboutField")->property("value").toString(), QStringLiteral("settings.not_specified"));
    }

    // Every dialog of the page builds, in each of its first states.
    void dialogsLoad_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QVariantMap>("properties");
        QTest::newRow("e-mailed code") << "EmailCodeDialog.qml" << QVariantMap{{"email", "ann@x.test"}, {"type", "twoFactorSetup"}};
        QTest::newRow("authenticator, set-up") << "AuthenticatorDialog.qml" << QVariantMap{{"email", "ann@x.test"}};
        QTest::newRow("authenticator, removal") << "AuthenticatorDialog.qml"
                                                << QVariantMap{{"totpEnabled", true}, {"existingFactorId", "f"}};
        QTest::newRow("removal code") << "RemovalCodeDialog.qml" << QVariantMap{};
        QTest::newRow("centred message") << "CenteredMessageDialog.qml"
                                         << QVariantMap{{"icon", "error"}, {"tone", "red"}, {"titleKey", "settings.setup_error"}};
        QTest::newRow("password") << "ChangePasswordDialog.qml" << QVariantMap{};
        QTest::newRow("e-mail") << "ChangeEmailDialog.qml" << QVariantMap{{"currentEmail", ""}};
        QTest::newRow("e-mail code") << "EmailChangeCodeDialog.qml" << QVariantMap{{"newEmail", "b@x.test"}, {"password", "p"}};
        QTest::newRow("sign out everywhere") << "SignOutAllDialog.qml" << QVariantMap{{"narrow", true}};
        QTest::newRow("delete warning") << "DeleteAccountWarningDialog.qml" << QVariantMap{};
        QTest::newRow("delete") << "DeleteAccountDialog.qml" << QVariantMap{};
        QTest::newRow("bug report") << "qrc:/Quorvel/ui/widgets/BugReportDialog.qml" << QVariantMap{};
        QTest::newRow("e-mail sent") << "EmailChangeSentMessage.qml" << QVariantMap{{"email", "b@x.test"}};
        QTest::newRow("hot-key tips") << "ShortcutTipsDialog.qml" << QVariantMap{};
    }
    void dialogsLoad()
    {
        QFETCH(QString, file);
        QFETCH(QVariantMap, properties);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        const QUrl url = file.startsWith(QLatin1String("qrc:")) ? QUrl(file)
                                                                 : QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/settings/") + file);
        QQmlComponent component(&engine, url);
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> dialog(component.createWithInitialProperties(properties));
        QVERIFY2(dialog, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(dialog.get());
        QVERIFY(item->implicitWidth() > 0);
        QVERIFY(item->implicitHeight() > 0);
    }

    void appearanceRowsFollowTheThemeMode()
    {
        ThemeProvider &theme = ThemeProvider::instance();
        theme.setThemeMode(ThemeProvider::System);
        ShownPage page;
        QVERIFY(page.open(1200));
        auto mark = [&](int row) {
            return findItem(page.item(qPrintable(QStringLiteral("themeRow%1").arg(row))), QStringLiteral("themeMark"))
                ->property("name")
                .toString();
        };
        QCOMPARE(mark(2), QStringLiteral("check_circle"));
        QCOMPARE(mark(1), QStringLiteral("radio_button_unchecked"));
        QQuickItem *dark = page.item("themeRow1");
        QVERIFY(QMetaObject::invokeMethod(dark, "clicked"));
        QCOMPARE(theme.themeMode(), ThemeProvider::Dark);
        QCOMPARE(store.readString(ThemeProvider::kPreferenceKey), std::optional<QString>(QStringLiteral("dark")));
        QCOMPARE(mark(1), QStringLiteral("check_circle"));
        // Changed elsewhere (the sidebar's toggle): the mark moves here too.
        theme.toggleTheme();
        QCOMPARE(mark(1), QStringLiteral("radio_button_unchecked"));
        QCOMPARE(mark(2), QStringLiteral("check_circle"));
    }
};

class DesktopSectionsTest : public QObject {
    Q_OBJECT
    MemoryPreferenceStore store;
    FakeHotKeys hotKeys;
    QTemporaryDir root;

    GlobalShortcutService &shortcuts() { return GlobalShortcutService::instance(); }
    // Start at login writes its entry under `configHome`.
    std::shared_ptr<XdgAutostart> useAutostart(const QString &configHome)
    {
        auto autostart = std::make_shared<XdgAutostart>(configHome);
        StartupService::setForTest(autostart, "/opt/quorvel/quorvel", &store);
        return autostart;
    }

    // The dialog layer over the page, its overlay mirrored in a
    // right-to-left language as the root view mirrors it.
    static std::unique_ptr<QObject> addDialogLayer(ShownPage &page)
    {
        QQmlComponent component(&page.engine);
        component.setData(R"(
            import QtQuick
            import QtQuick.Controls
            import Quorvel
            Item {
                id: root
                Binding { target: root.Overlay.overlay; property: "LayoutMirroring.enabled"; value: Localization.rightToLeft }
                Binding { target: root.Overlay.overlay; property: "LayoutMirroring.childrenInherit"; value: true }
                DialogLayer { anchors.fill: parent }
            })", QUrl());
        std::unique_ptr<QObject> layer(component.create());
        auto *item = qobject_cast<QQuickItem *>(layer.get());
        if (!item) {
            qWarning("%s", qPrintable(component.errorString()));
            return {};
        }
        item->setParentItem(page.window.contentItem());
        item->setSize(page.window.size());
        return layer;
    }

    // Clicks the tips button once the page has loaded; the shown tips, or
    // null when they did not open.
    static QQuickItem *openTips(ShownPage &page)
    {
        if (!QTest::qWaitFor([&page] { return page.desktop()->loaded(); }))
            return nullptr;
        QQuickItem *button = page.item("shortcutTipsButton");
        page.reveal(button);
        QTest::qWait(50);
        page.click(button);
        QQuickItem *tips = nullptr;
        const auto shown = [&] { return (tips = findItem(page.window.contentItem(), QStringLiteral("shortcutTipsDialog"))) != nullptr; };
        return QTest::qWaitFor(shown) ? tips : nullptr;
    }

private slots:
    void initTestCase()
    {
        ThemeProvider::instance().setStore(&store);
        settingstest::useEnglish();
    }
    void init()
    {
        store.values.clear();
        hotKeys.refused.clear();
        hotKeys.registered.clear();
        shortcuts().resetForTest();
        shortcuts().setPlatformForTest(&hotKeys);
        shortcuts().setStoreForTest(&store);
    }
    void cleanup()
    {
        DialogHost::instance().closeAllDialogs();
        DialogHost::instance().clearBars();
        shortcuts().resetForTest();
        StartupService::resetForTest();
    }

    // The switch shows what the system holds after the flip: on with its
    // entry written; off with an error when the folder cannot be written;
    // off with the entry removed. A page opened later reads the same state.
    void startAtLoginSwitch_data()
    {
        QTest::addColumn<QString>("configHome"); // under the temporary root
        QTest::addColumn<bool>("startOn");
        QTest::addColumn<bool>("shownAfterFlip");
        QTest::addColumn<bool>("error");
        QTest::newRow("on") << "config" << false << true << false;
        QTest::newRow("on, folder is a file") << "blocker/config" << false << false << true;
        QTest::newRow("off") << "config" << true << false << false;
    }
    void startAtLoginSwitch()
    {
        QFETCH(QString, configHome);
        QFETCH(bool, startOn);
        QFETCH(bool, shownAfterFlip);
        QFETCH(bool, error);
        QTemporaryDir dir;
        {
            // Something that is not a folder where the config folder's
            // parent should be: the entry cannot be written, even as root.
            QFile blocker(dir.filePath(QStringLiteral("blocker")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        auto autostart = useAutostart(dir.filePath(configHome));
        if (startOn) {
            QVERIFY(QCoro::waitFor(StartupService().setEnabled(true)));
            QVERIFY(QFileInfo::exists(autostart->entryPath()));
        }
        settingstest::Bars bars;
        ShownPage page;
        QVERIFY(page.open(1200));
        QQuickItem *toggle = page.item("startupSwitch");
        QVERIFY(toggle);
        QTRY_VERIFY(page.desktop()->loaded());
        QCOMPARE(toggle->property("checked").toBool(), startOn);
        QVERIFY(toggle->isEnabled());

        page.reveal(toggle);
        QTest::qWait(50);
        page.click(toggle);
        QTRY_COMPARE(toggle->property("checked").toBool(), shownAfterFlip);
        QTest::qWait(50); // a late answer would flip it now
        QCOMPARE(toggle->property("checked").toBool(), shownAfterFlip);
        QCOMPARE(QFileInfo::exists(autostart->entryPath()), shownAfterFlip);
        QCOMPARE(autostart->isEnabled(), shownAfterFlip);
        QCOMPARE(bars.spy.size(), error ? 1 : 0);
        if (error) {
            QCOMPARE(bars.lastText(), QStringLiteral("Start at login could not be changed on this computer"));
            QCOMPARE(bars.lastKind(), DialogHost::Error);
        }

        ShownPage again;
        QVERIFY(again.open(1200));
        QTRY_VERIFY(again.desktop()->loaded());
        QCOMPARE(again.item("startupSwitch")->property("checked").toBool(), shownAfterFlip);
    }

    // Hot keys saved as on: the switch shows off until the load ends, then
    // on with both editors.
    void savedHotKeysShowAfterTheLoad()
    {
        store.writeBool(QStringLiteral("global_shortcut_enabled"), true);
        store.writeBool(QStringLiteral("global_shortcut_open_send_enabled"), true);
        useAutostart(root.filePath(QStringLiteral("saved")));
        ShownPage page;
        QVERIFY(page.open(1200));
        QTRY_VERIFY(page.desktop()->loaded());
        QVERIFY(page.item("shortcutsMasterSwitch")->property("checked").toBool());
        QTRY_VERIFY(page.item("openAppEditor"));
        QVERIFY(page.item("openSendEditor"));
        QCOMPARE(hotKeys.registered, QStringList{QStringLiteral("Ctrl+Shift+S")});
        // The hint under an active combination follows a change of language.
        QObject *hint = quorvel::test::findObject(page.item("openSendEditor"), QStringLiteral("shortcutActive"));
        QVERIFY(hint);
        QVERIFY(hint->property("text").toString().contains(QStringLiteral("send page")));
        Localization::instance().attachEngine(&page.engine);
        QVERIFY(Localization::instance().setLocale(QStringLiteral("de")));
        const auto english = qScopeGuard([] {
            Localization::instance().setLocale(QStringLiteral("en"));
            Localization::instance().attachEngine(nullptr);
        });
        QTRY_VERIFY(hint->property("text").toString().contains(QStringLiteral("Sendeseite")));
        QVERIFY(hint->property("text").toString().contains(QStringLiteral("CTRL + SHIFT + S")));
    }

    // The master switch: a refused registration returns it to the service's
    // state without a message and the editors go; accepted, it stays on and
    // the editors appear, and nothing is grabbed while both actions are off.
    void masterSwitch_data()
    {
        QTest::addColumn<bool>("openAppOn");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<bool>("staysOn");
        QTest::addColumn<QStringList>("registered");
        QTest::newRow("both actions off") << false << QStringList{} << true << QStringList{};
        QTest::newRow("an action on") << true << QStringList{} << true << QStringList{"Ctrl+Shift+T"};
        QTest::newRow("its combination held elsewhere") << true << QStringList{"Ctrl+Shift+T"} << false << QStringList{};
    }
    void masterSwitch()
    {
        QFETCH(bool, openAppOn);
        QFETCH(QStringList, refused);
        QFETCH(bool, staysOn);
        QFETCH(QStringList, registered);
        store.writeBool(QStringLiteral("global_shortcut_open_app_enabled"), openAppOn);
        hotKeys.refused = refused;
        useAutostart(root.filePath(QStringLiteral("master")));
        settingstest::Bars bars;
        ShownPage page;
        QVERIFY(page.open(1200));
        QTRY_VERIFY(page.desktop()->loaded());
        QQuickItem *master = page.item("shortcutsMasterSwitch");
        QVERIFY(!master->property("checked").toBool());
        QVERIFY(!page.item("openAppEditor"));
        page.reveal(master);
        QTest::qWait(50);
        page.click(master);
        QTRY_COMPARE(shortcuts().enabled(), staysOn);
        QTRY_COMPARE(master->property("checked").toBool(), staysOn);
        QCOMPARE(page.item("openAppEditor") != nullptr, staysOn);
        QCOMPARE(page.item("openSendEditor") != nullptr, staysOn);
        QCOMPARE(hotKeys.registered, registered);
        QCOMPARE(store.readBool(QStringLiteral("global_shortcut_enabled"), false), staysOn);
        QCOMPARE(bars.spy.size(), 0);
        if (!staysOn)
            return;
        // Off again: the editors go and the grabs are let go.
        page.click(master);
        QTRY_VERIFY(!page.item("openAppEditor"));
        QVERIFY(!shortcuts().enabled());
        QVERIFY(hotKeys.registered.isEmpty());
    }

    // The tips open over the page in a dialog a tap outside closes.
    void tipsCloseOnATapOutside()
    {
        useAutostart(root.filePath(QStringLiteral("tips")));
        ShownPage page;
        QVERIFY(page.open(1200));
        const std::unique_ptr<QObject> layer = addDialogLayer(page);
        QVERIFY(layer);
        QQuickItem *tips = openTips(page);
        QVERIFY(tips);
        QStringList texts;
        quorvel::test::searchVisualTree<QQuickItem>(tips, [&](QQuickItem *item) {
            if (item->objectName() == QLatin1String("tipText"))
                texts << item->property("text").toString();
            return static_cast<QQuickItem *>(nullptr);
        });
        QCOMPARE(texts.size(), 6);
        QVERIFY(texts.contains(QStringLiteral("Desktop only: Windows, macOS, Linux.")));
        QCOMPARE(DialogHost::instance().openDialogs(), 1);
        QTest::qWait(300); // the opening transition
        QTest::mouseClick(&page.window, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_COMPARE(DialogHost::instance().openDialogs(), 0);
        QTRY_VERIFY(!findItem(page.window.contentItem(), QStringLiteral("shortcutTipsDialog")));
    }

    // In a right-to-left language every tip row turns: its icon at the
    // right, its text starting beside it, in Arabic; the
    // dialog's content is made before its popup reaches the mirrored
    // overlay, the rows must turn all the same. Escape closes it.
    void tipsTurnInRightToLeftAndEscapeCloses()
    {
        useAutostart(root.filePath(QStringLiteral("tips-rtl")));
        QVERIFY(Localization::instance().setLocale(QStringLiteral("ar")));
        const auto english = qScopeGuard([] { Localization::instance().setLocale(QStringLiteral("en")); });
        ShownPage page;
        QVERIFY(page.open(1200));
        const std::unique_ptr<QObject> layer = addDialogLayer(page);
        QVERIFY(layer);
        QQuickItem *tips = openTips(page);
        QVERIFY(tips);
        QTest::qWait(300); // the opening transition
        QList<QQuickItem *> rows;
        quorvel::test::searchVisualTree<QQuickItem>(tips, [&](QQuickItem *item) {
            if (item->objectName() == QLatin1String("tipRow"))
                rows << item;
            return static_cast<QQuickItem *>(nullptr);
        });
        QCOMPARE(rows.size(), 6);
        for (QQuickItem *row : rows) {
            QVERIFY2(!findItem(row, QStringLiteral("tipText"))->property("text").toString().startsWith(QStringLiteral("settings.")),
                     "a tip without its translation");
            QQuickItem *icon = findItem(row, QStringLiteral("tipIcon"));
            QQuickItem *text = findItem(row, QStringLiteral("tipText"));
            QVERIFY(icon && text);
            const qreal iconX = icon->mapToScene(QPointF(0, 0)).x();
            const qreal textX = text->mapToScene(QPointF(0, 0)).x();
            QVERIFY2(iconX > textX, qPrintable(text->property("text").toString()));
            QCOMPARE(text->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
        }
        QCOMPARE(DialogHost::instance().openDialogs(), 1);
        QTest::keyClick(&page.window, Qt::Key_Escape);
        QTRY_COMPARE(DialogHost::instance().openDialogs(), 0);
        QTRY_VERIFY(!findItem(page.window.contentItem(), QStringLiteral("shortcutTipsDialog")));
    }
};

int main(int argc, char **argv)
{
    // What QTEST_MAIN makes with widgets linked: the key helpers expect it.
    QApplication app(argc, argv);
    int failures = 0;
    {
        SettingsViewTest view;
        failures += QTest::qExec(&view, argc, argv);
    }
    {
        DesktopSectionsTest desktop;
        failures += QTest::qExec(&desktop, argc, argv);
    }
    return failures;
}

#include "settings_view_test.moc"
