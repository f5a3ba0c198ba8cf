// The route table: which screen each name builds and under which name it
// stays open, the arguments of "/quick-share", and the width classes.
#include <QSignalSpy>
#include <QTest>

#include "ui/breakpoints.h"
#include "ui/navigator.h"

using namespace quorvel;

class NavigatorTest : public QObject {
    Q_OBJECT

private slots:
    // Sub-routes such as "/send" build the dashboard and stay open as "/dashboard", while
    // "/devices" keeps its own name. Matching is exact and case-sensitive, so "/Settings" and
    // "dashboard" are unknown, as is "/history".
    void routeTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("screen"); // empty: no route
        QTest::addColumn<QString>("openAs");
        // The route name serves as both the row's tag and its first column.
        const auto row = [](const char *name, const char *screen, const char *openAs) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(screen) << QString::fromLatin1(openAs);
        };
        row("/", "SplashScreen.qml", "/");
        row("/auth", "AuthWrapper.qml", "/auth");
        row("/login", "LoginScreen.qml", "/login");
        row("/register", "RegisterScreen.qml", "/register");
        row("/forgot-password", "ForgotPasswordScreen.qml", "/forgot-password");
        row("/email-confirmation", "EmailConfirmationScreen.qml", "/email-confirmation");
        row("/device-setup", "DeviceSetupScreen.qml", "/device-setup");
        row("/devices", "DashboardScreen.qml", "/devices");
        row("/dashboard", "DashboardScreen.qml", "/dashboard");
        row("/test-share", "TestShareScreen.qml", "/test-share");
        row("/quick-share", "QuickShareScreen.qml", "/quick-share");
        row("/send", "DashboardScreen.qml", "/dashboard");
        row("/friends", "DashboardScreen.qml", "/dashboard");
        row("/support", "DashboardScreen.qml", "/dashboard");
        row("/settings", "DashboardScreen.qml", "/dashboard");
        row("/history", "", "");
        row("/Settings", "", "");
        row("dashboard", "", "");
    }

    void routeTable()
    {
        QFETCH(QString, name);
        QFETCH(QString, screen);
        QFETCH(QString, openAs);
        // A fresh navigator per row, not the shared one, so the rows share no stack.
        Navigator navigator(nullptr);
        QSignalSpy requested(&navigator, &Navigator::navigationRequested);
        const bool known = navigator.replace(name);
        // replace returns whether the name is in the table.
        QCOMPARE(known, !screen.isEmpty());
        if (!known) {
            // An unknown name emits nothing and leaves the stack empty.
            QCOMPARE(requested.count(), 0);
            QVERIFY(navigator.routeStack().isEmpty());
            return;
        }
        QCOMPARE(requested.count(), 1);
        // Signal arguments are the operation, the screen URL and a properties map; screenUrl turns
        // the file name into the URL the table should produce.
        QCOMPARE(requested.first().at(1).toUrl(), Navigator::screenUrl(screen));
        QCOMPARE(navigator.currentRoute(), openAs);
    }

    // Traced: "/" is replaced by "/auth", leaving ["/auth"]. The push gives ["/auth",
    // "/quick-share"], the top is then replaced by "/dashboard", and finally by an unnamed page,
    // which shows as "".
    void replaceAndPushKeepTheStack()
    {
        Navigator navigator(nullptr);
        navigator.replace(QStringLiteral("/"));
        navigator.replace(QStringLiteral("/auth"));
        QVERIFY(navigator.push(QStringLiteral("/quick-share")));
        QCOMPARE(navigator.routeStack(), (QStringList{QStringLiteral("/auth"), QStringLiteral("/quick-share")}));
        navigator.replace(QStringLiteral("/dashboard"));
        QCOMPARE(navigator.routeStack(), (QStringList{QStringLiteral("/auth"), QStringLiteral("/dashboard")}));
        navigator.replaceWithPage(QStringLiteral("TwoFactorLoginScreen.qml"), {});
        QCOMPARE(navigator.routeStack(), (QStringList{QStringLiteral("/auth"), QString()}));
    }

    // One dashboard and one gate at most: steps are replace:NAME, push:NAME
    // and page:FILE (an unnamed page pushed over the current one).
    void oneDashboardOneGate_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("stack");
        QTest::addColumn<int>("lastOperation");
        QTest::addColumn<int>("depth"); // of a PopTo
        QTest::newRow("quick share over the gate, then the dashboard")
            << QStringList{"replace:/auth", "push:/quick-share", "replace:/dashboard"}
            << QStringList{"/auth", "/dashboard"} << int(Navigator::Replace) << 0;
        // When the dashboard is requested again while "/quick-share" covers it, the stack is
        // ["/auth", "/dashboard", "/quick-share"]. Instead of building a second dashboard, the
        // navigator pops back to the one at depth 2.
        QTest::newRow("quick share over the dashboard returns to it")
            << QStringList{"replace:/auth", "push:/quick-share", "replace:/dashboard", "push:/quick-share",
                           "replace:/dashboard"}
            << QStringList{"/auth", "/dashboard"} << int(Navigator::PopTo) << 2;
        // "/settings" builds the dashboard, so the navigator pops the page off and returns to the
        // existing dashboard at depth 1.
        QTest::newRow("a page over the dashboard, left for /settings")
            << QStringList{"replace:/dashboard", "page:NewEmailConfirmationScreen.qml", "replace:/settings"}
            << QStringList{"/dashboard"} << int(Navigator::PopTo) << 1;
        // The dashboard opened as "/devices" counts as the dashboard, and after the pop the stack
        // shows "/dashboard".
        QTest::newRow("\"/devices\" is a dashboard too")
            << QStringList{"replace:/devices", "page:NewEmailConfirmationScreen.qml", "replace:/dashboard"}
            << QStringList{"/dashboard"} << int(Navigator::PopTo) << 1;
        // Asking for the gate while an older gate lies under the dashboard clears the whole stack
        // down to one fresh gate.
        QTest::newRow("sign-out from a dashboard over a gate: one fresh gate")
            << QStringList{"replace:/auth", "push:/quick-share", "replace:/dashboard", "replace:/auth"}
            << QStringList{"/auth"} << int(Navigator::ReplaceAll) << 0;
        QTest::newRow("sign-out from a page over the dashboard: nothing stays under the gate")
            << QStringList{"replace:/dashboard", "page:NewEmailConfirmationScreen.qml", "replace:/auth"}
            << QStringList{"/auth"} << int(Navigator::ReplaceAll) << 0;
        // A gate on top is replaced in place, so the stack keeps a single entry.
        QTest::newRow("the gate on top replaces itself")
            << QStringList{"replace:/", "replace:/auth", "replace:/auth"} << QStringList{"/auth"}
            << int(Navigator::Replace) << 0;
        // A page given as a full qrc URL is pushed unnamed; the check below expects the URL to
        // pass through unchanged.
        QTest::newRow("an unnamed page pushed")
            << QStringList{"replace:/auth", "page:qrc:/Quorvel/ui/screens/TestShareScreen.qml"}
            << QStringList{"/auth", ""} << int(Navigator::Push) << 0;
    }

    void oneDashboardOneGate()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, stack);
        QFETCH(int, lastOperation);
        QFETCH(int, depth);
        Navigator navigator(nullptr);
        QSignalSpy requested(&navigator, &Navigator::navigationRequested);
        for (const QString &step : steps) {
            // The step is split at the first colon, so "page:qrc:/..." keeps "qrc:/..." as its
            // argument.
            const qsizetype colon = step.indexOf(QLatin1Char(':'));
            const QString op = step.left(colon);
            const QString arg = step.mid(colon + 1);
            if (op == QLatin1String("replace"))
                QVERIFY(navigator.replace(arg));
            else if (op == QLatin1String("push"))
                QVERIFY(navigator.push(arg));
            else
                navigator.pushPage(arg);
        }
        QCOMPARE(navigator.routeStack(), stack);
        // Only the last request is checked; earlier ones only shape the stack.
        const QList<QVariant> last = requested.last();
        QCOMPARE(last.at(0).toInt(), lastOperation);
        if (lastOperation == Navigator::PopTo)
            QCOMPARE(last.at(2).toMap().value(QStringLiteral("depth")).toInt(), depth);
        if (lastOperation == Navigator::Push && steps.last().startsWith(QLatin1String("page:qrc")))
            QCOMPARE(last.at(1).toUrl(), QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/TestShareScreen.qml")));
    }

    void emailConfirmationGetsTheSignedInAddress()
    {
        Navigator navigator(nullptr);
        // With no email source set, the email property is empty. resolve's result is used directly
        // because "/email-confirmation" is a known route.
        QCOMPARE(navigator.resolve(QStringLiteral("/email-confirmation"))->properties.value(QStringLiteral("email")).toString(),
                 QString());
        // Once a source is set, resolve fills "email" from it.
        navigator.setCurrentUserEmailSource([] { return QStringLiteral("ann@example.com"); });
        QCOMPARE(navigator.resolve(QStringLiteral("/email-confirmation"))->properties.value(QStringLiteral("email")).toString(),
                 QStringLiteral("ann@example.com"));
    }

    void quickShareArguments()
    {
        // With no share data, text, files and sourceApp are all null.
        const QVariantMap none = quickShareProperties(QVariant());
        QVERIFY(none.value(QStringLiteral("text")).isNull());
        QVERIFY(none.value(QStringLiteral("files")).isNull());
        QVERIFY(none.value(QStringLiteral("sourceApp")).isNull());

        const QVariantMap share = quickShareProperties(QVariantMap{
            {QStringLiteral("text"), QStringLiteral("hi")},
            {QStringLiteral("files"), QVariantList{QStringLiteral("/a b.txt"), 42}},
            {QStringLiteral("app"), QStringLiteral("Windows App")},
            {QStringLiteral("fromShareSheet"), true}});
        QCOMPARE(share.value(QStringLiteral("text")).toString(), QStringLiteral("hi"));
        // The list's entries become strings, so 42 becomes "42".
        QCOMPARE(share.value(QStringLiteral("files")).toStringList(), (QStringList{QStringLiteral("/a b.txt"), QStringLiteral("42")}));
        QCOMPARE(share.value(QStringLiteral("sourceApp")).toString(), QStringLiteral("Windows App"));
        // "app" comes out as "sourceApp", and "fromShareSheet" is not passed on.
        QVERIFY(!share.contains(QStringLiteral("fromShareSheet")));
    }

    // The bounds belong to the lower class: up to 768 is MOBILE, a width between 768 and 769 still
    // counts as MOBILE, 769 to 1024 is TABLET, 1025 to 1920 is DESKTOP, and anything above is 4K.
    void widthClasses_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0.0 << "MOBILE";
        QTest::newRow("768") << 768.0 << "MOBILE";
        QTest::newRow("768.5 (between the bounds)") << 768.5 << "MOBILE";
        QTest::newRow("769") << 769.0 << "TABLET";
        QTest::newRow("1024") << 1024.0 << "TABLET";
        QTest::newRow("1025") << 1025.0 << "DESKTOP";
        QTest::newRow("1920") << 1920.0 << "DESKTOP";
        QTest::newRow("1921") << 1921.0 << "4K";
    }

    void widthClasses()
    {
        QFETCH(qreal, width);
        QFETCH(QString, name);
        QCOMPARE(Breakpoints::widthClass(width), name);
        // isCompact must be true exactly for MOBILE widths.
        QCOMPARE(Breakpoints::isCompact(width), name == QLatin1String("MOBILE"));
    }
};

QTEST_MAIN(NavigatorTest)
#include "navigator_test.moc"
