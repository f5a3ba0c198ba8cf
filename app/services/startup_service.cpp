/*
 * Keeps the start-at-login choice in a preference store and mirrors it into one process-wide
 * platform launcher. initialize() creates and sets up the launcher once, then makes the system
 * match the stored choice. isEnabled() reads the system back and rewrites the store when the two
 * differ. setEnabled() writes the store first, initialises if needed, switches the launcher and
 * answers through isEnabled().
 */
#include "startup_service.h"

#include <QLoggingCategory>

#include "platform/launch_at_startup.h"
#include "providers/preference_store.h"

namespace quorvel {

namespace {

Q_LOGGING_CATEGORY(lcStartAtLogin, "quorvel.startatlogin")

struct State {
    // True only after setup() has succeeded; every launcher call below is guarded by this flag.
    bool ready = false;
    std::shared_ptr<LaunchAtStartup> launcher;
    std::optional<QByteArray> executable;
    PreferenceStore *store = nullptr;
};

State &state()
{
    static State s;
    return s;
}

// A store installed by a test takes precedence over the application's shared store.
PreferenceStore &store() { return state().store ? *state().store : PreferenceStore::app(); }
QString key() { return QString::fromLatin1(StartupService::kPreferenceKey); }

void applyStoredPreference()
{
    try {
        const bool stored = store().readBool(key(), false);
        const bool on = state().launcher->isEnabled();
        if (stored && !on)
            state().launcher->enable();
        else if (!stored && on)
            state().launcher->disable();
    } catch (const std::exception &e) {
        qCWarning(lcStartAtLogin) << "could not apply the stored choice:" << e.what();
    }
}

} // namespace

QCoro::Task<> StartupService::initialize()
{
    State &s = state();
    if (s.ready)
        co_return;
    try {
        // A launcher installed by setForTest() is kept rather than replaced.
        if (!s.launcher)
            s.launcher = platformLaunchAtStartup();
        // The test executable, when one is set, replaces the running program's path.
        s.launcher->setup(QStringLiteral("Quorvel"), s.executable.value_or(runningExecutablePath()),
                          {QStringLiteral("--minimized")});
        s.ready = true;
    } catch (...) {
        co_return; // the next initialize tries again
    }
    // Runs only after a successful setup, so at start-up the stored choice overrides whatever the
    // system holds.
    applyStoredPreference();
}

bool StartupService::launcherReady() { return state().ready; }

QCoro::Task<bool> StartupService::isEnabled()
{
    const bool stored = store().readBool(key(), false);
    if (state().ready) {
        try {
            const bool on = state().launcher->isEnabled();
            // The system is the authority here. For example, stored true while the launcher
            // reports off rewrites the store to false and answers false.
            if (on != stored)
                store().writeBool(key(), on);
            co_return on;
        } catch (...) {
        }
    }
    // When the launcher is not ready or it throws, the stored choice is answered unchanged.
    co_return stored;
}

QCoro::Task<bool> StartupService::setEnabled(bool value)
{
    // Stored before anything else, so the choice survives even when the launcher cannot be set up
    // now.
    store().writeBool(key(), value);
    if (!state().ready)
        co_await initialize();
    if (state().ready) {
        try {
            if (value)
                state().launcher->enable();
            else
                state().launcher->disable();
        } catch (const std::exception &e) {
            // No other road exists here; the switch shows what the system holds.
            qCWarning(lcStartAtLogin) << "could not switch start at login:" << e.what();
        }
    }
    // The answer is read back through isEnabled(), so after a failed switch the toggle shows the
    // real state.
    co_return co_await isEnabled();
}

void StartupService::setForTest(std::shared_ptr<LaunchAtStartup> launcher, QByteArray executable, PreferenceStore *store)
{
    state() = State{false, std::move(launcher), std::move(executable), store};
}

void StartupService::resetForTest() { state() = State{}; }

} // namespace quorvel
