// The one process-wide holder of the backend client: set-up, the signed-in
// user, authentication events, its own skew-aware refresh timer, sign-in and
// sign-out, and the account-security operations with the cached profile
// snapshot.
#pragma once

#include "utils/shared_cache.h"

#include <supabase/auth_client.h>
#include <supabase/client.h>
#include <supabase/secret_store.h>

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace supabase {
class SecretStore;
}

namespace quorvel {

struct BackendConfig {
    QUrl url;
    QString anonKey;
    // Not owned; null: the OS keychain.
    supabase::SecretStore *secretStore = nullptr;
};

class SupabaseService : public QObject {
    Q_OBJECT
public:
    static SupabaseService &instance();

    // Sets up the client once; a second call does nothing. A failure leaves
    // the service un-initialised and goes to the caller.
    QCoro::Task<> initialize();
    bool isInitialized() const { return initialized_; }

    // Throws "SupabaseService not initialized. Call initialize() first."
    supabase::Client &client() const;
    // None before initialisation or without a session; never throws.
    std::optional<supabase::User> currentUser() const;
    // The current session's access token, read at each call so a long
    // upload always sends the one the refresh timer keeps fresh.
    std::optional<QString> accessToken() const;
    // `listener` first receives the latest event, then every later one.
    // Throws like client() before initialisation.
    supabase::AuthSubscription authStateChanges(QObject *context, std::function<void(const supabase::AuthState &)> listener);

    // Sign-in and sign-out.
    QCoro::Task<supabase::AuthResponse> signInWithEmail(QString email, QString password);
    QCoro::Task<> signInWithOAuthProvider(QString provider);
    QCoro::Task<> resetPassword(QString email);
    QCoro::Task<> signOut();
    // Drops the session and the per-user caches without asking the server.
    QCoro::Task<> forgetLocalSession();
    QCoro::Task<bool> signOutAllDevices();

    // Account security.
    static QCoro::Task<std::optional<QJsonObject>> getSharedSudData();
    // After a profile save the snapshot is its answer; after a factor,
    // password or e-mail change it is emptied.
    void setSharedSudData(QJsonObject snapshot);
    // A saved profile: the kept snapshot takes the names of the save's
    // answer; with none kept the next reader asks the backend.
    void applySavedProfile(const supabase::User &saved);
    void clearSharedSudData();
    QCoro::Task<bool> fetchTotpEnabledViaRpc();
    QCoro::Task<std::optional<QString>> fetchTotpFactorIdViaRpc();
    QCoro::Task<QJsonObject> enrollTotpFactor(QString friendlyName);
    QCoro::Task<QString> createTotpChallenge(QString factorId);
    QCoro::Task<> verifyTotpCode(QString challengeId, QString code, QString factorId);
    QCoro::Task<> disableMfaFactor(QString factorId);
    QCoro::Task<> initiateEmailChangeWith2FA(QString newEmail, QString password, QString totpCode);
    QCoro::Task<bool> sendNewEmailConfirmation(QString changeId);
    QCoro::Task<bool> deleteAccount(QString confirmation, QString password, QString totpCode);

    // Bug reports (bug_report_submission.cpp): the screenshots are uploaded
    // one after the other, streamed from disk, then one row is filed. When a
    // screenshot could not be uploaded no row is filed and the failure names
    // how many; the uploaded ones stay.
    QCoro::Task<> submitBugReport(QString title, QString description, QStringList screenshotPaths);
    // <uid>/<ms>_<index>[.<ext>]: the extension from the file name only,
    // 1 to 10 ASCII letters or digits, lower-cased; otherwise none.
    static QString screenshotKey(const QString &userId, qint64 msSinceEpoch, int index, const QString &path);

    // Per-user caches of other services register here; sign-out empties
    // them all.
    void addPerUserCacheClearer(std::function<void()> clear);

    // The window is shown and focused when the browser comes back. The shell
    // installs how; by default the first top-level window is raised.
    void setWindowActivator(std::function<void()> activate);

    // Test seams.
    void setBackendConfig(BackendConfig config);
    void setBrowserLauncher(std::function<bool(const QUrl &)> launcher);
    void setBrowserSignInTimeout(std::chrono::milliseconds timeout);
    bool isRefreshTimerArmed() const { return refreshTimer_ && refreshTimer_->isActive(); }
    // Milliseconds the armed refresh timer was set to; nothing when idle.
    std::optional<qint64> refreshTimerIntervalMs() const;
    void resetForTest();

signals:
    void refreshTimerChanged();
    void initializationEnded();

private:
    SupabaseService();

    QCoro::Task<> setUpClient();
    void scheduleSkewAwareRefresh(const supabase::Session &session);
    void cancelRefreshTimer();
    void armTimer(std::chrono::milliseconds delay, bool retry);
    QCoro::Task<> refreshFromTimer(bool retry);
    QCoro::Task<> signInWithOAuthDesktop(QString provider);
    void clearPerUserCaches();
    QCoro::Task<std::optional<QJsonObject>> sudData();
    static QCoro::Task<Fetched<QJsonObject>> fetchSud();
    QCoro::Task<supabase::HttpResponse> factorCall(QByteArray method, QString path, std::optional<QJsonObject> body);

    bool initialized_ = false;
    bool initializing_ = false;
    std::optional<BackendConfig> config_;
    std::unique_ptr<supabase::SecretStore> ownedStore_;
    QPointer<supabase::Client> client_;
    QPointer<QTimer> refreshTimer_;
    SharedCache<QJsonObject> sud_{std::chrono::seconds(300)};
    std::vector<std::function<void()>> cacheClearers_;
    std::function<void()> activateWindow_;
    // Answers the failure's text, empty when the browser opened.
    std::function<QCoro::Task<QString>(QUrl)> openBrowser_;
    std::chrono::milliseconds browserTimeout_{120'000};
};

} // namespace quorvel
