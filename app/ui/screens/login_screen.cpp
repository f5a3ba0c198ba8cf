/*
 * Drives the "/login" page. The field setters notify only on a real change, and handleLogin
 * validates, then starts a detached sign-in task. That task logs each step, asks the Supabase
 * service to sign in, and then calls leave(), shows an e-mail confirmation hint or sets the
 * banner. Browser sign-in runs through the base class's browserSignIn, whose results come back
 * through the two overrides here. userFriendlyError turns a failure into banner text by matching
 * its message against fixed phrases, and falls back to the raw message or a generic key.
 */
#include "login_screen.h"

#include "services/service_error.h"
#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/navigator.h"
#include "utils/detach.h"

#include <supabase/errors.h>

#include <QPointer>

namespace quorvel {

namespace {
// No portable stack trace exists here; the failure's type stands in for it.
QString stackLine(std::exception_ptr failure)
{
    QString type = QStringLiteral("unknown");
    // Rethrowing is the only way to look inside an exception_ptr. The library's own exception type
    // is tried first so that it reports its typeName, and anything else keeps "unknown".
    try {
        std::rethrow_exception(failure);
    } catch (const supabase::Exception &error) {
        type = error.typeName();
    } catch (const std::exception &error) {
        // typeid names are implementation-defined and may be mangled; they are used only for
        // logging.
        type = QString::fromUtf8(typeid(error).name());
    } catch (...) {
    }
    // The leading newline lets this be appended to a log line. userFriendlyError keeps only the
    // last space-separated word, the type.
    return QStringLiteral("\nStack trace: (not available) ") + type;
}
} // namespace

LoginController::LoginController(QObject *parent) : AuthScreenBase(parent) {}

void LoginController::setEmail(const QString &email)
{
    if (email_ == email)
        return;
    email_ = email;
    emit emailChanged();
}

void LoginController::setPassword(const QString &password)
{
    if (password_ == password)
        return;
    password_ = password;
    emit passwordChanged();
}

void LoginController::setObscurePassword(bool obscure)
{
    if (obscurePassword_ == obscure)
        return;
    obscurePassword_ = obscure;
    emit obscurePasswordChanged();
}

void LoginController::setErrorMessage(const QString &message)
{
    if (errorMessage_ == message)
        return;
    errorMessage_ = message;
    emit errorMessageChanged();
}

bool LoginController::validate()
{
    // An empty optional from validateEmail means the address passed. Both errors are recomputed
    // each time, so a fixed field loses its old message.
    emailError_ = validateEmail(email_).value_or(QString());
    // Only emptiness is checked, so a password of spaces passes.
    passwordError_ = password_.isEmpty() ? QStringLiteral("auth.login.enterPassword") : QString();
    emit fieldErrorsChanged();
    return emailError_.isEmpty() && passwordError_.isEmpty();
}

void LoginController::handleLogin()
{
    // Enter in the password field reaches here while the button is busy.
    if (isLoading() || !validate())
        return;
    // The address is trimmed but the password is sent as typed. Both are copied into the task, so
    // later edits do not reach the request in flight.
    runDetached(login(email_.trimmed(), password_), QStringLiteral("sign-in"));
}

QCoro::Task<> LoginController::login(QString email, QString password)
{
    // The controller may be destroyed while the request is out, and every state change after the
    // await checks this first.
    QPointer<LoginController> self(this);
    // The address is logged only in part; the password never.
    DiagnosticLog::write(QStringLiteral("LOGIN ATTEMPT STARTED - Email: ") + maskEmail(email));
    // Loading is set before the await, so a second Enter is rejected by handleLogin's isLoading
    // check.
    setLoading(true);
    setErrorMessage({});
    DiagnosticLog::write(QStringLiteral("CALLING SupabaseService.signInWithEmail..."));
    std::exception_ptr failure;
    try {
        const supabase::AuthResponse response = co_await SupabaseService::instance().signInWithEmail(email, password);
        DiagnosticLog::write(QStringLiteral("Supabase response received - session: %1, user: %2")
                                 .arg(response.session ? QStringLiteral("true") : QStringLiteral("false"),
                                      response.user ? QStringLiteral("true") : QStringLiteral("false")));
        // If the page is gone, nothing is left to update, and loading is not reset.
        if (!self)
            co_return;
        // The thrown message lowercases to the first rule in userFriendlyError, so the banner
        // shows invalid_credentials.
        if (!response.session && !response.user)
            throw supabase::AuthException(QStringLiteral("Invalid login credentials"));
        // "Authentication failed" matches no rule and does not contain "AuthApiException", so the
        // banner shows it as it stands.
        if (!response.user)
            throw supabase::AuthException(QStringLiteral("Authentication failed"));
        // An empty confirmation time keeps the user here with a hint; loading is still reset at
        // the end.
        if (response.user->emailConfirmedAt().isEmpty())
            setErrorMessage(trKey(QStringLiteral("client_custom.login.check_email_confirm")));
        else
            leave();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const supabase::AuthException &error) {
            // Authentication failures log their message and status code, and any other failure
            // logs its text plus the type from stackLine.
            DiagnosticLog::write(QStringLiteral("LOGIN FAILED - AuthException caught: ") + error.message() +
                                 QStringLiteral(", statusCode=") + QString::number(error.statusCode()));
        } catch (...) {
            DiagnosticLog::write(QStringLiteral("LOGIN FAILED - Exception caught: ") + failureText(failure) +
                                 stackLine(failure));
        }
        // The banner is set only if the controller survived the request.
        if (self)
            setErrorMessage(userFriendlyError(failure));
    }
    if (self)
        setLoading(false);
}

void LoginController::handleOAuthLogin(const QString &provider)
{
    DiagnosticLog::write(QStringLiteral("OAUTH LOGIN ATTEMPT STARTED - Provider: ") + provider);
    // Progress and failures of the browser flow arrive through onBrowserSignInStarted and
    // onBrowserSignInFailed.
    runDetached(browserSignIn(provider), QStringLiteral("browser sign-in"));
}

void LoginController::onBrowserSignInStarted() { setErrorMessage({}); }

void LoginController::onBrowserSignInFailed(std::exception_ptr failure, const QString &text)
{
    DiagnosticLog::write(QStringLiteral("OAUTH LOGIN FAILED - Exception caught: ") + text + stackLine(failure));
    try {
        std::rethrow_exception(failure);
    } catch (const BrowserNotOpened &error) {
        // Without a browser nothing can be tried again: say why.
        setErrorMessage(trKey(QStringLiteral("client_custom.browser.open_failed"), {error.reason()}));
        return;
    } catch (...) {
    }
    // A failure whose text contains "timed out" clears the banner instead of setting it; any other
    // failure goes through userFriendlyError.
    setErrorMessage(text.contains(QLatin1String("timed out")) ? QString() : userFriendlyError(failure));
}

QString LoginController::userFriendlyError(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const supabase::AuthException &error) {
        DiagnosticLog::write(QStringLiteral("LOGIN ERROR DETAILS: AuthException: message=\"%1\", statusCode=%2, type=%3")
                                 .arg(error.message(), QString::number(error.statusCode()), error.typeName()));
        // Lowercasing makes the rules match regardless of case, so "Invalid Login Credentials"
        // still gives invalid_credentials.
        const QString m = error.message().toLower();
        if (m.contains(QLatin1String("network")) || m.contains(QLatin1String("connection")))
            DiagnosticLog::write(QStringLiteral("NETWORK ERROR DETECTED - Original message: \"%1\", StatusCode: %2")
                                     .arg(error.message(), QString::number(error.statusCode())));
        struct Rule {
            const char *needle;
            const char *key;
        };
        // The rules are tried in order and the first contained needle wins, so a message holding
        // both "rate limit" and "network" gets too_many_attempts.
        static constexpr Rule rules[] = {
            {"invalid login credentials", "client_custom.login.invalid_credentials"},
            {"invalid_credentials", "client_custom.login.invalid_credentials"},
            {"email not confirmed", "client_custom.login.email_not_confirmed"},
            {"email_not_confirmed", "client_custom.login.email_not_confirmed"},
            {"too many requests", "client_custom.login.too_many_attempts"},
            {"rate limit", "client_custom.login.too_many_attempts"},
            {"network", "client_custom.login.network_error"},
            {"connection", "client_custom.login.network_error"},
        };
        for (const Rule &rule : rules) {
            if (m.contains(QLatin1String(rule.needle)))
                return trKey(QLatin1String(rule.key));
        }
        // An unmatched message is shown raw unless it is empty or mentions "AuthApiException"; in
        // either of those cases it falls through to the text checks below.
        if (!error.message().isEmpty() && !error.message().contains(QLatin1String("AuthApiException")))
            return error.message();
    } catch (...) {
        // The section call keeps only the last word of stackLine, which is the type name.
        DiagnosticLog::write(QStringLiteral("LOGIN ERROR DETAILS: Error: %1, type=%2").arg(failureText(failure), stackLine(failure).section(QLatin1Char(' '), -1)));
    }
    // This is reached by other exception types and by authentication messages the rules left open.
    // Two cases are matched case-sensitively in the failure text, and everything else gets
    // unable_to_signin.
    const QString t = failureText(failure);
    DiagnosticLog::write(QStringLiteral("ERROR STRING: ") + t);
    if (t.contains(QLatin1String("Invalid login credentials")) || t.contains(QLatin1String("invalid_credentials")))
        return trKey(QStringLiteral("client_custom.login.invalid_credentials"));
    if (t.contains(QLatin1String("Email not confirmed")) || t.contains(QLatin1String("email_not_confirmed")))
        return trKey(QStringLiteral("client_custom.login.email_not_confirmed"));
    return trKey(QStringLiteral("client_custom.login.unable_to_signin"));
}

void LoginController::openRegister() { Navigator::instance().push(QStringLiteral("/register")); }

void LoginController::openForgotPassword() { Navigator::instance().push(QStringLiteral("/forgot-password")); }

} // namespace quorvel
