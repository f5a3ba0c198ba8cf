// The security centre of the settings page: the three cards (e-mail,
// password, authenticator) and the status panel are its view; this state
// runs the authenticator road (an e-mailed code, then the authenticator
// dialog) and tells the page when the second factor may have changed.
#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quorvel {

// The centred messages of the authenticator dialogs.
enum class SecurityMessage { SetupError, InvalidCode, EnabledSuccess, VerificationFailed, TwoFactorDisabled, WrongCode };

class SecuritySectionState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY inputsChanged)
    Q_PROPERTY(bool totpEnabled READ totpEnabled WRITE setTotpEnabled NOTIFY inputsChanged)

public:
    explicit SecuritySectionState(QObject *parent = nullptr);

    static QUrl centeredMessageUrl();
    // Opens the centred message of that occasion over the window.
    static void showMessage(SecurityMessage message);
    // The translation keys of the message: title, text.
    static QStringList messageKeys(SecurityMessage message);

    QString email() const { return email_; }
    void setEmail(const QString &email);
    bool totpEnabled() const { return totpEnabled_; }
    void setTotpEnabled(bool enabled);

    // The authenticator card. Does nothing while the address is unknown.
    Q_INVOKABLE void startAuthenticatorRoad();
    QCoro::Task<> authenticatorRoad();
    // Reads the status, opens the authenticator dialog and returns once it
    // is shown; a failed factor lookup throws and opens nothing.
    QCoro::Task<> showAuthenticatorDialog();
    // Whether the account has an enabled factor; this section's value when
    // the answer says nothing clear. Never throws.
    QCoro::Task<bool> totpEnabledOnce();

signals:
    void inputsChanged();
    // The page re-reads the two-factor status.
    void mfaChanged();

private:
    QString email_;
    bool totpEnabled_ = false;
};

} // namespace quorvel
