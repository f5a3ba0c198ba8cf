// The page of "/login": password sign-in with the failure in a banner above
// the form, browser sign-in, and the ways to registration and password reset.
#pragma once

#include "auth_screen_base.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>

namespace quorvel {

class LoginController : public AuthScreenBase {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool obscurePassword READ obscurePassword WRITE setObscurePassword NOTIFY obscurePasswordChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    explicit LoginController(QObject *parent = nullptr);

    QString email() const { return email_; }
    void setEmail(const QString &email);
    QString password() const { return password_; }
    void setPassword(const QString &password);
    bool obscurePassword() const { return obscurePassword_; }
    void setObscurePassword(bool obscure);
    // Translation keys; empty when the field passed.
    QString emailError() const { return emailError_; }
    QString passwordError() const { return passwordError_; }
    // The banner's text, already translated; empty hides the banner.
    QString errorMessage() const { return errorMessage_; }

    Q_INVOKABLE void handleLogin();
    Q_INVOKABLE void handleOAuthLogin(const QString &provider);
    Q_INVOKABLE void clearError() { setErrorMessage({}); }
    Q_INVOKABLE void openRegister();
    Q_INVOKABLE void openForgotPassword();

    // The banner text for a failed sign-in: a translated key, or an
    // authentication message that names no known case, as it stands.
    static QString userFriendlyError(std::exception_ptr failure);

signals:
    void emailChanged();
    void passwordChanged();
    void obscurePasswordChanged();
    void fieldErrorsChanged();
    void errorMessageChanged();

protected:
    void onBrowserSignInStarted() override;
    void onBrowserSignInFailed(std::exception_ptr failure, const QString &text) override;

private:
    QCoro::Task<> login(QString email, QString password);
    void setErrorMessage(const QString &message);
    bool validate();

    QString email_;
    QString password_;
    bool obscurePassword_ = true;
    QString emailError_;
    QString passwordError_;
    QString errorMessage_;
};

} // namespace quorvel
