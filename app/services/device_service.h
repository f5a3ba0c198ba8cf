// Who this computer is for the backend: its identifier and fingerprint, its
// information map, whether the signed-in user registered it, its row in
// `devices`, and the user's device rows from a short-lived shared cache.
#pragma once

#include "platform/device_identity.h"
#include "utils/shared_cache.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

class DeviceService {
public:
    static DeviceService &instance();

    QCoro::Task<QString> getDeviceId();
    QCoro::Task<QString> getDeviceFingerprint();
    void clearDeviceIdCache();
    QCoro::Task<QString> refreshDeviceId();
    QCoro::Task<QMap<QString, QString>> getDeviceInfo();

    // Never fail: an empty list, false, none.
    static QCoro::Task<QJsonArray> getSharedDevicesData();
    QCoro::Task<QJsonArray> getUserDevices() { return getSharedDevicesData(); }
    // For a list the user chooses from: a computer set up a minute ago must
    // be there, so the backend is asked now; its answer refills the cache
    // the other readers share.
    QCoro::Task<QJsonArray> getCurrentUserDevices();
    QCoro::Task<bool> isCurrentDeviceRegistered();
    QCoro::Task<std::optional<QString>> getDatabaseDeviceId();

    QCoro::Task<> registerCurrentDevice(QString name, QString shortName, QString icon, QColor color);
    QCoro::Task<> updateDevice(QString id, bool pushEnabled, std::optional<QString> name = std::nullopt,
                               std::optional<QString> shortName = std::nullopt, std::optional<QString> icon = std::nullopt,
                               std::optional<QColor> color = std::nullopt);
    QCoro::Task<> deleteDevice(QString id);
    // Called after registerCurrentDevice created this computer's row, while
    // `context` lives: the notification feed subscribes to the new row at
    // once instead of at its next poll.
    void whenRowCreated(QObject *context, std::function<void()> callback);

    // Emptied at start-up and by sign-out.
    void clearRegistrationCache() { registration_.clear(); }
    void clearDeviceListCache() { devices_.clear(); }

    // The `color` column: eight lower-case hex digits of the ARGB value.
    static QString encodeColor(const QColor &color);
    static std::optional<QColor> decodeColor(const QString &text);
    static const QStringList &iconNames();
    // A pictogram outside the vocabulary is written as "phone_iphone".
    static QString iconNameForWriting(const QString &icon);

    void setIdentitySourcesForTest(DeviceIdentitySources sources);
    void resetForTest();

private:
    DeviceService();
    static QCoro::Task<Fetched<QJsonArray>> fetchDevices(QString userId);
    static QCoro::Task<Fetched<bool>> checkRegistration(QString userId);

    std::optional<QString> deviceId_;
    std::optional<QString> fingerprint_;
    DeviceIdentitySources sources_;
    SharedCache<QJsonArray> devices_{std::chrono::seconds(300)};
    SharedCache<bool> registration_{std::chrono::seconds(1800)};
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> rowCreated_;
};

} // namespace quorvel
