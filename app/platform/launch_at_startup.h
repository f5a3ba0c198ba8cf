// The system's list of programs started at login, for this application's
// one entry. Every operation throws when the system refuses it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace quorvel {

class LaunchAtStartup {
public:
    virtual ~LaunchAtStartup() = default;
    // The entry starts `executable` with `arguments`.
    virtual void setup(const QString &appName, const QByteArray &executable, const QStringList &arguments) = 0;
    virtual void enable() = 0;
    virtual void disable() = 0;
    // On: the entry exists, starts exactly what setup() named, and the user
    // has not switched it off.
    virtual bool isEnabled() = 0;
};

// The platform's form: on Linux an XDG autostart entry under
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
std::unique_ptr<LaunchAtStartup> platformLaunchAtStartup();

// The running executable's path, as the file system spells it.
QByteArray runningExecutablePath();

} // namespace quorvel
