// The one source of "now" for every timer, time to live and time stamp of
// the core services, so tests can move time instead of waiting for it.
#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <functional>

namespace quorvel {

class Clock {
public:
    // Milliseconds since the epoch.
    static qint64 nowMs();
    static qint64 nowSeconds() { return nowMs() / 1000; }
    static QDateTime now() { return QDateTime::fromMSecsSinceEpoch(nowMs()); }

    // Milliseconds from an arbitrary start that only ever moves forward:
    // for intervals that must hold when the wall clock is set back or on.
    static qint64 monotonicMs();

    // A null source restores the system clock.
    static void setSourceForTest(std::function<qint64()> source);
    static void setMonotonicSourceForTest(std::function<qint64()> source);
};

// A clock a test moves by hand; installs itself while it lives. Advancing
// moves the wall clock and the monotonic one alike; stepWallMs moves only the
// wall clock, as a user or time synchronisation setting it does.
class ManualClock {
public:
    explicit ManualClock(qint64 startMs = 1'700'000'000'000);
    ~ManualClock();
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;

    void advanceMs(qint64 ms)
    {
        nowMs_ += ms;
        monotonicMs_ += ms;
    }
    void advanceSeconds(qint64 s) { advanceMs(s * 1000); }
    void stepWallMs(qint64 ms) { nowMs_ += ms; }
    qint64 nowMs() const { return nowMs_; }

private:
    qint64 nowMs_;
    qint64 monotonicMs_ = 0;
};

} // namespace quorvel
