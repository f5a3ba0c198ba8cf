/*
 * Reads each build setting from its environment variable and uses the built-in default when the
 * variable is unset or empty.
 */
#include "build_settings.h"

#include <QtGlobal>

namespace quorvel {

namespace {
QString setting(const char *name, const char *fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}
} // namespace

// The defaults are the stand-in's own (scripts/run starts it on this port).
QUrl BuildSettings::backendUrl() { return QUrl(setting("QUORVEL_BACKEND_URL", "http://127.0.0.1:54321")); }
QString BuildSettings::backendAnonKey() { return setting("QUORVEL_BACKEND_ANON_KEY", "local-anon-key"); }
QString BuildSettings::crashReportDsn() { return setting("QUORVEL_CRASH_REPORT_DSN", ""); }
QUrl BuildSettings::updateManifestUrl()
{
    const QString value = qEnvironmentVariable("QUORVEL_UPDATE_MANIFEST_URL");
    if (!value.isEmpty())
        return QUrl(value);
    QString base = backendUrl().toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QStringLiteral("/storage/v1/object/public/Updates/latest.json"));
}
QUrl BuildSettings::downloadPageUrl() { return QUrl(setting("QUORVEL_DOWNLOAD_PAGE_URL", "https://quorvel.example/download")); }

} // namespace quorvel
