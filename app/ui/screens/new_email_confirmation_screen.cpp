/*
 * Backs the page that confirms a new e-mail address with a six-digit code. sendInitialCode gets a
 * change ID from the vud remote procedure and has the Supabase service mail the code. editCode
 * keeps only digits and verifies once six are typed, and finalize invokes finalize-email-change,
 * clears the cached profile and replaces the page with "/dashboard". resend restarts a countdown
 * of chained single-shot timers, where a generation number lets a newer countdown or a stop
 * silence older ticks. The sending_, verifying_ and changed_ flags stop a second send or
 * verification while one is out, or after the change succeeded.
 */
#include "new_email_confirmation_screen.h"

#include "services/service_error.h"
#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "utils/detach.h"

#include <QJsonObject>
#include <QPointer>

namespace quorvel {

namespace {
const QString kPrefix = QStringLiteral("client_custom.new_email_confirm.");

// Only ASCII digits count, so "12a456" and "12345" both fail.
bool isSixDigits(const QString &text)
{
    if (text.size() != 6)
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}
} // namespace

NewEmailConfirmationController::NewEmailConfirmationController(QObject *parent) : QObject(parent) {}

void NewEmailConfirmationController::setNewEmail(const QString &email)
{
    if (newEmail_ == email)
        return;
    newEmail_ = email;
    emit newEmailChanged();
}

QString NewEmailConfirmationController::resendText() const
{
    // A countdown of 0 or below shows resend_code, and 42 shows resend_in with "42".
    return resendCountdown_ <= 0 ? trKey(kPrefix + QStringLiteral("resend_code"))
                                 : trKey(kPrefix + QStringLiteral("resend_in"), {QString::number(resendCountdown_)});
}

void NewEmailConfirmationController::setError(const QString &message)
{
    // This always emits, even when the message is unchanged.
    errorMessage_ = message;
    emit stateChanged();
}

QCoro::Task<QJsonValue> NewEmailConfirmationController::vud(QString action)
{
    QString name = QStringLiteral("vud");
    QJsonObject params{{QStringLiteral("p_action"), action}};
    // The result is the raw JSON of the call; the actions used here are send_email_confirmation
    // and get_status.
    co_return co_await SupabaseService::instance().client().rpc(name, params);
}

void NewEmailConfirmationController::sendInitialCode()
{
    if (sending_ || codeSent_)
        return;
    runDetached(sendInitial(), QStringLiteral("new e-mail: send code"));
}

QCoro::Task<> NewEmailConfirmationController::sendInitial()
{
    QPointer<NewEmailConfirmationController> self(this);
    // There is no separate emit for the flag; setError's emit on the next line publishes it.
    sending_ = true;
    setError({});
    QString failure;
    try {
        const QJsonValue answer = co_await vud(QStringLiteral("send_email_confirmation"));
        if (!answer.isObject())
            throw ServiceError(QStringLiteral("Failed to get change ID"));
        // A missing level anywhere in the chain yields undefined, so a missing action_result ends
        // in the "No pending email change found" error.
        const QJsonValue changeId = answer.toObject().value(QStringLiteral("action_result")).toObject().value(QStringLiteral("change_id"));
        if (!changeId.isString())
            throw ServiceError(QStringLiteral("No pending email change found"));
        QString id = changeId.toString();
        const bool mailed = co_await SupabaseService::instance().sendNewEmailConfirmation(id);
        // A code that was not mailed is not reported as sent.
        if (!mailed)
            throw ServiceError(QStringLiteral("Failed to send confirmation code"));
        if (!self)
            co_return;
        codeSent_ = true;
        DialogHost::instance().showSuccess(trKey(kPrefix + QStringLiteral("code_sent")));
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        errorMessage_ = trKey(kPrefix + QStringLiteral("failed_send_code"), {failure});
    sending_ = false;
    // A single emit publishes the cleared flag, the message and codeSent_.
    emit stateChanged();
}

void NewEmailConfirmationController::editCode(const QString &text)
{
    QString digits;
    // Non-digits are dropped and input stops at six digits, so pasting "12-34 567" gives "123456"
    // and starts verification.
    for (QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && digits.size() < 6)
            digits += c;
    }
    code_ = digits;
    emit codeChanged();
    setError({});
    if (isSixDigits(code_) && !verifying_ && !changed_)
        runDetached(finalize(code_), QStringLiteral("new e-mail: verify"));
}

void NewEmailConfirmationController::verify()
{
    // This is the same check as in editCode, for the explicit verify action.
    if (isSixDigits(code_) && !verifying_ && !changed_)
        runDetached(finalize(code_), QStringLiteral("new e-mail: verify"));
}

QCoro::Task<> NewEmailConfirmationController::finalize(QString code)
{
    QPointer<NewEmailConfirmationController> self(this);
    // The flag is set before the first await, so edits made during the request do not start a
    // second one.
    verifying_ = true;
    setError({});
    QString errorText;
    bool clearField = false;
    try {
        // The change ID is fetched again here, because sendInitial keeps none.
        const QJsonValue answer = co_await vud(QStringLiteral("get_status"));
        if (!self)
            co_return;
        if (!answer.isObject())
            throw ServiceError(QStringLiteral("Failed to get change ID"));
        const QJsonValue pending = answer.toObject().value(QStringLiteral("pending_changes"));
        // A missing or malformed pending change sets a message but keeps the typed code; only a
        // thrown failure clears the field.
        if (!pending.isObject()) {
            errorText = trKey(kPrefix + QStringLiteral("no_pending_change"));
        } else if (!pending.toObject().value(QStringLiteral("id")).isString()) {
            errorText = trKey(kPrefix + QStringLiteral("invalid_change_id"));
        } else {
            QString name = QStringLiteral("finalize-email-change");
            const QJsonObject body{{QStringLiteral("change_id"), pending.toObject().value(QStringLiteral("id"))},
                                   {QStringLiteral("otp"), code}};
            std::optional<QJsonValue> payload = QJsonValue(body);
            co_await SupabaseService::instance().client().invoke(name, payload);
            if (!self)
                co_return;
            // Setting changed_ stops later edits from verifying again.
            changed_ = true;
            // The address changed: the cached profile no longer holds.
            SupabaseService::instance().clearSharedSudData();
            Navigator::instance().replace(QStringLiteral("/dashboard"));
        }
    } catch (...) {
        errorText = trKey(kPrefix + QStringLiteral("failed_email_change"), {failureText(std::current_exception())});
        // After a failed request the code is emptied and focus is asked for, so the user types it
        // afresh.
        clearField = true;
    }
    if (!self)
        co_return;
    if (!errorText.isEmpty())
        errorMessage_ = errorText;
    if (clearField) {
        code_.clear();
        emit codeChanged();
        emit focusCodeRequested();
    }
    verifying_ = false;
    emit stateChanged();
}

void NewEmailConfirmationController::resendCode()
{
    if (!resendEnabled())
        return;
    runDetached(resend(), QStringLiteral("new e-mail: resend"));
}

void NewEmailConfirmationController::startResendTimer()
{
    // A new generation makes ticks from any earlier chain return at their first check.
    const quint64 generation = ++timerGeneration_;
    resendCountdown_ = kCountdownSeconds;
    emit stateChanged();
    // Each tick schedules the next one a second later, carrying the generation it belongs to.
    ScreenTimers::singleShot(1000, this, [this, generation] { tick(generation); });
}

void NewEmailConfirmationController::tick(quint64 generation)
{
    if (generation != timerGeneration_)
        return;
    // The countdown falls by one per second down to 0, and one more tick then clears resending_.
    if (resendCountdown_ != 0) {
        --resendCountdown_;
        emit stateChanged();
        ScreenTimers::singleShot(1000, this, [this, generation] { tick(generation); });
        return;
    }
    // The first tick that finds 0 ends the countdown.
    resending_ = false;
    emit stateChanged();
}

void NewEmailConfirmationController::stopResendTimer()
{
    // Bumping the generation cancels the pending tick chain.
    ++timerGeneration_;
    resendCountdown_ = 0;
    resending_ = false;
    emit stateChanged();
}

QCoro::Task<> NewEmailConfirmationController::resend()
{
    QPointer<NewEmailConfirmationController> self(this);
    resending_ = true;
    // There is no emit here; startResendTimer's emit on the next line publishes the cleared
    // message.
    errorMessage_.clear();
    // The countdown starts before the request, not after it succeeds.
    startResendTimer();
    QString failure;
    try {
        const QJsonValue answer = co_await vud(QStringLiteral("get_status"));
        if (!answer.isObject())
            throw ServiceError(QStringLiteral("Failed to get change ID"));
        const QJsonValue id = answer.toObject().value(QStringLiteral("pending_changes")).toObject().value(QStringLiteral("id"));
        if (!id.isString())
            co_return; // nothing pending: no mail, no message; the countdown runs on
        QString name = QStringLiteral("send-email-change-confirmation");
        std::optional<QJsonValue> payload = QJsonValue(QJsonObject{{QStringLiteral("change_id"), id}});
        co_await SupabaseService::instance().client().invoke(name, payload);
        if (!self)
            co_return;
        DialogHost::instance().showSuccess(trKey(kPrefix + QStringLiteral("code_resent")));
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    // On success, or when the page is gone, the countdown keeps running.
    if (!self || failure.isEmpty())
        co_return;
    errorMessage_ = trKey(kPrefix + QStringLiteral("failed_resend_code"), {failure});
    // On failure the countdown ends, and its emit publishes the message set just above.
    stopResendTimer();
}

} // namespace quorvel
