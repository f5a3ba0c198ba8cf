// Translation files and the localisation service: every locale has exactly
// English's keys, the choice of locale at start, lookup with arguments,
// and a change that retranslates the views at once.
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "i18n/localization.h"
#include "providers/preference_store.h"

using namespace quorvel;

namespace {

// Returns the set of %N markers in a text; for example, "Hello %1, %2" gives {%1, %2}. Order and
// repeats do not count, so "Bonjour %2 %1" matches it.
QSet<QString> placeholders(const QString &text)
{
    QSet<QString> found;
    // Static, so the pattern is compiled once for all calls.
    static const QRegularExpression pattern(QStringLiteral("%\\d+"));
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        found.insert(it.next().captured());
    return found;
}

} // namespace

class LocalizationTest : public QObject {
    Q_OBJECT

private slots:
    void everyLocaleHasExactlyEnglishKeys()
    {
        const QDir folder(QStringLiteral(QUORVEL_TRANSLATIONS_DIR));
        const auto english = Localization::readTable(folder.filePath(QStringLiteral("en.json")));
        // English is the reference table, so it must parse and hold at least one key.
        QVERIFY(english && !english->isEmpty());
        const QStringList files = folder.entryList({QStringLiteral("*.json")}, QDir::Files);
        QStringList codes;
        for (const QString &file : files)
            codes << file.chopped(5);
        const QStringList supported = Localization::supportedLocales();
        QCOMPARE(supported.size(), 20);
        // Comparing the file set with the supported set requires exactly one file per supported
        // code, with none extra and none missing.
        QCOMPARE(QSet<QString>(codes.begin(), codes.end()), QSet<QString>(supported.begin(), supported.end()));

        // Problems are gathered rather than failing at the first one, so one run reports every
        // fault in every locale.
        QStringList problems;
        for (const QString &code : Localization::supportedLocales()) {
            const auto table = Localization::readTable(folder.filePath(code + QStringLiteral(".json")));
            if (!table) {
                problems << code + QStringLiteral(": not a JSON object");
                continue;
            }
            // Counts the keys whose text is identical to English, used below to catch a file that
            // was copied without being translated.
            int sameAsEnglish = 0;
            for (auto it = english->begin(); it != english->end(); ++it) {
                if (!table->contains(it.key())) {
                    problems << code + QStringLiteral(": lacks ") + it.key();
                    continue;
                }
                const QString text = table->value(it.key());
                // A text of only whitespace counts as empty.
                if (text.trimmed().isEmpty())
                    problems << code + QStringLiteral(": empty ") + it.key();
                // A translation that drops "%1" would drop the error it carries.
                if (placeholders(text) != placeholders(*it))
                    problems << code + QStringLiteral(": placeholders differ in ") + it.key();
                // A missing key has already been skipped with continue, so only present keys can
                // count here.
                if (text == *it)
                    ++sameAsEnglish;
            }
            // The reverse check: keys the locale has that English lacks.
            for (auto it = table->begin(); it != table->end(); ++it)
                if (!english->contains(it.key()))
                    problems << code + QStringLiteral(": has ") + it.key() + QStringLiteral(" that English lacks");
            // English is exempt because every one of its texts matches itself.
            if (code != QLatin1String("en") && sameAsEnglish == english->size())
                problems << code + QStringLiteral(": a copy of English");
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // Rows reduce a system locale string to a supported language code. "de_DE.UTF-8" gives "de",
    // the old code "in" maps to "id", and the unsupported "fi" falls back to "en", as do "C" and
    // the empty string.
    void systemLocaleIsMatched_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("code");
        QTest::newRow("region") << "pt_BR" << "pt";
        QTest::newRow("encoding") << "de_DE.UTF-8" << "de";
        QTest::newRow("script") << "zh-Hans-CN" << "zh";
        QTest::newRow("modifier") << "uk_UA@euro" << "uk";
        QTest::newRow("old Indonesian code") << "in_ID" << "id";
        QTest::newRow("unsupported") << "fi_FI" << "en";
        QTest::newRow("C locale") << "C" << "en";
        QTest::newRow("empty") << "" << "en";
    }

    void systemLocaleIsMatched()
    {
        QFETCH(QString, system);
        QFETCH(QString, code);
        QCOMPARE(Localization::matchSystemLocale(system), code);
    }

    // A saved "fr" wins over the system's "de_DE", while an unsupported saved "xx" is ignored and
    // the system's "de" is used.
    void savedLocaleWinsOverTheSystem()
    {
        MemoryPreferenceStore store;
        store.values.insert(QStringLiteral("locale"), QStringLiteral("fr"));
        // A separate instance with no parent, not the shared one, so this test leaves the
        // application's locale untouched.
        Localization l10n(nullptr);
        l10n.initialize(&store, QStringLiteral("de_DE"), QStringLiteral(QUORVEL_TRANSLATIONS_DIR));
        QCOMPARE(l10n.locale(), QStringLiteral("fr"));

        MemoryPreferenceStore unsupported;
        unsupported.values.insert(QStringLiteral("locale"), QStringLiteral("xx"));
        Localization other(nullptr);
        other.initialize(&unsupported, QStringLiteral("de_DE"), QStringLiteral(QUORVEL_TRANSLATIONS_DIR));
        QCOMPARE(other.locale(), QStringLiteral("de"));
    }

    void lookupFallsBackAndFillsArguments()
    {
        // Leftovers from an earlier run are removed before the folder is recreated.
        const QString folder = QDir::temp().filePath(QStringLiteral("shell-l10n-test"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        auto write = [&](const QString &code, const QByteArray &json) {
            QFile file(folder + QLatin1Char('/') + code + QStringLiteral(".json"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(json);
        };
        // English nests "b" under "a", and it must still be found under the dotted key "a.b" that
        // French writes flat.
        write(QStringLiteral("en"), R"({"a": {"b": "Hello %1, %2"}, "only.en": "English"})");
        write(QStringLiteral("fr"), R"({"a.b": "Bonjour %2 %1"})");
        MemoryPreferenceStore store;
        Localization l10n(nullptr);
        l10n.initialize(&store, QStringLiteral("fr_FR"), folder);
        // Arguments fill by number: %1 becomes "Ann" and %2 becomes "%1", so "Bonjour %2 %1" gives
        // "Bonjour %1 Ann". The "%1" that arrives as an argument is not replaced again.
        QCOMPARE(l10n.tr(QStringLiteral("a.b"), {QStringLiteral("Ann"), QStringLiteral("%1")}), QStringLiteral("Bonjour %1 Ann"));
        // A key the French table lacks falls back to English.
        QCOMPARE(l10n.tr(QStringLiteral("only.en")), QStringLiteral("English"));
        QCOMPARE(l10n.tr(QStringLiteral("missing.key")), QStringLiteral("missing.key"));
        // tr returns the key when no table has it, but lookup returns nothing, so callers can tell
        // a missing key from a text equal to its key.
        QVERIFY(!l10n.lookup(QStringLiteral("missing.key")));
        QDir(folder).removeRecursively();
    }

    void changeIsSavedAndRetranslatesViews()
    {
        MemoryPreferenceStore store;
        // The shared instance, because attachEngine routes the engine's qsTr through it.
        Localization &l10n = Localization::instance();
        l10n.initialize(&store, QStringLiteral("en_GB"), QStringLiteral(QUORVEL_TRANSLATIONS_DIR));
        QQmlEngine engine;
        l10n.attachEngine(&engine);
        QQmlComponent component(&engine);
        // The key is given as qsTr's source text, and .arg fills the %1 in the looked-up text.
        component.setData(R"(import QtQuick
            Text { text: qsTr("client_custom.tray.error_msg").arg("x") })",
                          QUrl());
        std::unique_ptr<QObject> text(component.create());
        QVERIFY2(text, qPrintable(component.errorString()));
        QCOMPARE(text->property("text").toString(), QStringLiteral("Error: x"));
        QVERIFY(!l10n.rightToLeft());

        QSignalSpy changed(&l10n, &Localization::localeChanged);
        QVERIFY(l10n.setLocale(QStringLiteral("ar")));
        QCOMPARE(store.values.value(QStringLiteral("locale")), QStringLiteral("ar"));
        // The already-created Text shows the Arabic text without being recreated.
        QCOMPARE(text->property("text").toString(), QStringLiteral("خطأ: x"));
        QVERIFY(l10n.rightToLeft());
        // Arabic is right-to-left, and the application-wide layout direction follows the locale.
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
        // The same code again changes nothing; an unsupported one is refused.
        QVERIFY(l10n.setLocale(QStringLiteral("ar")));
        QVERIFY(!l10n.setLocale(QStringLiteral("xx")));
        // Setting "ar" again returned true but emitted nothing, and "xx" was refused, so only the
        // first change emitted.
        QCOMPARE(changed.count(), 1);
        // Switching back restores left-to-right for whatever runs after this test.
        QVERIFY(l10n.setLocale(QStringLiteral("en")));
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    }
};

QTEST_MAIN(LocalizationTest)
#include "localization_test.moc"
