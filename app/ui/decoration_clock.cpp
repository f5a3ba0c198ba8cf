/*
 * Drives a decoration's phase from a coarse QTimer instead of the frame-rate animation driver. The
 * item follows its own visibility and, through itemChange, the window it sits in. Those signals
 * and setWanted all lead to reconsider, which starts the timer only when the clock is wanted and
 * seen; otherwise it stops the timer and rests the phase at 0. Each tick adds one interval's share
 * of the period and wraps into [0, 1).
 */
#include "decoration_clock.h"

#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace quorvel {

DecorationClock::DecorationClock(QQuickItem *parent) : QQuickItem(parent)
{
    timer_.setTimerType(Qt::CoarseTimer);
    // Integer milliseconds: the default 3 steps a second gives 333 ms.
    timer_.setInterval(1000 / stepsPerSecond_);
    connect(&timer_, &QTimer::timeout, this, &DecorationClock::step);
    connect(this, &QQuickItem::visibleChanged, this, &DecorationClock::reconsider);
}

void DecorationClock::setPeriod(int period)
{
    // A period below 1 becomes 1, keeping the division in step() away from zero.
    period = std::max(period, 1);
    if (period == period_)
        return;
    period_ = period;
    emit periodChanged();
}

void DecorationClock::setStepsPerSecond(int steps)
{
    // The clamp keeps the interval at least 1 ms; 1000 steps give 1 ms, and 7 give 142 ms.
    steps = std::clamp(steps, 1, 1000);
    if (steps == stepsPerSecond_)
        return;
    stepsPerSecond_ = steps;
    timer_.setInterval(1000 / stepsPerSecond_);
    emit stepsPerSecondChanged();
}

void DecorationClock::setWanted(bool wanted)
{
    if (wanted == wanted_)
        return;
    wanted_ = wanted;
    emit wantedChanged();
    reconsider();
}

void DecorationClock::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange)
        watchWindow(value.window);
}

void DecorationClock::watchWindow(QQuickWindow *window)
{
    // The old window's connections are dropped first, so an item moved to another window answers
    // only to the new one.
    for (const auto &connection : std::as_const(windowConnections_))
        disconnect(connection);
    windowConnections_.clear();
    window_ = window;
    if (window) {
        windowConnections_ << connect(window, &QWindow::activeChanged, this, &DecorationClock::reconsider)
                           << connect(window, &QWindow::visibilityChanged, this, &DecorationClock::reconsider);
    }
    reconsider();
}

void DecorationClock::reconsider()
{
    // window_ is a QPointer, so a destroyed or missing window counts as unseen.
    const bool seen = window_ && window_->isVisible() && window_->isActive()
                      && window_->visibility() != QWindow::Minimized && isVisible();
    const bool run = wanted_ && seen;
    // runningChanged fires only on an actual start or stop.
    if (run == timer_.isActive())
        return;
    if (run) {
        timer_.start();
    } else {
        timer_.stop();
        if (phase_ != 0) {
            phase_ = 0;
            emit phaseChanged();
        }
    }
    emit runningChanged();
}

void DecorationClock::step()
{
    // Uses the timer's real interval: at 333 ms and a 2000 ms period the phase grows by 0.1665 per
    // tick, and floor wraps 1.0x back to 0.0x.
    phase_ += qreal(timer_.interval()) / period_;
    phase_ -= std::floor(phase_);
    emit phaseChanged();
}

} // namespace quorvel
