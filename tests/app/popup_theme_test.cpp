// Popups and controls as the program draws them: made in the engine the
// program's own start-up sets up, placed in its root view, and drawn by the
// renderer the test is registered with (once the software renderer, once the
// default one on OpenGL). Nothing here sets a theme or installs a stand-in of
// the style itself, so a start-up that stops doing either fails here.
//  - Every kind of popup the views use (drop-down list, menu, tool tip,
//    dialog, drawer) opens on a background of its own in the theme's colours
//    in light and dark, and every text in it stands out from that background.
//  - A hovered control is highlighted on itself, not at the window's corner
//    (where the software renderer drew the style's ripple).
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

#include <memory>

#include "app_environment.h"
#include "providers/preference_store.h"
#include "providers/theme_provider.h"
#include "pixels.h"
#include "quick_items.h"
#include "quorvel_app.h"
#include "shell_test_support.h"
#include "startup.h"
#include "ui/navigator.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// A page of a view: one popup of each kind, none with a theme of its own,
// as the views declare them.
const char *const kPopupPage = R"(
import QtQuick
import QtQuick.Controls
import Quorvel

Rectangle {
    readonly property color surface: AppTheme.colors.dialog
    color: AppTheme.colors.pageBackground

    ComboBox {
        objectName: "dropDown"
        x: 40; y: 40; width: 320
        model: ["Friend or colleague", "Search engine", "Social media", "Other"]
        currentIndex: 1
    }
    // The support form's and the profile dialog's lists draw their rows as item delegates.
    ComboBox {
        id: delegated
        objectName: "dropDownOfDelegates"
        x: 400; y: 40; width: 320
        model: ["General question", "Bug report", "Billing"]
        currentIndex: 0
        delegate: ItemDelegate {
            width: ListView.view ? ListView.view.width : 200
            text: modelData
            highlighted: delegated.highlightedIndex === index
        }
    }
    ToolButton {
        x: 760; y: 40
        text: "More"
        Menu {
            objectName: "menu"
            y: parent.height
            MenuItem { text: "Settings" }
            MenuItem { text: "Remove device" }
        }
    }
    Button {
        objectName: "toolTipOwner"
        property bool tipShown: false
        readonly property var tip: ToolTip.toolTip
        x: 900; y: 300
        text: "Copy"
        ToolTip.visible: tipShown
        ToolTip.text: "Copy the text"
    }
    Dialog {
        objectName: "dialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 420
        modal: true
        title: "Sign out"
        contentItem: Label { text: "Do you want to sign out of this computer?"; wrapMode: Text.Wrap }
        standardButtons: Dialog.Ok | Dialog.Cancel
    }
    Drawer {
        objectName: "drawer"
        width: 280
        height: parent.height
        Column {
            anchors.fill: parent
            ItemDelegate { width: parent.width; text: "Send files" }
            ItemDelegate { width: parent.width; text: "History" }
        }
    }
}
)";

QRect sceneBox(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
}

void collectTexts(QQuickItem *item, QList<QQuickItem *> &texts)
{
    if (!item->isVisible() || item->opacity() == 0)
        return;
    if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty())
        texts << item;
    for (QQuickItem *child : item->childItems())
        collectTexts(child, texts);
}

QString colourName(QRgb rgb) { return QColor(rgb).name(); }

} // namespace

class PopupThemeTest : public QObject {
    Q_OBJECT

private slots:
    // The program as it starts: its start-up, its root view, its window.
    void initTestCase()
    {
        PreferenceStore::setApp(std::make_shared<MemoryPreferenceStore>());
        Navigator::instance().reset();
        Shell::setBackend(&backend_);
        Shell::setShareIntent(nullptr);
        host_ = std::make_unique<FakeHost>();
        env_ = std::make_unique<AppEnvironment>(&host_->context);
        runStartup({}, *env_);
        QTRY_VERIFY(env_->app() && env_->app()->rootItem());
        QTRY_VERIFY(host_->window->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(host_->window.get()));
        // The renderer this run is registered for, not a fallback.
        const bool software = qEnvironmentVariable("QT_QUICK_BACKEND") == QLatin1String("software");
        QTRY_VERIFY(host_->window->rendererInterface());
        QCOMPARE(host_->window->rendererInterface()->graphicsApi(),
                 software ? QSGRendererInterface::Software : QSGRendererInterface::OpenGL);
    }

    void cleanupTestCase()
    {
        env_.reset();
        host_.reset();
        Shell::setBackend(nullptr);
        ThemeProvider::instance().setThemeMode(ThemeProvider::Light);
    }

    void popupsTakeTheTheme_data()
    {
        QTest::addColumn<QString>("popup");
        QTest::addColumn<bool>("dark");
        for (const bool dark : {false, true}) {
            const char *theme = dark ? "dark" : "light";
            for (const char *popup : {"dropDown", "dropDownOfDelegates", "menu", "toolTip", "dialog", "drawer"})
                QTest::addRow("%s, %s", popup, theme) << QString::fromLatin1(popup) << dark;
        }
    }
    void popupsTakeTheTheme()
    {
        QFETCH(QString, popup);
        QFETCH(bool, dark);
        ThemeProvider::instance().setThemeMode(dark ? ThemeProvider::Dark : ThemeProvider::Light);
        std::unique_ptr<QQuickItem> page = placePage(kPopupPage);
        QVERIFY(page);
        QQuickItem *root = page.get();

        QObject *opened = nullptr;
        QObject *toolTipOwner = nullptr;
        if (popup.startsWith(QLatin1String("dropDown"))) {
            QQuickItem *box = findItem(root, popup);
            QVERIFY(box);
            opened = box->property("popup").value<QObject *>();
        } else if (popup == QLatin1String("toolTip")) {
            toolTipOwner = findObject(root, QStringLiteral("toolTipOwner"));
            QVERIFY(toolTipOwner);
            opened = toolTipOwner->property("tip").value<QObject *>();
        } else {
            opened = findObject(root, popup);
        }
        QVERIFY(opened);
        if (toolTipOwner)
            toolTipOwner->setProperty("tipShown", true);
        else
            QMetaObject::invokeMethod(opened, "open");
        QTRY_VERIFY(opened->property("opened").toBool());
        auto *background = opened->property("background").value<QQuickItem *>();
        auto *popupItem = background ? background->parentItem() : nullptr;
        QVERIFY(background && popupItem);
        // The enter transition done, the picture is the settled one (its
        // last step can stop a hair short of 1).
        QTRY_VERIFY2(popupItem->opacity() > 0.999 && popupItem->scale() > 0.999,
                     qPrintable(QStringLiteral("opacity %1, scale %2").arg(popupItem->opacity()).arg(popupItem->scale())));
        // Its own background: the theme's surface, or for a tool tip the
        // colour the style gives it (a little see-through), drawn where the
        // popup stands. Read again until it shows or time is up: a loaded
        // machine draws late.
        const QRgb own = popup == QLatin1String("toolTip") ? background->property("color").value<QColor>().rgb()
                                                           : root->property("surface").value<QColor>().rgb();
        const QRgb under = root->property("color").value<QColor>().rgb();
        const qreal alpha = background->opacity();
        const auto blend = [alpha](int over, int under) { return qRound(over * alpha + under * (1 - alpha)); };
        const QRgb expected = qRgb(blend(qRed(own), qRed(under)), blend(qGreen(own), qGreen(under)),
                                   blend(qBlue(own), qBlue(under)));
        QImage shot;
        QRect box;
        QRgb shown = 0;
        // The checks below say what is wrong when it never shows.
        (void)QTest::qWaitFor([&] {
            shot = host_->window->grabWindow();
            box = sceneBox(background).intersected(shot.rect());
            shown = box.isEmpty() ? 0 : commonColour(shot, box);
            return nearColour(shown, expected);
        });
        QVERIFY(!box.isEmpty());
        QVERIFY2(nearColour(shown, expected), qPrintable(QStringLiteral("%1 stands on %2 where %3 belongs")
                                                       .arg(popup, colourName(shown), colourName(expected))));

        // Each text in it is readable on it.
        QList<QQuickItem *> texts;
        collectTexts(popupItem, texts);
        QVERIFY(!texts.isEmpty());
        for (QQuickItem *text : std::as_const(texts)) {
            const QRect area = sceneBox(text).intersected(box);
            if (area.isEmpty())
                continue; // scrolled out of the list
            double best = 1;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    best = std::max(best, contrastRatio(shot.pixel(x, y), shown));
            QVERIFY2(best >= 3, qPrintable(QStringLiteral("\"%1\" barely stands out (contrast %2) from %3")
                                               .arg(text->property("text").toString())
                                               .arg(best, 0, 'f', 2)
                                               .arg(colourName(shown))));
        }

        if (toolTipOwner)
            toolTipOwner->setProperty("tipShown", false);
        else
            QMetaObject::invokeMethod(opened, "close");
        QTRY_VERIFY(!opened->property("visible").toBool());
    }

    // The style's hover and press highlight (its ripple) was drawn by the
    // software renderer at the window's top-left corner instead of on the
    // control. Hovered, a control changes its own pixels and none in that
    // corner. The raised buttons, drawn through a layer, were right already
    // and must stay so.
    void hoverHighlightsStayOnTheControl_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("inMenu");
        QTest::addColumn<bool>("dark");
        const QString pictogram = "ToolButton { font.family: 'Material Icons'; font.pixelSize: 20; text: 'more_vert' }";
        const QString flat = "Button { flat: true; text: 'Download' }";
        QTest::newRow("tool button, pictogram") << pictogram << false << false;
        QTest::newRow("tool button, pictogram, dark") << pictogram << false << true;
        QTest::newRow("tool button, text") << "ToolButton { text: 'Open the folder' }" << false << false;
        QTest::newRow("flat button") << flat << false << false;
        QTest::newRow("flat button, dark") << flat << false << true;
        QTest::newRow("raised button") << "Button { text: 'Download' }" << false << false;
        QTest::newRow("round button") << "RoundButton { text: '+' }" << false << false;
        QTest::newRow("menu item") << "MenuItem { text: 'Settings' }" << true << false;
        QTest::newRow("menu item, dark") << "MenuItem { text: 'Settings' }" << true << true;
        QTest::newRow("item delegate") << "ItemDelegate { text: 'Settings' }" << false << false;
        QTest::newRow("check box") << "CheckBox { text: 'I agree' }" << false << false;
        QTest::newRow("check box, checked") << "CheckBox { text: 'I agree'; checked: true }" << false << false;
        QTest::newRow("switch") << "Switch { text: 'Start with the system' }" << false << false;
        QTest::newRow("combo box") << "ComboBox { model: ['One', 'Two'] }" << false << false;
    }
    void hoverHighlightsStayOnTheControl()
    {
        QFETCH(QString, control);
        QFETCH(bool, inMenu);
        QFETCH(bool, dark);
        ThemeProvider::instance().setThemeMode(dark ? ThemeProvider::Dark : ThemeProvider::Light);
        // Hover effects are on, as on a desktop (the offscreen platform turns them off).
        control.replace(control.indexOf(QLatin1Char('{')), 1,
                        inMenu ? "{ objectName: 'control'; hoverEnabled: true;"
                               : "{ objectName: 'control'; x: 200; y: 140; hoverEnabled: true;");
        if (inMenu)
            control = "Menu { x: 200; y: 140; visible: true\n" + control + " }";
        std::unique_ptr<QQuickItem> page = placePage(
            "import QtQuick\nimport QtQuick.Controls\nimport Quorvel\n"
            "Rectangle { color: AppTheme.colors.pageBackground\n" + control.toUtf8() + " }");
        QVERIFY(page);
        QQuickWindow &window = *host_->window;
        // A menu's items stand in the window's overlay, outside the page.
        QQuickItem *item = nullptr;
        QTRY_VERIFY((item = findItem(window.contentItem(), QStringLiteral("control"))) != nullptr);
        const QRect box = sceneBox(item);
        QTest::mouseMove(&window, QPoint(5, 700));
        QTest::qWait(400);
        const QImage before = window.grabWindow();
        QTest::mouseMove(&window, box.center());
        QTRY_VERIFY(item->property("hovered").toBool());
        QImage after;
        const auto changed = [&](const QRect &area) {
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    n += before.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
            return n;
        };
        // The highlight fades in; on a loaded machine it takes longer.
        QTest::qWait(400);
        (void)QTest::qWaitFor([&] {
            after = window.grabWindow();
            return changed(box) >= 200;
        });
        QTest::qWait(100);
        after = window.grabWindow();
        const int inCorner = changed(QRect(0, 0, 100, 100));
        const int onControl = changed(box);
        QVERIFY2(inCorner == 0, qPrintable(QStringLiteral("%1 pixels of the corner changed").arg(inCorner)));
        // A highlight, not a stray pixel or two: the ring around a check
        // box's box is the smallest.
        QVERIFY2(onControl >= 200, qPrintable(QStringLiteral("%1 pixels of the control changed").arg(onControl)));
        QTest::mouseMove(&window, QPoint(5, 700));
    }

private:
    // A page made in the program's engine and laid over its root view,
    // where the views stand and take their theme.
    std::unique_ptr<QQuickItem> placePage(const QByteArray &qml)
    {
        QQmlComponent component(env_->engine());
        component.setData(qml, QUrl());
        std::unique_ptr<QObject> object(component.create());
        auto *page = qobject_cast<QQuickItem *>(object.get());
        if (!page) {
            qWarning("%s", qPrintable(component.errorString()));
            return nullptr;
        }
        object.release();
        QQuickItem *root = env_->app()->rootItem();
        page->setParentItem(root);
        page->setSize(root->size());
        page->setZ(1000);
        return std::unique_ptr<QQuickItem>(page);
    }

    FakeBackend backend_;
    std::unique_ptr<FakeHost> host_;
    std::unique_ptr<AppEnvironment> env_;
};

QTEST_MAIN(PopupThemeTest)
#include "popup_theme_test.moc"
