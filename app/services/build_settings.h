// Settings supplied with the build. Each can be overridden from the
// environment so a fresh machine runs against the local stand-in:
// QUORVEL_BACKEND_URL, QUORVEL_BACKEND_ANON_KEY, QUORVEL_CRASH_REPORT_DSN,
// QUORVEL_DOWNLOAD_PAGE_URL, QUORVEL_UPDATE_MANIFEST_URL.
#pragma once

#include <QString>
#include <QUrl>

namespace quorvel {

struct BuildSettings {
    static QUrl backendUrl();
    static QString backendAnonKey();
    // Empty: crash reporting is off.
    static QString crashReportDsn();
    static QUrl downloadPageUrl();
    // The update manifest: the backend's public "Updates" bucket, latest.json.
    static QUrl updateManifestUrl();
};

} // namespace quorvel
