/*
 * Drives the six-box code entry. edit() keeps one digit per box and moves the focus, and a digit
 * in the last box calls verify(), which runs verifyCode() detached against OTPService. resend(),
 * which start() also uses, numbers each send, arms a 15 s limit timer and runs sendCode();
 * whichever of the timer or the answer reaches finishSend() first wins, and the other is dropped.
 * A successful send starts a 60 s countdown that tick() steps once per second. Once success_ is
 * set, edits and resends are refused, and verified() follows after two chained timers.
 */
#include "otp_verification.h"

#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "utils/detach.h"

#include <QPointer>

namespace quorvel {

OtpEntryController::OtpEntryController(QObject *parent) : QObject(parent)
{
    // The list always has kBoxes entries, so edit() can index it directly and joining it gives the
    // code in box order.
    for (int i = 0; i < kBoxes; ++i)
        digits_ << QString();
}

void OtpEntryController::setEmail(const QString &email)
{
    if (email_ == email)
        return;
    email_ = email;
    emit emailChanged();
}

void OtpEntryController::setTypeName(const QString &name)
{
    // Only the three listed types can be chosen; an unknown name leaves type_ unchanged and emits
    // nothing. emailChanged is also the notify signal of the type property.
    for (OTPType type : {OTPType::registration, OTPType::twoFactorSetup, OTPType::twoFactorDisable}) {
        if (otpTypeName(type) == name && type_ != type) {
            type_ = type;
            emit emailChanged();
        }
    }
}

QString OtpEntryController::resendButtonText() const
{
    // A countdown below 1 means resending is allowed, as in resendEnabled(); otherwise the wait
    // text gets the remaining seconds, e.g. "42".
    return resendCooldown_ < 1 ? trKey(QStringLiteral("auth.verify.resendBtn"))
                               : trKey(QStringLiteral("auth.verify.resendWait"), {QString::number(resendCooldown_)});
}

void OtpEntryController::setFocus(int index)
{
    if (focusIndex_ != index) {
        focusIndex_ = index;
        emit focusIndexChanged();
    }
    // Emitted even when the index is unchanged, so the view can pull the focus back into a box the
    // user left.
    emit focusRequested(index);
}

void OtpEntryController::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged();
}

void OtpEntryController::setErrorMessage(const QString &message)
{
    if (errorMessage_ == message)
        return;
    errorMessage_ = message;
    emit errorMessageChanged();
}

void OtpEntryController::start() { resend(); }

void OtpEntryController::edit(int index, const QString &text)
{
    // Out-of-range boxes and any edit after success are ignored; every accepted edit clears the
    // last error.
    if (index < 0 || index >= kBoxes || success_)
        return;
    setErrorMessage({});
    const QString before = digits_.at(index);
    // Deleting from an empty box does nothing; otherwise the digit goes and the focus steps back
    // one box, so backspace walks leftwards.
    if (text.isEmpty()) {
        if (before.isEmpty())
            return;
        digits_[index].clear();
        emit digitsChanged();
        if (index > 0)
            setFocus(index - 1);
        return;
    }
    if (!before.isEmpty()) {
        // A box holds one digit; more typed or pasted into it is dropped.
        emit digitsChanged();
        return;
    }
    // Only the first ASCII digit of the text is kept, e.g. "a7b3" gives "7"; text with no digit
    // leaves the box empty and the focus where it was.
    QString digit;
    for (QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digit = c;
            break;
        }
    }
    digits_[index] = digit;
    emit digitsChanged();
    if (digit.isEmpty())
        return;
    // A digit moves the focus to the next box; in the last box the focus is dropped (-1) and the
    // joined code is checked at once.
    if (index + 1 < kBoxes) {
        setFocus(index + 1);
    } else {
        setFocus(-1);
        verify();
    }
}

void OtpEntryController::clearInputs()
{
    for (QString &digit : digits_)
        digit.clear();
    emit digitsChanged();
    setFocus(0);
}

void OtpEntryController::verify()
{
    // Empty boxes add nothing to the join, so a partly filled entry gives a code shorter than six
    // characters.
    const QString code = digits_.join(QString());
    if (!OTPService::isValidOTPFormat(code)) {
        setErrorMessage(trKey(QStringLiteral("auth.verify.invalidCode")));
        return;
    }
    runDetached(verifyCode(code), QStringLiteral("code entry: verify"));
}

QCoro::Task<> OtpEntryController::verifyCode(QString code)
{
    // The guard lets the coroutine see that the controller was destroyed during the await before
    // it touches any member.
    QPointer<OtpEntryController> self(this);
    setBusy(true);
    setErrorMessage({});
    // Copied before the await, so a change to the email or type during the request does not alter
    // what is checked.
    QString email = email_;
    OTPType type = type_;
    bool accepted = false;
    try {
        const OTPVerificationResult result = co_await OTPService::instance().verifyOTP(email, code, type);
        accepted = result.success;
    } catch (...) {
        accepted = false;
    }
    if (!self)
        co_return;
    if (accepted) {
        // A second accepted answer after success does nothing, so verified() is emitted at most
        // once per controller.
        if (!success_) {
            success_ = true;
            emit successChanged();
            // The success card grows for 800 ms, stays 1.5 s, then the caller goes on.
            ScreenTimers::singleShot(kSuccessAnimationMs, this, [this, code] {
                ScreenTimers::singleShot(kAfterSuccessMs, this, [this, code] { emit verified(code); });
            });
        }
    } else if (!success_) {
        // A rejection that arrives after success is ignored; otherwise the boxes are emptied and
        // the focus goes back to the first one.
        setErrorMessage(trKey(QStringLiteral("auth.verify.wrongCode")));
        clearInputs();
    }
    setBusy(false);
}

void OtpEntryController::resend()
{
    // Refused while the countdown runs and after success; start() goes through this check too.
    if (!resendEnabled() || success_)
        return;
    // Each send gets a new number, and finishSend() acts only on the latest, so a late answer or
    // timer from an earlier send is dropped.
    const quint64 attempt = ++sendAttempt_;
    sendPending_ = true;
    setBusy(true);
    setErrorMessage({});
    ScreenTimers::singleShot(kSendLimitMs, this, [this, attempt] {
        // No answer in time: a later answer is ignored.
        finishSend(attempt, QStringLiteral("client_custom.otp.network_error"), false);
    });
    runDetached(sendCode(attempt), QStringLiteral("code entry: send"));
}

QCoro::Task<> OtpEntryController::sendCode(quint64 attempt)
{
    QPointer<OtpEntryController> self(this);
    QString email = email_;
    OTPType type = type_;
    bool sent = false;
    bool failed = false;
    try {
        sent = co_await OTPService::instance().sendOTPEmail(email, type);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    // An exception gives the same network-error key as the timeout; a false answer gives the
    // failed-send key.
    if (failed)
        finishSend(attempt, QStringLiteral("client_custom.otp.network_error"), false);
    else
        finishSend(attempt, sent ? QString() : QStringLiteral("client_custom.otp.failed_send_code"), sent);
}

void OtpEntryController::finishSend(quint64 attempt, const QString &errorKey, bool sent)
{
    // The first of the limit timer or the answer to finish the current attempt wins; sendPending_
    // then turns the other away.
    if (attempt != sendAttempt_ || !sendPending_)
        return;
    sendPending_ = false;
    if (sent) {
        startCooldown();
        DialogHost::instance().showSuccess(trKey(QStringLiteral("auth.verify.codeSent"), {email_}));
    } else {
        setErrorMessage(trKey(errorKey));
    }
    setBusy(false);
}

void OtpEntryController::startCooldown()
{
    // A new generation ends any older tick chain, since a stale tick returns at its first check.
    const quint64 generation = ++cooldownGeneration_;
    resendCooldown_ = kCooldownSeconds;
    emit resendCooldownChanged();
    ScreenTimers::singleShot(1000, this, [this, generation] { tick(generation); });
}

void OtpEntryController::tick(quint64 generation)
{
    if (generation != cooldownGeneration_)
        return;
    --resendCooldown_;
    emit resendCooldownChanged();
    // Counts 60, 59, ... 0 in 1 s steps and stops scheduling at 0, when resendEnabled() turns true
    // again.
    if (resendCooldown_ >= 1)
        ScreenTimers::singleShot(1000, this, [this, generation] { tick(generation); });
}

} // namespace quorvel
