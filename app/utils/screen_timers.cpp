/*
 * Schedules single-shot callbacks through QTimer, or through the ManualScreenTimers instance while
 * one exists, so tests can move time by hand. The queue is keyed by due time and then insertion
 * sequence, and advance fires due entries in that order, skipping those whose context object has
 * been destroyed.
 */
#include "screen_timers.h"

#include <QTimer>

namespace quorvel {

namespace {
ManualScreenTimers *manualTimers = nullptr;
}

void ScreenTimers::singleShot(int ms, QObject *context, std::function<void()> callback)
{
    if (manualTimers) {
        manualTimers->add(ms, context, std::move(callback));
        return;
    }
    QTimer::singleShot(ms, context, std::move(callback));
}

ManualScreenTimers::ManualScreenTimers() { manualTimers = this; }

ManualScreenTimers::~ManualScreenTimers()
{
    if (manualTimers == this)
        manualTimers = nullptr;
}

void ManualScreenTimers::add(int ms, QObject *context, std::function<void()> callback)
{
    // A negative delay is clamped to 0. The sequence number keeps two entries with the same due
    // time in the order they were added.
    queue_.emplace(std::make_pair(now_ + qMax(0, ms), sequence_++), Entry{QPointer<QObject>(context), std::move(callback)});
}

void ManualScreenTimers::advance(int ms)
{
    const qint64 target = now_ + ms;
    while (!queue_.empty() && queue_.begin()->first.first <= target) {
        auto node = queue_.extract(queue_.begin());
        // now_ moves to each entry's due time before its callback runs, so a timer added from
        // inside a callback is due relative to it. At now_ 0, advance(100) runs a 50 ms entry, and
        // a 30 ms timer it adds (due at 80) also fires in the same call.
        now_ = node.key().first;
        if (node.mapped().context)
            node.mapped().callback();
    }
    now_ = target;
}

} // namespace quorvel
