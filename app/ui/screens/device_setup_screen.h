// The least device setup: shows what is known of this computer, takes a
// name and a short name, registers the computer as a device of the account
// with the suggested pictogram and colour, and replaces itself with the
// dashboard. Pictogram and colour choices come with the recipients work.
#pragma once

#include <QColor>
#include <QMap>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quorvel {

class DeviceSetupState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString defaultName READ defaultName NOTIFY deviceInfoChanged)
    Q_PROPERTY(QString defaultShortName READ defaultShortName NOTIFY deviceInfoChanged)
    Q_PROPERTY(QString selectedIcon READ selectedIcon NOTIFY deviceInfoChanged)
    Q_PROPERTY(QColor selectedColor READ selectedColor NOTIFY deviceInfoChanged)
    Q_PROPERTY(bool isDeviceInfoLoaded READ isDeviceInfoLoaded NOTIFY deviceInfoChanged)
    Q_PROPERTY(bool isRegistering READ isRegistering NOTIFY registeringChanged)

public:
    explicit DeviceSetupState(QObject *parent = nullptr);

    QString defaultName() const { return defaultName_; }
    QString defaultShortName() const { return defaultShortName_; }
    QString selectedIcon() const { return selectedIcon_; }
    QColor selectedColor() const { return selectedColor_; }
    bool isDeviceInfoLoaded() const { return isDeviceInfoLoaded_; }
    bool isRegistering() const { return isRegistering_; }

    Q_INVOKABLE void start();
    // The Continue button.
    Q_INVOKABLE void registerDevice(const QString &name, const QString &shortName);

    QCoro::Task<> loadDeviceInfo();
    QCoro::Task<> registerNow(QString name, QString shortName);

    using DeviceInfo = QMap<QString, QString>;
    static QString defaultDeviceName(const DeviceInfo &info);
    static QString suggestedIcon(const DeviceInfo &info);
    static QColor suggestedColor(const DeviceInfo &info);
    // Up to five letters and digits of the name, offered as the short name.
    static QString shortNameFrom(const QString &name);

    static QColor blue();
    static QColor green();

signals:
    void deviceInfoChanged();
    void registeringChanged();

private:
    void setRegistering(bool busy);

    QString defaultName_;
    QString defaultShortName_;
    QString selectedIcon_ = QStringLiteral("phone_iphone");
    QColor selectedColor_ = blue();
    bool isDeviceInfoLoaded_ = false;
    bool isRegistering_ = false;
    bool started_ = false;
};

} // namespace quorvel
