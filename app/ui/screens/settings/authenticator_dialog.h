// The authenticator dialog of the security centre: enrols a TOTP factor,
// shows its key as a QR code and enables it with a code from the app; or,
// when the account has one, removes it after a second e-mailed code and a
// code from the app. Every outcome is told in a centred message.
//
// The key URI holds the shared secret: it lives only in this object while
// the dialog is open, is never logged or handed to the view as text (the
// view gets the QR modules), and the window is left out of crash reports
// while the dialog exists. A factor enrolled here and not enabled is
// deleted when the dialog goes and before the next enrolment, so cancelled
// attempts do not pile up until the backend refuses more.
#pragma once

#include "qr_code_view.h"
#include "security_section.h"

#include "utils/crash_reporting.h"

#include <QByteArray>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {


class AuthenticatorDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Inputs, set by the security section when it opens the dialog.
    Q_PROPERTY(quorvel::SecuritySectionState *section READ section WRITE setSection NOTIFY inputsChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY inputsChanged)
    Q_PROPERTY(bool totpEnabled READ totpEnabled WRITE setTotpEnabled NOTIFY inputsChanged)
    Q_PROPERTY(QString existingFactorId READ existingFactorId WRITE setExistingFactorId NOTIFY inputsChanged)

    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool showCodeStep READ showCodeStep NOTIFY stateChanged)
    Q_PROPERTY(QByteArray qrModules READ qrModules NOTIFY stateChanged)
    Q_PROPERTY(int qrModuleCount READ qrModuleCount NOTIFY stateChanged)

public:
    explicit AuthenticatorDialogState(QObject *parent = nullptr);
    ~AuthenticatorDialogState() override;

    static QUrl dialogUrl();
    // The status answer of `user_totp_enabled` as received (member order
    // kept); `fallback` for anything that is not a clear yes or no.
    static bool totpEnabledFrom(const QByteArray &answer, bool fallback);
    // The enrolment's key URI with the product as issuer and label prefix;
    // the text unchanged when it is not an otpauth totp URI.
    static QString modifyTotpUri(const QString &uri, const QString &email);
    static QString friendlyName(qint64 msSinceEpoch);

    SecuritySectionState *section() const { return section_; }
    void setSection(SecuritySectionState *section);
    QString email() const { return email_; }
    void setEmail(const QString &email);
    bool totpEnabled() const { return totpEnabled_; }
    void setTotpEnabled(bool enabled);
    QString existingFactorId() const { return existingFactorId_; }
    void setExistingFactorId(const QString &id);
    QString code() const { return code_; }
    void setCode(const QString &code);
    bool isLoading() const { return isLoading_; }
    bool showCodeStep() const { return showCodeStep_; }
    QByteArray qrModules() const { return qr_.dark; }
    int qrModuleCount() const { return qr_.size; }

    Q_INVOKABLE void generate();
    Q_INVOKABLE void verifyEnable();
    Q_INVOKABLE void disable();
    // "Close" and "Cancel": the dialog goes.
    Q_INVOKABLE void close();

    QCoro::Task<> generateTask();
    QCoro::Task<> verifyEnableTask();
    QCoro::Task<> disableTask();

    // Tests: the id of the factor this dialog enrolled and has not enabled.
    QString pendingFactorId() const { return pendingFactorId_; }
    QString challengeId() const { return challengeId_; }

signals:
    void inputsChanged();
    void codeChanged();
    void stateChanged();
    void closeRequested();

private:
    void setLoading(bool loading);
    void forgetSecret();
    // Deletes the enrolled, not enabled factor without waiting.
    void dropPendingFactor();
    void finishWithMessage(int message);

    QPointer<SecuritySectionState> section_;
    QString email_;
    bool totpEnabled_ = false;
    QString existingFactorId_;
    QString code_;
    bool isLoading_ = false;
    bool showCodeStep_ = false;
    QString factorId_;
    QString pendingFactorId_;
    QString challengeId_;
    QrMatrix qr_;
    bool closed_ = false;
    CrashSecretView secretView_;
};

} // namespace quorvel

namespace quorvel {

// The removal code dialog: the app's code, trimmed, answered when it has
// six characters; otherwise the centred message for an invalid code.
class RemovalCodeState : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;
    static QUrl dialogUrl();
    // The trimmed code when it has six characters, else nothing.
    static std::optional<QString> acceptedCode(const QString &text);
    Q_INVOKABLE void submit(const QString &text);

signals:
    void answered(const QString &code);

private:
    CrashSecretView secretView_;
};

} // namespace quorvel
