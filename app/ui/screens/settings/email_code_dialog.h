// The e-mailed code dialog of the security centre: a six-digit code mailed
// to the account's address on request, a resend after a 60 s countdown, and
// the check. The view answers `true` once the code is accepted; cancelling
// closes it without an answer. Opened with {type: "twoFactorSetup" or
// "twoFactorDisable", email}.
#pragma once

#include "services/otp_service.h"

#include "utils/crash_reporting.h"

#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quorvel {

class EmailCodeDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString type READ typeName WRITE setTypeName NOTIFY inputsChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY inputsChanged)
    Q_PROPERTY(QString code READ code NOTIFY codeChanged)
    Q_PROPERTY(bool codeSent READ codeSent NOTIFY stateChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(int resendCountdown READ resendCountdown NOTIFY stateChanged)

public:
    static constexpr int kCountdownSeconds = 60;
    static constexpr int kCodeLength = 6;

    explicit EmailCodeDialogState(QObject *parent = nullptr);
    ~EmailCodeDialogState() override;

    static QUrl dialogUrl();
    // What the dialog is opened with.
    static QVariantMap properties(OTPType type, const QString &email);
    static QString typeName(OTPType type);
    // The digits of `text`, at most six: whatever is typed or pasted.
    static QString digitsOnly(const QString &text);

    QString typeName() const { return typeName(type_); }
    void setTypeName(const QString &name);
    OTPType type() const { return type_; }
    QString email() const { return email_; }
    void setEmail(const QString &email);
    QString code() const { return code_; }
    bool codeSent() const { return codeSent_; }
    bool isSending() const { return isSending_; }
    QString errorMessage() const { return errorMessage_; }
    int resendCountdown() const { return resendCountdown_; }

    Q_INVOKABLE void send();
    Q_INVOKABLE void resend();
    // The field's new text; the field then shows code(). The sixth digit
    // checks the code at once.
    Q_INVOKABLE void editCode(const QString &text);
    // The verify button: checks a code of six digits, else nothing.
    Q_INVOKABLE void verify();
    Q_INVOKABLE void cancel();

signals:
    void inputsChanged();
    void codeChanged();
    void stateChanged();
    // The code was accepted: the view answers and closes (at most once).
    void accepted();
    void closeRequested();

private:
    QCoro::Task<> sendCode(bool again);
    QCoro::Task<> check(QString code);
    void startCountdown();
    void stopCountdown();
    void tick(quint64 generation);

    OTPType type_ = OTPType::twoFactorSetup;
    QString email_;
    QString code_;
    bool codeSent_ = false;
    bool isSending_ = false;
    bool checking_ = false;
    bool done_ = false;
    QString errorMessage_;
    int resendCountdown_ = 0;
    quint64 timerGeneration_ = 0;
    CrashSecretView secretView_;
};

} // namespace quorvel
