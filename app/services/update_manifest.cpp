#include "update_manifest.h"

#include <QList>

namespace quorvel {

std::optional<QString> manifestText(const QJsonObject &manifest, const char *name)
{
    const QJsonValue value = manifest.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw ManifestError(std::string("manifest key of the wrong type: ") + name);
    return value.toString();
}

namespace {

// The parts of a version of up to four numbers, padded to four; nothing
// when a part is no number.
std::optional<QList<qint64>> versionParts(const QString &text)
{
    QList<qint64> parts;
    for (const QString &part : text.split(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 number = part.trimmed().toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        parts << number;
    }
    while (parts.size() < 4)
        parts << 0;
    return parts;
}

} // namespace

bool isNewerVersion(const QString &remote, const QString &current)
{
    const QString r = remote.trimmed();
    const QString c = current.trimmed();
    if (r.isEmpty())
        return false;
    if (c.isEmpty())
        return true;
    const auto a = versionParts(r);
    const auto b = versionParts(c);
    // Offering an unreadable version for ever, even the one running, would
    // keep the mandatory update dialog coming back: unreadable versions are
    // ordered after every readable one and among themselves by their text.
    if (!a || !b) {
        if (a)
            return false;
        if (b)
            return true;
        return r > c;
    }
    for (int i = 0; i < 4; ++i) {
        if (a->at(i) != b->at(i))
            return a->at(i) > b->at(i);
    }
    return false;
}

std::optional<UpdateOffer> readUpdateOffer(const QJsonObject &manifest, const QUrl &defaultInstaller)
{
    std::optional<QString> version = manifestText(manifest, "version_4part");
    if (!version)
        version = manifestText(manifest, "version");
    if (!version)
        version = manifestText(manifest, "latest");
    if (!version)
        return std::nullopt;
    const std::optional<QString> exe = manifestText(manifest, "exe_url");
    const std::optional<QString> msix = manifestText(manifest, "msix_url");
    const std::optional<QString> appInstaller = manifestText(manifest, "appinstaller_url");
    QString installer;
    if (!exe && !msix && !appInstaller)
        installer = defaultInstaller.toString();
    else
        installer = exe ? *exe : appInstaller ? *appInstaller : *msix;
    return UpdateOffer{*version, installer};
}

} // namespace quorvel
