// Whether the display named by DISPLAY is gone, as the start-up guard asks
// it from a crash signal: a local X server that takes no more connections
// is gone; one that listens, or a display that is not a local server, is not.
#include <QDir>
#include <QLocalServer>
#include <QTest>

#include "display_guard.h"

using quorvel::host::StartupDisplayGuard;

namespace {

// A display number nothing listens on yet.
int freeDisplayNumber()
{
    for (int n = 900; n < 1000; ++n) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            return n;
    }
    return -1;
}

} // namespace

class DisplayGuardTest : public QObject {
    Q_OBJECT
private slots:
    void displayGone_data()
    {
        QTest::addColumn<QString>("display"); // "%1": a free display number
        QTest::addColumn<bool>("listening");
        QTest::addColumn<bool>("gone");
        QTest::newRow("local server listening") << ":%1" << true << false;
        QTest::newRow("local server listening, screen named") << ":%1.0" << true << false;
        QTest::newRow("local server gone") << ":%1" << false << true;
        QTest::newRow("unix: form, gone") << "unix:%1" << false << true;
        QTest::newRow("unix: form, listening") << "unix:%1" << true << false;
        QTest::newRow("remote display") << "otherhost:%1" << false << false;
        QTest::newRow("no display") << "" << false << false;
        QTest::newRow("not a number") << ":x%1" << false << false;
    }
    void displayGone()
    {
        QFETCH(QString, display);
        QFETCH(bool, listening);
        QFETCH(bool, gone);
        const int n = freeDisplayNumber();
        QVERIFY(n > 0);
        QLocalServer server;
        if (listening) {
            QVERIFY(QDir().mkpath(QStringLiteral("/tmp/.X11-unix")));
            QVERIFY2(server.listen(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)), qPrintable(server.errorString()));
        }
        const QByteArray old = qgetenv("DISPLAY");
        if (display.isEmpty())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", display.arg(n).toUtf8());
        {
            // The guard reads the display when it is made, as the host does
            // before Qt starts.
            StartupDisplayGuard guard;
            QCOMPARE(StartupDisplayGuard::displayGone(), gone);
        }
        qputenv("DISPLAY", old);
    }
};

QTEST_GUILESS_MAIN(DisplayGuardTest)
#include "display_guard_test.moc"
