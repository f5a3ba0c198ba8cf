// Checks of the account forms that need no backend: the e-mail check, the
// sign-in failure texts, the registration and profile field checks, the
// country search and the code boxes.
#include "ui/account_support.h"
#include "ui/screens/login_screen.h"
#include "ui/screens/register_screen.h"
#include "ui/widgets/otp_verification.h"
#include "ui/widgets/profile_completion.h"
#include "ui/dialog_host.h"

#include <supabase/errors.h>

#include "services/service_error.h"

#include <QSignalSpy>
#include <QTest>

using namespace quorvel;

// Qt Test class: each private slot is a test, and a slot named X_data supplies the rows that slot
// X reads with QFETCH. The dialog tests watch the DialogHost singleton with QSignalSpy.
class AccountFormsTest : public QObject {
    Q_OBJECT

private slots:
    // An empty expected text means validateEmail returned no message for that row.
    void emailCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QString>("expected");
        const QString ok;
        const QString empty = "auth.login.enterEmail";
        const QString invalid = "auth.login.validEmail";
        // The "none" row sets missing, so the function receives nullopt, while the next row passes
        // an empty string. Both expect the enter-email text.
        QTest::newRow("none") << QString() << true << empty;
        QTest::newRow("empty") << "" << false << empty;
        // Input is not trimmed, so blanks, a final line break or a leading or trailing space give
        // the invalid-address text rather than the empty one.
        QTest::newRow("blanks only") << "   " << false << invalid;
        QTest::newRow("plain") << "ann@example.com" << false << ok;
        QTest::newRow("final line break") << "ann@example.com\n" << false << invalid;
        QTest::newRow("leading blank") << " ann@example.com" << false << invalid;
        QTest::newRow("trailing blank") << "ann@example.com " << false << invalid;
        // A plus before @ is refused, while hyphens, underscores and repeated dots before @ pass.
        QTest::newRow("plus before @") << "a+b@x.y" << false << invalid;
        QTest::newRow("plus before @, long ending") << "a+b@x.io" << false << invalid;
        QTest::newRow("no full stop after @") << "ann@example" << false << invalid;
        // The last part after the full stop is accepted at 2 to 4 characters and refused at 1 or
        // 5.
        QTest::newRow("last part 1") << "ann@example.c" << false << invalid;
        QTest::newRow("last part 2") << "ann@example.co" << false << ok;
        QTest::newRow("last part 4") << "ann@example.info" << false << ok;
        QTest::newRow("last part 5") << "ann@example.infos" << false << invalid;
        QTest::newRow("capitals") << "ANN@EXAMPLE.COM" << false << ok;
        QTest::newRow("hyphen label") << "ann@---.io" << false << ok;
        QTest::newRow("dots in a row before @") << "a..b@x.io" << false << ok;
        QTest::newRow("hyphen and underscore before @") << "a-b_c@x.io" << false << ok;
        // Non-ASCII letters and a second @ are refused.
        QTest::newRow("non-ASCII letter") << QString::fromUtf8("änn@x.io") << false << invalid;
        QTest::newRow("two @") << "a@b@x.io" << false << invalid;
    }
    void emailCheck()
    {
        QFETCH(QString, text);
        QFETCH(bool, missing);
        QFETCH(QString, expected);
        // Sends nullopt for the missing rows and the text otherwise, so both input forms are
        // covered.
        const auto result = validateEmail(missing ? std::nullopt : std::optional<QString>(text));
        // value_or turns a nullopt result, meaning the address passed, into an empty string to
        // match ok.
        QCOMPARE(result.value_or(QString()), expected);
    }

    void signInFailureText_data()
    {
        // The kind column chooses which exception signInFailureText builds for the row.
        QTest::addColumn<int>("kind"); // 0 auth refusal, 1 auth error, 2 service failure, 3 socket failure
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        // Auth refusals with known messages, including the underscore code form, map to fixed
        // keys. Status 429 messages map to the too-many-attempts key.
        QTest::newRow("invalid credentials") << 0 << "Invalid login credentials" << 400 << "client_custom.login.invalid_credentials";
        QTest::newRow("code form") << 0 << "invalid_credentials" << 400 << "client_custom.login.invalid_credentials";
        QTest::newRow("not confirmed") << 0 << "Email not confirmed" << 400 << "client_custom.login.email_not_confirmed";
        QTest::newRow("rate limit") << 0 << "Email rate limit exceeded" << 429 << "client_custom.login.too_many_attempts";
        QTest::newRow("too many") << 0 << "Too Many Requests" << 429 << "client_custom.login.too_many_attempts";
        QTest::newRow("connection") << 1 << "Connection refused" << 0 << "client_custom.login.network_error";
        // An unknown auth message is returned as it stands. An empty message, or one that wraps
        // another exception's text, gets the generic key.
        QTest::newRow("unnamed message as it stands") << 0 << "Password is known to be weak" << 400 << "Password is known to be weak";
        QTest::newRow("message carrying another error") << 0 << "AuthApiException(message: x)" << 400 << "client_custom.login.unable_to_signin";
        QTest::newRow("empty auth message") << 0 << "" << 400 << "client_custom.login.unable_to_signin";
        // For other failures, only "Email not confirmed" maps to its key. The lower-case
        // credentials text and a cancelled browser sign-in fall back to the generic key, as does a
        // socket failure.
        QTest::newRow("other failure naming unconfirmed") << 2 << "Email not confirmed" << 0 << "client_custom.login.email_not_confirmed";
        QTest::newRow("other failure, lower case") << 2 << "invalid login credentials" << 0 << "client_custom.login.unable_to_signin";
        QTest::newRow("cancelled browser") << 2 << "No authorization code in the callback" << 0 << "client_custom.login.unable_to_signin";
        QTest::newRow("socket failure") << 3 << "Connection refused" << 0 << "client_custom.login.unable_to_signin";
    }
    void signInFailureText()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(int, status);
        QFETCH(QString, expected);
        // userFriendlyError takes a captured exception, so each row wraps its exception in an
        // exception_ptr instead of throwing it.
        std::exception_ptr failure;
        if (kind == 0)
            failure = std::make_exception_ptr(supabase::AuthApiException(message, status));
        else if (kind == 1)
            failure = std::make_exception_ptr(supabase::AuthRetryableFetchException(message, status));
        else if (kind == 2)
            failure = std::make_exception_ptr(ServiceError(message));
        else
            failure = std::make_exception_ptr(supabase::SocketException(message));
        QCOMPARE(LoginController::userFriendlyError(failure), expected);
    }

    void diagnosticLogNeverHoldsTheWholeAddress()
    {
        // The log goes into a subfolder of a temporary directory, so the first check can show that
        // the file was never created.
        QTemporaryDir dir;
        DiagnosticLog::setPathForTest(dir.filePath("sub/sign-in.log"));
        LoginController login;
        login.setEmail("");
        login.setPassword("");
        // With both fields empty, the sign-in stops at the field checks, sets both error keys and
        // writes no log line.
        login.handleLogin(); // refused by the field checks: nothing is written
        QVERIFY(!QFile::exists(dir.filePath("sub/sign-in.log")));
        QCOMPARE(login.emailError(), QString("auth.login.enterEmail"));
        QCOMPARE(login.passwordError(), QString("auth.login.enterPassword"));

        // Writes one line directly to check the entry format and the masking. For this address,
        // the log holds s***@example.com.
        DiagnosticLog::write("LOGIN ATTEMPT STARTED - Email: " + maskEmail("someone@example.com"));
        QFile file(dir.filePath("sub/sign-in.log"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // Each entry starts on a new line opened by '[' and ends with a line break.
        QVERIFY(text.startsWith("\n["));
        QVERIFY(text.endsWith("] LOGIN ATTEMPT STARTED - Email: s***@example.com\n"));
        QVERIFY(!text.contains("someone"));
        // Undoes the redirect before the temporary directory is removed.
        DiagnosticLog::setPathForTest({});
    }

    void registrationChecks_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<bool>("terms");
        // The three errors come in the order email, password, confirmation. termsWarning says
        // whether a dialog message is expected.
        QTest::addColumn<QStringList>("fieldErrors");
        QTest::addColumn<bool>("termsWarning");
        // Five characters are too short for a password, so six is the minimum these rows accept.
        QTest::newRow("5 characters") << "a@b.io" << "12345" << "12345" << true
                                      << QStringList{"", "auth.register.passwordMinLength", ""} << false;
        // The confirmation is compared untrimmed, so a trailing blank counts as a mismatch.
        QTest::newRow("confirmation with trailing blank") << "a@b.io" << "123456" << "123456 " << true
                                                          << QStringList{"", "", "auth.register.passwordsNotMatch"} << false;
        QTest::newRow("empty confirmation") << "a@b.io" << "123456" << "" << true
                                            << QStringList{"", "", "auth.register.confirmPassword"} << false;
        // With invalid fields and no tick, only the field errors appear. The terms warning shows
        // only once every field passes.
        QTest::newRow("invalid fields without tick") << "a@b" << "" << "" << false
                                                     << QStringList{"auth.login.validEmail", "auth.login.enterPassword", "auth.register.confirmPassword"} << false;
        QTest::newRow("valid fields without tick") << "a@b.io" << "123456" << "123456" << false
                                                   << QStringList{"", "", ""} << true;
    }
    void registrationChecks()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(bool, terms);
        QFETCH(QStringList, fieldErrors);
        QFETCH(bool, termsWarning);
        RegisterController reg;
        reg.setEmail(email);
        reg.setPassword(password);
        reg.setConfirmPassword(confirm);
        reg.setAcceptTerms(terms);
        // The spy is created before handleRegister so the terms warning it emits is recorded.
        QSignalSpy messages(&DialogHost::instance(), &DialogHost::messageRequested);
        reg.handleRegister();
        QCOMPARE((QStringList{reg.emailError(), reg.passwordError(), reg.confirmPasswordError()}), fieldErrors);
        QCOMPARE(messages.count(), termsWarning ? 1 : 0);
        if (termsWarning) {
            QCOMPARE(messages.first().at(0).toString(), QString("auth.register.acceptTerms"));
            // The second signal argument carries the message kind.
            QCOMPARE(messages.first().at(1).value<DialogHost::MessageKind>(), DialogHost::Warning);
        }
        // isLoading stays false in every row, because each row fails a check before anything is
        // sent.
        QVERIFY(!reg.isLoading()); // nothing was sent
    }

    void countrySearch_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("names");
        // Matching ignores case, finds the text anywhere in the name, and returns names in list
        // order.
        QTest::newRow("united") << "united" << QStringList{"United Arab Emirates", "United Kingdom", "United States"};
        QTest::newRow("UNITED") << "UNITED" << QStringList{"United Arab Emirates", "United Kingdom", "United States"};
        QTest::newRow("guinea") << "guinea" << QStringList{"Equatorial Guinea", "Guinea", "Guinea-Bissau", "Papua New Guinea"};
        // Country codes are not searched, and a leading space is kept, so " chad" matches nothing.
        QTest::newRow("codes are not searched") << "gb" << QStringList{};
        QTest::newRow("not trimmed") << " chad" << QStringList{};
    }
    void countrySearch()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, names);
        QStringList found;
        for (const Country &country : ProfileCompletionController::filterCountries(search))
            found << country.name;
        QCOMPARE(found, names);
    }

    void countryList()
    {
        const auto &countries = ProfileCompletionController::countries();
        // The list holds 194 entries in strictly increasing name order, which also rules out
        // duplicate names. The failing name is printed on error.
        QCOMPARE(int(countries.size()), 194);
        for (size_t i = 1; i < countries.size(); ++i)
            QVERIFY2(countries[i - 1].name < countries[i].name, qPrintable(countries[i].name));
        // The flag for "gb" is the regional indicator pair for the letters G and B.
        QCOMPARE(ProfileCompletionController::flagFor("gb"), QString::fromUtf8("\U0001F1EC\U0001F1E7"));
    }

    void profileChecks_data()
    {
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("firstNameError");
        QTest::addColumn<QString>("detailsError");
        const QString fifty(50, 'a');
        const QString twoHundred(200, 'b');
        // The first name is measured after trimming, so 50 letters with surrounding blanks pass
        // and 51 fail with a literal, untranslated text.
        QTest::newRow("50 after trimming") << "  " + fifty + "  " << "google" << "" << "" << "";
        QTest::newRow("51") << fifty + "a" << "google" << "" << "Max 50 characters" << "";
        // A name of only blanks passes, while an empty one gets the enter-first-name key.
        QTest::newRow("blanks only pass") << "   " << "google" << "" << "" << "";
        QTest::newRow("empty") << "" << "google" << "" << "client_custom.profile_completion.enter_first_name" << "";
        // Details allow up to 200 characters. blogArticle needs details, while youtube never asks
        // for them.
        QTest::newRow("details 200") << "Ann" << "other" << twoHundred << "" << "";
        QTest::newRow("details 201") << "Ann" << "other" << twoHundred + "b" << "" << "Max 200 characters";
        QTest::newRow("details missing") << "Ann" << "blogArticle" << "" << "" << "client_custom.profile_completion.please_provide_details";
        QTest::newRow("details not asked") << "Ann" << "youtube" << "" << "" << "";
    }
    void profileChecks()
    {
        QFETCH(QString, firstName);
        QFETCH(QString, option);
        QFETCH(QString, details);
        QFETCH(QString, firstNameError);
        QFETCH(QString, detailsError);
        ProfileCompletionController profile;
        profile.setFirstName(firstName);
        // The last name and country are fixed, so only the first name and the details decide each
        // row.
        profile.setLastName("Lee");
        profile.chooseCountry("Czechia (Czech Republic)", "cz");
        profile.setHearAbout(option);
        profile.setDetails(details);
        QSignalSpy messages(&DialogHost::instance(), &DialogHost::messageRequested);
        profile.submit();
        QCOMPARE(profile.firstNameError(), firstNameError);
        QCOMPARE(profile.detailsError(), detailsError);
        // When a check fails, nothing is sent: the controller is not busy and no dialog message
        // appears.
        if (!firstNameError.isEmpty() || !detailsError.isEmpty()) {
            QVERIFY(!profile.busy());
            QCOMPARE(messages.count(), 0);
        } else {
            // No signed-in user here: the save fails with the service's text.
            QTRY_COMPARE(messages.count(), 1);
            QCOMPARE(messages.first().at(0).toString(), QString("client_custom.profile_completion.failed_save_profile"));
            QTRY_VERIFY(!profile.busy());
        }
    }

    void referralChoiceKeepsOrEmptiesDetails()
    {
        ProfileCompletionController profile;
        profile.setHearAbout("other");
        profile.setDetails("a podcast");
        // Moving between two options that ask for details keeps the text and changes only the
        // label key.
        profile.setHearAbout("blogArticle");
        QCOMPARE(profile.details(), QString("a podcast"));
        QCOMPARE(profile.detailsLabelKey(), QString("client_custom.profile_completion.label_blog"));
        // Choosing an option without details empties the text.
        profile.setHearAbout("google");
        QCOMPARE(profile.details(), QString());
        QVERIFY(!profile.requiresDetails());
    }

    void countryPanel()
    {
        ProfileCompletionController profile;
        // Opens the panel before searching, since the search filters the listed countries.
        profile.togglePanel();
        profile.setSearch("united");
        QCOMPARE(profile.filteredCountriesModel().size(), 3);
        // Choosing a country closes the panel.
        profile.chooseCountry("United Kingdom", "gb");
        QVERIFY(!profile.panelOpen());
        // The search is changed while the panel is closed, to show that reopening clears it.
        profile.setSearch("zim");
        profile.togglePanel(); // re-opening lists everything again
        QCOMPARE(profile.search(), QString());
        // After reopening, all 194 countries are listed and the chosen country stays.
        QCOMPARE(profile.filteredCountriesModel().size(), 194);
        QCOMPARE(profile.countryName(), QString("United Kingdom"));
    }

    void codeBoxes_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("after");
        // before gives the box contents entered first. typed is the new text for box index, and
        // after is the expected contents of the six boxes.
        QTest::addColumn<int>("focus"); // -1: the focus does not move
        const QStringList empty{"", "", "", "", "", ""};
        QTest::newRow("digit moves on") << empty << 0 << "4" << QStringList{"4", "", "", "", "", ""} << 1;
        // Only the first digit of a paste is kept. Letters are skipped to find a digit, and text
        // with no digit changes nothing.
        QTest::newRow("paste keeps the first digit") << empty << 0 << "123456" << QStringList{"1", "", "", "", "", ""} << 1;
        QTest::newRow("paste with letters first") << empty << 2 << "ab7c" << QStringList{"", "", "7", "", "", ""} << 3;
        QTest::newRow("letter dropped") << empty << 0 << "x" << empty << -1;
        // Text that goes past one digit in an already filled box is ignored, and the focus stays
        // where it was.
        QTest::newRow("second digit into a full box dropped")
            << QStringList{"1", "2", "", "", "", ""} << 1 << "23" << QStringList{"1", "2", "", "", "", ""} << -1;
        // Clearing a box empties it and moves the focus back one box. In the first box, the focus
        // stays put.
        QTest::newRow("delete in fourth box goes to third")
            << QStringList{"1", "2", "3", "4", "", ""} << 3 << "" << QStringList{"1", "2", "3", "", "", ""} << 2;
        QTest::newRow("delete in first box stays")
            << QStringList{"1", "", "", "", "", ""} << 0 << "" << empty << -1;
    }
    void codeBoxes()
    {
        QFETCH(QStringList, before);
        QFETCH(int, index);
        QFETCH(QString, typed);
        QFETCH(QStringList, after);
        QFETCH(int, focus);
        OtpEntryController otp;
        // The starting digits are entered through edit, so the controller's own focus moves apply.
        // Empty boxes are skipped.
        for (int i = 0; i < before.size(); ++i) {
            if (!before[i].isEmpty())
                otp.edit(i, before[i]);
        }
        // Recorded before the edit under test, so rows with -1 can check that the focus did not
        // move.
        const int focusBefore = otp.focusIndex();
        otp.edit(index, typed);
        QCOMPARE(otp.digits(), after);
        QCOMPARE(otp.focusIndex(), focus < 0 ? focusBefore : focus);
        // No row fills all six boxes in order, so none of them starts a verification.
        QVERIFY(!otp.busy());
    }

    void sixthBoxAloneIsNotACode()
    {
        OtpEntryController otp;
        // Filling only the last box gives the invalid-code message without sending a request, and
        // the digit is kept.
        otp.edit(5, "7");
        QCOMPARE(otp.errorMessage(), QString("auth.verify.invalidCode"));
        QVERIFY(!otp.busy()); // no request
        QCOMPARE(otp.digits().at(5), QString("7"));
        // Any later edit clears the message.
        otp.edit(0, "1"); // the next change removes the message
        QCOMPARE(otp.errorMessage(), QString());
    }
};

// QTEST_MAIN supplies main() and runs the slots in order. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(AccountFormsTest)
#include "account_forms_test.moc"
