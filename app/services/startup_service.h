// Start at login: the user's choice under "startup_enabled", put into
// effect through the system's list of programs started at login. Started
// that way the program gets "--minimized" and starts hidden in the tray.
// Objects carry no state: every user makes its own, all share one
// process-wide launcher.
#pragma once

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <memory>

namespace quorvel {

class LaunchAtStartup;
class PreferenceStore;

class StartupService {
public:
    static constexpr const char *kPreferenceKey = "startup_enabled";

    // Once per process while it succeeds; applies the stored choice again.
    // Never throws.
    static QCoro::Task<> initialize();

    QCoro::Task<bool> isSupported() { co_return true; }
    // The choice, corrected by what the system holds. Never throws.
    QCoro::Task<bool> isEnabled();
    // Stores the choice first, then puts it into effect; answers the state
    // read back from the system afterwards, which the switch shows.
    QCoro::Task<bool> setEnabled(bool value);

    static bool launcherReady();
    // Tests: the launcher set up by initialize(), the executable it names
    // and the store.
    static void setForTest(std::shared_ptr<LaunchAtStartup> launcher, QByteArray executable, PreferenceStore *store);
    static void resetForTest();
};

} // namespace quorvel
