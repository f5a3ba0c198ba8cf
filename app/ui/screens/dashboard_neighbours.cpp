#include "dashboard_neighbours.h"

#include "platform/window_front.h"
#include "services/supabase_service.h"
#include "services/support_ticket_service.h"
#include "services/transfer_service.h"
#include "services/update_service.h"
#include "utils/detach.h"
#include "ui/dialog_host.h"
#include "ui/widgets/profile_completion.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

namespace quorvel {


namespace {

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
    if (activateMainWindow())
        co_return;
    // Without a host (tests), only a shown view window: any other top-level
    // window may be the tray's menu.
    QWindow *window = shownQuickWindow();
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
    // Queued: frames swapped before the first call runs have each posted a
    // call already, and disconnecting does not take those back. Only the
    // first may act, or the first-frame work (the profile dialog among it)
    // runs once per frame drawn meanwhile.
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto pending = std::make_shared<std::function<void()>>(std::move(then));
    *connection = QObject::connect(window, &QQuickWindow::frameSwapped, context, [connection, pending] {
        QObject::disconnect(*connection);
        if (!*pending)
            return;
        const std::function<void()> once = std::exchange(*pending, nullptr);
        once();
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
    ports.checkForUpdates = [](QPointer<QObject> dashboard) {
        showUpdateOffers();
        runDetached(UpdateService::instance().checkForUpdates(dashboard), QStringLiteral("update check"),
                    DetachedFailure::LogOnly);
    };
    ports.bringWindowToFront = [] { return defaultBringWindowToFront(); };
    ports.afterNextFrame = defaultAfterNextFrame;
    return ports;
}

} // namespace

// The update service only reports an offer; the dashboard, which asked for
// the check, shows it. One connection serves every check.
void showUpdateOffers()
{
    static const QMetaObject::Connection connection = QObject::connect(
        &UpdateService::instance(), &UpdateService::updateOffered, &DialogHost::instance(),
        [](const QString &version, const QString &url, const QString &changelog) {
            DialogHost::instance().openMandatoryDialog(QUrl(QStringLiteral("qrc:/Quorvel/ui/widgets/UpdateDialog.qml")),
                                                       {{QStringLiteral("newVersion"), version},
                                                        {QStringLiteral("downloadUrl"), url},
                                                        {QStringLiteral("changelogText"), changelog}});
        });
    Q_UNUSED(connection)
}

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
