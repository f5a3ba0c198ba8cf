#include "device_setup_screen.h"

#include "i18n/localization.h"
#include "services/device_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "utils/detach.h"

#include <QPointer>
#include <QRegularExpression>

namespace quorvel {

DeviceSetupState::DeviceSetupState(QObject *parent) : QObject(parent) {}

QColor DeviceSetupState::blue() { return QColor::fromRgba(0xFF2196F3); }
QColor DeviceSetupState::green() { return QColor::fromRgba(0xFF4CAF50); }

QString DeviceSetupState::defaultDeviceName(const DeviceInfo &info)
{
    if (info.isEmpty())
        return quorvel::tr(QString::fromLatin1("client_custom.device_setup.my_device"));
    const QString name = info.value(QString::fromLatin1("device_name"));
    const QString model = info.value(QString::fromLatin1("model"));
    QString brand = info.value(QString::fromLatin1("brand"));
    if (brand.isEmpty())
        brand = info.value(QString::fromLatin1("manufacturer"));
    if (!name.isEmpty() && name != quorvel::tr(QString::fromLatin1("client_custom.device_setup.unknown_device")))
        return name;
    if (!brand.isEmpty() && !model.isEmpty())
        return brand + QLatin1Char(' ') + model;
    if (!model.isEmpty())
        return model;
    if (!brand.isEmpty())
        return quorvel::tr(QString::fromLatin1("client_custom.device_setup.brand_device"), {brand});
    return quorvel::tr(QString::fromLatin1("client_custom.device_setup.my_device"));
}

QString DeviceSetupState::suggestedIcon(const DeviceInfo &info)
{
    if (info.isEmpty())
        return QString::fromLatin1("phone_iphone");
    const QString system = info.value(QString::fromLatin1("system_name")).toLower();
    const QString model = info.value(QString::fromLatin1("model")).toLower();
    const QString brand = info.value(QString::fromLatin1("brand")).toLower();
    auto has = [](const QString &text, const char *part) { return text.contains(QLatin1String(part)); };
    if (has(system, "ios") || has(brand, "apple")) {
        if (has(model, "macbook") || has(model, "mac"))
            return QString::fromLatin1("laptop_mac");
        return has(model, "ipad") ? QString::fromLatin1("tablet_mac") : QString::fromLatin1("phone_iphone");
    }
    if (has(system, "android") || has(brand, "samsung") || has(brand, "poco") || has(brand, "xiaomi"))
        return has(model, "tab") ? QString::fromLatin1("tablet_android") : QString::fromLatin1("phone_android");
    if (has(system, "macos") || has(model, "mac"))
        return QString::fromLatin1("laptop_mac");
    if (has(system, "windows") || has(model, "windows"))
        return has(model, "laptop") || has(model, "notebook") ? QString::fromLatin1("laptop_windows") : QString::fromLatin1("desktop_windows");
    return QString::fromLatin1("phone_iphone");
}

QColor DeviceSetupState::suggestedColor(const DeviceInfo &info)
{
    if (info.isEmpty())
        return blue();
    const QString system = info.value(QString::fromLatin1("system_name")).toLower();
    const QString brand = info.value(QString::fromLatin1("brand")).toLower();
    if (system.contains(QLatin1String("ios")) || brand.contains(QLatin1String("apple")))
        return blue();
    if (system.contains(QLatin1String("android")) || brand.contains(QLatin1String("samsung"))
        || brand.contains(QLatin1String("poco")) || brand.contains(QLatin1String("xiaomi")))
        return green();
    return blue();
}

QString DeviceSetupState::shortNameFrom(const QString &name)
{
    static const QRegularExpression other(QString::fromLatin1("[^A-Za-z0-9]"));
    return QString(name).remove(other).left(5);
}

void DeviceSetupState::start()
{
    if (started_)
        return;
    started_ = true;
    runDetached(loadDeviceInfo(), QString::fromLatin1("device information"), DetachedFailure::LogOnly);
}

QCoro::Task<> DeviceSetupState::loadDeviceInfo()
{
    QPointer<DeviceSetupState> self(this);
    DeviceInfo info;
    bool loaded = false;
    try {
        info = co_await DeviceService::instance().getDeviceInfo();
        loaded = true;
    } catch (...) {
    }
    if (!self)
        co_return;
    isDeviceInfoLoaded_ = true;
    if (loaded) {
        defaultName_ = defaultDeviceName(info);
        defaultShortName_ = shortNameFrom(defaultName_);
        selectedIcon_ = suggestedIcon(info);
        selectedColor_ = suggestedColor(info);
    }
    emit deviceInfoChanged();
}

void DeviceSetupState::registerDevice(const QString &name, const QString &shortName)
{
    if (name.trimmed().isEmpty()) {
        DialogHost::instance().showWarning(quorvel::tr(QString::fromLatin1("devices.enter_device_name")));
        return;
    }
    if (shortName.trimmed().isEmpty()) {
        DialogHost::instance().showWarning(quorvel::tr(QString::fromLatin1("client_custom.device_setup.enter_short_name_toast")));
        return;
    }
    if (isRegistering_)
        return;
    setRegistering(true);
    runDetached(registerNow(name.trimmed(), shortName.trimmed()), QString::fromLatin1("device registration"), DetachedFailure::LogOnly);
}

QCoro::Task<> DeviceSetupState::registerNow(QString name, QString shortName)
{
    QPointer<DeviceSetupState> self(this);
    setRegistering(true);
    std::exception_ptr failure;
    try {
        co_await DeviceService::instance().registerCurrentDevice(name, shortName, DeviceService::iconNameForWriting(selectedIcon_),
                                                                 selectedColor_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    setRegistering(false);
    if (failure) {
        DialogHost::instance().showError(quorvel::tr(QString::fromLatin1("client_custom.device_setup.failed_register"), {failureText(failure)}));
        co_return;
    }
    if (!Navigator::instance().replace(QString::fromLatin1("/dashboard")))
        Navigator::instance().replace(QString::fromLatin1("/dashboard"));
}

void DeviceSetupState::setRegistering(bool busy)
{
    if (isRegistering_ == busy)
        return;
    isRegistering_ = busy;
    emit registeringChanged();
}

} // namespace quorvel
