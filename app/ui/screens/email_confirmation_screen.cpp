/*
 * Three routes lead to runSuccess: a sign-in event from the auth subscription, a check of the
 * cached current user when start runs, and a 2 s poll that re-arms itself; none of them asks the
 * backend. runSuccess latches confirmed_ and moves to the /auth route after two chained delays.
 * Resending the mail and signing out run as detached coroutines.
 */
#include "email_confirmation_screen.h"

#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "utils/detach.h"

#include <QPointer>

namespace quorvel {

EmailConfirmationController::EmailConfirmationController(QObject *parent) : QObject(parent) {}

EmailConfirmationController::~EmailConfirmationController()
{
    // The subscription is cancelled only when authStateChanges returned one; if that call threw,
    // subscription_ was never assigned.
    if (listening_)
        subscription_.cancel();
}

void EmailConfirmationController::setEmail(const QString &email)
{
    if (email_ == email)
        return;
    email_ = email;
    emit emailChanged();
}

void EmailConfirmationController::start()
{
    // A second start would add a second subscription and a second poll chain.
    if (started_)
        return;
    started_ = true;
    SupabaseService &service = SupabaseService::instance();
    try {
        subscription_ = service.authStateChanges(this, [this](const supabase::AuthState &state) {
            if (state.event == supabase::AuthChangeEvent::SignedIn && state.session && isConfirmed(state.session->user))
                runSuccess();
        });
        // If subscribing throws, the error is dropped and the poll below is left as the only way
        // to notice confirmation.
        listening_ = true;
    } catch (const std::exception &) {
    }
    checkEmailConfirmation();
    scheduleCheck();
}

void EmailConfirmationController::scheduleCheck()
{
    ScreenTimers::singleShot(kCheckIntervalMs, this, [this] {
        // The chain stops once confirmed_ is set; otherwise each tick checks the user and arms the
        // next tick.
        if (confirmed_)
            return;
        checkEmailConfirmation();
        scheduleCheck();
    });
}

void EmailConfirmationController::checkEmailConfirmation()
{
    if (confirmed_)
        return;
    const std::optional<supabase::User> user = SupabaseService::instance().currentUser();
    if (user && isConfirmed(*user))
        runSuccess();
}

void EmailConfirmationController::runSuccess()
{
    // confirmed_ makes success happen once, whichever route gets here first.
    if (confirmed_)
        return;
    confirmed_ = true;
    emit confirmedChanged();
    // Navigation comes 800 + 1500 = 2300 ms after confirmation, and handedOver_ lets it happen
    // only once.
    ScreenTimers::singleShot(kSuccessAnimationMs, this, [this] {
        ScreenTimers::singleShot(kAfterSuccessMs, this, [this] {
            if (handedOver_)
                return;
            handedOver_ = true;
            Navigator::instance().replace(QStringLiteral("/auth"));
        });
    });
}

void EmailConfirmationController::resendConfirmation()
{
    // Blocks a second resend while one is running; resend sets resending_ before its first await.
    if (resending_)
        return;
    runDetached(resend(email_), QStringLiteral("e-mail confirmation: resend"));
}

QCoro::Task<> EmailConfirmationController::resend(QString email)
{
    QPointer<EmailConfirmationController> self(this);
    resending_ = true;
    emit resendingChanged();
    QString failure;
    try {
        QString type = QStringLiteral("signup");
        co_await SupabaseService::instance().client().auth().resend(type, email);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure.isEmpty())
        DialogHost::instance().showSuccess(trKey(QStringLiteral("client_custom.confirm_email.email_sent")));
    else
        DialogHost::instance().showError(trKey(QStringLiteral("client_custom.confirm_email.failed_resend"), {failure}));
    resending_ = false;
    emit resendingChanged();
}

void EmailConfirmationController::backToSignIn()
{
    runDetached(signOutToLogin(QPointer<QObject>(this)), QStringLiteral("e-mail confirmation: back"));
}


} // namespace quorvel
