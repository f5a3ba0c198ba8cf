/*
 * Runs the sign-up page. handleRegister() validates the fields into translation keys for the view,
 * requires the terms to be accepted, then runs signUp detached. signUp asks the auth client: a
 * user without a session is reported as an already-registered address, and a user with a session
 * leads to the code entry page replacing this one. Failures become error dialogs, and the loading
 * flag stays raised for the whole attempt. Browser sign-up goes through the base class, and
 * failures that timed out stay silent.
 */
#include "register_screen.h"

#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "utils/detach.h"

#include <QPointer>

namespace quorvel {

RegisterController::RegisterController(QObject *parent) : AuthScreenBase(parent) {}

bool RegisterController::validate()
{
    // An empty error means the address passed validation.
    emailError_ = validateEmail(email_).value_or(QString());
    // Errors hold translation keys, which the view translates, not finished texts.
    if (password_.isEmpty())
        passwordError_ = QStringLiteral("auth.login.enterPassword");
    else if (password_.size() < kMinPasswordLength)
        passwordError_ = QStringLiteral("auth.register.passwordMinLength");
    else
        passwordError_.clear();
    if (confirmPassword_.isEmpty())
        confirmPasswordError_ = QStringLiteral("auth.register.confirmPassword");
    else if (confirmPassword_ != password_)
        confirmPasswordError_ = QStringLiteral("auth.register.passwordsNotMatch");
    else
        confirmPasswordError_.clear();
    // Emitted on every validation, even when no error changed.
    emit fieldErrorsChanged();
    return emailError_.isEmpty() && passwordError_.isEmpty() && confirmPasswordError_.isEmpty();
}

void RegisterController::handleRegister()
{
    if (!validate())
        return;
    // Terms are checked only after the fields, so field errors appear first.
    if (!acceptTerms_) {
        DialogHost::instance().showMessage(trKey(QStringLiteral("auth.register.acceptTerms")), DialogHost::Warning);
        return;
    }
    // The address is trimmed, but the password is sent exactly as typed.
    runDetached(signUp(email_.trimmed(), password_), QStringLiteral("sign-up"));
}

QCoro::Task<> RegisterController::signUp(QString email, QString password)
{
    QPointer<RegisterController> self(this);
    setLoading(true);
    // Built before the await, so the same text is used both to set the failure and to recognise it
    // below.
    const QString alreadyRegistered = trKey(QStringLiteral("client_custom.register.email_already_registered"));
    QString failure;
    try {
        const supabase::AuthResponse response = co_await SupabaseService::instance().client().auth().signUp(email, password);
        if (!self)
            co_return;
        // A response with neither a user nor a session matches no branch: no error is shown and
        // the page stays.
        if (response.user && !response.session) {
            // Without a session the address belongs to an existing account.
            failure = alreadyRegistered;
        } else if (response.user && response.session) {
            // Stop listening first: the signed-in event of this sign-up must
            // not take the user past the code entry.
            stopListening();
            Navigator::instance().replaceWithPage(
                QStringLiteral("OTPVerificationScreen.qml"),
                {{QStringLiteral("email"), email},
                 {QStringLiteral("type"), QStringLiteral("registration")},
                 {QStringLiteral("cardTitle"), trKey(QStringLiteral("auth.verify.title"))},
                 {QStringLiteral("subtitle"), trKey(QStringLiteral("auth.verify.subtitle"))},
                 {QStringLiteral("description"), trKey(QStringLiteral("auth.verify.description"))},
                 {QStringLiteral("returnRoute"), QStringLiteral("/auth")}});
        }
    } catch (...) {
        failure = failureText(std::current_exception());
        // Removes the 11-character "Exception: " prefix from the failure text.
        if (failure.startsWith(QLatin1String("Exception: ")))
            failure = failure.mid(11);
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        // If any failure text contains the already-registered message, only that message is shown,
        // without the generic wrapper.
        DialogHost::instance().showError(
            failure.contains(alreadyRegistered)
                ? alreadyRegistered
                : trKey(QStringLiteral("client_custom.register.failed_register"), {failure}));
    }
    // Also runs after a successful move to code entry, as long as this controller still exists.
    setLoading(false);
}

void RegisterController::handleOAuthLogin(const QString &provider)
{
    runDetached(browserSignIn(provider), QStringLiteral("browser sign-up"));
}

void RegisterController::onBrowserSignInFailed(std::exception_ptr, const QString &text)
{
    // Time-outs are not shown; any other failure goes to an error dialog with its text.
    if (!text.contains(QLatin1String("timed out")))
        DialogHost::instance().showError(trKey(QStringLiteral("client_custom.register.failed_signin"), {text}));
}

void RegisterController::backToLogin() { Navigator::instance().pop(); }

} // namespace quorvel
