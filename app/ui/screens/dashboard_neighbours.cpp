#include "dashboard_neighbours.h"

#include "services/supabase_service.h"
#include "services/transfer_service.h"
#include "ui/widgets/profile_completion.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

namespace quorvel {


GlobalShortcutService &GlobalShortcutService::instance()
{
    static GlobalShortcutService *service = new GlobalShortcutService;
    return *service;
}

namespace {

// Braced lists stay out of coroutine bodies: g++ 12 mishandles their
// backing arrays across a suspension.
QJsonObject oneParameter(const char *name, const QJsonValue &value)
{
    QJsonObject params;
    params.insert(QLatin1String(name), value);
    return params;
}

QCoro::Task<int> defaultUnreadSupportCount()
{
    SupabaseService &service = SupabaseService::instance();
    const auto user = service.currentUser();
    if (!service.isInitialized() || !user)
        co_return 0;
    const QJsonValue tickets = co_await service.client().rpc(QString::fromLatin1("get_user_support_tickets"),
                                                             oneParameter("p_user_id", user->id()));
    int count = 0;
    for (const QJsonValue &ticket : tickets.toArray()) {
        const QString status = ticket[QString::fromLatin1("status")].toString();
        if (status != QLatin1String("open") && status != QLatin1String("in_progress"))
            continue;
        try {
            const QJsonValue unread = co_await SupabaseService::instance().client().rpc(
                QString::fromLatin1("get_unread_admin_replies_count"),
                oneParameter("p_ticket_id", ticket[QString::fromLatin1("ticket_id")].toString()));
            if (unread.toInteger() > 0)
                ++count;
        } catch (...) {
            // A ticket whose count cannot be read is not counted.
        }
    }
    co_return count;
}

QQuickWindow *shownQuickWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (auto *quick = qobject_cast<QQuickWindow *>(window); quick && quick->isVisible())
            return quick;
    }
    return nullptr;
}

QCoro::Task<> defaultBringWindowToFront()
{
    QWindow *window = shownQuickWindow();
    if (!window) {
        const auto windows = QGuiApplication::topLevelWindows();
        window = windows.isEmpty() ? nullptr : windows.first();
    }
    if (!window)
        co_return;
    if (window->windowStates() & Qt::WindowMinimized)
        window->showNormal();
    // Toggling always-on-top re-maps the window on X11; raising and asking
    // for activation brings it forward where the window manager allows it.
    window->show();
    window->raise();
    window->requestActivate();
}

void defaultAfterNextFrame(QObject *context, std::function<void()> then)
{
    QQuickWindow *window = shownQuickWindow();
    if (!window) {
        QTimer::singleShot(0, context, std::move(then));
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(window, &QQuickWindow::frameSwapped, context, [connection, then = std::move(then)] {
        QObject::disconnect(*connection);
        then();
    }, Qt::QueuedConnection);
    window->update();
}

DashboardPorts defaults()
{
    DashboardPorts ports;
    ports.unreadSupportCount = [] { return unreadSupportTicketsCount(); };
    ports.fetchTransactions = [](int limit, int offset) {
        return TransferService::instance().fetchTransactionsWithUsage(limit, offset);
    };
    ports.openProfileCompletion = [] { ProfileCompletionController::openDialog(); };
    // The update manifest check comes with the desktop-integration work.
    ports.checkForUpdates = [] {};
    ports.bringWindowToFront = [] { return defaultBringWindowToFront(); };
    ports.afterNextFrame = defaultAfterNextFrame;
    return ports;
}

} // namespace

QCoro::Task<int> unreadSupportTicketsCount()
{
    try {
        co_return co_await defaultUnreadSupportCount();
    } catch (...) {
        co_return 0;
    }
}

DashboardPorts &DashboardPorts::current()
{
    static DashboardPorts ports = defaults();
    return ports;
}

void DashboardPorts::reset() { current() = defaults(); }

} // namespace quorvel
