// The security centre against the in-process stand-in: the e-mailed code
// dialog (sending, a send that failed, the countdown, one acceptance), the
// authenticator road from the card to the dialog, enabling with a code of
// the stand-in's clock (an expired challenge renewed once), the clean-up
// of factors that were never enabled, and the removal.
#include "backend_fixture.h"
#include "settings_test_support.h"
#include "test_support.h"

#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "recording_http_server.h"
#include "ui/screens/settings/authenticator_dialog.h"
#include "ui/screens/settings/credential_dialogs.h"
#include "ui/screens/settings/danger_zone_section.h"
#include "ui/screens/settings/email_code_dialog.h"
#include "ui/screens/settings/security_section.h"
#include "utils/crash_reporting.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using namespace quorvel;
using namespace coretest;
using namespace settingstest;

namespace {

const QString kEmail = QStringLiteral("ann@x.test");

// The centred messages opened, by their title key.
struct OpenedDialogs {
    // Built with the object, so it records only the dialogs requested after an OpenedDialogs is
    // declared; argument 1 is the dialog's URL, 2 its property map and 3 whether a click outside
    // closes it.
    QSignalSpy spy{&DialogHost::instance(), &DialogHost::dialogRequested};
    // Requests without a titleKey, such as the code dialogs, add empty strings that are dropped,
    // so only centred messages remain: a road that opens an e-mailed code dialog and then the
    // success message gives {"settings.enabled_success"}.
    QStringList titles() const
    {
        QStringList out;
        for (const auto &call : spy)
            out << call.at(2).toMap().value(QStringLiteral("titleKey")).toString();
        out.removeAll(QString());
        return out;
    }
    // Unlike titles, keeps one entry per request, in order, including dialogs that carry no title.
    QStringList files() const
    {
        QStringList out;
        for (const auto &call : spy)
            out << call.at(1).toUrl().fileName();
        return out;
    }
};

} // namespace

class SecurityFlowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> backend;
    QString userId;

    QString mailedCode(const QString &kind)
    {
        return backend->control("GET", "/__test/mail?to=" + kEmail + "&kind=" + kind).json.toObject().value("code").toString();
    }
    QString appCode(const QString &factorId)
    {
        return backend->control("GET", "/__test/totp?factor_id=" + factorId).json.toObject().value("code").toString();
    }
    // Every row of the factor table for this user, enabled or not; an answer that is not an array
    // reads as empty.
    QJsonArray factors()
    {
        return backend->control("GET", "/__test/table/auth_factors?user_id=" + userId).json.toArray();
    }
    // Closes the shown dialog one at a time until the host reports none open.
    void closeAllDialogs()
    {
        while (DialogHost::instance().openDialogs() > 0)
            DialogHost::instance().closeShownDialog();
    }

private slots:
    void initTestCase() { settingstest::useEnglish(); }
    void init()
    {
        backend = std::make_unique<BackendFixture>();
        QVERIFY(backend->startSessionService());
        userId = backend->seedUser(kEmail);
        QVERIFY(backend->signIn(kEmail));
    }
    void cleanup()
    {
        // Reset first, so a crash client configured by the crash report test does not outlive it
        // into the next slot.
        CrashClient::instance().resetForTest();
        closeAllDialogs();
        QTest::qWait(50);
        SupabaseService::instance().clearSharedSudData();
        backend.reset();
    }

    void codeIsSentOnRequestAndAcceptedOnce()
    {
        ManualScreenTimers timers;
        EmailCodeDialogState dialog;
        dialog.setEmail(kEmail);
        QSignalSpy accepted(&dialog, &EmailCodeDialogState::accepted);
        QTest::qWait(100);
        QCOMPARE(backend->calls("/functions/v1/send-otp-email"), 0); // nothing on opening
        dialog.send();
        QTRY_VERIFY(dialog.codeSent());
        QCOMPARE(dialog.resendCountdown(), 60);
        timers.advance(1000);
        QCOMPARE(dialog.resendCountdown(), 59);
        // Together with the step above this is 60 s in all; no timer left pending shows the
        // countdown stops itself at zero.
        timers.advance(59000);
        QCOMPARE(dialog.resendCountdown(), 0);
        QCOMPARE(timers.pending(), 0);

        // A wrong code: the panel, cleared by the next keystroke.
        const QString code = mailedCode("otp:twoFactorSetup");
        QCOMPARE(code.size(), 6);
        // Only the last digit changes, to 0 or to 1 if it already was 0: 123457 gives 123450 and
        // 123450 gives 123451.
        const QString wrong = code.left(5) + QChar(code.at(5) == QLatin1Char('0') ? '1' : '0');
        // Six digits submit on their own, which is why one verify-otp call is counted below
        // without verify being called.
        dialog.editCode(wrong);
        QTRY_COMPARE(dialog.errorMessage(), trKey(QStringLiteral("settings.incorrect_code")));
        dialog.editCode(wrong.left(5));
        QCOMPARE(dialog.errorMessage(), QString());
        // Fewer than six digits are not sent: the count stays at the one request of the wrong
        // code.
        dialog.verify(); // five digits: nothing
        QTest::qWait(100);
        QCOMPARE(backend->calls("/functions/v1/verify-otp"), 1);

        // The sixth digit and the button together: accepted once.
        dialog.editCode(code);
        // The edit submits by itself and verify is pressed too; one accepted signal and one more
        // request show the two do not both go out.
        dialog.verify();
        QTRY_COMPARE(accepted.size(), 1);
        QTest::qWait(200);
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(backend->calls("/functions/v1/verify-otp"), 2);
    }

    void aCodeThatWasNotSentIsNotClaimed()
    {
        ManualScreenTimers timers;
        backend->fault({{"path", "/functions/v1/send-otp-email"}, {"status", 500}, {"body", QJsonObject{{"error", "mailer down"}}}});
        EmailCodeDialogState dialog;
        dialog.setEmail(kEmail);
        dialog.send();
        QTRY_VERIFY(!dialog.isSending());
        QVERIFY(!dialog.codeSent());
        // No countdown and no timer after a failed send, so the next send is allowed at once.
        QCOMPARE(dialog.resendCountdown(), 0);
        QCOMPARE(timers.pending(), 0);
        QCOMPARE(dialog.errorMessage(), trKey(QStringLiteral("client_custom.settings.code_not_sent")));
        // At once again, and this time it goes.
        dialog.send();
        QTRY_VERIFY(dialog.codeSent());
        QCOMPARE(dialog.errorMessage(), QString());
        QCOMPARE(dialog.resendCountdown(), 60);
    }

    void cancelStopsTheCountdown()
    {
        ManualScreenTimers timers;
        // On the heap so it can be deleted mid-test while the manual timers still exist.
        auto *dialog = new EmailCodeDialogState;
        dialog->setEmail(kEmail);
        dialog->send();
        QTRY_VERIFY(dialog->codeSent());
        QSignalSpy redraws(dialog, &EmailCodeDialogState::stateChanged);
        dialog->cancel();
        timers.advance(3000);
        // No stateChanged after cancel shows the countdown timer stopped ticking into the dialog.
        QCOMPARE(redraws.size(), 0);
        delete dialog;
        // Advancing after the delete shows no timer callback still targets the freed dialog.
        timers.advance(3000); // nothing reaches the freed dialog
    }

    void cardDoesNothingWithoutAddress()
    {
        SecuritySectionState section;
        OpenedDialogs opened;
        // Without an address the road ends without asking for any dialog.
        auto road = start(section.authenticatorRoad());
        QTRY_VERIFY(road->done);
        QCOMPARE(opened.spy.size(), 0);
    }

    void authenticatorRoadOpensTheDialogAndReportsAtOnce()
    {
        SecuritySectionState section;
        section.setEmail(kEmail);
        QSignalSpy changed(&section, &SecuritySectionState::mfaChanged);
        OpenedDialogs opened;
        section.startAuthenticatorRoad();
        QTRY_COMPARE(DialogHost::instance().shownDialog(), EmailCodeDialogState::dialogUrl());
        QCOMPARE(opened.spy.last().at(2).toMap().value("type").toString(), QStringLiteral("twoFactorSetup"));
        // Argument 3 false: the e-mailed code dialog of this road ignores a click outside.
        QVERIFY(!opened.spy.last().at(3).toBool()); // a click outside does not close it
        // Answering true stands for an accepted e-mailed code, which lets the road go on to the
        // authenticator dialog.
        QVERIFY(DialogHost::instance().answerShownDialog(true));
        QTRY_COMPARE(DialogHost::instance().shownDialog(), AuthenticatorDialogState::dialogUrl());
        const QVariantMap props = opened.spy.last().at(2).toMap();
        QCOMPARE(props.value("totpEnabled").toBool(), false);
        QCOMPARE(props.value("email").toString(), kEmail);
        // mfaChanged fires once by the time the dialog is up, before any factor is enabled.
        QTRY_COMPARE(changed.size(), 1);
    }

    void enableWithAnExpiredChallengeThenRemove()
    {
        SecuritySectionState section;
        section.setEmail(kEmail);
        QSignalSpy changed(&section, &SecuritySectionState::mfaChanged);
        OpenedDialogs opened;
        {
            AuthenticatorDialogState dialog;
            dialog.setSection(&section);
            dialog.setEmail(kEmail);
            auto generated = start(dialog.generateTask());
            QTRY_VERIFY(generated->done);
            QVERIFY(dialog.showCodeStep());
            QVERIFY(dialog.qrModuleCount() > 0);
            const QString factor = dialog.pendingFactorId();
            QVERIFY(!factor.isEmpty());
            const QString firstChallenge = dialog.challengeId();
            // The challenge runs out before the code is entered.
            backend->control("POST", "/__test/clock", QJsonObject{{"advance_seconds", 400}});
            // The blanks around the code check that it is trimmed before it is sent.
            dialog.setCode(QStringLiteral(" ") + appCode(factor) + QStringLiteral(" "));
            auto verified = start(dialog.verifyEnableTask());
            QTRY_VERIFY(verified->done);
            QCOMPARE(opened.titles(), QStringList{"settings.enabled_success"});
            QVERIFY(dialog.challengeId() != firstChallenge);
            // Two verify calls for the same factor: the one refused for the expired challenge and
            // the retry with the new challenge id.
            QCOMPARE(backend->calls("/auth/v1/factors/" + factor + "/verify"), 2);
            QCOMPARE(changed.size(), 1);
            // With no pending factor left, ending the dialog below has nothing to remove, so the
            // enabled factor survives.
            QCOMPARE(dialog.pendingFactorId(), QString());
        }
        // Closing the dialog after enabling keeps the factor.
        QTest::qWait(100);
        QCOMPARE(factors().size(), 1);
        QCOMPARE(factors().first().toObject().value("status").toString(), QStringLiteral("verified"));

        // Removal: a second e-mailed code (the road's dialog, answered here)
        // and the app's code.
        const QString factor = factors().first().toObject().value("id").toString();
        AuthenticatorDialogState dialog;
        dialog.setSection(&section);
        dialog.setEmail(kEmail);
        dialog.setTotpEnabled(true);
        dialog.setExistingFactorId(factor);
        QSignalSpy closed(&dialog, &AuthenticatorDialogState::closeRequested);
        auto removal = start(dialog.disableTask());
        // disableTask first asks for an e-mailed code of type twoFactorDisable; answering true
        // accepts it.
        QTRY_COMPARE(DialogHost::instance().shownDialog(), EmailCodeDialogState::dialogUrl());
        QCOMPARE(opened.spy.last().at(2).toMap().value("type").toString(), QStringLiteral("twoFactorDisable"));
        QVERIFY(DialogHost::instance().answerShownDialog(true));
        QTRY_COMPARE(DialogHost::instance().shownDialog(), RemovalCodeState::dialogUrl());
        QVERIFY(DialogHost::instance().answerShownDialog(appCode(factor)));
        QTRY_VERIFY(removal->done);
        QCOMPARE(opened.titles().last(), QStringLiteral("settings.two_factor_disabled"));
        QCOMPARE(closed.size(), 1);
        // A second mfaChanged, after the first from enabling, for the removal.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(factors().size(), 0);
    }

    void wrongCodesShowTheirMessages()
    {
        OpenedDialogs opened;
        AuthenticatorDialogState dialog;
        dialog.setEmail(kEmail);
        auto generated = start(dialog.generateTask());
        QTRY_VERIFY(generated->done);
        // Five digits are refused with the invalid code message.
        dialog.setCode(QStringLiteral("12345"));
        auto shortCode = start(dialog.verifyEnableTask());
        QTRY_VERIFY(shortCode->done);
        const QString good = appCode(dialog.pendingFactorId());
        // Any six digits that differ from the current code: 000000, or 111111 when 000000 happens
        // to be right.
        dialog.setCode(good == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
        auto wrong = start(dialog.verifyEnableTask());
        QTRY_VERIFY(wrong->done);
        QCOMPARE(opened.titles(), (QStringList{"settings.invalid_code", "settings.verification_failed"}));
        QVERIFY(dialog.showCodeStep());
        // After both refusals the dialog stays on the code step and is not left loading, so the
        // user can type again.
        QVERIFY(!dialog.isLoading());
    }

    void factorsNeverEnabledAreRemoved()
    {
        {
            AuthenticatorDialogState dialog;
            dialog.setEmail(kEmail);
            // Each press enrols a new factor; the previous unverified one is removed first, so the
            // table keeps one row.
            for (int press = 0; press < 3; ++press) {
                auto generated = start(dialog.generateTask());
                QTRY_VERIFY(generated->done);
                // Only this press's factor is left.
                QCOMPARE(factors().size(), 1);
                QCOMPARE(factors().first().toObject().value("id").toString(), dialog.pendingFactorId());
            }
            // close removes the last pending factor; the wait below allows for the removal request
            // to land.
            dialog.close();
        }
        QTRY_COMPARE(factors().size(), 0);
        // Also when the dialog goes without its close (sign-out closes it).
        {
            AuthenticatorDialogState dialog;
            dialog.setEmail(kEmail);
            auto generated = start(dialog.generateTask());
            QTRY_VERIFY(generated->done);
            // No close here: destroying the dialog alone must remove the factor too.
            QCOMPARE(factors().size(), 1);
        }
        QTRY_COMPARE(factors().size(), 0);
        // A dialog gone while its enrolment is out.
        backend->fault({{"path", "/auth/v1/factors"}, {"delay_ms", 300}});
        auto *dialog = new AuthenticatorDialogState;
        dialog->setEmail(kEmail);
        dialog->generate();
        delete dialog;
        // Five enrolments in all: three presses, the second dialog, and this one, which shows its
        // request did go out.
        QTRY_COMPARE(backend->calls("/auth/v1/factors"), 5);
        // Past the 300 ms delay, so the late factor has been created and its removal has had time
        // to run.
        QTest::qWait(500);
        QTRY_COMPARE(factors().size(), 0);
    }

    // Nothing of the key reaches the log, at any level, or a request, while
    // a factor is enrolled and enabled. The stand-in keeps its keys to
    // itself, so a second enrolment is answered with a key this test knows
    // and the log is searched for that value, not only for the markers
    // around it.
    void theKeyIsNeverLogged()
    {
        // Static because the handler below has no captures, which is what lets the lambda convert
        // to a QtMessageHandler function pointer.
        static QStringList lines;
        lines.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            lines << m;
        });
        // Turns every debug category on, so the request logs written at debug level are searched
        // too.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        // Clears the request journal, so only the requests of this test are searched below.
        backend->control("DELETE", "/__test/journal");
        {
            AuthenticatorDialogState dialog;
            dialog.setEmail(kEmail);
            auto generated = start(dialog.generateTask());
            QTRY_VERIFY(generated->done);
            dialog.setCode(appCode(dialog.pendingFactorId()));
            auto verified = start(dialog.verifyEnableTask());
            QTRY_VERIFY(verified->done);
            QCOMPARE(factors().first().toObject().value("status").toString(), QStringLiteral("verified"));
        }
        // A value this test picks itself, so the log can be searched for the key, not only for the
        // URI markers.
        const QString key = QStringLiteral("KNOWNKEYQ7ZL4XWMB2RT5VN6YH3JC8DA");
        // The next enrolment gets this fixed answer, with the key in both the secret and the URI.
        backend->fault({{"method", "POST"}, {"path", "/auth/v1/factors"}, {"status", 200},
                        {"body", QJsonObject{{"id", "f0000000-0000-4000-8000-00000000000f"}, {"type", "totp"},
                                             {"friendly_name", "Quorvel"},
                                             {"totp", QJsonObject{{"qr_code", "data:image/svg+xml;utf-8,<svg/>"}, {"secret", key},
                                                                  {"uri", "otpauth://totp/Quorvel:ann%40x.test?secret=" + key
                                                                              + "&issuer=Quorvel"}}}}}});
        backend->fault({{"path", "/auth/v1/factors/f0000000-0000-4000-8000-00000000000f/challenge"}, {"status", 200},
                        {"body", QJsonObject{{"id", "c0000000-0000-4000-8000-00000000000c"}}}});
        {
            AuthenticatorDialogState dialog;
            dialog.setEmail(kEmail);
            auto generated = start(dialog.generateTask());
            QTRY_VERIFY(generated->done);
            QVERIFY(dialog.showCodeStep());
            QCOMPARE(dialog.pendingFactorId(), QStringLiteral("f0000000-0000-4000-8000-00000000000f"));
            // Whether this code passes is not checked; it only drives the verify path while the
            // fixed key is held.
            dialog.setCode(QStringLiteral("123456"));
            auto verified = start(dialog.verifyEnableTask());
            QTRY_VERIFY(verified->done);
        }
        QLoggingCategory::setFilterRules(QString());
        // Restored before the checks, since a failing QVERIFY returns at once and would leave this
        // handler installed.
        qInstallMessageHandler(previous);
        // An empty log would make the search below pass without proving anything.
        QVERIFY2(!lines.isEmpty(), "the requests were logged at the debug level");
        const QStringList forms{key, key.toLower(), "otpauth", "secret="};
        for (const QString &line : lines) {
            for (const QString &form : forms)
                QVERIFY2(!line.contains(form, Qt::CaseInsensitive), qPrintable(line));
        }
        // Nor any request the app sent: the key only ever travels in an answer.
        const QJsonArray sent = backend->control("GET", "/__test/journal").json.toArray();
        const QString requests = QString::fromUtf8(QJsonDocument(sent).toJson(QJsonDocument::Compact));
        // Proves the journal holds the factor requests, so finding no key in it is not vacuous.
        QVERIFY(requests.contains(QStringLiteral("/auth/v1/factors")));
        for (const QString &form : forms)
            QVERIFY2(!requests.contains(form, Qt::CaseInsensitive), qPrintable(form));
    }

    // A crash event built while a view shows a code or a secret carries no
    // picture of the window; once the view is gone the next one does again.
    void windowIsLeftOutOfCrashReportsWhileACodeIsShown_data()
    {
        QTest::addColumn<QString>("view");
        for (const char *view : {"authenticator set-up", "e-mailed code", "authenticator code of an e-mail change",
                                 "authenticator code of a removal", "account deletion"})
            QTest::newRow(view) << QString::fromLatin1(view);
    }
    void windowIsLeftOutOfCrashReportsWhileACodeIsShown()
    {
        QFETCH(QString, view);
        // Each factory builds a view that shows a code or a secret; the row name picks one.
        const QHash<QString, std::function<std::unique_ptr<QObject>()>> views{
            {"authenticator set-up", [] { return std::make_unique<AuthenticatorDialogState>(); }},
            {"e-mailed code", [] { return std::make_unique<EmailCodeDialogState>(); }},
            {"authenticator code of an e-mail change", [] { return std::make_unique<EmailChangeCodeDialogState>(); }},
            {"authenticator code of a removal", [] { return std::make_unique<RemovalCodeState>(); }},
            {"account deletion", [] { return std::make_unique<DeleteAccountDialogState>(); }},
        };
        RecordingHttpServer inbox;
        CrashOptions options;
        // Reports go to the local recording server on its own port.
        options.dsn = QStringLiteral("http://publickey@127.0.0.1:%1/42").arg(inbox.port());
        CrashClient &crash = CrashClient::instance();
        crash.configure(options);
        // A recognisable body, so a report can be searched for the window's picture.
        crash.setAttachmentProvider([] {
            return QList<CrashAttachment>{{"screenshot.png", "image/png", "event.attachment", QByteArray("WINDOWPIXELS")}};
        });
        {
            // The view lives only in this block, so the first report is made while it exists.
            const std::unique_ptr<QObject> open = views.value(view)();
            crash.report(QStringLiteral("while the code is shown"));
            // Waiting for the delivery inside the block makes sure the report was built before the
            // view is destroyed.
            QTRY_COMPARE(inbox.requests.size(), 1);
        }
        crash.report(QStringLiteral("after the view closed"));
        QTRY_COMPARE(inbox.requests.size(), 2);
        // Reset before the checks, so a failing check does not leave the client pointing at this
        // server.
        crash.resetForTest();
        QVERIFY(inbox.requests.at(0).body.contains("while the code is shown"));
        QVERIFY(!inbox.requests.at(0).body.contains("WINDOWPIXELS"));
        // Neither the picture nor its attachment name appears while the view exists.
        QVERIFY(!inbox.requests.at(0).body.contains("screenshot.png"));
        // With the view gone the attachment comes back.
        QVERIFY(inbox.requests.at(1).body.contains("WINDOWPIXELS"));
    }
};

QTEST_MAIN(SecurityFlowTest)
#include "security_flow_test.moc"
