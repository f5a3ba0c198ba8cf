#include "clock.h"

namespace quorvel {

namespace {
std::function<qint64()> &source()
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

void Clock::setSourceForTest(std::function<qint64()> fn) { source() = std::move(fn); }

ManualClock::ManualClock(qint64 startMs) : nowMs_(startMs)
{
    Clock::setSourceForTest([this] { return nowMs_; });
}

ManualClock::~ManualClock() { Clock::setSourceForTest({}); }

} // namespace quorvel
