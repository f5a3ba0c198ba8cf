// The recipients views load without errors and lay out by width: the
// devices page's search field, the dialogs with their tiles and swatches,
// the device setup page's tiles and swatches, and the friends page.
#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "ui/screens/dashboard_screen.h"
#include "ui/screens/device_setup_screen.h"
#include "ui/screens/devices_screen.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include "quick_items.h"
#include "view_loader.h"

#include <tuple>

using namespace quorvel;
using quorvel::test::findItem;

// One QML engine is shared by every test function, while each test builds its view into a window
// of its own.
class RecipientsViewTest : public QObject {
    Q_OBJECT

    QQmlEngine engine;

    // Passes the shared engine to the common view loader; the tests treat an empty pointer as a
    // view that failed to load.
    std::unique_ptr<QObject> create(const QString &file, QQuickWindow &window, int width, const QVariantMap &properties = {})
    {
        return test::createView(engine, file, window, width, properties);
    }

private slots:
    void initTestCase()
    {
        // Static because Localization is handed the store's address and must be able to use it for
        // the whole run. The en_US locale is what lets the label texts be compared with English
        // strings such as "Device name".
        static MemoryPreferenceStore store;
        Localization::instance().initialize(&store, QStringLiteral("en_US"));
        // Lets the inline QML below resolve "import Quorvel" from the resources.
        engine.addImportPath(QStringLiteral("qrc:/"));
    }
    // A binding or script error in one of these views fails the test.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(
        "qrc:/Quorvel/ui/(screens/(Devices|DeviceSetup|Friends)Screen|widgets/(DeviceCard|DeviceSettings|RemoveDevice|AddDevice|RemoveFriend|AddFriend))"))); }

    void devicesPage_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("compact");
        QTest::newRow("wide") << 1200 << false;
        QTest::newRow("compact") << 600 << true;
    }
    // Runs once per data row: 1200 px is the wide class and 600 px the compact one.
    void devicesPage()
    {
        QFETCH(int, width);
        QFETCH(bool, compact);
        QQuickWindow window;
        auto page = create(QStringLiteral("screens/DevicesScreen.qml"), window, width);
        QVERIFY(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *root = qobject_cast<QQuickItem *>(page.get());
        // Nobody signed in: an empty list, shown as the "no devices" box.
        QQuickItem *empty = findItem(root, QStringLiteral("noDevicesBox"));
        QVERIFY(empty);
        QTRY_VERIFY(empty->isVisible());
        QQuickItem *search = findItem(root, QStringLiteral("deviceSearchField"));
        QVERIFY(search);
        // Wide, the search field keeps a fixed 440 px; compact, it stretches past that.
        if (compact)
            QVERIFY(search->width() > 440);
        else
            QCOMPARE(search->width(), 440.0);
        // The add button must be there even when the list is empty.
        QVERIFY(findItem(root, QStringLiteral("addDeviceButton")));
    }

    void dialogs_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QVariantMap>("properties");
        // Names containing markup tags check that the dialogs load with such text and log no
        // warnings, which init turns into failures.
        QTest::newRow("remove") << "widgets/RemoveDeviceDialog.qml" << QVariantMap{{"deviceId", "r1"}, {"deviceName", "<b>Desk</b>"}};
        QTest::newRow("add device") << "widgets/AddDeviceDialog.qml" << QVariantMap{};
        QTest::newRow("remove friend") << "widgets/RemoveFriendDialog.qml" << QVariantMap{{"friendName", "<i>Kim</i>"}};
        QTest::newRow("add friend") << "widgets/AddFriendDialog.qml" << QVariantMap{};
    }
    void dialogs()
    {
        QFETCH(QString, file);
        QFETCH(QVariantMap, properties);
        QQuickWindow window;
        // Only loading is checked here; any binding or script warning from these files fails the
        // row.
        QVERIFY(create(file, window, 500, properties));
    }

    // Tiles 44 and swatches 28 px wide, 36 and 24 compact; the tile of the
    // working pictogram and the swatch of the working colour are marked.
    void settingsDialog_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<qreal>("tile");
        QTest::addColumn<qreal>("swatch");
        QTest::newRow("wide") << 1200 << 44.0 << 28.0;
        QTest::newRow("compact") << 600 << 36.0 << 24.0;
    }
    void settingsDialog()
    {
        QFETCH(int, width);
        QFETCH(qreal, tile);
        QFETCH(qreal, swatch);
        // It lives on the stack and is declared before the dialog, so the dialog is destroyed
        // first and never outlives the state it is given.
        DevicesScreenState devices;
        // The start colour has to be the one at swatch index 7, and the icon "tv", because the
        // checks below expect exactly those to be marked chosen.
        const QVariantMap start{{"id", "r1"}, {"title", "Desk Settings"}, {"name", "Desk"}, {"shortName", "dsk"},
                                {"push", false}, {"icon", "tv"}, {"color", QColor::fromRgba(0xFFE91E63)}};
        QQuickWindow window;
        window.resize(width, 900);
        auto dialog = create(QStringLiteral("widgets/DeviceSettingsDialog.qml"), window, width,
                             {{"screenState", QVariant::fromValue<QObject *>(&devices)}, {"start", start}});
        QVERIFY(dialog);
        auto *root = qobject_cast<QQuickItem *>(dialog.get());
        QQuickItem *tv = findItem(root, QStringLiteral("settingsIcon_tv"));
        QQuickItem *phone = findItem(root, QStringLiteral("settingsIcon_phone_iphone"));
        QQuickItem *pink = findItem(root, QStringLiteral("settingsSwatch_7"));
        QQuickItem *blue = findItem(root, QStringLiteral("settingsSwatch_0"));
        QVERIFY(tv && phone && pink && blue);
        QCOMPARE(tv->width(), tile);
        QCOMPARE(pink->width(), swatch);
        QVERIFY(tv->property("chosen").toBool());
        QVERIFY(!phone->property("chosen").toBool());
        QVERIFY(pink->property("chosen").toBool());
        QVERIFY(!blue->property("chosen").toBool());
    }

    // The filled name field still says what it holds: a label of its own,
    // shown above the field, in both width classes.
    void settingsDialogFieldLabels()
    {
        // Each width gets a fresh state, window and dialog, so nothing carries over from the wide
        // pass to the compact one.
        for (const int width : {1200, 600}) {
            DevicesScreenState devices;
            const QVariantMap start{{"id", "r1"}, {"title", "Desk Settings"}, {"name", "Desk"}, {"shortName", "dsk"}};
            QQuickWindow window;
            auto dialog = create(QStringLiteral("widgets/DeviceSettingsDialog.qml"), window, width,
                                 {{"screenState", QVariant::fromValue<QObject *>(&devices)}, {"start", start}});
            QVERIFY(dialog);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            auto *root = qobject_cast<QQuickItem *>(dialog.get());
            for (const auto &[labelName, fieldName, text] :
                 {std::tuple{"settingsNameLabel", "settingsNameField", "Device name"},
                  std::tuple{"settingsShortNameLabel", "settingsShortNameField", "Short name"}}) {
                QQuickItem *label = findItem(root, QLatin1String(labelName));
                QQuickItem *field = findItem(root, QLatin1String(fieldName));
                QVERIFY2(label && field, labelName);
                // The field is filled from the start values, so the label must stay visible even
                // when the field holds text.
                QVERIFY(!field->property("text").toString().isEmpty());
                QCOMPARE(label->property("text").toString(), QLatin1String(text));
                QTRY_VERIFY(label->isVisible() && label->height() > 0);
                const QRectF labelBox = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
                const QRectF fieldBox = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
                // The label's bottom may overlap the field by at most 12 px and must sit less than
                // 40 px above it. For a field top of 100, the label bottom must lie in (60, 112].
                QVERIFY2(labelBox.bottom() <= fieldBox.top() + 12 && labelBox.bottom() > fieldBox.top() - 40, labelName);
            }
        }
    }

    // The card's menu button sits at the window's edge; its menu stays
    // inside the window, either way the text runs and in a narrow window.
    void cardMenuStaysInsideTheWindow_data()
    {
        QTest::addColumn<bool>("rightToLeft");
        QTest::addColumn<int>("width");
        QTest::newRow("left to right") << false << 900;
        QTest::newRow("right to left") << true << 900;
        QTest::newRow("narrow window") << false << 360;
    }
    void cardMenuStaysInsideTheWindow()
    {
        QFETCH(bool, rightToLeft);
        QFETCH(int, width);
        QQmlComponent component(&engine);
        // A wrapper Item turns on layout mirroring for the card and all its children when rtl is
        // set.
        component.setData("import QtQuick\nimport Quorvel\n"
                          "Item { property bool rtl\n"
                          "  LayoutMirroring.enabled: rtl; LayoutMirroring.childrenInherit: true\n"
                          "  DeviceCard { objectName: 'card'; width: parent.width\n"
                          "    device: ({id: 'r1', name: 'Desk', type: 'Computer', os: 'Linux', icon: 'computer', isCurrent: false, push_enabled: true}) } }",
                          QUrl(QStringLiteral("qrc:/menu-test.qml")));
        // rtl is passed at creation so the mirroring is already in place at the first layout.
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{"rtl", rightToLeft}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *root = qobject_cast<QQuickItem *>(object.get());
        QQuickWindow window;
        window.resize(width, 600);
        // The component is created without a window, so it is parented to the window and sized by
        // hand.
        root->setParentItem(window.contentItem());
        root->setSize(QSizeF(width, 600));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQuickItem *button = findItem(root, QStringLiteral("deviceMenuButton"));
        QVERIFY(button);
        const QPointF buttonAt = button->mapToScene(QPointF(0, 0));
        // The button must lie in the far half: at width 900, x > 450 left to right and x < 450
        // right to left.
        QVERIFY(rightToLeft ? buttonAt.x() < width / 2 : buttonAt.x() > width / 2);
        QTest::mouseClick(&window, Qt::LeftButton, {}, button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        // The menu is looked up as a plain object, and its extent is taken from its background
        // item.
        QObject *menu = quorvel::test::findObject(root, QStringLiteral("deviceMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        auto *menuItem = menu->property("background").value<QQuickItem *>();
        QVERIFY(menuItem);
        const QRectF box = menuItem->mapRectToScene(QRectF(0, 0, menuItem->width(), menuItem->height()));
        // The whole menu must lie within the window's width, which in the 360 px row means it has
        // to be placed or narrowed to fit.
        QVERIFY2(box.left() >= 0 && box.right() <= width,
                 qPrintable(QStringLiteral("menu from %1 to %2 in a window %3 wide").arg(box.left()).arg(box.right()).arg(width)));
        // This keeps a menu that shrank to almost nothing from passing the bounds check.
        QVERIFY(box.width() > 100);
    }

    // The name line starts at the tile in either direction: right to left it
    // once stayed at the card's far (left) edge, away from its pictogram,
    // with the ⋮ button beside it.
    void cardNameSitsBesideItsTile_data()
    {
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("left to right") << false;
        QTest::newRow("right to left") << true;
    }
    void cardNameSitsBesideItsTile()
    {
        QFETCH(bool, rightToLeft);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Quorvel\n"
                          "Item { property bool rtl\n"
                          "  LayoutMirroring.enabled: rtl; LayoutMirroring.childrenInherit: true\n"
                          "  DeviceCard { objectName: 'card'; width: parent.width\n"
                          "    device: ({id: 'r1', name: 'Desk', short_name: 'DSK', type: 'Computer', os: 'Linux', icon: 'computer', isCurrent: true, push_enabled: true}) } }",
                          QUrl(QStringLiteral("qrc:/name-test.qml")));
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{"rtl", rightToLeft}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *root = qobject_cast<QQuickItem *>(object.get());
        QQuickWindow window;
        window.resize(700, 300);
        root->setParentItem(window.contentItem());
        root->setSize(QSizeF(700, 300));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQuickItem *badge = findItem(root, QStringLiteral("currentBadge"));
        QQuickItem *name = findItem(root, QStringLiteral("deviceName"));
        QQuickItem *typeLine = findItem(root, QStringLiteral("deviceTypeLine"));
        QVERIFY(badge && name && typeLine);
        const auto box = [](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        // The card is marked current, so the badge exists, and its parent item is taken as the
        // tile.
        const QRectF tile = box(badge->parentItem());
        const QRectF nameBox = box(name);
        const QRectF typeBox = box(typeLine);
        // The gap is measured from the tile's inner edge to the name's near edge, which flips with
        // direction. It must be between 0 and 24 px.
        const qreal gap = rightToLeft ? tile.left() - nameBox.right() : nameBox.left() - tile.right();
        QVERIFY2(gap >= 0 && gap <= 24, qPrintable(QStringLiteral("name %1..%2, tile %3..%4")
                                                       .arg(nameBox.left()).arg(nameBox.right())
                                                       .arg(tile.left()).arg(tile.right())));
        // The type line below starts where the name does.
        QVERIFY(rightToLeft ? qAbs(typeBox.right() - nameBox.right()) <= 2 : qAbs(typeBox.left() - nameBox.left()) <= 2);
    }

    void setupPage()
    {
        QQuickWindow window;
        auto page = create(QStringLiteral("screens/DeviceSetupScreen.qml"), window, 1000);
        QVERIFY(page);
        auto *root = qobject_cast<QQuickItem *>(page.get());
        for (const char *icon : {"phone_iphone", "laptop_windows", "language"})
            QVERIFY(findItem(root, QStringLiteral("setupIcon_") + QLatin1String(icon)));
        // Index 11 exists and index 12 does not, which fixes the last swatch index the page
        // builds.
        QVERIFY(findItem(root, QStringLiteral("setupSwatch_11")));
        QVERIFY(!findItem(root, QStringLiteral("setupSwatch_12")));
        QTRY_VERIFY(findItem(root, QStringLiteral("detectedDeviceCard"))->isVisible());
        // What this computer is suggested as is one of the tiles, and the one shown chosen.
        const QString suggested = page->property("setupState").value<QObject *>()->property("selectedIcon").toString();
        QStringList chosen;
        // Every choice from a fresh setup state must have a tile, and the list of tiles marked
        // chosen must be exactly the suggested one.
        for (const QVariant &choice : DeviceSetupState().iconChoices()) {
            const QString icon = choice.toMap().value(QStringLiteral("icon")).toString();
            QQuickItem *tile = findItem(root, QStringLiteral("setupIcon_") + icon);
            QVERIFY(tile);
            if (tile->property("chosen").toBool())
                chosen << icon;
        }
        QCOMPARE(chosen, QStringList{suggested});
    }

    // Nobody signed in: the load fails and the page shows its empty state
    // with the first-friend button, and counters of 0.
    void friendsPage()
    {
        QQuickWindow window;
        auto page = create(QStringLiteral("screens/FriendsScreen.qml"), window, 1300);
        QVERIFY(page);
        auto *root = qobject_cast<QQuickItem *>(page.get());
        QQuickItem *empty = findItem(root, QStringLiteral("friendsEmptyState"));
        QVERIFY(empty);
        QTRY_VERIFY(empty->isVisible());
        QVERIFY(findItem(root, QStringLiteral("addFirstFriendButton"))->isVisible());
        // With no friends loaded, the pending requests section stays hidden.
        QVERIFY(!findItem(root, QStringLiteral("pendingRequestsSection"))->isVisible());
    }

    // The dashboard shows the pages as its pages 1 and 3.
    void dashboardPages()
    {
        // The unread support count is stubbed to 0 so the dashboard needs no backend. The ports
        // are reset again at the end so later tests get the defaults.
        DashboardPorts::reset();
        DashboardPorts::current().unreadSupportCount = []() -> QCoro::Task<int> { co_return 0; };
        QQuickWindow window;
        auto dashboard = create(QStringLiteral("screens/DashboardScreen.qml"), window, 1300);
        QVERIFY(dashboard);
        auto *root = qobject_cast<QQuickItem *>(dashboard.get());
        QObject *state = dashboard->property("dashboardState").value<QObject *>();
        QVERIFY(state);
        QMetaObject::invokeMethod(state, "onTabChanged", Q_ARG(int, 3));
        QTRY_VERIFY(findItem(root, QStringLiteral("friendsScreen")));
        QMetaObject::invokeMethod(state, "onTabChanged", Q_ARG(int, 1));
        QTRY_VERIFY(findItem(root, QStringLiteral("devicesScreen")));
        // After the switch back to tab 1 the friends page is gone, so only the current tab's page
        // exists at a time.
        QVERIFY(!findItem(root, QStringLiteral("friendsScreen")));
        DashboardPorts::reset();
    }
};

// The moc include is needed because the Q_OBJECT test class is declared in this .cpp file.
QTEST_MAIN(RecipientsViewTest)
#include "recipients_view_test.moc"
