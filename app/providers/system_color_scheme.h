// The desktop's light or dark preference, for the "system" theme mode.
// Qt 6.4 cannot report it, so it is read from the desktop portal's
// `org.freedesktop.appearance` `color-scheme` setting over D-Bus; without a
// portal the desktop counts as light.
#pragma once

#include <QDBusVariant>
#include <QObject>

namespace quorvel {

class SystemColorScheme : public QObject {
    Q_OBJECT
public:
    explicit SystemColorScheme(QObject *parent = nullptr);

    bool prefersDark() const { return prefersDark_; }
    // Asks the portal without blocking; the answer arrives as changed().
    void watch();
    void setPrefersDark(bool dark);

    // The portal's value: 1 means dark; 0 (no preference), 2 (light) and
    // anything unreadable mean light.
    static bool isDarkSchemeValue(const QVariant &value);

signals:
    void changed(bool prefersDark);

private slots:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    bool prefersDark_ = false;
};

} // namespace quorvel
