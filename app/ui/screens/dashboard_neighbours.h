// What the dashboard reaches outside itself, and the least forms of the
// services that later work builds in full: the hot-key action stream, the update check and the unread support count;
// the first page of the transfer history comes from the transfer service. Each is reached through
// DashboardPorts, so the full services replace one line here and tests
// install their own where an OS edge is involved.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include "services/notification_click_service.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "services/global_shortcut_service.h"

namespace quorvel {

// Tickets "open" or "in_progress" with at least one unread support reply;
// 0 when nobody is signed in or on any failure.
QCoro::Task<int> unreadSupportTicketsCount();

// Opens the update dialog (mandatory: it stays through hiding and sign-out)
// for every offer the update service reports. Connected once, however often
// it is called.
void showUpdateOffers();

// The seams the dashboard goes through. Start-up leaves the defaults; a
// test replaces what it needs and calls reset() afterwards.
struct DashboardPorts {
    std::function<QCoro::Task<int>()> unreadSupportCount;
    std::function<QCoro::Task<QVariantMap>(int limit, int offset)> fetchTransactions;
    // Opens the profile-completion dialog; it cannot be dismissed by a click outside.
    std::function<void()> openProfileCompletion;
    // The update service's check over the dashboard given; not awaited. No
    // dialog opens once that dashboard is gone.
    std::function<void(QPointer<QObject> dashboard)> checkForUpdates;
    // Restores, shows and focuses the window through the host's window
    // controller; a failure ends it silently.
    std::function<QCoro::Task<>()> bringWindowToFront;
    // Calls `then` once the next frame has been drawn for `context`.
    std::function<void(QObject *context, std::function<void()> then)> afterNextFrame;

    static DashboardPorts &current();
    static void reset();
};

} // namespace quorvel
