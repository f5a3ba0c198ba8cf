// Dashboard page 1: the account's devices with this computer marked, a
// search, each device's notifications switch, its settings dialog, its
// removal, and how further devices are added.
#pragma once

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace quorvel {

// One device row as the page shows it. The type and OS texts are derived
// when shown, so they follow the language.
struct DeviceListEntry {
    QString id;
    QString name;
    std::optional<QString> shortName;
    QString platform;       // lower-cased, empty when missing
    QString systemVersion;
    QString icon;           // a pictogram
    bool isCurrent = false;
    bool pushEnabled = true;
    bool notifications = true;  // kept equal to pushEnabled by every writer
    quint32 color = 0;      // ARGB

    static DeviceListEntry fromRow(const QJsonObject &row, const QString &thisDeviceId);
    QString type() const;
    QString os() const;
    QVariantMap toMap() const;
};

class DevicesScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY devicesChanged)
    // The entries that match the search, as records for the view.
    Q_PROPERTY(QVariantList filteredDevices READ filteredDevices NOTIFY devicesChanged)
    Q_PROPERTY(QVariantList settingsIconChoices READ settingsIconChoices CONSTANT)
    Q_PROPERTY(QVariantList palette READ palette CONSTANT)

public:
    explicit DevicesScreenState(QObject *parent = nullptr);

    bool isLoading() const { return isLoading_; }
    QString searchQuery() const { return searchQuery_; }
    void setSearchQuery(const QString &query);
    QVariantList filteredDevices() const;
    QVariantList settingsIconChoices() const;
    QVariantList palette() const;

    const QList<std::shared_ptr<DeviceListEntry>> &devices() const { return devices_; }
    QList<std::shared_ptr<DeviceListEntry>> filtered() const;
    std::shared_ptr<DeviceListEntry> entry(const QString &id) const;

    // The first load, served from the device list cache when it is fresh.
    Q_INVOKABLE void start();
    // The Reload button: asks the backend now, past the cache.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void toggleDeviceNotifications(const QString &id);
    // "settings" opens the settings dialog, "remove" the removal dialog.
    Q_INVOKABLE void handleDeviceAction(const QString &choice, const QString &id);
    Q_INVOKABLE void showAddDeviceDialog();
    // The removal dialog's Remove button; the end of the removal closes
    // `dialog` (and nothing else) while the page is shown.
    Q_INVOKABLE void removeDevice(const QString &id, QObject *dialog);
    // The settings dialog's Save; see saveSettings().
    Q_INVOKABLE void saveDeviceSettings(const QString &id, const QString &name, const QString &shortName, bool push,
                                        const QString &icon, const QColor &color, QObject *dialog);
    // The values the settings dialog starts from.
    Q_INVOKABLE QVariantMap settingsStart(const QString &id) const;
    Q_INVOKABLE static QString filterShortName(const QString &text);

    QCoro::Task<> loadDevices(bool current);
    QCoro::Task<> toggle(std::shared_ptr<DeviceListEntry> entry);
    QCoro::Task<> remove(QString id, QPointer<QObject> dialog);
    QCoro::Task<> saveSettings(std::shared_ptr<DeviceListEntry> entry, QString name, QString shortName, bool push,
                               QString icon, QColor color, QPointer<QObject> dialog);

    static QString platformToType(const QString &platform);
    static QString composeOs(const QString &platform, const QString &version);
    static QString suggestIcon(const QString &platform, const QString &model);

    static QUrl removeDialogUrl();
    static QUrl settingsDialogUrl();
    static QUrl addDeviceDialogUrl();

signals:
    void loadingChanged();
    void devicesChanged();

private:
    void setLoading(bool loading);
    QCoro::Task<> openSettings(std::shared_ptr<DeviceListEntry> entry);
    QCoro::Task<> openRemoval(std::shared_ptr<DeviceListEntry> entry);

    QList<std::shared_ptr<DeviceListEntry>> devices_;
    bool isLoading_ = true;
    bool started_ = false;
    QString searchQuery_;
};

} // namespace quorvel
