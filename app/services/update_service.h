// The update check: reads the published manifest (latest.json) at most
// every 600 s, and when it offers a newer version than the running one,
// opens the mandatory update dialog over the dashboard that asked. The
// installed-version marker stops the dialog from coming back after an
// update was installed but is not running yet.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "update_manifest.h"

#include <functional>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QQmlEngine;
class QJSEngine;

namespace quorvel {

class PreferenceStore;

class UpdateService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr qint64 kCheckIntervalMs = 600'000;
    static constexpr int kTimeoutMs = 10'000;
    static constexpr const char *kMarkerKey = "update_service_last_installed_version";

    static UpdateService &instance();
    static UpdateService *create(QQmlEngine *, QJSEngine *);

    // One check; the dialog opens only while `context` still exists.
    // Completes when the check is over, never throws.
    QCoro::Task<> checkForUpdates(QPointer<QObject> context);

    // What a check that found a newer version opens (tests open it directly).
    void showUpdateDialog(const QString &version, const QString &url, const QString &changelog);

    void markVersionInstalled(const QString &version);
    void clearInstalledVersionMarker();

    static bool isNewer(const QString &remote, const QString &current);
    // Nothing when the manifest names no version.
    static std::optional<UpdateOffer> readOffer(const QJsonObject &manifest, const QUrl &defaultInstaller);

    // The page the "Update Now" button opens on Linux.
    Q_INVOKABLE static QUrl downloadPage();

    std::optional<QString> etag() const { return etag_; }
    std::optional<QString> lastInstalledVersion() const { return lastInstalledVersion_; }

    // Tests: the running version, the store, the manifest and the dialog.
    void setRunningVersionForTest(std::optional<QString> version) { runningVersion_ = std::move(version); }
    void setStoreForTest(PreferenceStore *store) { store_ = store; prefsLoaded_ = false; }
    void setManifestUrlForTest(QUrl url) { manifestUrl_ = std::move(url); }
    void setDialogOpenerForTest(std::function<void(QString version, QString url, QString changelog)> opener)
    {
        dialogOpener_ = std::move(opener);
    }
    void setTimeoutForTest(int ms) { timeoutMs_ = ms; }
    void resetForTest();

signals:
    // A newer version is offered while the check's context still exists;
    // the dashboard shows it in the update dialog.
    void updateOffered(const QString &version, const QString &url, const QString &changelog);

private:
    UpdateService() = default;
    void ensurePrefsLoaded();
    void persistLastInstalledVersion(std::optional<QString> version);
    QString runningVersion() const;
    QUrl manifestUrl() const;
    QNetworkAccessManager *network();

    std::optional<QString> etag_;
    std::optional<qint64> lastCheckMs_;
    std::optional<QString> lastInstalledVersion_;
    bool prefsLoaded_ = false;
    PreferenceStore *store_ = nullptr;
    std::optional<QString> runningVersion_;
    QUrl manifestUrl_;
    std::function<void(QString, QString, QString)> dialogOpener_;
    QNetworkAccessManager *network_ = nullptr;
    int timeoutMs_ = kTimeoutMs;
};

} // namespace quorvel
