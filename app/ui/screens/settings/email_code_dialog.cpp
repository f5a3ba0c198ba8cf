/*
 * Drives a dialog that mails a one-time code and checks it, for the OTP type and address that QML
 * sets. send or resend mails the code and, once it is mailed, starts a resend countdown that ticks
 * once a second. editCode keeps only digits, up to kCodeLength, and checks on its own when the
 * code is full; verify checks on demand. A generation counter lets stopCountdown cancel pending
 * ticks without holding timer handles. After accepted is emitted, done_ blocks any further sending
 * or checking.
 */
#include "email_code_dialog.h"

#include "ui/account_support.h"

#include <QPointer>

namespace quorvel {

EmailCodeDialogState::EmailCodeDialogState(QObject *parent) : QObject(parent) {}

EmailCodeDialogState::~EmailCodeDialogState() { stopCountdown(); }

QUrl EmailCodeDialogState::dialogUrl()
{
    return QUrl(QString::fromUtf8("qrc:/Quorvel/ui/screens/settings/EmailCodeDialog.qml"));
}

QVariantMap EmailCodeDialogState::properties(OTPType type, const QString &email)
{
    return {{QString::fromUtf8("type"), typeName(type)}, {QString::fromUtf8("email"), email}};
}

QString EmailCodeDialogState::typeName(OTPType type)
{
    switch (type) {
    case OTPType::registration:
        return QString::fromUtf8("registration");
    case OTPType::twoFactorSetup:
        return QString::fromUtf8("twoFactorSetup");
    case OTPType::twoFactorDisable:
        return QString::fromUtf8("twoFactorDisable");
    }
    return {};
}

void EmailCodeDialogState::setTypeName(const QString &name)
{
    // Any name other than twoFactorDisable, registration included, maps to twoFactorSetup.
    const OTPType type = name == QLatin1String("twoFactorDisable") ? OTPType::twoFactorDisable : OTPType::twoFactorSetup;
    if (type == type_)
        return;
    type_ = type;
    emit inputsChanged();
}

void EmailCodeDialogState::setEmail(const QString &email)
{
    if (email == email_)
        return;
    email_ = email;
    emit inputsChanged();
}

QString EmailCodeDialogState::digitsOnly(const QString &text)
{
    QString digits;
    // Non-digits are dropped, and reading stops once kCodeLength digits are kept; for example,
    // "1a2b" keeps "12".
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
        if (digits.size() == kCodeLength)
            break;
    }
    return digits;
}

void EmailCodeDialogState::send() { sendCode(false); }

void EmailCodeDialogState::resend() { sendCode(true); }

QCoro::Task<> EmailCodeDialogState::sendCode(bool again)
{
    // No sending while a send is still out, or after the code was accepted.
    if (isSending_ || done_)
        co_return;
    isSending_ = true;
    errorMessage_.clear();
    emit stateChanged();
    QPointer<EmailCodeDialogState> self(this);
    bool mailed = false;
    QString failure;
    try {
        mailed = co_await OTPService::instance().sendOTPEmail(email_, type_);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    isSending_ = false;
    // The error names the attempt: resend and first send each get their own prefix before the
    // failure text.
    if (!failure.isEmpty()) {
        errorMessage_ = (again ? QString::fromUtf8("Failed to resend code: ") : QString::fromUtf8("Failed to send verification code: "))
                        + failure;
        emit stateChanged();
        co_return;
    }
    // A false result from sendOTPEmail, as opposed to an exception, lands here.
    if (!mailed) {
        // Not claimed as sent, and no countdown: the user may try again now.
        errorMessage_ = trKey(QString::fromUtf8("client_custom.settings.code_not_sent"));
        stopCountdown();
        resendCountdown_ = 0;
        emit stateChanged();
        co_return;
    }
    codeSent_ = true;
    emit stateChanged();
    startCountdown();
}

void EmailCodeDialogState::startCountdown()
{
    // A new generation orphans the ticks of any earlier countdown, so a resend restarts from
    // kCountdownSeconds rather than running two countdowns.
    const quint64 generation = ++timerGeneration_;
    resendCountdown_ = kCountdownSeconds;
    emit stateChanged();
    ScreenTimers::singleShot(1000, this, [this, generation] { tick(generation); });
}

void EmailCodeDialogState::stopCountdown() { ++timerGeneration_; }

void EmailCodeDialogState::tick(quint64 generation)
{
    // Ticks of a stopped or replaced countdown, or of one already at zero, end here; each live
    // tick schedules the next one until zero.
    if (generation != timerGeneration_ || resendCountdown_ <= 0)
        return;
    --resendCountdown_;
    emit stateChanged();
    if (resendCountdown_ > 0)
        ScreenTimers::singleShot(1000, this, [this, generation] { tick(generation); });
}

void EmailCodeDialogState::editCode(const QString &text)
{
    const QString digits = digitsOnly(text);
    if (!errorMessage_.isEmpty()) {
        errorMessage_.clear();
        emit stateChanged();
    }
    // Always announced: the field must drop what was refused even when the
    // kept digits are unchanged.
    code_ = digits;
    emit codeChanged();
    // A full code is checked at once, without a button press.
    if (code_.size() == kCodeLength)
        check(code_);
}

void EmailCodeDialogState::verify()
{
    if (code_.size() != kCodeLength)
        return;
    if (!errorMessage_.isEmpty()) {
        errorMessage_.clear();
        emit stateChanged();
    }
    check(code_);
}

QCoro::Task<> EmailCodeDialogState::check(QString code)
{
    // One check at a time, and none after acceptance: the sixth digit and a
    // press of the button together must not accept twice.
    if (email_.isEmpty() || checking_ || done_)
        co_return;
    // Set before the await, so the guard above holds for the whole verification.
    checking_ = true;
    QPointer<EmailCodeDialogState> self(this);
    const OTPVerificationResult result = co_await OTPService::instance().verifyOTP(email_, code, type_);
    if (!self)
        co_return;
    // A failed check leaves done_ false and the countdown running, so the user can retype the code
    // or resend it.
    checking_ = false;
    if (result.success) {
        done_ = true;
        stopCountdown();
        emit accepted();
        co_return;
    }
    errorMessage_ = trKey(QString::fromUtf8("settings.incorrect_code"));
    emit stateChanged();
}

void EmailCodeDialogState::cancel()
{
    stopCountdown();
    emit closeRequested();
}

} // namespace quorvel
