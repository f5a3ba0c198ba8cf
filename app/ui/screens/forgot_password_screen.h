// Asks the backend for a password-recovery mail; after each successful
// request the page says the mail is on its way.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quorvel {

class ForgotPasswordController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY emailErrorChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool sent READ sent NOTIFY sentChanged)

public:
    explicit ForgotPasswordController(QObject *parent = nullptr);

    QString email() const { return email_; }
    void setEmail(const QString &email);
    QString emailError() const { return emailError_; }
    bool busy() const { return busy_; }
    bool sent() const { return sent_; }

    Q_INVOKABLE void handleResetPassword();
    // Back to an empty request form.
    Q_INVOKABLE void sendAnother();
    Q_INVOKABLE void close();

signals:
    void emailChanged();
    void emailErrorChanged();
    void busyChanged();
    void sentChanged();

private:
    QCoro::Task<> request(QString email);
    void setBusy(bool busy);

    QString email_;
    QString emailError_;
    bool busy_ = false;
    bool sent_ = false;
};

} // namespace quorvel
