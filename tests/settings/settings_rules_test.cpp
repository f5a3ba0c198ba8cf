// The settings page's pure rules: the country list, the profile card's
// initials and name, and the width classes of the page and its fields.
#include "ui/screens/settings_screen.h"
#include "ui/widgets/profile_completion.h"

#include <QTest>

using namespace quorvel;

// Only static functions of the page and of the profile dialog are called here, with no backend and
// no items, so a GUI-less test application is enough.
class SettingsRulesTest : public QObject {
    Q_OBJECT
private slots:
    void storedCountryIsShownAsStored_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("in the list") << "Norway" << "Norway";
        // normalizeCountry returns any non-empty stored name unchanged, whether it is listed
        // early, listed late or not listed at all. Only an empty value becomes "United States".
        QTest::newRow("beyond the first thirty") << "Albania" << "Albania";
        QTest::newRow("no list has it") << "Côte d'Ivoire" << "Côte d'Ivoire";
        QTest::newRow("absent") << "" << "United States";
    }
    void storedCountryIsShownAsStored()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(SettingsScreenState::normalizeCountry(stored), shown);
    }

    void countryListIsTheProfileDialogs()
    {
        const QStringList &list = SettingsScreenState::settingsCountries();
        // The size is pinned, and each name is compared in order against the profile dialog's
        // list, so the two lists cannot drift apart.
        QCOMPARE(list.size(), 194);
        QCOMPARE(list.size(), int(ProfileCompletionController::countries().size()));
        for (int i = 0; i < list.size(); ++i)
            QCOMPARE(list[i], ProfileCompletionController::countries()[std::size_t(i)].name);
    }

    void profileCardTexts_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("initials"); // empty: the person pictogram
        QTest::addColumn<QString>("name");     // empty: "settings.user_name"
        QTest::newRow("both") << "ada" << "lovelace" << "AL" << "ada lovelace";
        // The name is not trimmed when one part is empty: the joining space stays, giving "ada "
        // and " byron".
        QTest::newRow("first only") << "ada" << "" << "A" << "ada ";
        QTest::newRow("last only") << "" << "byron" << "B" << " byron";
        QTest::newRow("both empty") << "" << "" << "" << "";
        // Initials are not trimmed either (two spaces), but a name made only of blanks becomes "",
        // which the view replaces with the "settings.user_name" text.
        QTest::newRow("blanks only") << "  " << " " << "  " << "";
        // The first character is taken as a whole code point. Taking a single UTF-16 unit would
        // split the surrogate pair.
        QTest::newRow("surrogate pair kept whole") << QString::fromUtf8("\U0001D49Cda") << "x"
                                                   << QString::fromUtf8("\U0001D49CX")
                                                   << QString::fromUtf8("\U0001D49Cda x");
        // Upper-casing "ß" yields "SS", so these initials are three characters long.
        QTest::newRow("sharp s upper-cased") << QString::fromUtf8("ßa") << "o" << "SSO" << QString::fromUtf8("ßa o");
    }
    void profileCardTexts()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, initials);
        QFETCH(QString, name);
        QCOMPARE(SettingsScreenState::initialsFor(first, last), initials);
        QCOMPARE(SettingsScreenState::fullNameFor(first, last), name);
    }

    void widthClasses_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("compactPage");
        QTest::addColumn<bool>("compactFields");
        QTest::addColumn<int>("content");
        QTest::addColumn<int>("margin");
        // As the rows show, fields are compact up to 600 inclusive and the page up to 768
        // inclusive. The margin is 16 on a compact page and 24 otherwise, and the content width
        // follows the window width until it is held at 1000, as in the 1400 row.
        QTest::newRow("580") << 580 << true << true << 580 << 16;
        QTest::newRow("600 edge") << 600 << true << true << 600 << 16;
        QTest::newRow("650") << 650 << true << false << 650 << 16;
        QTest::newRow("700") << 700 << true << false << 700 << 16;
        QTest::newRow("768 edge") << 768 << true << false << 768 << 16;
        QTest::newRow("800") << 800 << false << false << 800 << 24;
        QTest::newRow("1400") << 1400 << false << false << 1000 << 24;
    }
    void widthClasses()
    {
        QFETCH(int, width);
        QFETCH(bool, compactPage);
        QFETCH(bool, compactFields);
        QFETCH(int, content);
        QFETCH(int, margin);
        QCOMPARE(SettingsScreenState::isCompactPage(width), compactPage);
        QCOMPARE(SettingsScreenState::isCompactField(width), compactFields);
        QCOMPARE(SettingsScreenState::contentWidth(width), qreal(content));
        QCOMPARE(SettingsScreenState::pageMargin(width), margin);
    }
};

QTEST_GUILESS_MAIN(SettingsRulesTest)
#include "settings_rules_test.moc"
