// The authentication gate, the page of "/auth": decides where a start, a
// sign-in or a sign-out leads, or leaves a waiting share to the
// share-intent service.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "shell_seams.h"

namespace quorvel {

class AuthWrapperController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool isCheckingSecurity READ isCheckingSecurity NOTIFY stateChanged)
    // The translation key of the text under the progress circle, or empty.
    Q_PROPERTY(QString statusKey READ statusKey NOTIFY stateChanged)
    // The session service could not be set up; the page offers a retry.
    Q_PROPERTY(bool backendUnavailable READ backendUnavailable NOTIFY stateChanged)
    // Whether this page is the one on top (set by the view).
    Q_PROPERTY(bool current READ isCurrent WRITE setCurrent NOTIFY currentChanged)

public:
    static constexpr int kRecheckDelayMs = 500;

    explicit AuthWrapperController(QObject *parent = nullptr);
    ~AuthWrapperController() override;
    // How many gates exist: at most one may (tests check the roads).
    static int liveCount();

    Q_INVOKABLE void start();
    Q_INVOKABLE void retry();

    bool isLoading() const { return isLoading_; }
    bool isCheckingSecurity() const { return isCheckingSecurity_; }
    bool hasRegisteredDevice() const { return hasRegisteredDevice_; }
    bool autoLoginAttempted() const { return autoLoginAttempted_; }
    bool hasNavigated() const { return hasNavigated_; }
    bool isHandlingShareIntent() const { return isHandlingShareIntent_; }
    bool totpEnabled() const { return totpEnabled_; }
    bool backendUnavailable() const { return backendUnavailable_; }
    QString statusKey() const;
    bool isCurrent() const { return current_; }
    void setCurrent(bool current);

signals:
    void stateChanged();
    void currentChanged();

private:
    void tryAutoLogin();
    QCoro::Task<bool> isEmailConfirmed(GateUser user);
    QCoro::Task<> checkUserDevices();
    QCoro::Task<> check2FARequirement();
    QCoro::Task<> navigateToCorrectScreen();
    QCoro::Task<> checkShareIntent();
    QCoro::Task<> retryImpl();
    void listenToAuthChanges();
    void onAuthEvent(const AuthEvent &event);
    void resetChecks();
    void navigateAfterFrame(std::function<void()> go);
    void runPendingRoute();
    void finishShareCheck();

    QPointer<AuthGateBackend> backend_;
    QPointer<ShareIntentPort> share_;
    bool isLoading_ = true;
    bool hasRegisteredDevice_ = false;
    bool autoLoginAttempted_ = false;
    bool hasNavigated_ = false;
    bool isHandlingShareIntent_ = false;
    bool isCheckingSecurity_ = false;
    bool totpEnabled_ = false;
    bool backendUnavailable_ = false;
    // A decision was held back by a pending share; made once the flag clears.
    bool blockedByPendingShare_ = false;
    bool current_ = true;
    bool listening_ = false;
    bool shareCheckDone_ = false;
    std::function<void()> pendingRoute_;
};

} // namespace quorvel
