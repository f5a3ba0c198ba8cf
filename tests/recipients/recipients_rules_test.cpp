// The device vocabulary of both device pages (icon names, pictograms,
// colours, short names) and the devices page's derivations from a row.
#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "services/device_icons.h"
#include "services/device_service.h"
#include "ui/screens/device_setup_screen.h"
#include "ui/screens/devices_screen.h"
#include "ui/screens/friends_screen.h"
#include "utils/clock.h"

#include <QJsonArray>

#include <QJsonObject>
#include <QTest>

using namespace quorvel;

// Table-driven checks of pure rules that need no backend: the device icon vocabulary and its three
// name mappings, colour parsing and the text the device service stores, short-name filtering, and
// how a devices-page entry derives its type, OS and icon from a row. They also cover the setup
// page's suggestions from device info, token-failure detection, and the friends page's record
// building, time-ago text, grid geometry, ordering and search. Each _data slot builds rows, and
// its partner slot fetches the columns and compares one function's result. Localization is set to
// en_US once, and timeAgo fixes a ManualClock so relative times are exact.
class RecipientsRulesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Static so the store outlives every test; en_US makes the expected texts the US English
        // ones.
        static MemoryPreferenceStore store;
        Localization::instance().initialize(&store, QStringLiteral("en_US"));
    }

    // Unknown input falls back differently: iconFromName and iconToName give devices, while
    // setupIconName gives phone_iphone. Matching is case-sensitive, so Phone_iphone counts as
    // unknown.
    void iconMappings_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("fromName");    // iconFromName(input)
        QTest::addColumn<QString>("toName");      // iconToName(input as a pictogram)
        QTest::addColumn<QString>("setupName");   // setupIconName(input as a pictogram)
        QTest::newRow("in the vocabulary") << "tv" << "tv" << "tv" << "tv";
        QTest::newRow("other case") << "Phone_iphone" << "devices" << "devices" << "phone_iphone";
        QTest::newRow("generic") << "devices" << "devices" << "devices" << "phone_iphone";
        QTest::newRow("empty") << "" << "devices" << "devices" << "phone_iphone";
        // A name inside the vocabulary passes through all three mappings unchanged, even when it
        // is not one of the offered choices.
        QTest::newRow("not offered, still known") << "tablet_android" << "tablet_android" << "tablet_android" << "tablet_android";
    }
    void iconMappings()
    {
        QFETCH(QString, input);
        QFETCH(QString, fromName);
        QFETCH(QString, toName);
        QFETCH(QString, setupName);
        QCOMPARE(device_icons::iconFromName(input), fromName);
        QCOMPARE(device_icons::iconToName(input), toName);
        QCOMPARE(device_icons::setupIconName(input), setupName);
    }

    // Every setup and settings choice must belong to the 17-name vocabulary; the last two checks
    // pin the choices' order.
    void vocabulary()
    {
        QCOMPARE(device_icons::iconNames().size(), 17);
        for (const auto &choice : device_icons::setupIconChoices())
            QVERIFY(device_icons::iconNames().contains(choice.pictogram));
        for (const QString &choice : device_icons::settingsIconChoices())
            QVERIFY(device_icons::iconNames().contains(choice));
        QCOMPARE(device_icons::settingsIconChoices().last(), QStringLiteral("tv"));
        QCOMPARE(device_icons::setupIconChoices().at(3).pictogram, QStringLiteral("laptop_windows"));
    }

    // Only bare hex digits are accepted; anything else, including a 0x prefix, gives 0xFF2196F3.
    // Six digits are read as they are, so the alpha byte stays zero. Nine digits keep the low 32
    // bits: 1ff2196f3 becomes 0xFF2196F3.
    void parseColor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("argb");
        QTest::newRow("empty") << "" << quint32(0xFF2196F3);
        QTest::newRow("not hex") << "zz" << quint32(0xFF2196F3);
        QTest::newRow("prefixed") << "0xff4caf50" << quint32(0xFF2196F3);
        QTest::newRow("lower case") << "ff4caf50" << quint32(0xFF4CAF50);
        QTest::newRow("upper case") << "FF4CAF50" << quint32(0xFF4CAF50);
        QTest::newRow("six digits: no alpha added") << "4caf50" << quint32(0x004CAF50);
        QTest::newRow("nine digits: low 32 bits") << "1ff2196f3" << quint32(0xFF2196F3);
        QTest::newRow("leading zeros") << "0000ff00" << quint32(0x0000FF00);
    }
    void parseColor()
    {
        QFETCH(QString, text);
        QFETCH(quint32, argb);
        QCOMPARE(device_icons::parseColor(text), argb);
    }

    // What the device service writes reads back to the same palette entry.
    void paletteRoundTrip()
    {
        for (quint32 argb : device_icons::devicePalette) {
            const QString stored = DeviceService::encodeColor(QColor::fromRgba(argb));
            QCOMPARE(stored, device_icons::colorText(argb));
            QCOMPARE(stored.size(), 8);
            QCOMPARE(stored, stored.toLower());
            QCOMPARE(device_icons::parseColor(stored), argb);
        }
        QCOMPARE(device_icons::colorText(0xFF2196F3), QStringLiteral("ff2196f3"));
    }

    // Only ASCII letters and digits are kept, case intact, and then at most five: a-b c_d.e!f
    // filters to abcdef, which is cut to abcde.
    void shortNameFilter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("letters and digits") << "ab12" << "ab12";
        QTest::newRow("others dropped, then five") << "a-b c_d.e!f" << "abcde";
        QTest::newRow("case kept") << "WoRk" << "WoRk";
        // Non-ASCII letters and even a non-ASCII digit are dropped, leaving only x.
        QTest::newRow("non-latin letters dropped") << "éß٣x" << "x";
    }
    void shortNameFilter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QCOMPARE(device_icons::filterShortName(typed), kept);
    }

    // The platform, matched in any case, chooses the type and the icon. When a version is present,
    // the OS joins the platform's display name and the version; otherwise it shows the raw
    // platform as stored.
    void rowDerivations_data()
    {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("icon");
        QTest::newRow("windows, no version") << QJsonObject{{"platform", "windows"}} << "Desktop" << "windows" << "desktop_windows";
        QTest::newRow("windows 10.0") << QJsonObject{{"platform", "Windows"}, {"system_version", "10.0"}} << "Desktop" << "Windows 10.0"
                                      << "desktop_windows";
        QTest::newRow("linux") << QJsonObject{{"platform", "linux"}, {"system_version", "6.1"}} << "Desktop" << "Linux 6.1" << "computer";
        // Web always shows Web when a version is present, without appending it.
        QTest::newRow("web with a version") << QJsonObject{{"platform", "web"}, {"system_version", "120"}} << "Browser" << "Web" << "language";
        QTest::newRow("web without") << QJsonObject{{"platform", "web"}} << "Browser" << "web" << "language";
        QTest::newRow("ios any case") << QJsonObject{{"platform", "IOS"}, {"system_version", "17.2"}} << "Mobile" << "iOS 17.2" << "phone_iphone";
        // An unknown platform shows only its version; with neither platform nor version the OS is
        // Unknown.
        QTest::newRow("other platform") << QJsonObject{{"platform", "tizen"}, {"system_version", "6.5"}} << "Device" << "6.5" << "devices";
        QTest::newRow("nothing known") << QJsonObject{} << "Device" << "Unknown" << "devices";
        // With no platform, a device_model containing ipad in any case still gives tablet_mac.
        QTest::newRow("ipad model") << QJsonObject{{"device_model", "My IPad Pro"}} << "Device" << "Unknown" << "tablet_mac";
        // A stored icon overrides the platform's icon only when it is in the vocabulary; an
        // unknown one gives devices, not the platform's icon.
        QTest::newRow("stored icon wins") << QJsonObject{{"platform", "ios"}, {"icon", "tv"}} << "Mobile" << "ios" << "tv";
        QTest::newRow("unknown stored icon") << QJsonObject{{"platform", "ios"}, {"icon", "rocket"}} << "Mobile" << "ios" << "devices";
    }
    void rowDerivations()
    {
        QFETCH(QJsonObject, row);
        QFETCH(QString, type);
        QFETCH(QString, os);
        QFETCH(QString, icon);
        const DeviceListEntry e = DeviceListEntry::fromRow(row, QStringLiteral("this"));
        QCOMPARE(e.type(), type);
        QCOMPARE(e.os(), os);
        QCOMPARE(e.icon, icon);
    }

    // A row with only an id gets these defaults: the name Unknown Device, push and notifications
    // on, no short name, not current, and colour 0xFF2196F3.
    void rowDefaults()
    {
        const DeviceListEntry bare = DeviceListEntry::fromRow(QJsonObject{{"id", "r1"}}, QStringLiteral("this"));
        QCOMPARE(bare.name, QStringLiteral("Unknown Device"));
        QVERIFY(bare.pushEnabled && bare.notifications);
        QVERIFY(!bare.shortName);
        QVERIFY(!bare.isCurrent);
        QCOMPARE(bare.color, quint32(0xFF2196F3));
        // The entry is current when device_id equals the id passed in. With push_enabled false and
        // no notifications field, notifications is off as well.
        const DeviceListEntry mine = DeviceListEntry::fromRow(
            QJsonObject{{"id", "r2"}, {"device_id", "this"}, {"push_enabled", false}, {"color", "ffe91e63"}}, QStringLiteral("this"));
        QVERIFY(mine.isCurrent);
        QVERIFY(!mine.pushEnabled && !mine.notifications);
        QCOMPARE(mine.color, quint32(0xFFE91E63));
    }

    void setupSuggestions_data()
    {
        using Info = DeviceSetupState::DeviceInfo;
        QTest::addColumn<Info>("info");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QColor>("color");
        const QColor blue = DeviceSetupState::blue();
        const QColor green = DeviceSetupState::green();
        // Name precedence: device_name unless it equals the unknown text, then brand with model,
        // then model alone, then manufacturer plus " device", and finally My device. The icon
        // falls back to phone_iphone and the colour to blue.
        QTest::newRow("nothing known") << Info{} << "My device" << "phone_iphone" << blue;
        QTest::newRow("computer name only") << Info{{"device_name", "desk-01"}} << "desk-01" << "phone_iphone" << blue;
        QTest::newRow("name equal to the unknown text") << Info{{"device_name", "Unknown device"}} << "My device" << "phone_iphone" << blue;
        QTest::newRow("brand only") << Info{{"device_name", "Unknown device"}, {"manufacturer", "Acme"}} << "Acme device"
                                    << "phone_iphone" << blue;
        // A Samsung brand, matched in any case, gives green; a Tab model gives tablet_android.
        QTest::newRow("samsung tablet") << Info{{"brand", "Samsung"}, {"model", "Galaxy Tab S8"}} << "Samsung Galaxy Tab S8"
                                        << "tablet_android" << green;
        QTest::newRow("apple laptop") << Info{{"brand", "Apple"}, {"model", "MacBook Air"}} << "Apple MacBook Air" << "laptop_mac" << blue;
        QTest::newRow("ipad") << Info{{"system_name", "iOS"}, {"model", "iPad"}} << "iPad" << "tablet_mac" << blue;
        // Under Windows, a model containing Notebook gives laptop_windows; any other model gives
        // desktop_windows.
        QTest::newRow("windows notebook") << Info{{"system_name", "Windows"}, {"model", "Travel Notebook"}} << "Travel Notebook"
                                          << "laptop_windows" << blue;
        QTest::newRow("windows desktop") << Info{{"system_name", "Windows"}, {"model", "Tower"}} << "Tower" << "desktop_windows" << blue;
        // This computer's own map: a computer whatever its maker also builds,
        // and always one of the page's tiles.
        QTest::newRow("this computer, no firmware data")
            << Info{{"device_name", "desk-01"}, {"system_name", "Debian GNU/Linux"}, {"form_factor", "desktop"}} << "desk-01"
            << "desktop_windows" << blue;
        // form_factor laptop gives laptop_windows unless the brand is Apple, which gives
        // laptop_mac. The colour still follows the brand, and device_name still wins the name.
        QTest::newRow("this computer, a Samsung notebook")
            << Info{{"device_name", "book"}, {"brand", "SAMSUNG ELECTRONICS CO., LTD."}, {"model", "Galaxy Book2"},
                    {"system_name", "Ubuntu"}, {"form_factor", "laptop"}}
            << "book" << "laptop_windows" << green;
        QTest::newRow("this computer, an Apple notebook")
            << Info{{"brand", "Apple Inc."}, {"model", "MacBookPro11,1"}, {"form_factor", "laptop"}} << "Apple Inc. MacBookPro11,1"
            << "laptop_mac" << blue;
        // form_factor desktop gives desktop_windows even for an Apple brand.
        QTest::newRow("this computer, an Apple desktop")
            << Info{{"brand", "Apple Inc."}, {"model", "Macmini8,1"}, {"form_factor", "desktop"}} << "Apple Inc. Macmini8,1"
            << "desktop_windows" << blue;
    }
    void setupSuggestions()
    {
        using Info = DeviceSetupState::DeviceInfo;
        QFETCH(Info, info);
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QFETCH(QColor, color);
        QCOMPARE(DeviceSetupState::defaultDeviceName(info), name);
        QCOMPARE(DeviceSetupState::suggestedIcon(info), icon);
        QCOMPARE(DeviceSetupState::suggestedColor(info), color);
    }

    // Token failures are found by case-insensitive matching on JWT, expired, unauthorized or
    // PGRST303 anywhere in the text.
    void tokenFailures_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("token");
        QTest::newRow("JWT") << "PostgrestException(message: JWT expired, code: PGRST303)" << true;
        QTest::newRow("Expired") << "Exception: Session Expired" << true;
        QTest::newRow("Unauthorized") << "Exception: UNAUTHORIZED" << true;
        QTest::newRow("pgrst303 alone") << "code: Pgrst303" << true;
        QTest::newRow("other") << "PostgrestException(message: disk full, code: XX000)" << false;
    }
    void tokenFailures()
    {
        QFETCH(QString, text);
        QFETCH(bool, token);
        QCOMPARE(DeviceSetupState::isTokenFailure(text), token);
    }

    // The setter filters the short name the same way filterShortName does; the device name is cut
    // to 50 characters, so 60 x's become 50.
    void setupFields()
    {
        DeviceSetupState setup;
        setup.setShortName("a-b c_d.e!f");
        QCOMPARE(setup.shortName(), QStringLiteral("abcde"));
        setup.setDeviceName(QString(60, QLatin1Char('x')));
        QCOMPARE(setup.deviceName().size(), 50);
    }

    // The name is the trimmed first and last name, and the avatar is its first letter upper-cased,
    // or the address's, or ? when neither exists. The default colour is 0xFF00BCD4. A numeric
    // colour is kept as a number: 4283215696 equals 0xFF4CAF50.
    void friendRecords()
    {
        const QVariantMap bare = FriendsScreenState::friendRecord(QJsonObject{{"id", "u1"}, {"email", "zed@x.test"}});
        QCOMPARE(bare.value("name").toString(), QString());
        QCOMPARE(bare.value("avatar").toString(), QStringLiteral("Z"));
        QCOMPARE(bare.value("color").toLongLong(), 0xFF00BCD4LL);
        QCOMPARE(bare.value("friend_id").toString(), QStringLiteral("u1"));
        QCOMPARE(bare.value("isPinned").toBool(), false);
        const QVariantMap nothing = FriendsScreenState::friendRecord(QJsonObject{{"id", "u2"}});
        QCOMPARE(nothing.value("avatar").toString(), QStringLiteral("?"));
        const QVariantMap named = FriendsScreenState::friendRecord(
            QJsonObject{{"id", "u3"}, {"first_name", " émile"}, {"last_name", ""}, {"color", 4283215696.0}});
        QCOMPARE(named.value("name").toString(), QStringLiteral("émile"));
        QCOMPARE(named.value("avatar").toString(), QStringLiteral("É"));
        QCOMPARE(named.value("color").toLongLong(), 0xFF4CAF50LL);
        // Incoming records read sender_ fields and sent records read recipient_ fields; a sent
        // record's sent_at copies created_at.
        const QVariantMap incoming = FriendsScreenState::incomingRequestRecord(
            QJsonObject{{"id", "r1"}, {"sender_id", "u4"}, {"sender_email", "kim@x.test"}, {"created_at", "2026-01-01T10:00:00"}});
        QCOMPARE(incoming.value("email").toString(), QStringLiteral("kim@x.test"));
        QCOMPARE(incoming.value("avatar").toString(), QStringLiteral("K"));
        const QVariantMap sent = FriendsScreenState::sentRequestRecord(
            QJsonObject{{"id", "r2"}, {"recipient_id", "u5"}, {"recipient_first_name", "Lu"}, {"created_at", "2026-01-01T10:00:00"}});
        QCOMPARE(sent.value("sent_at"), sent.value("created_at"));
        QCOMPARE(sent.value("name").toString(), QStringLiteral("Lu"));
    }

    // Under 60 s, or in the future, gives just now. Units are floored: 5 min 30 s gives 5 min, 90
    // min gives 1 h, and 2 days 5 s gives 2 d. A string with a zone is converted before the
    // difference is taken.
    void timeAgo_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
        const auto local = [&](qint64 secondsAgo) { return QVariant(now.addSecs(-secondsAgo).toString(Qt::ISODateWithMs)); };
        QTest::newRow("none") << QVariant() << "Unknown";
        QTest::newRow("not ISO") << QVariant("yesterday") << "Unknown";
        QTest::newRow("59 s") << local(59) << "just now";
        QTest::newRow("future") << local(-3600) << "just now";
        QTest::newRow("5 min") << local(5 * 60 + 30) << "5 min ago";
        QTest::newRow("90 min") << local(90 * 60) << "1 h ago";
        QTest::newRow("2 days") << local(2 * 86400 + 5) << "2 d ago";
        QTest::newRow("with a zone") << QVariant(now.toUTC().addSecs(-3 * 3600).toString(Qt::ISODate)) << "3 h ago";
    }
    void timeAgo()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        // The clock is fixed at the same instant the rows were built from, so each row's age is
        // exact.
        ManualClock clock(1'700'000'000'000);
        QCOMPARE(FriendsScreenState::formatTimeAgo(value), text);
    }

    // Worked case: a 900 grid with tiles of at most 400 gives ceil(900 / 416) = 3 columns, tile
    // width (900 - 2 × 16) / 3 ≈ 289.3 and height ≈ 289.3 / 2.8 ≈ 103.3. Compact uses spacing 12
    // and the ratio 3.2.
    void gridWidths_data()
    {
        QTest::addColumn<qreal>("window");
        QTest::addColumn<qreal>("grid");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("columns");
        QTest::addColumn<qreal>("tileWidth");
        QTest::addColumn<qreal>("tileHeight");
        // Columns = max(1, ceil(W / (M + S))).
        QTest::newRow("1201: at most 400") << 1201.0 << 900.0 << false << 3 << (900.0 - 32) / 3 << (900.0 - 32) / 3 / 2.8;
        QTest::newRow("1200: at most 500") << 1200.0 << 900.0 << false << 2 << (900.0 - 16) / 2 << (900.0 - 16) / 2 / 2.8;
        QTest::newRow("801: at most 500") << 801.0 << 700.0 << false << 2 << (700.0 - 16) / 2 << (700.0 - 16) / 2 / 2.8;
        QTest::newRow("800: one column") << 800.0 << 700.0 << false << 1 << 700.0 << 700.0 / 2.8;
        QTest::newRow("compact") << 600.0 << 576.0 << true << 1 << 576.0 << 576.0 / 3.2;
    }
    void gridWidths()
    {
        QFETCH(qreal, window);
        QFETCH(qreal, grid);
        QFETCH(bool, compact);
        QFETCH(int, columns);
        QFETCH(qreal, tileWidth);
        QFETCH(qreal, tileHeight);
        const QVariantMap g = FriendsScreenState::gridGeometry(window, grid, compact);
        QCOMPARE(g.value("columns").toInt(), columns);
        QCOMPARE(g.value("tileWidth").toReal(), tileWidth);
        QCOMPARE(g.value("tileHeight").toReal(), tileHeight);
        QCOMPARE(g.value("spacing").toReal(), compact ? 12.0 : 16.0);
    }

    // Pinned first, each group in loaded order; the search narrows by name or
    // address, lower-cased and untrimmed.
    void friendOrderAndSearch()
    {
        QVariantList friends;
        for (int i = 1; i <= 10; ++i) {
            QVariantMap r = FriendsScreenState::friendRecord(
                QJsonObject{{"id", QString::number(i)}, {"first_name", QStringLiteral("Friend%1").arg(i)},
                            {"email", QStringLiteral("f%1@x.test").arg(i)}});
            r.insert("isPinned", i == 3 || i == 7);
            friends.append(r);
        }
        FriendsScreenState page;
        // Sets the lists directly, so no load or backend is involved.
        page.setListsForTest(friends, {}, {});
        const auto ids = [&] {
            QStringList out;
            for (const QVariant &v : page.shownFriends())
                out << v.toMap().value("id").toString();
            return out;
        };
        QCOMPARE(ids(), (QStringList{"3", "7", "1", "2", "4", "5", "6", "8", "9", "10"}));
        QCOMPARE(page.closeFriendsCount(), 2);
        // The query is lower-cased and matched as a substring, so FRIEND1 finds Friend1 and
        // Friend10.
        page.setSearchQuery("FRIEND1");
        QCOMPARE(ids(), (QStringList{"1", "10"}));
        page.setSearchQuery("f7@");
        QCOMPARE(ids(), QStringList{"7"});
        // The trailing blank is kept, so no name or address matches.
        page.setSearchQuery("friend1 ");
        QCOMPARE(ids(), QStringList{});
    }
};

QTEST_MAIN(RecipientsRulesTest)
#include "recipients_rules_test.moc"
