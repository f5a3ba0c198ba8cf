// Where a signed-in user with an unconfirmed address waits: watches the
// signed-in user (on opening, on each sign-in event and every 2 s, without
// asking the backend), resends the sign-up mail, or signs out.
#pragma once

#include <supabase/auth_client.h>

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quorvel {

class EmailConfirmationController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(bool resending READ resending NOTIFY resendingChanged)
    Q_PROPERTY(bool confirmed READ confirmed NOTIFY confirmedChanged)

public:
    static constexpr int kCheckIntervalMs = 2000;
    static constexpr int kSuccessAnimationMs = 800;
    static constexpr int kAfterSuccessMs = 1500;

    explicit EmailConfirmationController(QObject *parent = nullptr);
    ~EmailConfirmationController() override;

    QString email() const { return email_; }
    void setEmail(const QString &email);
    bool resending() const { return resending_; }
    bool confirmed() const { return confirmed_; }

    // Opening: listens, looks at the user now, then every 2 s.
    Q_INVOKABLE void start();
    Q_INVOKABLE void resendConfirmation();
    Q_INVOKABLE void backToSignIn();

signals:
    void emailChanged();
    void resendingChanged();
    void confirmedChanged();

private:
    static bool isConfirmed(const supabase::User &user) { return !user.emailConfirmedAt().isEmpty(); }
    void checkEmailConfirmation();
    void scheduleCheck();
    void runSuccess();
    QCoro::Task<> resend(QString email);

    QString email_;
    bool started_ = false;
    bool resending_ = false;
    bool confirmed_ = false;
    bool handedOver_ = false;
    bool listening_ = false;
    supabase::AuthSubscription subscription_;
};

} // namespace quorvel
