/*
 * Runs the update check for a single process-wide service. checkForUpdates throttles itself,
 * fetches the manifest with a conditional GET, passes the JSON to the manifest reader and compares
 * the offered version with the running one. A newer offer goes to showUpdateDialog, which calls a
 * test opener when one is set and otherwise emits updateOffered. An offer that is not newer clears
 * the installed-version marker. The ETag, the last check time and the marker stay in the service
 * between checks; ensurePrefsLoaded reads the marker from the preference store only the first time
 * it is needed.
 */
#include "update_service.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>

#include "providers/preference_store.h"
#include "services/build_settings.h"
#include "utils/clock.h"

namespace quorvel {

namespace {

Q_LOGGING_CATEGORY(lcUpdate, "quorvel.update")

} // namespace

UpdateService &UpdateService::instance()
{
    // Allocated once and never deleted, so the service outlives whichever QML engine fetched it.
    static UpdateService *service = new UpdateService;
    return *service;
}

UpdateService *UpdateService::create(QQmlEngine *, QJSEngine *)
{
    // QML takes ownership of singletons that create() hands out unless told otherwise; C++
    // ownership keeps the engine from deleting the shared instance.
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

QUrl UpdateService::downloadPage() { return BuildSettings::downloadPageUrl(); }

bool UpdateService::isNewer(const QString &remote, const QString &current) { return isNewerVersion(remote, current); }

std::optional<UpdateOffer> UpdateService::readOffer(const QJsonObject &manifest, const QUrl &defaultInstaller)
{
    return readUpdateOffer(manifest, defaultInstaller);
}

QString UpdateService::runningVersion() const
{
    if (runningVersion_)
        return *runningVersion_;
    // Drops build metadata after the first '+', so an application version of 1.4.2+77 compares as
    // 1.4.2.
    return QCoreApplication::applicationVersion().section(QLatin1Char('+'), 0, 0);
}

QUrl UpdateService::manifestUrl() const
{
    // An unset test address is an invalid QUrl, so the build's manifest address is used.
    return manifestUrl_.isValid() ? manifestUrl_ : BuildSettings::updateManifestUrl();
}

QNetworkAccessManager *UpdateService::network()
{
    // Created on first use and parented to the service, so it is deleted with it.
    if (!network_)
        network_ = new QNetworkAccessManager(this);
    return network_;
}

void UpdateService::ensurePrefsLoaded()
{
    if (prefsLoaded_)
        return;
    // The store is read once; setStoreForTest clears prefsLoaded_ so that the next call reads from
    // the test store instead.
    PreferenceStore &prefs = store_ ? *store_ : PreferenceStore::app();
    lastInstalledVersion_ = prefs.readString(QString::fromLatin1(kMarkerKey));
    prefsLoaded_ = true;
}

void UpdateService::persistLastInstalledVersion(std::optional<QString> version)
{
    ensurePrefsLoaded();
    lastInstalledVersion_ = version;
    PreferenceStore &prefs = store_ ? *store_ : PreferenceStore::app();
    if (version) {
        // Only a packaged Windows install keeps the marker across runs;
        // nothing here is one, so it lives in memory.
        return;
    }
    // A failed removal throws; inside a check this lands in the catch and only ends that check.
    if (!prefs.remove(QString::fromLatin1(kMarkerKey)))
        throw std::runtime_error("the installed-version marker could not be removed");
}

void UpdateService::markVersionInstalled(const QString &version) { persistLastInstalledVersion(version); }

void UpdateService::clearInstalledVersionMarker()
{
    ensurePrefsLoaded();
    // Touches the store only while a marker is held, so a check that finds no newer version does
    // not remove the key again.
    if (lastInstalledVersion_)
        persistLastInstalledVersion(std::nullopt);
}

void UpdateService::showUpdateDialog(const QString &version, const QString &url, const QString &changelog)
{
    if (dialogOpener_) {
        dialogOpener_(version, url, changelog);
        return;
    }
    emit updateOffered(version, url, changelog);
}

QCoro::Task<> UpdateService::checkForUpdates(QPointer<QObject> context)
{
    try {
        ensurePrefsLoaded();
        const qint64 now = Clock::nowMs();
        // With the 600 000 ms interval, a check at 0 runs and one at 599 999 returns at once. The
        // time is recorded before the request, so a failed or refused fetch also waits out the
        // interval.
        if (lastCheckMs_ && now - *lastCheckMs_ < kCheckIntervalMs)
            co_return;
        lastCheckMs_ = now;

        QNetworkRequest request(manifestUrl());
        request.setTransferTimeout(timeoutMs_);
        if (etag_)
            request.setRawHeader("If-None-Match", etag_->toUtf8());
        QPointer<QNetworkReply> reply = network()->get(request);
        // The wait allows one second more than the transfer timeout, so a stalled transfer is
        // normally ended by its own timeout first.
        co_await qCoro(reply.data()).waitForFinished(std::chrono::milliseconds(timeoutMs_ + 1000));
        // The reply can be deleted while this coroutine is suspended; the QPointer then reads
        // null.
        if (!reply)
            co_return;
        reply->deleteLater();
        // The wait ran out before the reply finished.
        if (!reply->isFinished()) {
            reply->abort();
            co_return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200)
            co_return; // 304 keeps the held ETag
        const QByteArray tag = reply->rawHeader("ETag");
        // A 200 without an ETag drops the held one, so the next request is sent without
        // If-None-Match.
        etag_ = tag.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromUtf8(tag));
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
        if (!document.isObject())
            co_return;
        const QJsonObject manifest = document.object();
        QString base = BuildSettings::backendUrl().toString();
        // Trailing slashes are cut so the installer path joins the base with exactly one slash.
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        const std::optional<UpdateOffer> offer =
            readOffer(manifest, QUrl(base + QStringLiteral("/storage/v1/object/public/Updates/Quorvel.exe")));
        if (!offer)
            co_return;
        if (isNewer(offer->version, runningVersion())) {
            if (lastInstalledVersion_ == offer->version)
                co_return; // installed, waiting for a restart
            if (!context)
                co_return;
            // A changelog of the wrong type throws ManifestError, which ends the check without a
            // dialog.
            const QString changelog = manifestText(manifest, "changelog").value_or(QString());
            showUpdateDialog(offer->version, offer->installerUrl, changelog);
        } else {
            // The running version has reached or passed the offer, so the marker is no longer
            // needed.
            clearInstalledVersionMarker();
        }
    } catch (const std::exception &e) {
        // Every failure, including ManifestError and a failed marker removal, ends the check here,
        // so the task completes without throwing.
        qCInfo(lcUpdate) << "update check ended:" << e.what();
    } catch (...) {
    }
}

void UpdateService::resetForTest()
{
    // network_ is kept; every other field returns to its initial value.
    etag_.reset();
    lastCheckMs_.reset();
    lastInstalledVersion_.reset();
    prefsLoaded_ = false;
    store_ = nullptr;
    runningVersion_.reset();
    manifestUrl_ = QUrl();
    dialogOpener_ = nullptr;
    timeoutMs_ = kTimeoutMs;
}

} // namespace quorvel
