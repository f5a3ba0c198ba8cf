// The desktop views load without a warning, and the quick-share
// placeholder keeps its part of the share contract: the open flag while it
// exists, later paths from the share stream, the host's store emptied when
// it goes.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "quick_items.h"
#include "services/share_intent_service.h"
#include "shell_seams.h"
#include "shell_test_support.h"
#include "ui/navigator.h"

using namespace quorvel;
using quorvel::test::findItem;

class DesktopViewsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickItem> load(QQmlEngine &engine, QQuickWindow &window, const QString &file,
                                     const QVariantMap &properties = {})
    {
        // The component URL is a fixed qrc prefix plus a path relative to it, such as
        // "widgets/UpdateDialog.qml".
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quorvel/ui/") + file));
        // A load error is only printed, but init() turns every warning into a failure, so a broken
        // file still fails the test; a component that is not ready then creates nothing, and the
        // caller's QVERIFY catches the null.
        if (!component.isReady())
            qWarning() << component.errorString();
        // The initial properties are set during creation, before completion handlers run;
        // qobject_cast yields null if the root object is not a QQuickItem.
        auto *item = qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties));
        if (item) {
            // Putting the item under the window's content item places it in the scene, so it
            // renders once the window is shown; its size matches the 900x700 window.
            item->setParentItem(window.contentItem());
            item->setSize(QSizeF(900, 700));
        }
        // The caller owns the item, and the item is destroyed when the pointer goes. Declared
        // after the engine and window, it is freed before them.
        return std::unique_ptr<QQuickItem>(item);
    }

private slots:
    // This runs before every test function and applies to that test only. The pattern ".*" matches
    // every message, so any warning fails the test.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    // Each row pairs a QML file with the properties it is created with.
    void viewsLoad_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QVariantMap>("properties");
        QTest::newRow("update dialog") << "widgets/UpdateDialog.qml"
                                       << QVariantMap{{"newVersion", "9.0.0"}, {"changelogText", "Faster"}};
        QTest::newRow("hot-key editor") << "widgets/ShortcutConfigWidget.qml"
                                        << QVariantMap{{"kind", "open_send"}, {"title", "Send"}};
        QTest::newRow("share test page") << "screens/TestShareScreen.qml" << QVariantMap{};
    }

    void viewsLoad()
    {
        QFETCH(QString, file);
        QFETCH(QVariantMap, properties);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        window.resize(900, 700);
        auto item = load(engine, window, file, properties);
        QVERIFY(item);
        window.show();
        // Exposing the window makes the item render, so warnings raised on the first frame also
        // fail the row.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    void sharePageOpensQuickShareDirectly()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        window.resize(900, 700);
        auto page = load(engine, window, QStringLiteral("screens/TestShareScreen.qml"));
        QVERIFY(page);
        // The navigator is a process-wide singleton, so it is reset to drop routes left by earlier
        // tests.
        Navigator &navigator = Navigator::instance();
        navigator.reset();
        QSignalSpy requested(&navigator, &Navigator::navigationRequested);
        QSignalSpy published(&ShareIntentService::instance(), &ShareIntentService::shareDataPublished);
        // This calls the page's QML function by name with three QVariants: a null first argument,
        // a one-path list and the source app name.
        QMetaObject::invokeMethod(page.get(), "openQuickShare", Q_ARG(QVariant, QVariant()),
                                  Q_ARG(QVariant, QStringList{QStringLiteral("/path/to/test/file.jpg")}),
                                  Q_ARG(QVariant, QStringLiteral("Test App")));
        QCOMPARE(requested.count(), 1);
        // Signal arguments are the operation at index 0, the target URL at 1 and the property map
        // at 2.
        QCOMPARE(requested.first().at(0).value<Navigator::Operation>(), Navigator::Push);
        QVERIFY(requested.first().at(1).toUrl().toString().endsWith(QLatin1String("QuickShareScreen.qml")));
        const QVariantMap properties = requested.first().at(2).toMap();
        QCOMPARE(properties.value(QStringLiteral("files")).toStringList(),
                 QStringList{QStringLiteral("/path/to/test/file.jpg")});
        QCOMPARE(properties.value(QStringLiteral("sourceApp")).toString(), QStringLiteral("Test App"));
        // The page navigates itself, so nothing is sent through the service's publish signal.
        QCOMPARE(published.count(), 0);
        // The screen it opens leaves back to this page, not to the dashboard.
        auto screen = load(engine, window, QStringLiteral("screens/QuickShareScreen.qml"), properties);
        QVERIFY(screen);
        QVERIFY(screen->property("state").value<QObject *>()->property("backToOpener").toBool());
        // The screen is destroyed before the navigator is reset, so the singleton is left empty
        // for later tests.
        screen.reset();
        navigator.reset();
    }

    // The quick-share screen and the share-intent service meet only through
    // the shell's share port: the flag, the published maps and the clear.
    void quickShareScreenFollowsTheService()
    {
        // The messenger answers host calls from its table, which is empty here, and records each
        // call name in order.
        test::TableMessenger messenger;
        ShareIntentService &service = ShareIntentService::instance();
        service.resetForTest();
        service.setMessenger(&messenger);
        // The service is installed as the shell's share port, which is the only way the QML screen
        // reaches it.
        Shell::setShareIntent(&service);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        window.resize(900, 700);
        auto screen = load(engine, window, QStringLiteral("screens/QuickShareScreen.qml"),
                           {{QStringLiteral("files"), QStringList{QStringLiteral("/tmp/a.txt")}}});
        QVERIFY(screen);
        // Creating the screen alone raises the open flag through the port.
        QVERIFY(service.quickShareOpen);
        ShareData later;
        later.files = QStringList{QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/b.txt")};
        // Emitting the signal by hand stands for the stream publishing a later map. The screen
        // takes both paths from it.
        emit service.shareDataPublished(later.toVariantMap());
        QCOMPARE(screen->property("state").value<QObject *>()->property("files").toStringList(),
                 (QStringList{QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/b.txt")}));
        screen.reset();
        // The flag drops as soon as the screen is destroyed. The clear call reaches the host
        // later, so it is polled with QTRY.
        QVERIFY(!service.quickShareOpen);
        QTRY_VERIFY(messenger.calls.contains(QStringLiteral("clearShareData")));
        // The port is unplugged and the singleton reset before the local messenger goes out of
        // scope.
        Shell::setShareIntent(nullptr);
        service.resetForTest();
    }
};

QTEST_MAIN(DesktopViewsTest)
#include "desktop_views_test.moc"
