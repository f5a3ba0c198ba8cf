// What this computer tells about itself: a stable identifier for the
// backend's `devices` rows and the device information map.
//
// On Linux the identifier is derived from /etc/machine-id with an
// application key, because the raw machine id must not leave the machine;
// the result is just as stable and shaped as a UUID.
#pragma once

#include <QMap>
#include <QString>

namespace quorvel {

struct DeviceIdentitySources {
    QString machineIdPath = QStringLiteral("/etc/machine-id");
    QString fallbackMachineIdPath = QStringLiteral("/var/lib/dbus/machine-id");
    QString osReleasePath = QStringLiteral("/etc/os-release");
};

class DeviceIdentity {
public:
    // The `platform` column and the fingerprint prefix of this build.
    static QString platformName();

    // Throws std::runtime_error when no machine id can be read.
    static QString deviceIdentifier(const DeviceIdentitySources &sources = {});

    // "device_id", "device_name", "product_name", "display_version",
    // "build_number", "major_version", "minor_version"; throws like
    // deviceIdentifier().
    static QMap<QString, QString> deviceInformation(const DeviceIdentitySources &sources = {});

    // HMAC-SHA256 of the machine id under the application key, the first
    // 16 bytes written as a version-4-shaped UUID.
    static QString identifierFromMachineId(const QByteArray &machineId);
};

} // namespace quorvel
