// Booleans and removal in the preference store, in the INI file the app
// uses and in the memory store the tests use: what a reader gets back.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "providers/preference_store.h"

using namespace quorvel;

class PreferenceStoreTest : public QObject {
    Q_OBJECT

private slots:
    void booleans_data()
    {
        QTest::addColumn<bool>("onDisk");
        QTest::newRow("ini file") << true;
        QTest::newRow("memory") << false;
    }

    void booleans()
    {
        QFETCH(bool, onDisk);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/preferences.ini"));
        std::unique_ptr<PreferenceStore> store;
        if (onDisk)
            store = std::make_unique<SettingsPreferenceStore>(path);
        else
            store = std::make_unique<MemoryPreferenceStore>();

        // Nothing stored: the owner's default.
        QVERIFY(!store->readBool(QStringLiteral("startup_enabled")).has_value());
        QCOMPARE(store->readBool(QStringLiteral("startup_enabled"), true), true);
        QVERIFY(store->remove(QStringLiteral("startup_enabled")));

        QVERIFY(store->writeBool(QStringLiteral("startup_enabled"), true));
        QVERIFY(store->writeBool(QStringLiteral("ask_where_to_save_files"), false));
        QCOMPARE(store->readBool(QStringLiteral("startup_enabled")), std::optional<bool>(true));
        QCOMPARE(store->readBool(QStringLiteral("ask_where_to_save_files"), true), false);
        QCOMPARE(store->readString(QStringLiteral("startup_enabled")), std::optional<QString>(QStringLiteral("true")));

        // A text that is not a boolean is no answer, not false.
        QVERIFY(store->writeString(QStringLiteral("theme_mode"), QStringLiteral("dark")));
        QVERIFY(!store->readBool(QStringLiteral("theme_mode")).has_value());
        QCOMPARE(store->readBool(QStringLiteral("theme_mode"), true), true);

        QVERIFY(store->remove(QStringLiteral("startup_enabled")));
        QVERIFY(!store->readBool(QStringLiteral("startup_enabled")).has_value());
        QCOMPARE(store->readBool(QStringLiteral("ask_where_to_save_files")), std::optional<bool>(false));
        QCOMPARE(store->readString(QStringLiteral("theme_mode")), std::optional<QString>(QStringLiteral("dark")));

        if (onDisk) {
            // A new store over the same file reads what the first one wrote.
            SettingsPreferenceStore again(path);
            QCOMPARE(again.readBool(QStringLiteral("ask_where_to_save_files")), std::optional<bool>(false));
            QVERIFY(!again.readBool(QStringLiteral("startup_enabled")).has_value());
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(!file.readAll().contains("startup_enabled"));
        }
    }

    void failedWritesAreReported()
    {
        MemoryPreferenceStore store;
        store.writable = false;
        QVERIFY(!store.writeBool(QStringLiteral("startup_enabled"), true));
        QVERIFY(!store.remove(QStringLiteral("startup_enabled")));

        // The INI file's folder cannot be made: a file stands where it should be.
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SettingsPreferenceStore blocked(dir.filePath(QStringLiteral("blocked/preferences.ini")));
        QVERIFY(!blocked.writeBool(QStringLiteral("startup_enabled"), true));
        QVERIFY(!blocked.readBool(QStringLiteral("startup_enabled")).has_value());
    }
};

QTEST_MAIN(PreferenceStoreTest)
#include "preference_store_test.moc"
