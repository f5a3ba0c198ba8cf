// The repeating decorations of the waiting pages (the send page's pulsing
// drop zone, the confirmation page's turning disc) move only while someone
// can see them, and then a few steps a second: every step draws the whole
// window again, which at the display's frame rate kept a processor core busy
// on a machine that draws in software. Counted as changes of the animated
// property, not as time or frames, so a slow machine cannot make it pass or
// fail.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "quick_items.h"
#include "view_loader.h"

using quorvel::test::findItem;

class DecorationsTest : public QObject {
    Q_OBJECT

private slots:
    void decorationsMoveOnlyWhileSeen_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QVariantMap>("properties");
        QTest::addColumn<QString>("decoration");
        QTest::addColumn<QByteArray>("property");
        QTest::newRow("send page, empty drop zone") << "screens/SendScreen.qml" << QVariantMap{} << "dropZone"
                                                    << QByteArray("opacity");
        QTest::newRow("e-mail confirmation, waiting disc")
            << "screens/EmailConfirmationScreen.qml" << QVariantMap{{"email", "a@x.test"}} << "waitingDisc"
            << QByteArray("rotation");
    }
    void decorationsMoveOnlyWhileSeen()
    {
        QFETCH(QString, file);
        QFETCH(QVariantMap, properties);
        QFETCH(QString, decoration);
        QFETCH(QByteArray, property);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        std::unique_ptr<QObject> view = quorvel::test::createView(engine, file, window, 1280, properties);
        QVERIFY(view);
        QQuickItem *item = findItem(qobject_cast<QQuickItem *>(view.get()), decoration);
        QVERIFY(item);
        const QMetaProperty animated = item->metaObject()->property(item->metaObject()->indexOfProperty(property));
        QSignalSpy steps(item, QByteArray::number(QSIGNAL_CODE) + animated.notifySignal().methodSignature());
        QVERIFY(steps.isValid());

        // Shown and the active window: it moves, in a few steps a second
        // (at the display's rate this counted some 90 in 1.5 s).
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        steps.clear();
        QTest::qWait(1500);
        QVERIFY2(steps.count() >= 2, qPrintable(QString::number(steps.count())));
        QVERIFY2(steps.count() <= 12, qPrintable(QStringLiteral("%1 steps in 1.5 s").arg(steps.count())));

        // Another window active: nobody is looking at this one.
        QQuickWindow other;
        other.resize(200, 200);
        other.show();
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTRY_VERIFY(!window.isActive());
        QTest::qWait(100);
        steps.clear();
        QTest::qWait(800);
        QCOMPARE(steps.count(), 0);

        // Active again: it moves again.
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        steps.clear();
        QTRY_VERIFY_WITH_TIMEOUT(steps.count() >= 2, 3000);

        // Hidden (closed to the tray): still.
        window.hide();
        QTRY_VERIFY(!window.isVisible());
        QTest::qWait(100);
        steps.clear();
        QTest::qWait(800);
        QCOMPARE(steps.count(), 0);
    }
};

QTEST_MAIN(DecorationsTest)
#include "decorations_test.moc"
