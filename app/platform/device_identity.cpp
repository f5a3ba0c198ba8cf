/*
 * Builds this Linux machine's identity: a stable identifier derived from the system machine id,
 * plus descriptive fields from os-release, the DMI folder and QSysInfo. The identifier is an
 * HMAC-SHA256 of the machine id under a fixed application key, cut to 16 bytes and stamped as a
 * version 4 UUID, so runs agree without using the raw machine id. deviceInformation calls
 * deviceIdentifier, so it throws when neither machine id file yields text; the other sources fall
 * back to defaults or omitted keys.
 */
#include "device_identity.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUuid>

#include <stdexcept>

namespace quorvel {

namespace {

// Fixed for the application so every run on this machine yields the same
// identifier, and other programs hashing the machine id get different ones.
constexpr char kApplicationKey[] = "7c9e4f1a-3b62-4d85-a0e7-5f218c6d94b3";

QByteArray readMachineId(const DeviceIdentitySources &sources)
{
    // The primary path is tried first; a file that cannot be opened or holds only whitespace moves
    // on to the fallback.
    for (const QString &path : {sources.machineIdPath, sources.fallbackMachineIdPath}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray id = file.readAll().trimmed();
        if (!id.isEmpty())
            return id;
    }
    throw std::runtime_error("Could not read the machine identifier");
}

QMap<QString, QString> readOsRelease(const QString &path)
{
    QMap<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype eq = line.indexOf(u'=');
        // Comment lines, lines without '=', and lines starting with '=' such as "=x" are skipped.
        if (line.startsWith(u'#') || eq <= 0)
            continue;
        QString value = line.mid(eq + 1);
        // One matching pair of quotes is removed, so NAME="My OS" gives My OS. Mismatched quotes
        // stay, and escapes are not processed.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        values.insert(line.left(eq), value);
    }
    return values;
}

QString readDmi(const QString &folder, const char *name)
{
    QFile file(folder + u'/' + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 256 bytes are read; a missing or unreadable file gives an empty string.
    return QString::fromUtf8(file.read(256)).trimmed();
}

// SMBIOS chassis types of portable machines: portable, laptop, notebook,
// sub notebook, convertible, detachable.
bool portableChassis(const QString &type)
{
    bool ok = false;
    // Non-numeric or empty text fails toInt and counts as desktop.
    const int code = type.toInt(&ok);
    return ok && (code == 8 || code == 9 || code == 10 || code == 14 || code == 31 || code == 32);
}

} // namespace

QString DeviceIdentity::platformName() { return QStringLiteral("linux"); }

QString DeviceIdentity::identifierFromMachineId(const QByteArray &machineId)
{
    QByteArray digest =
        QMessageAuthenticationCode::hash(machineId, QByteArray(kApplicationKey), QCryptographicHash::Sha256).left(16);
    // Version 4 and the RFC 4122 variant, so it reads as an ordinary UUID.
    digest[6] = char((digest[6] & 0x0f) | 0x40);
    digest[8] = char((digest[8] & 0x3f) | 0x80);
    return QUuid::fromRfc4122(digest).toString(QUuid::WithoutBraces);
}

QString DeviceIdentity::deviceIdentifier(const DeviceIdentitySources &sources)
{
    return identifierFromMachineId(readMachineId(sources));
}

QMap<QString, QString> DeviceIdentity::deviceInformation(const DeviceIdentitySources &sources)
{
    const auto os = readOsRelease(sources.osReleasePath);
    const QString version = os.value(QStringLiteral("VERSION_ID"));
    const QStringList numbers = version.split(u'.');
    // A missing or non-numeric part becomes "0". VERSION_ID "22.04" gives major "22" and minor
    // "4"; "rolling" gives "0" and "0".
    const auto number = [&](int i) {
        bool ok = false;
        const int n = numbers.value(i).toInt(&ok);
        return QString::number(ok ? n : 0);
    };
    // The product name falls back from PRETTY_NAME to NAME, and then to QSysInfo's product name.
    QString product = os.value(QStringLiteral("PRETTY_NAME"));
    if (product.isEmpty())
        product = os.value(QStringLiteral("NAME"), QSysInfo::prettyProductName());
    // os-release's own default for a missing NAME.
    const QString systemName = os.value(QStringLiteral("NAME"), QStringLiteral("Linux"));
    QMap<QString, QString> info{
        {QStringLiteral("device_id"), deviceIdentifier(sources)},
        {QStringLiteral("device_name"), QSysInfo::machineHostName()},
        {QStringLiteral("product_name"), product},
        {QStringLiteral("display_version"), os.value(QStringLiteral("VERSION"), version)},
        {QStringLiteral("build_number"), QSysInfo::kernelVersion()},
        {QStringLiteral("major_version"), number(0)},
        {QStringLiteral("minor_version"), number(1)},
        {QStringLiteral("system_name"), systemName},
        {QStringLiteral("form_factor"),
         portableChassis(readDmi(sources.dmiPath, "chassis_type")) ? QStringLiteral("laptop") : QStringLiteral("desktop")},
    };
    // system_version is left out, not set empty, when VERSION_ID is missing.
    if (!version.isEmpty())
        info.insert(QStringLiteral("system_version"), version);
    // Left out when unreadable, so readers fall back to their "unknown".
    if (const QString model = readDmi(sources.dmiPath, "product_name"); !model.isEmpty())
        info.insert(QStringLiteral("model"), model);
    if (const QString vendor = readDmi(sources.dmiPath, "sys_vendor"); !vendor.isEmpty())
        info.insert(QStringLiteral("brand"), vendor);
    return info;
}

} // namespace quorvel
