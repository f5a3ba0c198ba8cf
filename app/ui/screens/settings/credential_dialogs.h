// The settings page's dialogs that change the account's credentials: the
// password, and the e-mail address (with its authenticator-code step for
// accounts that have a second factor). Each checks the current password by
// signing in again before it changes anything, and reports in the window's
// message bar with the failure's whole text.
#pragma once

#include "ui/screens/settings_screen.h"

#include "utils/crash_reporting.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quorvel {



// Checks `password` with a password sign-in of the signed-in user; throws
// "No current user email found" or "Current password is incorrect".
QCoro::Task<> verifyCurrentPassword(QString password);

class ChangePasswordDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quorvel::SettingsScreenState *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(QString currentError READ currentError NOTIFY stateChanged)
    Q_PROPERTY(QString newError READ newError NOTIFY stateChanged)
    Q_PROPERTY(QString confirmError READ confirmError NOTIFY stateChanged)

public:
    struct Errors {
        QString current;
        QString newPassword;
        QString confirm;
        bool any() const { return !current.isEmpty() || !newPassword.isEmpty() || !confirm.isEmpty(); }
    };

    explicit ChangePasswordDialogState(QObject *parent = nullptr);

    static QUrl dialogUrl();
    // The form's rules, on the texts as typed (lengths in UTF-16 units).
    static Errors validate(const QString &current, const QString &newPassword, const QString &confirm);

    SettingsScreenState *page() const { return page_; }
    void setPage(SettingsScreenState *page);
    bool isLoading() const { return isLoading_; }
    QString currentError() const { return errors_.current; }
    QString newError() const { return errors_.newPassword; }
    QString confirmError() const { return errors_.confirm; }

    Q_INVOKABLE void submit(const QString &current, const QString &newPassword, const QString &confirm);
    QCoro::Task<> submitTask(QString current, QString newPassword, QString confirm);

signals:
    void pageChanged();
    void stateChanged();
    void closeRequested();

private:
    QPointer<SettingsScreenState> page_;
    bool isLoading_ = false;
    Errors errors_;
};

class ChangeEmailDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quorvel::SettingsScreenState *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY stateChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY stateChanged)

public:
    explicit ChangeEmailDialogState(QObject *parent = nullptr);

    static QUrl dialogUrl();
    static QUrl codeDialogUrl();
    static QString newEmailError(const QString &text);

    SettingsScreenState *page() const { return page_; }
    void setPage(SettingsScreenState *page);
    bool isLoading() const { return isLoading_; }
    QString emailError() const { return emailError_; }
    QString passwordError() const { return passwordError_; }

    Q_INVOKABLE void submit(const QString &newEmail, const QString &password);
    QCoro::Task<> submitTask(QString newEmail, QString password);

signals:
    void pageChanged();
    void stateChanged();
    void closeRequested();

private:
    QPointer<SettingsScreenState> page_;
    bool isLoading_ = false;
    QString emailError_;
    QString passwordError_;
};

// The authenticator code that lets an account with a second factor start
// an e-mail change.
class EmailChangeCodeDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quorvel::SettingsScreenState *page READ page WRITE setPage NOTIFY inputsChanged)
    Q_PROPERTY(QString newEmail READ newEmail WRITE setNewEmail NOTIFY inputsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY inputsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(QString codeError READ codeError NOTIFY stateChanged)

public:
    explicit EmailChangeCodeDialogState(QObject *parent = nullptr);

    static QUrl sentMessageUrl();
    static QString codeError(const QString &text);

    SettingsScreenState *page() const { return page_; }
    void setPage(SettingsScreenState *page);
    QString newEmail() const { return newEmail_; }
    void setNewEmail(const QString &email);
    QString password() const { return password_; }
    void setPassword(const QString &password);
    bool isLoading() const { return isLoading_; }
    QString codeError() const { return codeError_; }

    Q_INVOKABLE void submit(const QString &code);
    QCoro::Task<> submitTask(QString code);

signals:
    void inputsChanged();
    void stateChanged();
    void closeRequested();

private:
    QPointer<SettingsScreenState> page_;
    QString newEmail_;
    QString password_;
    bool isLoading_ = false;
    QString codeError_;
    CrashSecretView secretView_;
};

} // namespace quorvel
