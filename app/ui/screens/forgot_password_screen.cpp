/*
 * Validates the address and sends the recovery request as a detached coroutine that keeps busy set
 * for its whole run. A successful request turns sent on; sendAnother clears the form again, and
 * close leaves the page.
 */
#include "forgot_password_screen.h"

#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "utils/detach.h"

#include <QPointer>

namespace quorvel {

ForgotPasswordController::ForgotPasswordController(QObject *parent) : QObject(parent) {}

void ForgotPasswordController::setEmail(const QString &email)
{
    if (email_ == email)
        return;
    email_ = email;
    emit emailChanged();
}

void ForgotPasswordController::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged();
}

void ForgotPasswordController::handleResetPassword()
{
    // validateEmail's error text fills emailError, and no error gives an empty string, which means
    // valid. The untrimmed text is checked but the trimmed one is sent.
    emailError_ = validateEmail(email_).value_or(QString());
    emit emailErrorChanged();
    if (!emailError_.isEmpty() || busy_)
        return;
    runDetached(request(email_.trimmed()), QStringLiteral("password reset"));
}

QCoro::Task<> ForgotPasswordController::request(QString email)
{
    QPointer<ForgotPasswordController> self(this);
    setBusy(true);
    QString failure;
    try {
        co_await SupabaseService::instance().resetPassword(email);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    // If the controller was destroyed during the request, no member is touched.
    if (!self)
        co_return;
    if (failure.isEmpty()) {
        sent_ = true;
        emit sentChanged();
    } else {
        DialogHost::instance().showError(trKey(QStringLiteral("client_custom.forgot.failed_send_reset"), {failure}));
    }
    setBusy(false);
}

void ForgotPasswordController::sendAnother()
{
    sent_ = false;
    email_.clear();
    emailError_.clear();
    emit emailChanged();
    emit emailErrorChanged();
    emit sentChanged();
}

void ForgotPasswordController::close()
{
    Navigator &navigator = Navigator::instance();
    // With no page to go back to, the login route replaces this one.
    if (!navigator.pop())
        navigator.replace(QStringLiteral("/login"));
}

} // namespace quorvel
