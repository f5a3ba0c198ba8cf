// The stretch of start-up in which Qt connects to the display and the
// window is made. A display that goes away right then (a log-out just after
// a start at login) makes Qt or the GL driver fail inside their own start-up:
// a fatal message, or an answer that never came read as if it had. No code
// of ours runs there to end otherwise, so while a guard lives, a crash
// signal that finds the display gone, or Qt saying the connection broke
// (before it calls exit), ends the process as a quit would, with code 0.
// With the display still there a crash stays a crash.
#pragma once

#include <signal.h>

namespace quorvel::host {

class StartupDisplayGuard {
public:
    StartupDisplayGuard();
    ~StartupDisplayGuard();
    StartupDisplayGuard(const StartupDisplayGuard &) = delete;
    StartupDisplayGuard &operator=(const StartupDisplayGuard &) = delete;

    // The local X server named by DISPLAY no longer takes connections. A
    // display that is not a local X server counts as present.
    static bool displayGone();

private:
    struct sigaction previousSegv_ = {};
    struct sigaction previousAbrt_ = {};
    struct sigaction previousBus_ = {};
};

} // namespace quorvel::host
