// Asks a user who signed in on a computer the account has not registered
// for the authenticator app's code; then device setup or the dashboard.
#pragma once

#include "utils/crash_reporting.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quorvel {

class TwoFactorLoginController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString codeError READ codeError NOTIFY errorsChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorsChanged)

public:
    explicit TwoFactorLoginController(QObject *parent = nullptr);

    QString email() const { return email_; }
    void setEmail(const QString &email);
    QString code() const { return code_; }
    // Typing: a sixth character while not busy verifies at once.
    void setCode(const QString &code);
    bool busy() const { return busy_; }
    // Translation keys.
    QString codeError() const { return codeError_; }
    QString errorMessage() const { return errorMessage_; }
    QString challengeId() const { return challengeId_; }

    // Opening: the first challenge.
    Q_INVOKABLE void start();
    Q_INVOKABLE void verify();
    Q_INVOKABLE void backToLogin();

signals:
    void emailChanged();
    void codeChanged();
    void busyChanged();
    void errorsChanged();

private:
    QCoro::Task<> createChallenge();
    QCoro::Task<> verifyCode(QString code);
    QCoro::Task<> routeAfterSuccess();
    void setBusy(bool busy);

    QString email_;
    QString code_;
    bool busy_ = false;
    bool started_ = false;
    QString codeError_;
    QString errorMessage_;
    QString challengeId_;
    // The page shows the code typed in clear: no window picture in a crash
    // report while it lives.
    CrashSecretView secretView_;
};

} // namespace quorvel
