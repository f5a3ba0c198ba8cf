// The dashboard's views load and lay out by width: the sidebar panel in a
// wide window, the header's menu button and the drawer in a compact one
// (closed again when the window widens); the support item's unread dot; no
// highlighted item on the friends page; Escape on its popups.
#include "i18n/localization.h"
#include "providers/theme_provider.h"
#include "ui/renderer_safe_style.h"
#include "ui/screens/dashboard_screen.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>

#include "quick_items.h"

using namespace quorvel;

using quorvel::test::findItem;

namespace {

// The dashboard screen in a shown window of the given width.
struct Screen {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> object;
    QQuickItem *item = nullptr;

    explicit Screen(int width)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        // As the program sets up its engine.
        useRendererSafeStyle(engine);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/DashboardScreen.qml")));
        if (!component.isReady()) {
            qWarning() << component.errorString();
            return;
        }
        object.reset(component.create());
        item = qobject_cast<QQuickItem *>(object.get());
        if (!item)
            return;
        item->setParentItem(window.contentItem());
        resize(width);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            item = nullptr;
    }
    void resize(int width)
    {
        window.resize(width, 800);
        item->setSize(QSizeF(width, 800));
    }
    // Opens a popup of the screen by name; null when it is missing or does not open.
    QObject *open(const QString &name)
    {
        QObject *popup = item ? item->findChild<QObject *>(name) : nullptr;
        if (!popup)
            return nullptr;
        QMetaObject::invokeMethod(popup, "open");
        return QTest::qWaitFor([popup] { return popup->property("opened").toBool(); }, 5000) ? popup : nullptr;
    }
};

} // namespace

class DashboardViewTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        DashboardPorts::reset();
        DashboardPorts::current().unreadSupportCount = []() -> QCoro::Task<int> { co_return 0; };
    }

    void layoutFollowsTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("panel");
        QTest::newRow("wide") << 1400 << true;
        QTest::newRow("compact") << 600 << false;
    }
    void layoutFollowsTheWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, panel);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/DashboardScreen.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(width, 800);
        std::unique_ptr<QObject> object(component.create());
        auto *screen = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(screen);
        screen->setParentItem(window.contentItem());
        screen->setSize(QSizeF(width, 800));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QQuickItem *sidebar = findItem(screen, QStringLiteral("sidebarPanel"));
        QQuickItem *menu = findItem(screen, QStringLiteral("openMenuButton"));
        QVERIFY(sidebar && menu);
        QCOMPARE(sidebar->isVisible(), panel);
        QCOMPARE(menu->isVisible(), !panel);
        QQuickItem *page = findItem(screen, QStringLiteral("sendScreen"));
        QVERIFY2(page, "the dashboard opens on the send page");
        if (panel) // collapsed at first
            QTRY_COMPARE(sidebar->width(), 80.0);
    }

    // The first-frame work runs once however many frames the window draws
    // before the event loop gets to it (a busy start draws several): each
    // run opened another profile dialog on top of the last.
    void afterNextFrameRunsOnce()
    {
        QQuickWindow window;
        window.resize(200, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(100); // the frames of the first showing are out of the way
        QObject context;
        int runs = 0;
        DashboardPorts::current().afterNextFrame(&context, [&runs] { ++runs; });
        for (int i = 0; i < 3; ++i)
            emit window.frameSwapped();
        QTRY_COMPARE(runs, 1);
        QTest::qWait(200);
        QCOMPARE(runs, 1);
    }

    // Popups close on Escape: the notification panel under the bell and the
    // language menu of the sidebar.
    void escapeClosesPopups_data()
    {
        QTest::addColumn<QString>("popup");
        QTest::newRow("notification panel") << "notificationPanel";
        QTest::newRow("language menu") << "languageMenu";
    }
    void escapeClosesPopups()
    {
        QFETCH(QString, popup);
        Screen screen(1400);
        QVERIFY(screen.item);
        QObject *opened = screen.open(popup);
        QVERIFY(opened);
        QTest::keyClick(&screen.window, Qt::Key_Escape);
        QTRY_VERIFY(!opened->property("visible").toBool());
    }

    // Every row of the language menu has one height with its text in the
    // middle, whatever the script (Thai sits higher than Latin).
    void languageRowsLineUp()
    {
        Screen screen(1400);
        QVERIFY(screen.item);
        QObject *menu = screen.open(QStringLiteral("languageMenu"));
        QVERIFY(menu);
        auto *content = menu->property("contentItem").value<QQuickItem *>();
        QVERIFY(content);
        for (const char *code : {"en", "ar", "th", "hi"}) {
            QQuickItem *row = findItem(content, QStringLiteral("language_") + QLatin1String(code));
            QVERIFY2(row, code);
            QCOMPARE(row->height(), 38.0);
            auto *label = row->property("contentItem").value<QQuickItem *>()->childItems().value(0);
            QVERIFY(label);
            const qreal labelMiddle = label->mapToItem(row, QPointF(0, label->height() / 2)).y();
            QVERIFY2(qAbs(labelMiddle - row->height() / 2) < 1.5, code);
            QCOMPARE(label->property("verticalAlignment").toInt(), int(Qt::AlignVCenter));
        }
    }

    // "No notifications" sits in the middle of the panel.
    void emptyPanelIsCentred()
    {
        Screen screen(1400);
        QVERIFY(screen.item);
        QObject *panel = screen.open(QStringLiteral("notificationPanel"));
        QVERIFY(panel);
        auto *content = panel->property("contentItem").value<QQuickItem *>();
        QVERIFY(content);
        QQuickItem *text = findItem(content, QStringLiteral("emptyText"));
        QVERIFY(text && text->isVisible());
        const qreal textCentre = text->mapToScene(QPointF(text->width() / 2, 0)).x();
        const qreal panelCentre = content->mapToScene(QPointF(content->width() / 2, 0)).x();
        QVERIFY(qAbs(textCentre - panelCentre) < 1);
        QVERIFY(text->property("horizontalAlignment").toInt() == Qt::AlignHCenter);
    }

    // The drawer belongs to the compact window: widening it with the drawer
    // open closes the drawer.
    void drawerClosesWhenTheWindowWidens()
    {
        Screen screen(600);
        QVERIFY(screen.item);
        QObject *drawer = screen.open(QStringLiteral("sidebarDrawer"));
        QVERIFY(drawer);
        screen.resize(1400);
        QTRY_VERIFY(!drawer->property("visible").toBool());
        // Narrow again: the drawer stays closed until the menu button opens it.
        screen.resize(600);
        QTest::qWait(100);
        QVERIFY(!drawer->property("visible").toBool());
    }

    // The page behind the open drawer is dimmed, never washed lighter, in
    // either theme.
    void drawerDimsThePage_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("locale");
        QTest::newRow("light") << int(ThemeProvider::Light) << "en";
        QTest::newRow("dark") << int(ThemeProvider::Dark) << "en";
        QTest::newRow("dark, right to left") << int(ThemeProvider::Dark) << "ar";
    }
    void drawerDimsThePage()
    {
        QFETCH(int, mode);
        QFETCH(QString, locale);
        ThemeProvider::instance().setThemeMode(ThemeProvider::ThemeMode(mode));
        QVERIFY(Localization::instance().setLocale(locale));
        auto restore = qScopeGuard([] {
            ThemeProvider::instance().setThemeMode(ThemeProvider::Light);
            Localization::instance().setLocale(QStringLiteral("en"));
        });
        Screen screen(600);
        QVERIFY(screen.item);
        // Beside the drawer, on the side it does not come from.
        const QPoint behind(locale == QLatin1String("ar") ? 20 : 580, 600);
        QTest::qWait(50);
        const int before = screen.window.grabWindow().pixelColor(behind).lightness();
        QObject *drawer = screen.open(QStringLiteral("sidebarDrawer"));
        QVERIFY(drawer);
        QTRY_COMPARE(drawer->property("position").toReal(), 1.0);
        QTest::qWait(50);
        const QColor dimmed = screen.window.grabWindow().pixelColor(behind);
        QVERIFY2(dimmed.lightness() < before, qPrintable(QStringLiteral("%1 behind the drawer, %2 before")
                                                             .arg(dimmed.name()).arg(before)));
    }

    // The drawer comes in from the side of the menu button and the panel
    // opens under the bell, on whichever side the writing direction puts them.
    void popupsFollowTheWritingDirection_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("edge");
        QTest::addColumn<bool>("panelOnTheLeft");
        QTest::newRow("English") << "en" << int(Qt::LeftEdge) << false;
        QTest::newRow("Arabic") << "ar" << int(Qt::RightEdge) << true;
    }
    void popupsFollowTheWritingDirection()
    {
        QFETCH(QString, locale);
        QFETCH(int, edge);
        QFETCH(bool, panelOnTheLeft);
        QVERIFY(Localization::instance().setLocale(locale));
        auto restore = qScopeGuard([] { Localization::instance().setLocale(QStringLiteral("en")); });
        Screen screen(1400);
        QVERIFY(screen.item);
        QObject *drawer = screen.item->findChild<QObject *>(QStringLiteral("sidebarDrawer"));
        QVERIFY(drawer);
        QCOMPARE(drawer->property("edge").toInt(), edge);
        QObject *panel = screen.open(QStringLiteral("notificationPanel"));
        QVERIFY(panel);
        const qreal x = panel->property("x").toReal();
        QCOMPARE(x + panel->property("width").toReal() / 2 < 700, panelOnTheLeft);
    }

    void sidebarMarks_data()
    {
        QTest::addColumn<int>("selectedIndex");
        QTest::addColumn<int>("unread");
        QTest::addColumn<bool>("dot");
        QTest::addColumn<int>("highlighted"); // page index of the highlighted item, -1 none
        QTest::newRow("no unread") << 2 << 0 << false << 2;
        QTest::newRow("unread") << 4 << 7 << true << 4;
        QTest::newRow("friends page") << 3 << 1 << true << -1;
    }
    void sidebarMarks()
    {
        QFETCH(int, selectedIndex);
        QFETCH(int, unread);
        QFETCH(bool, dot);
        QFETCH(int, highlighted);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quorvel/ui/widgets/DashboardSidebar.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{"selectedIndex", selectedIndex}, {"unreadSupportCount", unread}, {"isCollapsed", false}}));
        auto *sidebar = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(sidebar);
        sidebar->setSize(QSizeF(280, 800));
        for (int page : {0, 1, 2, 4, 5}) {
            QQuickItem *item = findItem(sidebar, QStringLiteral("navItem%1").arg(page));
            QVERIFY(item);
            QCOMPARE(item->property("selected").toBool(), page == highlighted);
            QQuickItem *mark = findItem(item, QStringLiteral("unreadDot"));
            QVERIFY(mark);
            QCOMPARE(mark->isVisible(), page == 4 && dot);
        }
        QVERIFY(!findItem(sidebar, QStringLiteral("navItem3")));
    }
};

QTEST_MAIN(DashboardViewTest)
#include "dashboard_view_test.moc"
