// The settings page's profile against the in-process stand-in: the load and
// its fallback to the session's metadata, the save with untrimmed names and
// the snapshot it leaves for the next page, the authenticator status with
// its second road, and a page closed while its request is out.
#include "backend_fixture.h"
#include "settings_test_support.h"
#include "test_support.h"

#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "ui/screens/settings_screen.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "quick_items.h"

using namespace quorvel;
using namespace coretest;
using namespace settingstest;

namespace {

// The address Ann is seeded and signed in with; the load rows also expect it back in the e-mail
// field, including when the metadata fallback fills the page.
const QString kEmail = QStringLiteral("ann@x.test");

} // namespace

// Each test function, and each data row, gets a fresh BackendFixture from init() with the session
// service started. The shared profile snapshot lives in the SupabaseService singleton, so
// cleanup() clears it; otherwise a snapshot left by one test could answer the next test's load
// without a server call.
class SettingsProfileTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> backend;

    // A user with metadata names the fallback can be told apart by.
    QString seedAnn(const QJsonObject &extra = {})
    {
        // Ann's metadata names differ from every name the faked profile answers use, so a row that
        // expects "Meta"/"Data"/"friend"/"Albania" proves that the fallback, not the answer,
        // filled the page.
        QJsonObject body{{"email", kEmail},
                         {"password", "secret123"},
                         {"metadata", QJsonObject{{"first_name", "Meta"}, {"last_name", "Data"}, {"hear_about", "friend"},
                                                  {"country", "Albania"}}}};
        // Keys in `extra` are inserted last, and QJsonObject::insert replaces an existing key, so
        // a caller can override the defaults as well as add new keys.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body.insert(it.key(), it.value());
        // Gives the seeded user's id, or an empty string when the control answer carries no "id".
        return backend->control("POST", "/__test/seed/user", body).json.toObject().value("id").toString();
    }
    int sudCalls() { return backend->calls("/rest/v1/rpc/sud"); }
    // Ann signed in, with the profile read answering as `answer` says.
    bool signInWithProfileAnswer(QJsonObject answer)
    {
        seedAnn();
        // Returns false instead of using QVERIFY, because QVERIFY returns from a void function;
        // callers wrap the call in QVERIFY themselves.
        if (!backend->signIn(kEmail))
            return false;
        // Callers give only status, body or delay, and the path is added here so the fault always
        // targets the profile read.
        answer.insert("path", "/rest/v1/rpc/sud");
        backend->fault(answer);
        return true;
    }

private slots:
    // English texts, so that compared translations such as "Google search" or "Not specified"
    // match.
    void initTestCase() { settingstest::useEnglish(); }
    void init()
    {
        backend = std::make_unique<BackendFixture>();
        QVERIFY(backend->startSessionService());
    }
    void cleanup()
    {
        // Cleared before the fixture is destroyed; the order does not matter to the backend, but
        // the singleton outlives every test.
        SupabaseService::instance().clearSharedSudData();
        backend.reset();
    }

    void loadFillsTheFields_data()
    {
        QTest::addColumn<QJsonObject>("fault");  // empty: the stand-in's own answer
        QTest::addColumn<QStringList>("fields"); // first, last, e-mail, how heard, country
        QTest::addColumn<bool>("totp");
        const QJsonObject poland{{"first_name", "Ann"}, {"last_name", "Lee"}, {"email", kEmail},
                                 {"hear_about", "podcast"}, {"country", "Poland"}};
        // The fallback takes the country the profile dialog saved in the
        // metadata, not a default that a save would write over it.
        const QStringList metadata{"Meta", "Data", kEmail, "friend", "Albania"};
        // A complete answer: every field comes from user_data, and security_data.totp_enabled true
        // turns the factor on.
        QTest::newRow("a country of the profile dialog's list")
            << QJsonObject{{"status", 200}, {"body", QJsonObject{{"user_data", poland}, {"security_data", QJsonObject{{"totp_enabled", true}}}}}}
            << QStringList{"Ann", "Lee", kEmail, "podcast", "Poland"} << true;
        // A partial user_data is still accepted. Missing fields become empty strings rather than
        // metadata, and an unknown country is kept as stored.
        QTest::newRow("a country no list knows: as stored")
            << QJsonObject{{"status", 200}, {"body", QJsonObject{{"user_data", QJsonObject{{"country", "Côte d'Ivoire"}}}}}}
            << QStringList{"", "", "", "", "Côte d'Ivoire"} << false;
        // Only an absent country is replaced, with "United States"; the other missing fields stay
        // empty.
        QTest::newRow("no country: the default")
            << QJsonObject{{"status", 200}, {"body", QJsonObject{{"user_data", QJsonObject{{"first_name", "Ann"}}}}}}
            << QStringList{"Ann", "", "", "", "United States"} << false;
        // Without a security_data object the factor reads as off, while the user_data is still
        // used.
        QTest::newRow("no security part: factor off")
            << QJsonObject{{"status", 200}, {"body", QJsonObject{{"user_data", QJsonObject{{"first_name", "Ann"}, {"country", "Norway"}}}}}}
            << QStringList{"Ann", "", "", "", "Norway"} << false;
        // One field of the wrong JSON type rejects the whole answer, so every field comes from the
        // metadata, not just the broken one.
        QTest::newRow("a name of the wrong kind: metadata")
            << QJsonObject{{"status", 200}, {"body", QJsonObject{{"user_data", QJsonObject{{"first_name", 5}}}}}}
            << metadata << false;
        // A 200 answer whose body is an array counts as a failure, just like the 500 in the next
        // row.
        QTest::newRow("a list answer: metadata") << QJsonObject{{"status", 200}, {"body", QJsonArray{}}} << metadata << false;
        QTest::newRow("server failure: metadata")
            << QJsonObject{{"status", 500}, {"body", QJsonObject{{"message", "down"}}}} << metadata << false;
    }
    void loadFillsTheFields()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QStringList, fields);
        QFETCH(bool, totp);
        QVERIFY(signInWithProfileAnswer(fault));
        // Built before the page so that its spy sees any message bar the load could raise. The
        // count of zero at the end shows that the fallback reports nothing.
        Bars messages;
        SettingsScreenState page;
        // start() runs the task; QTRY_VERIFY spins the event loop until `done` is set or the
        // default timeout ends.
        auto done = start(page.loadUserDataTask());
        QTRY_VERIFY(done->done);
        QVERIFY(!page.isLoadingUserData());
        QCOMPARE((QStringList{page.firstName(), page.lastName(), page.email(), page.hearAbout(), page.selectedCountry()}),
                 fields);
        QCOMPARE(page.totpEnabled(), totp);
        // The card's initials come from the loaded names. For the Poland row, "Ann" and "Lee" give
        // whatever initialsFor("Ann", "Lee") returns, which the rules test pins down as first
        // letters upper-cased.
        QCOMPARE(page.cardInitials(), SettingsScreenState::initialsFor(fields[0], fields[1]));
        QCOMPARE(messages.spy.size(), 0); // the fallback is silent
    }

    // No one is signed in here, so the load ends without a request and without touching the
    // fields: the typed name survives and the country keeps its default.
    void withoutUserTheFieldsStay()
    {
        SettingsScreenState page;
        page.setFirstName(QStringLiteral("typed"));
        auto done = start(page.loadUserDataTask());
        QTRY_VERIFY(done->done);
        QCOMPARE(page.firstName(), QStringLiteral("typed"));
        QCOMPARE(page.selectedCountry(), QStringLiteral("United States"));
        QVERIFY(!page.isLoadingUserData());
    }

    void aLoadAskedForWhileOneRunsIsDropped()
    {
        seedAnn();
        QVERIFY(backend->signIn(kEmail));
        // The 400 ms delay keeps the first read out while the second loadUserData() runs into the
        // raised loading flag and returns. The count of 1 shows it sent nothing.
        backend->fault({{"path", "/rest/v1/rpc/sud"}, {"delay_ms", 400}});
        SettingsScreenState page;
        page.loadUserData();
        QVERIFY(page.isLoadingUserData());
        page.loadUserData(); // the reset button meanwhile
        QTRY_VERIFY(!page.isLoadingUserData());
        QCOMPARE(sudCalls(), 1);
        QCOMPARE(page.firstName(), QStringLiteral("Meta"));
        // After a failed load the flag is down as well: the next one runs.
        SupabaseService::instance().clearSharedSudData();
        backend->fault({{"path", "/rest/v1/rpc/sud"}, {"status", 500}, {"body", QJsonObject{{"message", "down"}}}});
        auto failed = start(page.loadUserDataTask());
        QTRY_VERIFY(failed->done);
        QVERIFY(!page.isLoadingUserData());
        auto again = start(page.loadUserDataTask());
        QTRY_VERIFY(again->done);
        QCOMPARE(sudCalls(), 3);
    }

    void saveSendsNamesAsTypedAndTheNextPageShowsThem()
    {
        seedAnn();
        QVERIFY(backend->signIn(kEmail));
        Bars messages;
        {
            SettingsScreenState page;
            auto loaded = start(page.loadUserDataTask());
            QTRY_VERIFY(loaded->done);
            QCOMPARE(page.cardName(), QStringLiteral("Meta Data"));
            page.setFirstName(QStringLiteral("  Ann "));
            page.setLastName(QString());
            // The card shows loaded or saved names only, so editing the fields leaves "Meta Data"
            // in place until a save.
            QCOMPARE(page.cardName(), QStringLiteral("Meta Data")); // typing does not redraw the card
            page.chooseCountry(QStringLiteral("Norway"));
            // initialsFor takes the first character of each part. "  Ann " starts with a space and
            // the empty last name adds nothing, so the initials are a single space.
            QCOMPARE(page.cardInitials(), QStringLiteral(" "));
            auto saved = start(page.saveProfileTask());
            QTRY_VERIFY(saved->done);
            QCOMPARE(messages.lastKind(), DialogHost::Success);
            QCOMPARE(messages.lastText(), trKey(QStringLiteral("settings.profile_updated")));
            const QJsonObject sent = backend->journal("/rest/v1/rpc/sud_update").last().toObject()["json"].toObject();
            // The names go out untrimmed, the empty last name is sent as "" rather than left out,
            // and the country is the one chosen.
            QCOMPARE(sent, (QJsonObject{{"p_first_name", "  Ann "}, {"p_last_name", ""}, {"p_country", "Norway"}}));
            QCOMPARE(page.firstName(), QStringLiteral("  Ann "));
            QCOMPARE(page.selectedCountry(), QStringLiteral("Norway"));
        }
        // The page opened again at once shows the saved values, from the
        // snapshot the save left, without asking the server.
        const int before = sudCalls();
        SettingsScreenState reopened;
        auto loaded = start(reopened.loadUserDataTask());
        QTRY_VERIFY(loaded->done);
        QCOMPARE(reopened.firstName(), QStringLiteral("  Ann "));
        QCOMPARE(reopened.lastName(), QString());
        QCOMPARE(reopened.selectedCountry(), QStringLiteral("Norway"));
        // The e-mail comes back too, although the save sent none, so the snapshot keeps the fields
        // the save did not change.
        QCOMPARE(reopened.email(), kEmail);
        QCOMPARE(sudCalls(), before);
    }

    // Saving the names must not change a country the page was never asked
    // to change, whichever list it came from.
    void aSaveKeepsTheStoredCountry_data()
    {
        QTest::addColumn<QJsonObject>("fault"); // the load's answer
        QTest::addColumn<QString>("country");
        auto answer = [](const char *country) {
            return QJsonObject{{"status", 200}, {"body", QJsonObject{{"user_data", QJsonObject{{"country", country}}}}}};
        };
        QTest::newRow("Albania") << answer("Albania") << "Albania";
        QTest::newRow("Czechia, brackets and all") << answer("Czechia (Czech Republic)") << "Czechia (Czech Republic)";
        QTest::newRow("a name no list knows") << answer("Côte d'Ivoire") << "Côte d'Ivoire";
        QTest::newRow("load failed: the metadata's")
            << QJsonObject{{"status", 500}, {"body", QJsonObject{{"message", "down"}}}} << "Albania";
    }
    void aSaveKeepsTheStoredCountry()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, country);
        QVERIFY(signInWithProfileAnswer(fault));
        Bars messages;
        SettingsScreenState page;
        auto loaded = start(page.loadUserDataTask());
        QTRY_VERIFY(loaded->done);
        QCOMPARE(page.selectedCountry(), country);
        // Exactly once: an unknown stored name is added to the page's list, and a known one is not
        // added a second time.
        QCOMPARE(page.countries().count(country), 1);
        page.setFirstName(QStringLiteral("Ann"));
        auto saved = start(page.saveProfileTask());
        QTRY_VERIFY(saved->done);
        // The last journal entry for the update procedure holds the JSON body the save sent.
        const QJsonObject sent = backend->journal("/rest/v1/rpc/sud_update").last().toObject()["json"].toObject();
        QCOMPARE(sent.value("p_country").toString(), country);
    }

    // The profile dialog stores the answer's key; the card shows what the
    // user picked, not the key.
    void howHeardShowsTheAnswerNotItsKey_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // Known keys map to labels, and the match is case-sensitive: "Google" is not the key
        // "google", so it is shown as free text. An empty value shows "Not specified".
        QTest::newRow("a key") << "google" << "Google search";
        QTest::newRow("a key in camel case") << "friendFamily" << "Friends or family";
        QTest::newRow("free text from elsewhere") << "podcast" << "podcast";
        QTest::newRow("a key's case differs: free text") << "Google" << "Google";
        QTest::newRow("nothing") << "" << "Not specified";
    }
    void howHeardShowsTheAnswerNotItsKey()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        seedAnn();
        QVERIFY(backend->signIn(kEmail));
        backend->fault({{"path", "/rest/v1/rpc/sud"},
                        {"status", 200},
                        {"body", QJsonObject{{"user_data", QJsonObject{{"hear_about", stored}}}}}});
        SettingsScreenState page;
        auto loaded = start(page.loadUserDataTask());
        QTRY_VERIFY(loaded->done);
        QQmlEngine engine;
        // The qrc root is added to the import paths so that the section's Quorvel imports resolve
        // from the embedded resources.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/settings/AccountDetailsSection.qml")));
        // The page is passed as an initial property, so the section's bindings read this loaded
        // page from their first evaluation. The unique_ptr deletes the section before `page` goes
        // out of scope.
        std::unique_ptr<QObject> section(component.createWithInitialProperties({{"page", QVariant::fromValue(&page)}}));
        // create returns null on a QML error; errorString() then says why.
        QVERIFY2(section, qPrintable(component.errorString()));
        QQuickItem *field = quorvel::test::findItem(qobject_cast<QQuickItem *>(section.get()), QStringLiteral("hearAboutField"));
        QVERIFY(field);
        // The label under test is the field's `value` property, not the page's hearAbout(), which
        // keeps the stored key.
        QCOMPARE(field->property("value").toString(), shown);
    }

    void saveFailureShowsTheWholeTextAndKeepsWhatWasTyped()
    {
        seedAnn();
        QVERIFY(backend->signIn(kEmail));
        // A 200 answer with an array body is refused. The error bar carries the whole exception
        // text inside the profile_error message.
        backend->fault({{"path", "/rest/v1/rpc/sud_update"}, {"status", 200}, {"body", QJsonArray{}}});
        Bars messages;
        SettingsScreenState page;
        page.setFirstName(QStringLiteral("Typed"));
        auto saved = start(page.saveProfileTask());
        QTRY_VERIFY(saved->done);
        QCOMPARE(messages.lastKind(), DialogHost::Error);
        QCOMPARE(messages.lastText(), trKey(QStringLiteral("settings.profile_error"),
                                            {QStringLiteral("Exception: Invalid SUD Update RPC response format")}));
        // The typed value stays in the field, so the user can retry without typing it again.
        QCOMPARE(page.firstName(), QStringLiteral("Typed"));
        // Nothing was cached from the refused answer.
        SettingsScreenState next;
        auto loaded = start(next.loadUserDataTask());
        QTRY_VERIFY(loaded->done);
        QCOMPARE(next.firstName(), QStringLiteral("Meta"));
    }

    void mfaStatus_data()
    {
        QTest::addColumn<QJsonArray>("faults");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<int>("fallbackCalls");
        const QJsonObject statusDown{{"path", "/rest/v1/rpc/sud_totp_management"}, {"status", 500}, {"body", QJsonObject{{"message", "down"}}}};
        const QJsonObject fallbackDown{{"path", "/rest/v1/rpc/user_totp_enabled"}, {"status", 500}, {"body", QJsonObject{{"message", "down"}}}};
        // With no faults, the status procedure alone reports the factor on, and the second road is
        // never asked.
        QTest::newRow("status procedure") << QJsonArray{} << true << 0;
        // When the status procedure fails, user_totp_enabled is asked once and its answer turns
        // the factor on.
        QTest::newRow("second road") << QJsonArray{statusDown} << true << 1;
        // When both fail, the page keeps its initial false.
        QTest::newRow("both fail: unchanged") << QJsonArray{statusDown, fallbackDown} << false << 1;
        // A 200 answer whose body is a JSON string is not read as "on", and it is not a failure
        // either, so the second road is not tried.
        QTest::newRow("a text answer changes nothing")
            << QJsonArray{QJsonObject{{"path", "/rest/v1/rpc/sud_totp_management"}, {"status", 200}, {"body", "\"on\""}}}
            << false << 0;
    }
    void mfaStatus()
    {
        QFETCH(QJsonArray, faults);
        QFETCH(bool, expected);
        QFETCH(int, fallbackCalls);
        seedAnn({{"totp_secret", "JBFHX9CSUMMI2IFV"}});
        QVERIFY(backend->signIn(kEmail));
        // The faults are registered in the row's order, one per procedure path.
        for (const QJsonValue &f : faults)
            backend->fault(f.toObject());
        SettingsScreenState page;
        auto done = start(page.refreshMfaStatusTask());
        QTRY_VERIFY(done->done);
        QCOMPARE(page.totpEnabled(), expected);
        QCOMPARE(backend->calls("/rest/v1/rpc/user_totp_enabled"), fallbackCalls);
    }

    void pageClosedWhileItsRequestsRun()
    {
        seedAnn();
        QVERIFY(backend->signIn(kEmail));
        // The wildcard path holds every procedure call for 300 ms, so all three requests are still
        // out when the page is deleted.
        backend->fault({{"path", "/rest/v1/rpc/*"}, {"delay_ms", 300}, {"times", -1}});
        Bars messages;
        auto *page = new SettingsScreenState;
        page->loadUserData();
        page->saveProfile();
        page->refreshMfaStatus();
        // Deleted while load, save and status refresh are all pending.
        delete page;
        QTRY_COMPARE(backend->journal("/rest/v1/rpc/*").size(), 3);
        QTest::qWait(500);
        QCOMPARE(messages.spy.size(), 0);
    }
};

// QTEST_MAIN rather than the GUI-less form, because the how-heard test creates a QML item, which
// needs a GUI application.
QTEST_MAIN(SettingsProfileTest)
#include "settings_profile_test.moc"
