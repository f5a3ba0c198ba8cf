// The e-mailed code entry: mails a code on opening, takes it in six
// single-digit boxes, checks it, plays the success card and then reports the
// accepted code; a new code may be asked for after a 60 s countdown.
#pragma once

#include "services/otp_service.h"
#include "utils/crash_reporting.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quorvel {

class OtpEntryController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    // "registration", "twoFactorSetup" or "twoFactorDisable".
    Q_PROPERTY(QString type READ typeName WRITE setTypeName NOTIFY emailChanged)
    Q_PROPERTY(QStringList digits READ digits NOTIFY digitsChanged)
    Q_PROPERTY(int focusIndex READ focusIndex NOTIFY focusIndexChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool success READ success NOTIFY successChanged)
    Q_PROPERTY(int resendCooldown READ resendCooldown NOTIFY resendCooldownChanged)
    Q_PROPERTY(QString resendButtonText READ resendButtonText NOTIFY resendCooldownChanged)

public:
    static constexpr int kBoxes = 6;
    static constexpr int kSendLimitMs = 15000;
    static constexpr int kCooldownSeconds = 60;
    static constexpr int kSuccessAnimationMs = 800;
    static constexpr int kAfterSuccessMs = 1500;

    explicit OtpEntryController(QObject *parent = nullptr);

    QString email() const { return email_; }
    void setEmail(const QString &email);
    QString typeName() const { return otpTypeName(type_); }
    void setTypeName(const QString &name);
    QStringList digits() const { return digits_; }
    // The box that should hold the keyboard focus; -1 for none.
    int focusIndex() const { return focusIndex_; }
    bool busy() const { return busy_; }
    QString errorMessage() const { return errorMessage_; }
    bool success() const { return success_; }
    int resendCooldown() const { return resendCooldown_; }
    QString resendButtonText() const;
    bool resendEnabled() const { return resendCooldown_ < 1; }

    // Opening: mails the first code (not awaited).
    Q_INVOKABLE void start();
    // The user changed box `index` to `text`; the box then shows digits()[index].
    Q_INVOKABLE void edit(int index, const QString &text);
    Q_INVOKABLE void verify();
    Q_INVOKABLE void resend();

signals:
    void emailChanged();
    void digitsChanged();
    void focusIndexChanged();
    // Asks the view to put the focus into a box again, also the one it had.
    void focusRequested(int index);
    void busyChanged();
    void errorMessageChanged();
    void successChanged();
    void resendCooldownChanged();
    // The accepted code, 2.3 s after the answer.
    void verified(const QString &code);

private:
    QCoro::Task<> sendCode(quint64 attempt);
    QCoro::Task<> verifyCode(QString code);
    void finishSend(quint64 attempt, const QString &errorKey, bool sent);
    void startCooldown();
    void tick(quint64 generation);
    void clearInputs();
    void setFocus(int index);
    void setBusy(bool busy);
    void setErrorMessage(const QString &message);

    QString email_;
    OTPType type_ = OTPType::registration;
    QStringList digits_;
    int focusIndex_ = 0;
    bool busy_ = false;
    QString errorMessage_;
    bool success_ = false;
    int resendCooldown_ = 0;
    quint64 cooldownGeneration_ = 0;
    quint64 sendAttempt_ = 0;
    bool sendPending_ = false;
    // The page shows the code typed in clear: no window picture in a crash
    // report while it lives.
    CrashSecretView secretView_;
};

} // namespace quorvel
