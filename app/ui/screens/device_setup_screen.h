// The page of "/device-setup": shows what is known of this computer, takes a
// name, a short name, a pictogram and a colour, registers the computer as a
// device of the account (with one forced session refresh and one retry when
// the backend refused an expired token), and replaces itself with the
// dashboard. Every attempt is traced in the diagnostic log.
#pragma once

#include <QColor>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

namespace quorvel {

class DeviceSetupState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString deviceName READ deviceName WRITE setDeviceName NOTIFY fieldsChanged)
    // Only letters and digits of [a-zA-Z0-9], at most five; case as typed.
    Q_PROPERTY(QString shortName READ shortName WRITE setShortName NOTIFY fieldsChanged)
    Q_PROPERTY(QString selectedIcon READ selectedIcon WRITE setSelectedIcon NOTIFY fieldsChanged)
    Q_PROPERTY(QColor selectedColor READ selectedColor WRITE setSelectedColor NOTIFY fieldsChanged)
    Q_PROPERTY(bool isDeviceInfoLoaded READ isDeviceInfoLoaded NOTIFY deviceInfoChanged)
    // The detected-device card: label/value records, empty while hidden.
    Q_PROPERTY(QVariantList detectedRows READ detectedRows NOTIFY deviceInfoChanged)
    Q_PROPERTY(bool isRegistering READ isRegistering NOTIFY registeringChanged)
    Q_PROPERTY(QVariantList iconChoices READ iconChoices CONSTANT)
    Q_PROPERTY(QVariantList palette READ palette CONSTANT)

public:
    using DeviceInfo = QMap<QString, QString>;

    explicit DeviceSetupState(QObject *parent = nullptr);

    QString deviceName() const { return deviceName_; }
    void setDeviceName(const QString &name);
    QString shortName() const { return shortName_; }
    void setShortName(const QString &text);
    QString selectedIcon() const { return selectedIcon_; }
    void setSelectedIcon(const QString &icon);
    QColor selectedColor() const { return selectedColor_; }
    void setSelectedColor(const QColor &color);
    bool isDeviceInfoLoaded() const { return isDeviceInfoLoaded_; }
    QVariantList detectedRows() const;
    bool isRegistering() const { return isRegistering_; }
    QVariantList iconChoices() const;
    QVariantList palette() const;

    Q_INVOKABLE void start();
    // The Continue button.
    Q_INVOKABLE void registerDevice();

    QCoro::Task<> loadDeviceInfo();
    QCoro::Task<> registerNow();

    static QString defaultDeviceName(const DeviceInfo &info);
    static QString suggestedIcon(const DeviceInfo &info);
    static QColor suggestedColor(const DeviceInfo &info);
    // Whether a registration failure speaks of an expired or refused token.
    static bool isTokenFailure(const QString &failureText);

    static QColor blue();
    static QColor green();

    // Test seam: replaces the navigation to the dashboard; answers whether it worked.
    static void setRedirectForTest(std::function<bool()> redirect);

signals:
    void fieldsChanged();
    void deviceInfoChanged();
    void registeringChanged();

private:
    void setRegistering(bool busy);
    QCoro::Task<> checkSession();
    void redirect();

    QString deviceName_;
    QString shortName_;
    QString selectedIcon_ = QStringLiteral("phone_iphone");
    QColor selectedColor_ = blue();
    DeviceInfo deviceInfo_;
    bool isDeviceInfoLoaded_ = false;
    bool isRegistering_ = false;
    bool started_ = false;
};

} // namespace quorvel
