/*
 * Drives the two-factor login step. start creates one TOTP challenge, a six-character code
 * triggers verification, and success routes to the dashboard or to device setup. Each asynchronous
 * step holds a QPointer and returns without touching state once the controller is gone. busy_ is
 * set across each server round trip and blocks verification and going back to login meanwhile.
 * Error fields hold message keys under a shared prefix rather than shown text.
 */
#include "two_factor_login_screen.h"

#include "services/device_service.h"
#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/navigator.h"
#include "utils/detach.h"

#include <QPointer>

namespace quorvel {

namespace {
const QString kPrefix = QStringLiteral("client_custom.two_factor.");
}

TwoFactorLoginController::TwoFactorLoginController(QObject *parent) : QObject(parent) {}

void TwoFactorLoginController::setEmail(const QString &email)
{
    if (email_ == email)
        return;
    email_ = email;
    emit emailChanged();
}

void TwoFactorLoginController::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged();
}

void TwoFactorLoginController::setCode(const QString &code)
{
    if (code_ == code)
        return;
    code_ = code;
    emit codeChanged();
    // Typing the sixth character verifies at once; verify checks busy_ again.
    if (code_.size() == 6 && !busy_)
        verify();
}

void TwoFactorLoginController::start()
{
    // Only the first call creates a challenge.
    if (started_)
        return;
    started_ = true;
    runDetached(createChallenge(), QStringLiteral("two-factor: challenge"));
}

QCoro::Task<> TwoFactorLoginController::createChallenge()
{
    QPointer<TwoFactorLoginController> self(this);
    setBusy(true);
    bool failed = false;
    try {
        SupabaseService &service = SupabaseService::instance();
        std::optional<QString> factorId = co_await service.fetchTotpFactorIdViaRpc();
        // Without a TOTP factor no challenge is made and no error is shown; verifyCode later
        // reports that state as an invalid code.
        if (self && factorId) {
            QString challenge = co_await service.createTotpChallenge(*factorId);
            if (self)
                challengeId_ = challenge;
        }
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        errorMessage_ = kPrefix + QStringLiteral("failed_challenge");
        emit errorsChanged();
    }
    setBusy(false);
}

void TwoFactorLoginController::verify()
{
    if (busy_)
        return;
    // Length is checked before trimming, so a code padded with spaces passes this step but is
    // caught just below with its own message.
    if (code_.isEmpty())
        codeError_ = kPrefix + QStringLiteral("required_code");
    else if (code_.size() != 6)
        codeError_ = kPrefix + QStringLiteral("must_be_6_digits");
    else
        codeError_.clear();
    if (codeError_.isEmpty() && code_.trimmed().size() != 6)
        errorMessage_ = kPrefix + QStringLiteral("enter_valid_code");
    emit errorsChanged();
    // A code rejected here leaves an earlier errorMessage_ in place; verifyCode clears it only
    // when a check actually starts.
    if (!codeError_.isEmpty() || code_.trimmed().size() != 6)
        return;
    runDetached(verifyCode(code_.trimmed()), QStringLiteral("two-factor: verify"));
}

QCoro::Task<> TwoFactorLoginController::verifyCode(QString code)
{
    QPointer<TwoFactorLoginController> self(this);
    setBusy(true);
    errorMessage_.clear();
    emit errorsChanged();
    bool verified = false;
    try {
        SupabaseService &service = SupabaseService::instance();
        std::optional<QString> factorId = co_await service.fetchTotpFactorIdViaRpc();
        if (!self)
            co_return;
        // A missing factor or challenge skips verification, which then ends as invalid_code.
        if (factorId && !challengeId_.isEmpty()) {
            QString challenge = challengeId_;
            try {
                co_await service.verifyTotpCode(challenge, code, *factorId);
                verified = true;
            } catch (const std::exception &) {
                // Only an expired challenge is retried; any other failure is rethrown to the outer
                // catch and reported as an invalid code.
                if (!failureText(std::current_exception()).contains(QLatin1String("mfa_challenge_expired")))
                    throw;
            }
            if (!verified) {
                // The challenge ran out: one fresh challenge, one more try.
                QString fresh = co_await service.createTotpChallenge(*factorId);
                if (!self)
                    co_return;
                challengeId_ = fresh;
                co_await service.verifyTotpCode(fresh, code, *factorId);
                verified = true;
            }
        }
    } catch (...) {
        verified = false;
    }
    if (!self)
        co_return;
    if (verified) {
        co_await routeAfterSuccess();
        if (!self)
            co_return;
    } else {
        errorMessage_ = kPrefix + QStringLiteral("invalid_code");
        emit errorsChanged();
    }
    setBusy(false);
}

QCoro::Task<> TwoFactorLoginController::routeAfterSuccess()
{
    QPointer<TwoFactorLoginController> self(this);
    bool registered = true;
    try {
        registered = co_await DeviceService::instance().isCurrentDeviceRegistered();
    } catch (...) {
        // A failed registration check counts as registered, so the user goes to the dashboard.
        registered = true;
    }
    if (!self)
        co_return;
    Navigator::instance().replace(registered ? QStringLiteral("/dashboard") : QStringLiteral("/device-setup"));
}

void TwoFactorLoginController::backToLogin()
{
    // Ignored while a challenge or verification is in flight.
    if (busy_)
        return;
    runDetached(signOutToLogin(QPointer<QObject>(this)), QStringLiteral("two-factor: back"));
}


} // namespace quorvel
