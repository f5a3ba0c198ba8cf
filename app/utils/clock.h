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

    // A null source restores the system clock.
    static void setSourceForTest(std::function<qint64()> source);
};

// A clock a test moves by hand; installs itself while it lives.
class ManualClock {
public:
    explicit ManualClock(qint64 startMs = 1'700'000'000'000);
    ~ManualClock();
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;

    void advanceMs(qint64 ms) { nowMs_ += ms; }
    void advanceSeconds(qint64 s) { nowMs_ += s * 1000; }
    qint64 nowMs() const { return nowMs_; }

private:
    qint64 nowMs_;
};

} // namespace quorvel
