// The devices page and its settings dialog against the in-process stand-in:
// the load through the device list cache, Reload past it, the search, the optimistic
// notifications switch and its revert, the removal that closes only its own
// dialog, and the settings save with all five values.
#include "backend_fixture.h"
#include "test_support.h"
#include "recipients_test_support.h"

#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "services/device_service.h"
#include "services/supabase_service.h"
#include "ui/dialog_host.h"
#include "ui/screens/device_setup_screen.h"
#include "ui/screens/devices_screen.h"
#include "ui/screens/quick_share_screen.h"
#include "ui/screens/send_screen.h"
#include "services/auth_refresh.h"

#include "ui/account_support.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QTest>

#include <algorithm>

using namespace quorvel;
using namespace coretest;
using namespace recipientstest;

namespace {

// Ids one seeding hands to the checks: userId owns both rows, thisDevice is the device_id the
// device service reports for this computer, and thisRow and otherRow are backend row ids, the keys
// the page's entry(), the update procedure and the table reads use.
struct Account {
    QString userId;
    QString thisDevice;   // device_id of this computer
    QString thisRow;      // row ids
    QString otherRow;
};

} // namespace

// Each private slot is a QtTest case run in declaration order; a slot's _data twin feeds it one
// row at a time. backend is rebuilt by each case that needs a server and dropped in cleanup(), so
// no seeded rows, faults or journal entries pass from one case to the next, while account is
// simply overwritten by the next seeding.
class DevicesIntegrationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> backend;
    Account account;

    // Ann with two rows: this computer (Windows 10.0) and a phone with notifications off.
    void signInWithTwoDevices()
    {
        // A new fixture per case, so the previous case's server and its faults are gone before
        // anything is seeded.
        backend = std::make_unique<BackendFixture>();
        account.userId = backend->seedUser("ann@x.test");
        QVERIFY(backend->startSessionService() && backend->signIn("ann@x.test"));
        // The row is seeded with the device_id the device service reports, so the page can match
        // it and mark it current; if the call yields no value the id falls back to an empty
        // string.
        account.thisDevice = finish(DeviceService::instance().getDeviceId())->value.value_or(QString());
        // The seed endpoint answers with an array of the inserted rows; the first element's id
        // becomes the row id every later check uses. This row carries a short name, a system
        // version and a colour, which the phone row below lacks.
        account.thisRow = backend->control("POST", "/__test/seed/devices",
                                           QJsonObject{{"user_id", account.userId}, {"device_id", account.thisDevice},
                                                       {"name", "Desk"}, {"short_name", "dsk"}, {"platform", "windows"},
                                                       {"system_version", "10.0"}, {"icon", "laptop_windows"},
                                                       {"color", "ff123456"}, {"created_at", "2026-01-02T00:00:00"}})
                              .json.toArray().at(0).toObject()["id"].toString();
        // The phone row has no short name, version or colour, push_enabled false and the icon
        // "rocket", which the page shows as "devices" while the stored value stays "rocket".
        account.otherRow = backend->control("POST", "/__test/seed/devices",
                                            QJsonObject{{"user_id", account.userId}, {"device_id", "phone-1"},
                                                        {"name", "Pocket"}, {"platform", "android"}, {"icon", "rocket"},
                                                        {"push_enabled", false}, {"created_at", "2026-01-01T00:00:00"}})
                               .json.toArray().at(0).toObject()["id"].toString();
        // A failing QVERIFY here returns from this helper only; the case is already marked failed,
        // but the caller's next lines still run.
        QVERIFY(!account.thisRow.isEmpty() && !account.otherRow.isEmpty());
    }

    // Reads a row straight from the backend table through the control endpoint, bypassing the app,
    // so checks see what was stored rather than what the page shows.
    QJsonObject row(const QString &id)
    {
        const QJsonArray rows = backend->control("GET", "/__test/table/devices?id=" + id).json.toArray();
        // An empty object stands for "no such row", which the removal case uses to prove the
        // delete.
        return rows.isEmpty() ? QJsonObject{} : rows.at(0).toObject();
    }

private slots:
    // Runs once before all cases.
    void initTestCase()
    {
        // Static, so the store handed to Localization outlives this function; the English locale
        // makes the message texts compared below the English ones.
        static MemoryPreferenceStore store;
        Localization::instance().initialize(&store, QStringLiteral("en_US"));
    }
    // Leftover bars from an earlier case would otherwise still be showing when the next case
    // starts.
    void init() { DialogHost::instance().clearBars(); }
    void cleanup()
    {
        // Dialogs and bars are cleared before the backend is dropped, so nothing still open
        // outlives the server it talked to.
        DialogHost::instance().closeAllDialogs();
        DialogHost::instance().clearBars();
        backend.reset();
    }

    // Loading, the fields derived for each entry, the search filter, and a second page served from
    // the device list cache.
    void loadSearchAndCache()
    {
        signInWithTwoDevices();
        DevicesScreenState page;
        // A page reports loading from construction, before start() asks for anything.
        QVERIFY(page.isLoading());
        page.start();
        QTRY_VERIFY(!page.isLoading());
        QCOMPARE(page.devices().size(), 2);
        const auto mine = page.entry(account.thisRow);
        QVERIFY(mine && mine->isCurrent);
        // os() joins the platform, shown capitalised, and system_version: "windows" and "10.0"
        // give "Windows 10.0".
        QCOMPARE(mine->os(), QStringLiteral("Windows 10.0"));
        QCOMPARE(mine->icon, QStringLiteral("laptop_windows"));
        const auto other = page.entry(account.otherRow);
        QVERIFY(!other->isCurrent && !other->pushEnabled);
        // The stored icon "rocket" is not used as a pictogram; the page shows "devices" instead.
        QCOMPARE(other->icon, QStringLiteral("devices"));

        // Search: over name, type and OS as shown, lower-cased, untrimmed.
        const auto shown = [&] {
            QStringList names;
            for (const QVariant &v : page.filteredDevices())
                names << v.toMap().value("name").toString();
            return names;
        };
        // "WIN" matches because the query and the shown OS text are both lower-cased before
        // matching.
        page.setSearchQuery("WIN");
        QCOMPARE(shown(), QStringList{"Desk"});
        // "mobile" matches no name, only the phone's shown type.
        page.setSearchQuery("mobile");
        QCOMPARE(shown(), QStringList{"Pocket"});
        // The query is not trimmed, so the leading space makes it match nothing.
        page.setSearchQuery(" win");
        QCOMPARE(shown(), QStringList{});
        page.setSearchQuery("dsk"); // the short name is not searched
        QCOMPARE(shown(), QStringList{});
        // An empty query shows every device again.
        page.setSearchQuery("");
        QCOMPARE(shown().size(), 2);

        // A second page within the cache's lifetime asks the backend nothing.
        const int fetches = backend->calls("/rest/v1/rpc/dud");
        DevicesScreenState again;
        again.start();
        QTRY_VERIFY(!again.isLoading());
        // A short wait lets a late fetch reach the server before the count is compared.
        QTest::qWait(50);
        QCOMPARE(backend->calls("/rest/v1/rpc/dud"), fetches);
        QCOMPARE(again.devices().size(), 2);
    }

    // A computer set up a minute after this one, while this one keeps the
    // list it read right after its own set-up: the lists the user chooses
    // recipients from, and Reload, offer it at once; the other readers are
    // still served from the cache.
    void aComputerSetUpMeanwhileIsOffered_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::newRow("send page, recipients step") << "send";
        QTest::newRow("quick share") << "quick share";
        QTest::newRow("devices page, Reload") << "reload";
    }
    // One row per reader; each starts after this computer registered and read its list, then a
    // second computer's row is seeded behind the cache's back.
    void aComputerSetUpMeanwhileIsOffered()
    {
        QFETCH(QString, reader);
        backend = std::make_unique<BackendFixture>();
        account.userId = backend->seedUser("ann@x.test");
        QVERIFY(backend->startSessionService() && backend->signIn("ann@x.test"));
        // The stub reports a successful navigation without showing anything; it is cleared right
        // after the registration so other cases get the default redirect.
        DeviceSetupState::setRedirectForTest([] { return true; });
        DeviceSetupState setup;
        setup.setDeviceName("Computer A");
        setup.setShortName("CA");
        // registerDevice() works asynchronously; isRegistering() turning false marks its end.
        setup.registerDevice();
        QTRY_VERIFY(!setup.isRegistering());
        DeviceSetupState::setRedirectForTest(nullptr);
        // The dashboard of A reads the list at once: A alone, now kept.
        QCOMPARE(finish(DeviceService::instance().getUserDevices())->value.value_or(QJsonArray()).size(), 1);

        // B is set up by its own program on the same account.
        backend->control("POST", "/__test/seed/devices",
                         QJsonObject{{"user_id", account.userId}, {"device_id", "computer-b"}, {"name", "Computer B"},
                                     {"short_name", "CB"}, {"platform", "linux"}, {"icon", "desktop_windows"}});

        QStringList offered;
        // Sorted, so the readers compare equal whatever order they list devices in.
        const auto namesOf = [](const QVariantList &tiles) {
            QStringList names;
            for (const QVariant &tile : tiles)
                names << tile.toMap().value("name").toString();
            names.sort();
            return names;
        };
        // The send page's first step shows the cached single device; moving to the recipients step
        // (index 1) refetches and finds both.
        if (reader == "send") {
            SendScreenState page;
            page.start();
            QTRY_COMPARE(page.devices().size(), 1);
            page.setMessage("hello");
            page.next();
            QCOMPARE(page.currentStep(), 1);
            QTRY_COMPARE(page.devices().size(), 2);
            offered = namesOf(page.devices());
        } else if (reader == "quick share") {
            QuickShareScreenState page;
            page.start(QStringLiteral("hello"), QVariant(), QVariant());
            QTRY_VERIFY(!page.isLoading());
            offered = namesOf(page.devices());
        } else {
            DevicesScreenState page;
            page.start();
            QTRY_VERIFY(!page.isLoading());
            QCOMPARE(page.devices().size(), 1);
            page.reload();
            QTRY_COMPARE(page.devices().size(), 2);
            // The devices page holds entry objects with a name field, unlike the maps the other
            // two readers expose.
            for (const auto &entry : page.devices())
                offered << entry->name;
            offered.sort();
        }
        QCOMPARE(offered, (QStringList{"Computer A", "Computer B"}));
        // The fresh answer refilled the cache the other readers share.
        const int fetches = backend->calls("/rest/v1/rpc/dud");
        QCOMPARE(finish(DeviceService::instance().getUserDevices())->value.value_or(QJsonArray()).size(), 2);
        QCOMPARE(backend->calls("/rest/v1/rpc/dud"), fetches);
    }

    // Rows: the update lands, the procedure answers 200 with success false, or nobody is signed
    // in; bar is the expected error text, empty when none.
    void notificationsSwitch_data()
    {
        QTest::addColumn<QString>("failure"); // "": the update lands
        QTest::addColumn<QString>("bar");
        QTest::newRow("lands") << "" << "";
        QTest::newRow("answer without success")
            << "invalid" << "Failed to update notifications: Exception: Failed to update device: Invalid response";
        QTest::newRow("nobody signed in")
            << "signed out" << "Failed to update notifications: Exception: User not authenticated";
    }
    void notificationsSwitch()
    {
        QFETCH(QString, failure);
        QFETCH(QString, bar);
        signInWithTwoDevices();
        DevicesScreenState page;
        page.start();
        QTRY_VERIFY(!page.isLoading());
        // The fault makes the update procedure answer HTTP 200 with success false, which the
        // service reports as an invalid response.
        if (failure == "invalid")
            backend->fault({{"method", "POST"}, {"path", "/rest/v1/rpc/dud_update_device"}, {"status", 200},
                            {"body", QJsonObject{{"success", false}}}});
        // Signing out before the toggle makes the update fail for lack of a user.
        if (failure == "signed out")
            finish(SupabaseService::instance().signOut());
        // The spy is set up after the faults, so it counts only messages the toggle causes.
        QSignalSpy messages(&DialogHost::instance(), &DialogHost::messageRequested);

        // The phone's notifications are off: the chip shows "on" before the backend answers.
        QSignalSpy redraws(&page, &DevicesScreenState::devicesChanged);
        // The switch flips the entry at once, before the backend answers; the signed-out row skips
        // this check and only checks the revert below.
        page.toggleDeviceNotifications(account.otherRow);
        if (failure != "signed out") {
            QVERIFY(page.entry(account.otherRow)->pushEnabled);
            QVERIFY(page.entry(account.otherRow)->notifications);
        }
        // At least one devicesChanged was emitted, in every row, so the view redraws the switch.
        QVERIFY(!redraws.isEmpty());

        // The success branch waits for the backend row to change, then compares the exact
        // parameters sent.
        if (bar.isEmpty()) {
            QTRY_VERIFY(row(account.otherRow).value("push_enabled").toBool());
            QTRY_VERIFY(!page.isLoading());
            QTRY_VERIFY(page.entry(account.otherRow) && page.entry(account.otherRow)->pushEnabled);
            // Only the flag went: name, icon and colour were sent as null and stay.
            const QJsonObject sent = backend->journal("/rest/v1/rpc/dud_update_device").last().toObject()["json"].toObject();
            // Name, short name, icon and colour go as null, so the procedure keeps the stored
            // values: the icon below is still "rocket", not the "devices" the page shows.
            QCOMPARE(sent, (QJsonObject{{"p_device_id", account.otherRow}, {"p_name", QJsonValue::Null},
                                        {"p_short_name", QJsonValue::Null}, {"p_icon", QJsonValue::Null},
                                        {"p_color", QJsonValue::Null}, {"p_push_enabled", true}}));
            QCOMPARE(row(account.otherRow).value("icon").toString(), QStringLiteral("rocket"));
            QCOMPARE(messages.count(), 0);
            return;
        }
        // A failure yields exactly one Error message with the expected text.
        QTRY_COMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), bar);
        QCOMPARE(messages.at(0).at(1).value<DialogHost::MessageKind>(), DialogHost::Error);
        // Both the push flag and the notifications field of the entry are restored, and the
        // backend row was never changed.
        QVERIFY(!page.entry(account.otherRow)->pushEnabled);
        QVERIFY(!page.entry(account.otherRow)->notifications);
        QVERIFY(!row(account.otherRow).value("push_enabled").toBool());
    }

    // Removal of this computer's own row, once accepted and once refused by the server.
    void removal_data()
    {
        QTest::addColumn<bool>("serverFails");
        QTest::newRow("this computer") << false;
        QTest::newRow("refused") << true;
    }
    void removal()
    {
        QFETCH(bool, serverFails);
        signInWithTwoDevices();
        DevicesScreenState page;
        page.start();
        QTRY_VERIFY(!page.isLoading());
        // The fault answers the delete with status 500 and an error body whose message ends up in
        // the bar.
        if (serverFails)
            backend->fault({{"method", "DELETE"}, {"path", "/rest/v1/devices"}, {"status", 500},
                            {"body", QJsonObject{{"message", "disk full"}, {"code", "XX000"}}}});
        QSignalSpy messages(&DialogHost::instance(), &DialogHost::messageRequested);
        // Only the dialog passed to removeDevice may be closed; another counts stray closes.
        FakeDialog dialog, another;

        page.removeDevice(account.thisRow, &dialog);
        // The dialog is closed once whether the server accepts or refuses.
        QTRY_COMPARE(dialog.closed, 1);
        QCOMPARE(another.closed, 0);
        if (serverFails) {
            // A refused removal shows a Plain message, unlike the Error of the notifications
            // switch, starting with a fixed prefix and then the exception text.
            QCOMPARE(messages.count(), 1);
            QVERIFY2(messages.at(0).at(0).toString().startsWith("Could not remove the device: PostgrestException(message: disk full"),
                     qPrintable(messages.at(0).at(0).toString()));
            QCOMPARE(messages.at(0).at(1).value<DialogHost::MessageKind>(), DialogHost::Plain);
            // A refused removal keeps the entry on the page.
            QVERIFY(page.entry(account.thisRow));
            return;
        }
        // Removed like any other device: the page stays, no entry is marked current, no reload.
        QCOMPARE(messages.count(), 0);
        // The other device stays, and with this computer's row gone no entry is marked current.
        QCOMPARE(page.devices().size(), 1);
        for (const auto &e : page.devices())
            QVERIFY(!e->isCurrent);
        QVERIFY(row(account.thisRow).isEmpty());
        // The registration check forgets this computer.
        QVERIFY(!finish(DeviceService::instance().isCurrentDeviceRegistered())->value.value_or(true));
    }

    // A removal that ends after its dialog was closed by a tap outside closes nothing.
    void removalAfterDialogClosed()
    {
        signInWithTwoDevices();
        DevicesScreenState page;
        page.start();
        QTRY_VERIFY(!page.isLoading());
        auto dialog = std::make_unique<FakeDialog>();
        page.removeDevice(account.otherRow, dialog.get());
        // The dialog is destroyed before the removal answers; the removal must still take the
        // entry off the page without closing the destroyed dialog.
        dialog.reset();
        QTRY_COMPARE(page.devices().size(), 1);
    }

    // Each row names the device, the values typed, the procedure parameters expected and the start
    // of the message expected.
    void settingsSave_data()
    {
        QTest::addColumn<QString>("id");       // "this" or "other"
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shortName");
        QTest::addColumn<bool>("push");
        QTest::addColumn<QString>("icon");     // a pictogram; "start": as the dialog opened
        QTest::addColumn<quint32>("color");    // 0: as the dialog opened
        QTest::addColumn<QJsonObject>("sent"); // the procedure's parameters; empty: nothing sent
        QTest::addColumn<QString>("bar");      // start of the message; empty: none
        // A blank name keeps "Desk" and " x1 " is trimmed to "x1"; icon and colour as opened, the
        // colour written as lower-case ARGB hex "ff123456".
        QTest::newRow("blank name keeps the old one, all five values go")
            << "this" << "   " << " x1 " << true << "start" << quint32(0)
            << QJsonObject{{"p_name", "Desk"}, {"p_short_name", "x1"}, {"p_icon", "laptop_windows"}, {"p_color", "ff123456"},
                           {"p_push_enabled", true}}
            << "";
        // The phone's stored "rocket" opens as "devices" and is saved as that; 0xFFE91E63 is sent
        // as "ffe91e63".
        QTest::newRow("generic pictogram saved as devices, colour chosen")
            << "other" << "Phone" << "PH" << false << "start" << quint32(0xFFE91E63)
            << QJsonObject{{"p_name", "Phone"}, {"p_short_name", "PH"}, {"p_icon", "devices"}, {"p_color", "ffe91e63"},
                           {"p_push_enabled", false}}
            << "";
        // A blank short name stops the save before any call, with a Plain message and the dialog
        // left open.
        QTest::newRow("blank short name refused") << "this" << "Desk" << "  " << true << "tv" << quint32(0) << QJsonObject{}
                                                  << "Please enter a short name";
        // An answer without a success field counts as an invalid response.
        QTest::newRow("refused by the backend") << "this" << "Desk" << "D" << true << "tv" << quint32(0) << QJsonObject{}
                                                << "Could not save the device: Exception: Failed to update device: Invalid response";
    }
    void settingsSave()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, shortName);
        QFETCH(bool, push);
        QFETCH(QString, icon);
        QFETCH(quint32, color);
        QFETCH(QJsonObject, sent);
        QFETCH(QString, bar);
        signInWithTwoDevices();
        const QString rowId = id == "this" ? account.thisRow : account.otherRow;
        DevicesScreenState page;
        page.start();
        QTRY_VERIFY(!page.isLoading());
        // settingsStart gives the values the dialog opens with; its title is the name plus "
        // Settings", e.g. "Desk Settings".
        const QVariantMap start = page.settingsStart(rowId);
        QCOMPARE(start.value("title").toString(), page.entry(rowId)->name + " Settings");
        // Only the backend-refusal row's message starts with "Could not save".
        const bool refused = bar.startsWith("Could not save");
        if (refused)
            backend->fault({{"method", "POST"}, {"path", "/rest/v1/rpc/dud_update_device"}, {"status", 200},
                            {"body", QJsonObject{{"ok", true}}}});
        QSignalSpy messages(&DialogHost::instance(), &DialogHost::messageRequested);
        FakeDialog dialog;

        // "start" and a zero colour stand for the values the dialog opened with, so those rows
        // save them unchanged.
        page.saveDeviceSettings(rowId, name, shortName, push, icon == "start" ? start.value("icon").toString() : icon,
                                color ? QColor::fromRgba(color) : start.value("color").value<QColor>(), &dialog);

        // The wait gives any asynchronous call time to show up before asserting that none reached
        // the backend.
        if (bar == "Please enter a short name") {
            QTest::qWait(100);
            QCOMPARE(dialog.closed, 0);
            QCOMPARE(backend->calls("/rest/v1/rpc/dud_update_device"), 0);
            QCOMPARE(messages.count(), 1);
            QCOMPARE(messages.at(0).at(0).toString(), bar);
            QCOMPARE(messages.at(0).at(1).value<DialogHost::MessageKind>(), DialogHost::Plain);
            return;
        }
        // Both a landed save and a refused one close the dialog once.
        QTRY_COMPARE(dialog.closed, 1);
        if (refused) {
            QCOMPARE(messages.count(), 1);
            QCOMPARE(messages.at(0).at(0).toString(), bar);
            // A refused save leaves the entry's name as it was.
            QCOMPARE(page.entry(rowId)->name, start.value("name").toString());
            return;
        }
        QCOMPARE(messages.count(), 0);
        // The procedure also gets the row id, which the data rows leave out.
        QJsonObject expected = sent;
        expected.insert("p_device_id", rowId);
        QCOMPARE(backend->journal("/rest/v1/rpc/dud_update_device").last().toObject()["json"].toObject(), expected);
        // The page reloaded fresh rows.
        const auto entry = page.entry(rowId);
        QVERIFY(entry);
        QCOMPARE(entry->name, sent["p_name"].toString());
        QCOMPARE(entry->shortName.value_or(QString()), sent["p_short_name"].toString());
        QCOMPARE(entry->pushEnabled, push);
        // The backend stores the colour as the same hex string that was sent.
        QCOMPARE(row(rowId).value("color").toString(), sent["p_color"].toString());
    }

    // Device setup: the validation order, the registration with what the
    // fields hold, and the refresh-and-retry road for a refused token.
    void deviceSetup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shortName");
        QTest::addColumn<QJsonObject>("refusal"); // of POST /rest/v1/devices; empty: none
        QTest::addColumn<int>("refusals");
        QTest::addColumn<int>("inserts");          // attempts that reached the backend
        QTest::addColumn<int>("forcedRefreshes");
        QTest::addColumn<bool>("dashboard");
        QTest::addColumn<QString>("bar");          // start of the message; empty: none
        QTest::addColumn<QString>("icon");         // the tile picked; empty: the suggestion left as it is
        const QJsonObject expired{{"code", "PGRST303"}, {"message", "JWT expired"}, {"details", QJsonValue::Null}, {"hint", QJsonValue::Null}};
        const QJsonObject full{{"code", "XX000"}, {"message", "disk full"}};
        const QString picked = "laptop_windows";
        QTest::newRow("registers") << "Desk" << "dsk" << QJsonObject{} << 0 << 1 << 0 << true << "" << picked;
        QTest::newRow("registers the suggested tile") << "Desk" << "dsk" << QJsonObject{} << 0 << 1 << 0 << true << "" << "";
        // The name is checked first: with both fields blank only the name message shows.
        QTest::newRow("blank name first") << "  " << "" << QJsonObject{} << 0 << 0 << 0 << false << "Please enter a device name"
                                          << picked;
        QTest::newRow("blank short name") << "Desk" << "" << QJsonObject{} << 0 << 0 << 0 << false << "Please enter a short name"
                                          << picked;
        // One refusal: the token is refreshed once and the second insert succeeds, so two inserts
        // and one refresh.
        QTest::newRow("expired token: one refresh, one retry") << "Desk" << "dsk" << expired << 1 << 2 << 1 << true << "" << picked;
        // Refused twice: still one refresh and no third try, and the bar shows the first failure's
        // text.
        QTest::newRow("retry refused too: the first text") << "Desk" << "dsk" << expired << 2 << 2 << 1 << false
                                                            << "Could not register this device: PostgrestException(message: JWT expired"
                                                            << picked;
        // A 500 gets no refresh and no retry.
        QTest::newRow("other failure: no retry") << "Desk" << "dsk" << full << 1 << 1 << 0 << false
                                                  << "Could not register this device: PostgrestException(message: disk full"
                                                  << picked;
    }
    void deviceSetup()
    {
        QFETCH(QString, name);
        QFETCH(QString, shortName);
        QFETCH(QJsonObject, refusal);
        QFETCH(int, refusals);
        QFETCH(int, inserts);
        QFETCH(int, forcedRefreshes);
        QFETCH(bool, dashboard);
        QFETCH(QString, bar);
        QFETCH(QString, icon);
        backend = std::make_unique<BackendFixture>();
        const QString ann = backend->seedUser("ann@x.test");
        QVERIFY(backend->startSessionService() && backend->signIn("ann@x.test"));
        // Resets the refresh guard so a refresh from an earlier case does not change this one.
        AuthRefreshGuard::resetForTest();
        QTemporaryDir logDir;
        const QString logPath = logDir.filePath("diagnostic.log");
        DiagnosticLog::setPathForTest(logPath);
        int redirects = 0;
        DeviceSetupState::setRedirectForTest([&] { ++redirects; return true; });
        if (!refusal.isEmpty())
            backend->fault({{"method", "POST"}, {"path", "/rest/v1/devices"}, {"status", refusal["code"] == "PGRST303" ? 401 : 500},
                            {"body", refusal}, {"times", refusals}});
        // Baseline taken after signing in, so only refreshes caused by the registration are
        // counted.
        const int refreshesBefore = backend->calls("/auth/v1/token");
        QSignalSpy messages(&DialogHost::instance(), &DialogHost::messageRequested);

        DeviceSetupState setup;
        setup.start();
        QTRY_VERIFY(setup.isDeviceInfoLoaded());
        setup.setDeviceName(name);
        setup.setShortName(shortName);
        if (!icon.isEmpty())
            setup.setSelectedIcon(icon);
        // The tile shown before registering, picked or suggested, is what must be stored.
        const QString shown = setup.selectedIcon();
        setup.setSelectedColor(QColor::fromRgba(0xFFE91E63));
        setup.registerDevice();
        QTRY_VERIFY(!setup.isRegistering());
        // Lets a late redirect or message arrive before counting.
        QTest::qWait(50);
        DeviceSetupState::setRedirectForTest(nullptr);

        // The dashboard is reached once on success and never on failure.
        QCOMPARE(redirects, dashboard ? 1 : 0);
        QCOMPARE(backend->calls("/rest/v1/devices"), inserts);
        QCOMPARE(backend->calls("/auth/v1/token") - refreshesBefore, forcedRefreshes);
        if (bar.isEmpty()) {
            QCOMPARE(messages.count(), 0);
        } else {
            QCOMPARE(messages.count(), 1);
            QVERIFY2(messages.at(0).at(0).toString().startsWith(bar), qPrintable(messages.at(0).at(0).toString()));
            // Warning when validation stopped before any insert, Error when the backend refused
            // one.
            QCOMPARE(messages.at(0).at(1).value<DialogHost::MessageKind>(),
                     inserts == 0 ? DialogHost::Warning : DialogHost::Error);
        }
        // The attempt is traced, with the address masked.
        QFile logFile(logPath);
        // An absent log file reads as an empty string.
        const QString log = logFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(logFile.readAll()) : QString();
        DiagnosticLog::setPathForTest(QString());
        if (inserts > 0) {
            QVERIFY(log.contains("] ========== STARTING DEVICE REGISTRATION ==========\n"));
            QVERIFY(log.contains("] Short name: " + shortName + "\n"));
            // The email is masked to its first letter and domain; the full address never appears.
            QVERIFY(log.contains("] User email: a***@x.test\n"));
            QVERIFY(!log.contains("ann@x.test"));
            QVERIFY(log.contains("] Session exists: true\n"));
            // The trace closes with a line of 48 '=' characters.
            QVERIFY(log.endsWith("] " + QString(48, '=') + "\n"));
            // The expired-token banner appears exactly when a refresh was forced.
            QCOMPARE(log.contains("JWT EXPIRATION ERROR DETECTED!"), forcedRefreshes > 0);
        } else {
            // A setup stopped by validation writes nothing to the log.
            QVERIFY(log.isEmpty());
        }
        const QJsonArray rows = backend->control("GET", "/__test/table/devices?user_id=" + ann).json.toArray();
        QCOMPARE(rows.size(), dashboard ? 1 : 0);
        if (dashboard) {
            const QJsonObject row = rows.at(0).toObject();
            QCOMPARE(row.value("name").toString(), name);
            // The short name is stored as typed, lower case and all.
            QCOMPARE(row.value("short_name").toString(), shortName); // as typed, lower case kept
            // The tile shown chosen, picked or suggested, is what is stored.
            QCOMPARE(row.value("icon").toString(), shown);
            // The stored tile must be one of the choices the setup screen offers.
            const QVariantList tiles = setup.iconChoices();
            QVERIFY2(std::any_of(tiles.begin(), tiles.end(),
                                 [&](const QVariant &tile) { return tile.toMap().value("icon") == shown; }),
                     qPrintable(shown));
            QCOMPARE(row.value("color").toString(), QStringLiteral("ffe91e63"));
            // The stored platform is expected to be "linux", so this check holds when the case
            // runs on Linux.
            QCOMPARE(row.value("platform").toString(), QStringLiteral("linux"));
        }
    }

    // A navigation to the dashboard that fails is tried once more.
    void setupRedirectRetried()
    {
        backend = std::make_unique<BackendFixture>();
        backend->seedUser("ann@x.test");
        QVERIFY(backend->startSessionService() && backend->signIn("ann@x.test"));
        int redirects = 0;
        // The redirect always fails, so the count shows exactly one retry after the first attempt.
        DeviceSetupState::setRedirectForTest([&] { ++redirects; return false; });
        DeviceSetupState setup;
        setup.setDeviceName("Desk");
        setup.setShortName("D1");
        setup.registerDevice();
        QTRY_VERIFY(!setup.isRegistering());
        DeviceSetupState::setRedirectForTest(nullptr);
        QCOMPARE(redirects, 2);
    }

    // The information load fills an empty name and overrides a chosen
    // pictogram and colour; a typed name stays.
    void setupInformationLoad()
    {
        // No backend is needed: start() only reads this computer's information.
        DeviceSetupState setup;
        setup.setDeviceName("Typed");
        setup.setSelectedIcon("tv");
        setup.setSelectedColor(QColor::fromRgba(0xFFE91E63));
        setup.start();
        QTRY_VERIFY(setup.isDeviceInfoLoaded());
        // A typed name survives the load, while the pictogram and colour chosen before it are
        // replaced.
        QCOMPARE(setup.deviceName(), QStringLiteral("Typed"));
        // This computer is suggested as a computer, never as a phone.
        QVERIFY2(QStringList({"desktop_windows", "laptop_windows", "laptop_mac"}).contains(setup.selectedIcon()),
                 qPrintable(setup.selectedIcon()));
        // The chosen pink is overridden by the default blue.
        QCOMPARE(setup.selectedColor(), DeviceSetupState::blue());
        const QVariantList rows = setup.detectedRows();
        // Four detected rows; the second, the model, reads "Unknown" exactly when the firmware's
        // product name file is unreadable, and the fourth is never "Unknown".
        QCOMPARE(rows.size(), 4);
        // The model is unknown only where the firmware does not say it.
        QCOMPARE(rows.at(1).toMap().value("value").toString() == QStringLiteral("Unknown"),
                 !QFileInfo(QStringLiteral("/sys/class/dmi/id/product_name")).isReadable());
        QVERIFY(rows.at(3).toMap().value("value").toString() != QStringLiteral("Unknown"));
        // With nothing typed, the load fills a name but leaves the short name empty.
        DeviceSetupState fresh;
        fresh.start();
        QTRY_VERIFY(fresh.isDeviceInfoLoaded());
        QVERIFY(!fresh.deviceName().isEmpty());
        QCOMPARE(fresh.shortName(), QString());
    }
};

// Generates main() to run every slot of the class; the .moc include is needed because Q_OBJECT is
// declared in this .cpp.
QTEST_MAIN(DevicesIntegrationTest)
#include "devices_integration_test.moc"
