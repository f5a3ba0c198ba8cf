// The dashboard's rules that need no backend: the page history, the
// header's age, name, initials, badge, colour and pictogram rules, the
// sidebar's drawer width and version text, the device setup suggestions.
#include "services/global_shortcut_service.h"
#include "ui/screens/dashboard_screen.h"
#include "ui/screens/device_setup_screen.h"
#include "ui/widgets/dashboard_header.h"
#include "ui/widgets/dashboard_sidebar.h"
#include "utils/clock.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace quorvel;
using Info = QMap<QString, QString>;

class DashboardRulesTest : public QObject {
    Q_OBJECT
private slots:
    // Each test starts from reset ports, then swaps in an unread-support query that counts its
    // calls in supportChecks and always yields 3, so a test can tell how often the dashboard
    // asked.
    void init()
    {
        DashboardPorts::reset();
        supportChecks = 0;
        DashboardPorts::current().unreadSupportCount = [this]() -> QCoro::Task<int> {
            ++supportChecks;
            co_return 3;
        };
    }
    // Resetting again drops stubs that hold this object or a finished test's locals, such as the
    // counter captured in hotKeyActions.
    void cleanup() { DashboardPorts::reset(); }

    void tabHistory_data()
    {
        QTest::addColumn<QList<int>>("steps"); // page index, or -1 for the back action
        QTest::addColumn<QList<int>>("expectedHistory");
        QTest::addColumn<int>("expectedPage");
        QTest::addColumn<bool>("lastBackLeaves");
        // 2 → 0 → 5, back, back: history page, then send page; a third back leaves.
        QTest::newRow("2-0-5 back back back") << QList<int>{0, 5, -1, -1, -1} << QList<int>{} << 2 << true;
        // Trace: start on 2, go to 0 (history [2]), go to 5 (history [2, 0]), back pops 0 and
        // shows page 0, leaving [2].
        QTest::newRow("2-0-5 back") << QList<int>{0, 5, -1} << QList<int>{2} << 0 << false;
        // 2 → 0 → 2: the last entry equals the target, nothing is added.
        QTest::newRow("2-0-2") << QList<int>{0, 2} << QList<int>{2} << 2 << false;
        // After 2, 0, 2 the history is [2]; back pops it and shows 2. It does not leave, because
        // the history was not empty.
        QTest::newRow("2-0-2 back") << QList<int>{0, 2, -1} << QList<int>{} << 2 << false;
        // Re-selecting the page shown adds nothing.
        QTest::newRow("4 again") << QList<int>{4, 4} << QList<int>{2} << 4 << false;
        // With an empty history, back keeps page 2 and returns true, meaning the screen may be
        // left.
        QTest::newRow("back on a fresh dashboard") << QList<int>{-1} << QList<int>{} << 2 << true;
    }
    // Replays the steps in order; only the result of the last back action is kept in leaves, which
    // stays false when there is none.
    void tabHistory()
    {
        QFETCH(QList<int>, steps);
        QFETCH(QList<int>, expectedHistory);
        QFETCH(int, expectedPage);
        QFETCH(bool, lastBackLeaves);
        DashboardScreenState dashboard;
        // A new dashboard opens on page 2, which every row's history starts from.
        QCOMPARE(dashboard.selectedIndex(), 2);
        bool leaves = false;
        for (int step : steps) {
            if (step < 0)
                leaves = dashboard.onWillPop();
            else
                dashboard.onTabChanged(step);
        }
        QCOMPARE(dashboard.tabHistory(), expectedHistory);
        QCOMPARE(dashboard.selectedIndex(), expectedPage);
        QCOMPARE(leaves, lastBackLeaves);
    }

    // Selecting page 4 queries the unread count each time, even when it is already shown;
    // selecting another page does not.
    void selectingSupportRefreshesTheUnreadCount()
    {
        DashboardScreenState dashboard;
        // selectedIndexChanged fires on re-selecting the same index too, so two selections of 4
        // give a count of 2.
        QSignalSpy rebuilt(&dashboard, &DashboardScreenState::selectedIndexChanged);
        dashboard.onTabChanged(4);
        // The count arrives from a coroutine through the event loop, so the comparison waits for
        // it.
        QTRY_COMPARE(dashboard.unreadSupportCount(), 3);
        dashboard.onTabChanged(4);
        QTRY_COMPARE(supportChecks, 2);
        QCOMPARE(rebuilt.count(), 2); // the page is rebuilt each time
        dashboard.onTabChanged(1);
        QCOMPARE(supportChecks, 2);
    }

    // open_send brings the window forward and then shows page 2, open_app only brings it forward,
    // and any other action does neither.
    void hotKeyActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("broughtForward");
        QTest::addColumn<int>("finalPage");
        QTest::newRow("open_send") << "open_send" << 1 << 2;
        QTest::newRow("open_app") << "open_app" << 1 << 0;
        QTest::newRow("other") << "open_settings" << 0 << 0;
    }
    void hotKeyActions()
    {
        QFETCH(QString, action);
        QFETCH(int, broughtForward);
        QFETCH(int, finalPage);
        int brought = 0;
        DashboardPorts::current().bringWindowToFront = [&brought]() -> QCoro::Task<> {
            ++brought;
            co_return;
        };
        DashboardScreenState dashboard;
        // Started so that the dashboard reacts to actions published by the shortcut service.
        dashboard.start();
        // Moving off the default page 2 first makes a later switch to page 2 visible.
        dashboard.onTabChanged(0);
        // Timed from just before publishing, to check the delay before the page switch.
        QElapsedTimer clock;
        clock.start();
        GlobalShortcutService::instance().publish(action);
        QTRY_COMPARE(brought, broughtForward);
        // The send page follows 100 ms after the window came forward.
        QCOMPARE(dashboard.selectedIndex(), 0);
        if (finalPage == 2) {
            QTRY_COMPARE(dashboard.selectedIndex(), 2);
            QVERIFY(clock.elapsed() >= 100);
        } else {
            // Waiting past the 100 ms delay lets any late page switch show before the final page
            // is checked.
            QTest::qWait(200);
            QCOMPARE(dashboard.selectedIndex(), finalPage);
        }
    }

    void updateCheckRunsOncePerProcess()
    {
        // The once-per-process flag is static, so it is cleared first in case an earlier test in
        // this process already set it.
        DashboardScreenState::resetUpdateCheckForTest();
        int checks = 0;
        DashboardPorts::current().checkForUpdates = [&checks](QPointer<QObject>) { ++checks; };
        {
            DashboardScreenState first;
            first.start();
            QTRY_COMPARE(checks, 1);
        }
        DashboardScreenState second;
        second.start();
        // Gives the second dashboard time to run a check, which must not happen.
        QTest::qWait(50);
        QCOMPARE(checks, 1);
        QVERIFY(DashboardScreenState::updateCheckStarted());
    }

    void age_data()
    {
        QTest::addColumn<QVariant>("createdAt");
        QTest::addColumn<QString>("expected");
        // Same instant as the manual clock in age(), so each offset below is exact.
        const QDateTime now = QDateTime(QDate(2026, 6, 20), QTime(12, 0), Qt::UTC);
        auto iso = [](const QDateTime &t) { return QVariant(t.toString(Qt::ISODateWithMs)); };
        QTest::newRow("59 s") << iso(now.addSecs(-59)) << "Just now";
        QTest::newRow("future") << iso(now.addSecs(3600)) << "Just now";
        QTest::newRow("5 min") << iso(now.addSecs(-5 * 60)) << "5m ago";
        // 59 min 59 s still reads 59m: minutes are rounded down.
        QTest::newRow("59 min") << iso(now.addSecs(-59 * 60 - 59)) << "59m ago";
        // 23 h 59 min reads 23h; hours are rounded down the same way.
        QTest::newRow("23 h 59 min") << iso(now.addSecs(-(23 * 3600 + 59 * 60))) << "23h ago";
        QTest::newRow("6 d 23 h") << iso(now.addSecs(-(6 * 86400 + 23 * 3600))) << "6d ago";
        // Seven days back is past the 6d range, so a month and day is shown, without a year
        // because it falls in the current year.
        QTest::newRow("7 d, this year") << iso(now.addDays(-7)) << "Jun 13";
        // A time in an earlier year adds the year to the date.
        QTest::newRow("another year") << iso(QDateTime(QDate(2023, 3, 5), QTime(9, 0), Qt::UTC)) << "Mar 5, 2023";
        QTest::newRow("microseconds and zone") << QVariant(QStringLiteral("2026-06-20T11:57:00.123456+00:00")) << "2m ago"; // 2 min 59.9 s: fractions dropped
        // Text that does not parse as a date, and a missing value, both give an empty string
        // rather than an age.
        QTest::newRow("unreadable") << QVariant(QStringLiteral("yesterday")) << "";
        QTest::newRow("missing") << QVariant() << "";
    }
    void age()
    {
        QFETCH(QVariant, createdAt);
        QFETCH(QString, expected);
        // The header reads "now" from the injected clock.
        ManualClock clock(QDateTime(QDate(2026, 6, 20), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
        QCOMPARE(DashboardHeaderState::formatNotificationTime(createdAt, Clock::now()), expected);
    }

    // Trace: the name is first and last joined by one space, then trimmed at both ends only, so "
    // Ann " and " Lee " give "Ann   Lee". Without names, the part of the address before @ is used.
    void nameAndInitials_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        // Initials are upper-cased, so "ann" gives "A".
        QTest::newRow("first name only") << "ann" << "" << "a@x.test" << "ann" << "A";
        QTest::newRow("first and last") << "Ann" << "lee" << "a@x.test" << "Ann lee" << "AL";
        QTest::newRow("no names") << "" << "" << "bob.smith@x.test" << "bob.smith" << "B";
        QTest::newRow("blanks around") << "  Ann " << " Lee " << "a@x.test" << "Ann   Lee" << "AL";
        // Only the first two words count for initials: "Mary Ann Lee" gives "MA". The "blanks
        // around" row shows that runs of spaces make no empty words.
        QTest::newRow("three words") << "Mary Ann" << "Lee" << "a@x.test" << "Mary Ann Lee" << "MA";
        // An empty name falls back to the initial "U".
        QTest::newRow("no names, no address") << "" << "" << "" << "" << "U";
    }
    void nameAndInitials()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, email);
        QFETCH(QString, name);
        QFETCH(QString, initials);
        const QString shown = DashboardHeaderState::displayNameFor(first, last, email);
        QCOMPARE(shown, name);
        // Initials are computed from the shown name, not the raw fields, so the email fallback
        // feeds them too.
        QCOMPARE(DashboardHeaderState::generateInitials(shown), initials);
    }

    // Zero shows no badge, 1 to 99 show the number, and 100 and above show "99+".
    void badge_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "";
        QTest::newRow("1") << 1 << "1";
        QTest::newRow("99") << 99 << "99";
        QTest::newRow("100") << 100 << "99+";
    }
    void badge()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(DashboardHeaderState::badgeTextFor(count), text);
    }

    // Only a "#RRGGBB" string is taken as a colour, in either letter case; colour words, numbers
    // and bad hex fall back to the colour passed in. Icon names are matched case-sensitively:
    // "info" maps but "Info" falls to the default "notifications".
    void rowColourAndPictogram_data()
    {
        QTest::addColumn<QVariant>("color");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QColor>("expectedColor");
        QTest::addColumn<QString>("expectedGlyph");
        const QColor primary(0x2E, 0x5D, 0xD5);
        QTest::newRow("hex, info") << QVariant(QStringLiteral("#22C55E")) << "info" << QColor(0x22, 0xC5, 0x5E) << "info";
        QTest::newRow("word red, Info") << QVariant(QStringLiteral("red")) << "Info" << primary << "notifications";
        QTest::newRow("number, gift") << QVariant(42) << "gift" << primary << "card_giftcard";
        QTest::newRow("bad hex, unknown") << QVariant(QStringLiteral("#zz0000")) << "rocket" << primary << "notifications";
        QTest::newRow("lower case, success") << QVariant(QStringLiteral("#ef4444")) << "success" << QColor(0xEF, 0x44, 0x44) << "check_circle";
    }
    void rowColourAndPictogram()
    {
        QFETCH(QVariant, color);
        QFETCH(QString, icon);
        QFETCH(QColor, expectedColor);
        QFETCH(QString, expectedGlyph);
        // The second argument is the fallback, equal to primary in the data rows.
        QCOMPARE(DashboardHeaderState::rowColor(color, QColor(0x2E, 0x5D, 0xD5)), expectedColor);
        QCOMPARE(DashboardHeaderState::iconGlyph(icon), expectedGlyph);
    }

    // The expected widths put a floor of 280 under a 300 window and a ceiling of 320 over a 700
    // one, with 360 giving 306 in between.
    void drawerWidth_data()
    {
        QTest::addColumn<qreal>("window");
        QTest::addColumn<int>("drawer");
        QTest::newRow("300") << 300.0 << 280;
        QTest::newRow("360") << 360.0 << 306;
        QTest::newRow("700") << 700.0 << 320;
    }
    void drawerWidth()
    {
        QFETCH(qreal, window);
        QFETCH(int, drawer);
        QCOMPARE(DashboardSidebarSupport::drawerWidth(window), drawer);
    }

    void versionText()
    {
        // A "v" is prefixed unless the flag is set. An empty version stays empty rather than
        // becoming a lone "v".
        QCOMPARE(DashboardSidebarSupport::versionText(QStringLiteral("1.0.1"), false), QStringLiteral("v1.0.1"));
        QCOMPARE(DashboardSidebarSupport::versionText(QStringLiteral("1.0.1"), true), QStringLiteral("1.0.1"));
        QCOMPARE(DashboardSidebarSupport::versionText(QString(), false), QString());
    }

    // device_name is used as given; otherwise brand and model are joined. A Windows system with
    // "Laptop" in the model gives the model alone and a laptop icon. A brand-only tablet model
    // gets the tablet icon and green, and the first row falls back to the phone icon and blue.
    void deviceSuggestions_data()
    {
        QTest::addColumn<Info>("info");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QColor>("color");
        // Expected colours are read from DeviceSetupState itself, so the rows follow its palette.
        const QColor blue = DeviceSetupState::blue();
        QTest::newRow("computer name only") << Info{{"device_name", "desk-01"}} << "desk-01" << "phone_iphone" << blue;
        QTest::newRow("brand and model") << Info{{"brand", "Samsung"}, {"model", "Galaxy Tab S8"}} << "Samsung Galaxy Tab S8"
                                         << "tablet_android" << DeviceSetupState::green();
        QTest::newRow("windows laptop") << Info{{"system_name", "Windows"}, {"model", "ThinkPad Laptop"}} << "ThinkPad Laptop"
                                        << "laptop_windows" << blue;
    }
    void deviceSuggestions()
    {
        QFETCH(Info, info);
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QFETCH(QColor, color);
        QCOMPARE(DeviceSetupState::defaultDeviceName(info), name);
        QCOMPARE(DeviceSetupState::suggestedIcon(info), icon);
        QCOMPARE(DeviceSetupState::suggestedColor(info), color);
    }

private:
    // Counts the calls made to the unread-support stub installed in init().
    int supportChecks = 0;
};

// Creates the application and runs each private slot, with init() before and cleanup() after each
// one.
QTEST_MAIN(DashboardRulesTest)
#include "dashboard_rules_test.moc"
