// Completes a change of the account's e-mail address: mails a code for the
// pending change, takes it, finalises the change and opens the dashboard.
// Opened over the current screen with the new address:
// Navigator.replaceWithPage / a StackView push of
// "qrc:/Quorvel/ui/screens/NewEmailConfirmationScreen.qml" with {newEmail}.
#pragma once

#include "utils/crash_reporting.h"

#include <QJsonValue>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quorvel {

class NewEmailConfirmationController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString newEmail READ newEmail WRITE setNewEmail NOTIFY newEmailChanged)
    Q_PROPERTY(QString code READ code NOTIFY codeChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY stateChanged)
    Q_PROPERTY(bool codeSent READ codeSent NOTIFY stateChanged)
    Q_PROPERTY(bool verifying READ verifying NOTIFY stateChanged)
    Q_PROPERTY(bool changed READ changed NOTIFY stateChanged)
    Q_PROPERTY(bool resending READ resending NOTIFY stateChanged)
    Q_PROPERTY(int resendCountdown READ resendCountdown NOTIFY stateChanged)
    Q_PROPERTY(bool resendEnabled READ resendEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString resendText READ resendText NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)

public:
    static constexpr int kCountdownSeconds = 60;

    explicit NewEmailConfirmationController(QObject *parent = nullptr);

    QString newEmail() const { return newEmail_; }
    void setNewEmail(const QString &email);
    QString code() const { return code_; }
    bool sending() const { return sending_; }
    bool codeSent() const { return codeSent_; }
    bool verifying() const { return verifying_; }
    bool changed() const { return changed_; }
    bool resending() const { return resending_; }
    int resendCountdown() const { return resendCountdown_; }
    bool resendEnabled() const { return !resending_ && resendCountdown_ <= 0; }
    QString resendText() const;
    QString errorMessage() const { return errorMessage_; }

    Q_INVOKABLE void sendInitialCode();
    // The user edited the code field; the field then shows code().
    Q_INVOKABLE void editCode(const QString &text);
    Q_INVOKABLE void verify();
    Q_INVOKABLE void resendCode();

signals:
    void newEmailChanged();
    void codeChanged();
    void stateChanged();
    // The code field is emptied and should take the focus.
    void focusCodeRequested();

private:
    QCoro::Task<> sendInitial();
    QCoro::Task<> finalize(QString code);
    QCoro::Task<> resend();
    void startResendTimer();
    void tick(quint64 generation);
    void stopResendTimer();
    void setError(const QString &message);
    QCoro::Task<QJsonValue> vud(QString action);

    QString newEmail_;
    QString code_;
    bool sending_ = false;
    bool codeSent_ = false;
    bool verifying_ = false;
    bool changed_ = false;
    bool resending_ = false;
    int resendCountdown_ = 0;
    quint64 timerGeneration_ = 0;
    QString errorMessage_;
    // The page shows the code typed in clear: no window picture in a crash
    // report while it lives.
    CrashSecretView secretView_;
};

} // namespace quorvel
