// What the dashboard reaches outside itself, and the least forms of the
// services that later work builds in full: the hot-key action stream, the update check and the unread support count;
// the first page of the transfer history comes from the transfer service. Each is reached through
// DashboardPorts, so the full services replace one line here and tests
// install their own where an OS edge is involved.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "services/notification_click_service.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quorvel {

// The hot-key action stream ("open_app", "open_send"). The key grabs come
// with the desktop-integration work; until then nothing publishes here
// except that work and the tests.
class GlobalShortcutService : public QObject {
    Q_OBJECT
public:
    static GlobalShortcutService &instance();
    // Once per process; later calls do nothing.
    void initialize() { initialized_ = true; }
    bool isInitialized() const { return initialized_; }
    void publish(const QString &action) { emit actionPressed(action); }

signals:
    void actionPressed(const QString &action);

private:
    GlobalShortcutService() = default;
    bool initialized_ = false;
};

// Tickets "open" or "in_progress" with at least one unread support reply;
// 0 when nobody is signed in or on any failure.
QCoro::Task<int> unreadSupportTicketsCount();

// The seams the dashboard goes through. Start-up leaves the defaults; a
// test replaces what it needs and calls reset() afterwards.
struct DashboardPorts {
    std::function<QCoro::Task<int>()> unreadSupportCount;
    std::function<QCoro::Task<QVariantMap>(int limit, int offset)> fetchTransactions;
    // Opens the profile-completion dialog; it cannot be dismissed by a click outside.
    std::function<void()> openProfileCompletion;
    // The update service's check over the dashboard; not awaited.
    std::function<void()> checkForUpdates;
    // Restores, raises and focuses the window; a failure ends it silently.
    std::function<QCoro::Task<>()> bringWindowToFront;
    // Calls `then` once the next frame has been drawn for `context`.
    std::function<void(QObject *context, std::function<void()> then)> afterNextFrame;

    static DashboardPorts &current();
    static void reset();
};

} // namespace quorvel
