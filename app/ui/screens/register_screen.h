// The page of "/register": sign-up after the terms are accepted, then the
// e-mailed code entry in place of this page; browser sign-up goes to "/auth".
#pragma once

#include "auth_screen_base.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quorvel {

// Holds the sign-up form for QML. Edits go through set(), and validation results are exposed as
// error keys.
class RegisterController : public AuthScreenBase {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY formChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY formChanged)
    Q_PROPERTY(QString confirmPassword READ confirmPassword WRITE setConfirmPassword NOTIFY formChanged)
    Q_PROPERTY(bool acceptTerms READ acceptTerms WRITE setAcceptTerms NOTIFY formChanged)
    Q_PROPERTY(bool obscurePassword READ obscurePassword WRITE setObscurePassword NOTIFY formChanged)
    Q_PROPERTY(bool obscureConfirmPassword READ obscureConfirmPassword WRITE setObscureConfirmPassword NOTIFY formChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString confirmPasswordError READ confirmPasswordError NOTIFY fieldErrorsChanged)

public:
    // Compared with QString::size(), so it counts UTF-16 units. For example, "abc12" (5 units) is
    // rejected.
    static constexpr int kMinPasswordLength = 6;

    explicit RegisterController(QObject *parent = nullptr);

    QString email() const { return email_; }
    void setEmail(const QString &v) { set(email_, v); }
    QString password() const { return password_; }
    void setPassword(const QString &v) { set(password_, v); }
    QString confirmPassword() const { return confirmPassword_; }
    void setConfirmPassword(const QString &v) { set(confirmPassword_, v); }
    bool acceptTerms() const { return acceptTerms_; }
    void setAcceptTerms(bool v) { set(acceptTerms_, v); }
    bool obscurePassword() const { return obscurePassword_; }
    void setObscurePassword(bool v) { set(obscurePassword_, v); }
    bool obscureConfirmPassword() const { return obscureConfirmPassword_; }
    void setObscureConfirmPassword(bool v) { set(obscureConfirmPassword_, v); }
    QString emailError() const { return emailError_; }
    QString passwordError() const { return passwordError_; }
    QString confirmPasswordError() const { return confirmPasswordError_; }

    Q_INVOKABLE void handleRegister();
    Q_INVOKABLE void handleOAuthLogin(const QString &provider);
    Q_INVOKABLE void backToLogin();

signals:
    void formChanged();
    void fieldErrorsChanged();

protected:
    // Receives browser sign-in failures from the base class together with their text.
    void onBrowserSignInFailed(std::exception_ptr failure, const QString &text) override;

private:
    // Assigns and emits formChanged only when the value differs, so rebinding the same text does
    // not notify.
    template<typename T>
    void set(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        emit formChanged();
    }
    bool validate();
    // Takes its strings by value so they stay in the coroutine frame across its suspension.
    QCoro::Task<> signUp(QString email, QString password);

    QString email_;
    QString password_;
    QString confirmPassword_;
    bool acceptTerms_ = false;
    // Both password fields start hidden.
    bool obscurePassword_ = true;
    bool obscureConfirmPassword_ = true;
    // Translation keys, empty when the field is valid; set only by validate().
    QString emailError_;
    QString passwordError_;
    QString confirmPasswordError_;
};

} // namespace quorvel
