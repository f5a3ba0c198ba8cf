/*
 * Routes every time read through two replaceable function slots, falling back to the system wall
 * clock or std::chrono::steady_clock when a slot is empty. ManualClock fills both slots with
 * lambdas that read its own fields, and its destructor empties them again whatever was installed
 * since.
 */
#include "clock.h"

#include <chrono>

namespace quorvel {

namespace {
std::function<qint64()> &source()
{
    // A function-local static is created on first use, so a test can install a source before any
    // other static reads the time.
    static std::function<qint64()> fn;
    return fn;
}
std::function<qint64()> &monotonicSource()
{
    static std::function<qint64()> fn;
    return fn;
}
} // namespace

qint64 Clock::nowMs()
{
    const auto &fn = source();
    return fn ? fn() : QDateTime::currentMSecsSinceEpoch();
}

qint64 Clock::monotonicMs()
{
    if (const auto &fn = monotonicSource())
        return fn();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Clock::setSourceForTest(std::function<qint64()> fn) { source() = std::move(fn); }

void Clock::setMonotonicSourceForTest(std::function<qint64()> fn) { monotonicSource() = std::move(fn); }

ManualClock::ManualClock(qint64 startMs) : nowMs_(startMs)
{
    // The lambdas capture this, so they are only valid while this ManualClock lives; the
    // destructor removes them.
    Clock::setSourceForTest([this] { return nowMs_; });
    Clock::setMonotonicSourceForTest([this] { return monotonicMs_; });
}

ManualClock::~ManualClock()
{
    Clock::setSourceForTest({});
    Clock::setMonotonicSourceForTest({});
}

} // namespace quorvel
