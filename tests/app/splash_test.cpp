// The splash: how soon it hands over to the gate, and which logo it finds.
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "shell_test_support.h"
#include "ui/navigator.h"
#include "ui/screens/splash_screen.h"

using namespace quorvel;
using namespace quorvel::test;

class SplashTest : public QObject {
    Q_OBJECT

private slots:
    // Each row starts on a fresh navigator sitting on the root route, so the check that the gate
    // replaced the route, leaving a stack of one, is not upset by an earlier row's stack.
    void init()
    {
        Navigator::instance().reset();
        Navigator::instance().replace(QStringLiteral("/"));
    }

    // With a share waiting, the hand-over must come within 400 ms. Without one it must come
    // between 1450 and 2500 ms, a band around 1.5 s that leaves room for timer slack.
    void handsOverToTheGate_data()
    {
        QTest::addColumn<bool>("shareWaiting");
        QTest::addColumn<int>("atLeastMs");
        QTest::addColumn<int>("atMostMs");
        QTest::newRow("share waiting: at once") << true << 0 << 400;
        QTest::newRow("no share: after 1.5 s") << false << 1450 << 2500;
    }

    void handsOverToTheGate()
    {
        QFETCH(bool, shareWaiting);
        QFETCH(int, atLeastMs);
        QFETCH(int, atMostMs);
        FakeShareIntent share;
        share.launchedWithShare = shareWaiting;
        // The fake intent is installed before the controller is built and removed at the end, so
        // later rows and tests see no share.
        Shell::setShareIntent(&share);
        SplashController splash;
        QElapsedTimer clock;
        clock.start();
        splash.start();
        // The 3000 ms wait is longer than the 2500 ms upper bound, so a late hand-over fails on
        // the timing check below, which prints the elapsed milliseconds.
        QTRY_COMPARE_WITH_TIMEOUT(Navigator::instance().currentRoute(), QStringLiteral("/auth"), 3000);
        QVERIFY2(clock.elapsed() >= atLeastMs && clock.elapsed() <= atMostMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(Navigator::instance().routeStack().size(), 1); // replaced, not pushed
        Shell::setShareIntent(nullptr);
    }

    // The controller is destroyed after 100 ms, well before its 1.5 s delay. Waiting another 1700
    // ms covers the moment the delay would have fired, and the spy must still record no navigation
    // request.
    void goneSplashDoesNotNavigate()
    {
        Shell::setShareIntent(nullptr);
        QSignalSpy requested(&Navigator::instance(), &Navigator::navigationRequested);
        {
            SplashController splash;
            splash.start();
            QTest::qWait(100);
        }
        QTest::qWait(1700);
        QCOMPARE(requested.count(), 0);
    }

    void logoSearchTakesTheFirstImageThatLoads_data()
    {
        QTest::addColumn<QStringList>("present"); // valid images
        QTest::addColumn<QStringList>("broken");  // files that are not images
        QTest::addColumn<QString>("found");       // empty: none
        // Rows index the controller's own candidate list, so index order stands for search order.
        // "first two missing" has both c[2] and c[5] present and expects c[2]. "first broken"
        // expects c[1] because c[0] exists but does not load as an image.
        const QStringList c = SplashController::logoCandidates();
        QTest::newRow("none packaged") << QStringList{} << QStringList{} << QString();
        QTest::newRow("first two missing") << QStringList{c[2], c[5]} << QStringList{} << c[2];
        QTest::newRow("first broken") << QStringList{c[1]} << QStringList{c[0]} << c[1];
        QTest::newRow("only the last") << QStringList{c[7]} << QStringList{} << c[7];
    }

    void logoSearchTakesTheFirstImageThatLoads()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, broken);
        QFETCH(QString, found);
        QTemporaryDir root;
        for (const QString &file : present) {
            // The directory is created first because a candidate may name a file in a
            // subdirectory.
            QDir().mkpath(QFileInfo(root.filePath(file)).absolutePath());
            QImage image(8, 8, QImage::Format_ARGB32);
            image.fill(Qt::blue);
            QVERIFY(image.save(root.filePath(file), "PNG"));
        }
        for (const QString &file : broken) {
            QDir().mkpath(QFileInfo(root.filePath(file)).absolutePath());
            QFile f(root.filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a png");
        }
        // The static search is checked first, and then the same answer through a controller
        // pointed at the temporary root.
        const auto result = SplashController::findLogo(root.path(), SplashController::logoCandidates());
        QCOMPARE(result.value_or(QString()), found.isEmpty() ? QString() : root.filePath(found));

        Shell::setShareIntent(nullptr);
        SplashController splash;
        splash.setAssetRoot(root.path());
        // The controller reports loading from construction and stops only once the search has
        // finished. With no logo found, both the path and the source are empty.
        QVERIFY(splash.isLogoLoading());
        splash.start();
        QTRY_VERIFY(!splash.isLogoLoading());
        QCOMPARE(splash.logoPath(), found.isEmpty() ? QString() : root.filePath(found));
        QCOMPARE(splash.logoSource().isEmpty(), found.isEmpty());
    }
};

QTEST_MAIN(SplashTest)
#include "splash_test.moc"
