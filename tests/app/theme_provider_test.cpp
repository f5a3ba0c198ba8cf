// The theme-mode state: what a stored value means, the toggling order,
// a store that cannot be written, and "system" following the desktop.
#include <QSignalSpy>
#include <QTest>

#include "core/app_theme.h"
#include "providers/preference_store.h"
#include "providers/system_color_scheme.h"
#include "providers/theme_provider.h"

using namespace quorvel;

class ThemeProviderTest : public QObject {
    Q_OBJECT

private slots:
    // Only the exact lower-case names "light", "dark" and "system" select a mode. "Dark", "night",
    // an empty string and no stored value all give System.
    void storedValueDecidesTheMode_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid = nothing stored
        QTest::addColumn<int>("mode");
        QTest::newRow("nothing") << QVariant() << int(ThemeProvider::System);
        QTest::newRow("light") << QVariant(QStringLiteral("light")) << int(ThemeProvider::Light);
        QTest::newRow("dark") << QVariant(QStringLiteral("dark")) << int(ThemeProvider::Dark);
        QTest::newRow("system") << QVariant(QStringLiteral("system")) << int(ThemeProvider::System);
        QTest::newRow("Dark") << QVariant(QStringLiteral("Dark")) << int(ThemeProvider::System);
        QTest::newRow("night") << QVariant(QStringLiteral("night")) << int(ThemeProvider::System);
        QTest::newRow("empty") << QVariant(QString()) << int(ThemeProvider::System);
    }

    void storedValueDecidesTheMode()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, mode);
        MemoryPreferenceStore store;
        if (stored.isValid())
            store.values.insert(QStringLiteral("theme_mode"), stored.toString());
        ThemeProvider provider(nullptr);
        provider.setStore(&store);
        // The first build answers system and reads the store without waiting.
        QCOMPARE(provider.build(), ThemeProvider::System);
        QVERIFY(provider.loadStarted());
        QCOMPARE(provider.themeMode(), ThemeProvider::System);
        QTest::qWait(10);
        QCOMPARE(int(provider.themeMode()), mode);
        QCOMPARE(provider.build(), ThemeProvider::System);
    }

    // Starting from an empty store, three toggles go Light, Dark, System. Each writes the
    // lower-case name and emits one change signal.
    void toggleCyclesAndStores()
    {
        MemoryPreferenceStore store;
        ThemeProvider provider(nullptr);
        provider.setStore(&store);
        QSignalSpy changed(&provider, &ThemeProvider::themeModeChanged);
        QList<ThemeProvider::ThemeMode> seen;
        QStringList stored;
        for (int i = 0; i < 3; ++i) {
            provider.toggleTheme();
            seen << provider.themeMode();
            stored << store.values.value(QStringLiteral("theme_mode"));
        }
        QCOMPARE(seen, (QList<ThemeProvider::ThemeMode>{ThemeProvider::Light, ThemeProvider::Dark, ThemeProvider::System}));
        QCOMPARE(stored, (QStringList{QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("system")}));
        QCOMPARE(changed.count(), 3);
    }

    // The write fails but the in-memory mode still switches to Dark. A new provider on the same
    // store then loads "light", showing the stored value was left as it was.
    void unwritableStoreKeepsTheModeForThisRun()
    {
        MemoryPreferenceStore store;
        store.values.insert(QStringLiteral("theme_mode"), QStringLiteral("light"));
        store.writable = false;
        ThemeProvider provider(nullptr);
        provider.setStore(&store);
        provider.setThemeMode(ThemeProvider::Dark);
        QCOMPARE(provider.themeMode(), ThemeProvider::Dark);
        QVERIFY(provider.isDark());
        // The next start begins with what was stored before.
        ThemeProvider nextRun(nullptr);
        nextRun.setStore(&store);
        nextRun.build();
        QTRY_COMPARE(nextRun.themeMode(), ThemeProvider::Light);
    }

    // In System mode, isDark follows the desktop scheme and emits darkChanged once when it flips.
    // An explicit mode overrides it, and going back to System follows the scheme again.
    void systemModeFollowsTheDesktop()
    {
        MemoryPreferenceStore store;
        SystemColorScheme scheme;
        ThemeProvider provider(nullptr);
        provider.setStore(&store);
        provider.setSystemColorScheme(&scheme);
        QSignalSpy dark(&provider, &ThemeProvider::darkChanged);
        QVERIFY(!provider.isDark());
        scheme.setPrefersDark(true);
        QVERIFY(provider.isDark());
        QCOMPARE(dark.count(), 1);
        // An explicit mode wins over the desktop.
        provider.setThemeMode(ThemeProvider::Light);
        QVERIFY(!provider.isDark());
        provider.setThemeMode(ThemeProvider::System);
        QVERIFY(provider.isDark());
    }

    // A value means dark only when it unwraps to the unsigned number 1, including through nested
    // D-Bus variants. The text "dark" and an invalid variant do not count.
    void portalValueMeansDarkOnlyWhenOne_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("dark");
        QTest::newRow("no preference") << QVariant::fromValue(0u) << false;
        QTest::newRow("dark") << QVariant::fromValue(1u) << true;
        QTest::newRow("light") << QVariant::fromValue(2u) << false;
        QTest::newRow("nested dark") << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u)))) << true;
        QTest::newRow("text") << QVariant(QStringLiteral("dark")) << false;
        QTest::newRow("nothing") << QVariant() << false;
    }

    void portalValueMeansDarkOnlyWhenOne()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, dark);
        QCOMPARE(SystemColorScheme::isDarkSchemeValue(value), dark);
    }

    void logoAndThemesFollowTheMode()
    {
        // The brand logo takes the primary colour of the theme in effect.
        QCOMPARE(buildLightTheme().colors.value(QStringLiteral("primary")).value<QColor>(), QColor(0x2E, 0x5D, 0xD5));
        QCOMPARE(buildDarkTheme().colors.value(QStringLiteral("primary")).value<QColor>(), QColor(0x6B, 0x95, 0xFF));
        // This uses the shared singletons. Setting the mode on the provider switches the app
        // theme's primary colour to that of the matching theme.
        ThemeProvider &provider = ThemeProvider::instance();
        MemoryPreferenceStore store;
        provider.setStore(&store);
        provider.setThemeMode(ThemeProvider::Dark);
        QCOMPARE(AppTheme::instance().color(QStringLiteral("primary")), QColor(0x6B, 0x95, 0xFF));
        provider.setThemeMode(ThemeProvider::Light);
        QCOMPARE(AppTheme::instance().color(QStringLiteral("primary")), QColor(0x2E, 0x5D, 0xD5));
        // The store is local, so it is detached here to keep the singleton from holding a pointer
        // to it after this test returns.
        provider.setStore(nullptr);
    }
};

QTEST_MAIN(ThemeProviderTest)
#include "theme_provider_test.moc"
