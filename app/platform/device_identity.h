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
    // The firmware's description of the machine (product_name, sys_vendor,
    // chassis_type); absent in most containers and virtual machines.
    QString dmiPath = QStringLiteral("/sys/class/dmi/id");
};

class DeviceIdentity {
public:
    // The `platform` column and the fingerprint prefix of this build.
    static QString platformName();

    // Throws std::runtime_error when no machine id can be read.
    static QString deviceIdentifier(const DeviceIdentitySources &sources = {});

    // "device_id", "device_name", "product_name", "display_version",
    // "build_number", "major_version", "minor_version", and what the device
    // setup page describes this computer with: "system_name" and
    // "system_version" (os-release), "model" and "brand" (DMI, each left out
    // when unreadable) and "form_factor" ("laptop" when the chassis is a
    // portable one, else "desktop"). Throws like deviceIdentifier().
    static QMap<QString, QString> deviceInformation(const DeviceIdentitySources &sources = {});

    // HMAC-SHA256 of the machine id under the application key, the first
    // 16 bytes written as a version-4-shaped UUID.
    static QString identifierFromMachineId(const QByteArray &machineId);
};

} // namespace quorvel
