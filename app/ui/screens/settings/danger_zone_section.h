// The danger zone's two account-wide actions: sign out on every device, and
// delete the account (a warning, then the word DELETE, the password and,
// for an account with a second factor, an authenticator code). Whenever
// the local session is gone afterwards, the window goes to the sign-in
// gate, also when the server call failed: a dashboard without a session
// would only fail from then on.
#pragma once

#include "utils/crash_reporting.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quorvel {

class SignOutAllDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    using QObject::QObject;
    static QUrl dialogUrl();

    bool busy() const { return busy_; }
    Q_INVOKABLE void confirm();
    QCoro::Task<> confirmTask();

signals:
    void busyChanged();
    void closeRequested();

private:
    bool busy_ = false;
};

class DeleteAccountDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString word READ word WRITE setWord NOTIFY formChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY formChanged)
    // Not a rebuild: the code does not ask for the factor status again.
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY formChanged)
    Q_PROPERTY(bool showCodeField READ showCodeField NOTIFY codeFieldChanged)
    Q_PROPERTY(bool deleteEnabled READ deleteEnabled NOTIFY formChanged)

public:
    using QObject::QObject;
    static QUrl warningUrl();
    static QUrl dialogUrl();
    // The word upper-cased is "DELETE" (not trimmed) and a password is typed.
    static bool deleteEnabled(const QString &word, const QString &password, bool busy);

    QString word() const { return word_; }
    void setWord(const QString &word);
    QString password() const { return password_; }
    void setPassword(const QString &password);
    QString code() const { return code_; }
    void setCode(const QString &code);
    bool busy() const { return busy_; }
    bool showCodeField() const { return showCodeField_; }
    bool deleteEnabled() const { return deleteEnabled(word_, password_, busy_); }
    // Status requests sent so far (tests).
    int statusRequests() const { return requestSeq_; }

    // The dialog was shown: its first factor-status request.
    Q_INVOKABLE void start();
    Q_INVOKABLE void deleteAccount();
    QCoro::Task<> deleteTask();

signals:
    void formChanged();
    void codeChanged();
    void codeFieldChanged();
    void closeRequested();

private:
    // Every rebuild asks for the factor status; only the latest answer counts.
    void rebuild();
    QCoro::Task<> askFactorStatus(int seq);
    void setBusy(bool busy);

    QString word_;
    QString password_;
    QString code_;
    bool busy_ = false;
    bool showCodeField_ = false;
    int requestSeq_ = 0;
    // Its code field shows the authenticator code in clear.
    CrashSecretView secretView_;
};

} // namespace quorvel
