#include "dashboard_neighbours.h"

#include "services/supabase_service.h"
#include "services/support_ticket_service.h"
#include "ui/widgets/profile_completion.h"
#include "utils/shared_cache.h"


#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

namespace quorvel {

Q_LOGGING_CATEGORY(lcDashboardPorts, "quorvel.dashboard")

NotificationClickService &NotificationClickService::instance()
{
    static NotificationClickService *service = new NotificationClickService;
    return *service;
}

void NotificationClickService::showPendingNotification()
{
    if (!pending_)
        return;
    const QVariantMap record = *pending_;
    pending_.reset();
    emit quickOpen(record);
}

GlobalShortcutService &GlobalShortcutService::instance()
{
    static GlobalShortcutService *service = new GlobalShortcutService;
    return *service;
}

namespace {

SharedCache<QVariantMap> &historyCache()
{
    static SharedCache<QVariantMap> cache{std::chrono::seconds(60)};
    static const bool registered = [] {
        SupabaseService::instance().addPerUserCacheClearer([] { historyCache().clear(); });
        return true;
    }();
    Q_UNUSED(registered);
    return cache;
}

QVariantMap failedHistory()
{
    return {{QString::fromLatin1("transactions"), QVariantList{}}, {QString::fromLatin1("usage_data"), QVariantMap{}}};
}

// Braced lists stay out of coroutine bodies: g++ 12 mishandles their
// backing arrays across a suspension.
QJsonObject oneParameter(const char *name, const QJsonValue &value)
{
    QJsonObject params;
    params.insert(QLatin1String(name), value);
    return params;
}

QVariantMap historyPage(const QJsonObject &object, int limit, int offset)
{
    const QJsonArray items = object.value(QStringLiteral("items")).toArray();
    const QJsonObject pagination = object.value(QStringLiteral("pagination")).toObject();
    const bool hasMore = pagination.value(QStringLiteral("has_more")).toBool();
    const int pageSize = limit > 0 ? limit : 1;
    return {
        {QStringLiteral("transactions"), items.toVariantList()},
        {QStringLiteral("usage_data"), object.value(QStringLiteral("usage")).toObject().toVariantMap()},
        {QStringLiteral("pagination"),
         QVariantMap{{QStringLiteral("total_count"), offset + items.size() + (hasMore ? 1 : 0)},
                     {QStringLiteral("page_size"), limit},
                     {QStringLiteral("current_page"), offset / pageSize + 1},
                     {QStringLiteral("total_pages"), offset / pageSize + (hasMore ? 2 : 1)},
                     {QStringLiteral("has_next_page"), hasMore},
                     {QStringLiteral("has_prev_page"), offset > 0}}},
    };
}

QCoro::Task<Fetched<QVariantMap>> fetchHistoryPage(int limit, int offset)
{
    QJsonObject params = oneParameter("p_limit", limit);
    params.insert(QString::fromLatin1("p_offset"), offset);
    const QJsonValue answer = co_await SupabaseService::instance().client().rpc(QString::fromLatin1("tud"), params);
    if (!answer.isObject())
        throw std::runtime_error("Invalid history response");
    Fetched<QVariantMap> fetched;
    fetched.value = historyPage(answer.toObject(), limit, offset);
    co_return fetched;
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
    ports.fetchTransactions = [](int limit, int offset) { return TransferHistory::fetchTransactionsWithUsage(limit, offset); };
    ports.openProfileCompletion = [] { ProfileCompletionController::openDialog(); };
    // The update manifest check comes with the desktop-integration work.
    ports.checkForUpdates = [] {};
    ports.bringWindowToFront = [] { return defaultBringWindowToFront(); };
    ports.afterNextFrame = defaultAfterNextFrame;
    return ports;
}

} // namespace

QCoro::Task<QVariantMap> TransferHistory::fetchTransactionsWithUsage(int limit, int offset)
{
    SupabaseService &service = SupabaseService::instance();
    const auto user = service.currentUser();
    if (!service.isInitialized() || !user)
        co_return failedHistory();
    const QString owner = QString::fromLatin1("%1|%2|%3").arg(user->id()).arg(limit).arg(offset);
    try {
        const SharedCache<QVariantMap>::Fetch fetch = [limit, offset] { return fetchHistoryPage(limit, offset); };
        co_return co_await historyCache().get(owner, fetch);
    } catch (const std::exception &e) {
        qCWarning(lcDashboardPorts) << "history fetch failed:" << e.what();
    }
    co_return failedHistory();
}

void TransferHistory::clearCache() { historyCache().clear(); }

QCoro::Task<int> unreadSupportTicketsCount()
{
    return SupportTicketService::instance().getUnreadSupportTicketsCount();
}

DashboardPorts &DashboardPorts::current()
{
    static DashboardPorts ports = defaults();
    return ports;
}

void DashboardPorts::reset() { current() = defaults(); }

} // namespace quorvel
