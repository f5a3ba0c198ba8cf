// What the sign-in and registration screens share: they listen to
// authentication events while they live, leave for "/auth" at most once and
// only while they are the current screen, and run the browser sign-in whose
// buttons come back after 2 s.
#pragma once

#include <supabase/auth_client.h>

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>

namespace quorvel {

class AuthScreenBase : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool current READ isCurrent WRITE setCurrent NOTIFY currentChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    static constexpr int kBrowserButtonsBackMs = 2000;

    explicit AuthScreenBase(QObject *parent = nullptr);
    ~AuthScreenBase() override;

    bool isCurrent() const { return current_; }
    void setCurrent(bool current);
    bool isLoading() const { return isLoading_; }
    bool hasLeft() const { return left_; }

signals:
    void currentChanged();
    void isLoadingChanged();

protected:
    void setLoading(bool loading);
    // Stops listening and replaces this screen by "/auth", once, and only
    // while this screen is the current one.
    void leave();
    void stopListening();
    // Browser sign-in; failures go to onBrowserSignInFailed unless the
    // browser did not answer in time.
    QCoro::Task<> browserSignIn(QString provider);
    virtual void onBrowserSignInStarted() {}
    virtual void onBrowserSignInFailed(std::exception_ptr, const QString &) {}

private:
    void onAuthState(const supabase::AuthState &state);

    supabase::AuthSubscription subscription_;
    bool listening_ = false;
    bool current_ = true;
    bool isLoading_ = false;
    bool left_ = false;
};

} // namespace quorvel
