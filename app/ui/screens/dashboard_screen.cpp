/*
 * Holds the dashboard's state: the selected tab and a history for back, the sidebar, the unread
 * support count, opening a transfer from a notification click, hot-key actions and sign-out.
 * Everything outside is reached through DashboardPorts::current(), which putDefaults fills with
 * the real services and tests replace and reset. start() acts once per object. It schedules the
 * first-frame work and, once per run, an update check, fetches the unread count and subscribes to
 * hot keys and quick-opens; the destructor drops both subscriptions. Coroutines hold a QPointer to
 * the object and stop if it is gone after an await.
 */
#include "dashboard_screen.h"

#include "i18n/localization.h"
#include "platform/window_front.h"
#include "services/global_shortcut_service.h"
#include "services/notification_click_service.h"
#include "services/supabase_service.h"
#include "services/support_ticket_service.h"
#include "services/transfer_service.h"
#include "services/update_service.h"
#include "ui/account_support.h"
#include "shell_seams.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "ui/widgets/profile_completion.h"
#include "utils/detach.h"

#include <QQuickWindow>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace quorvel {

namespace {

// Process-wide: only the first dashboard of a run starts an update check. Only
// resetUpdateCheckForTest clears the flag.
bool updateCheckStartedFlag = false;

QCoro::Task<> defaultBringWindowToFront()
{
    if (activateMainWindow())
        co_return;
    // Without a host (tests), only a shown view window.
    QWindow *window = NextFrame::shownWindow();
    if (!window)
        co_return;
    // A minimized window is restored before it is shown and raised.
    if (window->windowStates() & Qt::WindowMinimized)
        window->showNormal();
    // Toggling always-on-top re-maps the window on X11; raising and asking
    // for activation brings it forward where the window manager allows it.
    window->show();
    window->raise();
    window->requestActivate();
}

// Overwrites every port, so reset() replaces whatever a test installed.
void putDefaults(DashboardPorts &ports)
{
    ports.unreadSupportCount = [] { return SupportTicketService::instance().getUnreadSupportTicketsCount(); };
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
    ports.afterNextFrame = NextFrame::drawn;
}

} // namespace

// The update service only reports an offer; the dashboard, which asked for
// the check, shows it. One connection serves every check.
void showUpdateOffers()
{
    // A static local, so the connection is made on the first call only. Each offer then opens one
    // dialog, however many checks ran.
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

DashboardPorts &DashboardPorts::current()
{
    static DashboardPorts ports;
    // The comma expression runs putDefaults during the static's one-time initialisation, so the
    // defaults are filled on first use.
    static const bool filled = (putDefaults(ports), true);
    Q_UNUSED(filled)
    return ports;
}

void DashboardPorts::reset() { putDefaults(current()); }

namespace {
int liveDashboards = 0;
}

DashboardScreenState::DashboardScreenState(QObject *parent) : QObject(parent) { ++liveDashboards; }

int DashboardScreenState::liveCount() { return liveDashboards; }

DashboardScreenState::~DashboardScreenState()
{
    --liveDashboards;
    disconnect(hotKeySubscription_);
    disconnect(quickOpenSubscription_);
}

bool DashboardScreenState::updateCheckStarted() { return updateCheckStartedFlag; }
void DashboardScreenState::resetUpdateCheckForTest() { updateCheckStartedFlag = false; }

// Copies the int history into a list QML can read.
QVariantList DashboardScreenState::tabHistoryList() const
{
    QVariantList list;
    for (int page : tabHistory_)
        list << page;
    return list;
}

void DashboardScreenState::start()
{
    if (started_)
        return;
    started_ = true;
    DashboardPorts &ports = DashboardPorts::current();
    ports.afterNextFrame(this, [this] { runDetached(firstFrame(), QString::fromLatin1("dashboard first frame")); });
    // The flag is set before the frame arrives, so a second dashboard started meanwhile schedules
    // no second check.
    if (!updateCheckStartedFlag) {
        updateCheckStartedFlag = true;
        // The dashboard is passed as a QPointer, so the check can tell when it is gone.
        ports.afterNextFrame(this, [this] { DashboardPorts::current().checkForUpdates(QPointer<QObject>(this)); });
    }
    runDetached(checkUnreadSupportTickets(), QString::fromLatin1("unread support count"));
    GlobalShortcutService &hotKeys = GlobalShortcutService::instance();
    runDetached(hotKeys.initialize(), QString::fromLatin1("hot keys"));
    hotKeySubscription_ = connect(&hotKeys, &GlobalShortcutService::actionPressed, this, &DashboardScreenState::onHotKeyAction);
    quickOpenSubscription_ = connect(&NotificationClickService::instance(), &NotificationClickService::quickOpen, this,
                                     &DashboardScreenState::onQuickOpen);
}

void DashboardScreenState::onTabChanged(int target)
{
    // The page being left is pushed unless the tab stays or the target is already the last entry.
    // Example: tabs 0→2→3 give history [0,2]; back gives 2, then 0, then onWillPop returns true.
    if (target != selectedIndex_ && (tabHistory_.isEmpty() || tabHistory_.constLast() != target))
        tabHistory_ << selectedIndex_;
    selectedIndex_ = target;
    // Emitted also when the page stays; the view keeps that page and its state.
    emit selectedIndexChanged();
    // The count is refreshed on every selection of the support tab, even a repeated one.
    if (target == Support)
        runDetached(checkUnreadSupportTickets(), QString::fromLatin1("unread support count"));
}

bool DashboardScreenState::onWillPop()
{
    // true lets the page pop; false means back was used to step through the tab history.
    if (tabHistory_.isEmpty())
        return true;
    selectedIndex_ = tabHistory_.takeLast();
    emit selectedIndexChanged();
    return false;
}

void DashboardScreenState::toggleSidebar()
{
    isSidebarCollapsed_ = !isSidebarCollapsed_;
    emit sidebarCollapsedChanged();
}

QCoro::Task<> DashboardScreenState::checkUnreadSupportTickets()
{
    QPointer<DashboardScreenState> self(this);
    int count = 0;
    try {
        // Any failure shows 0 unread.
        count = co_await DashboardPorts::current().unreadSupportCount();
    } catch (...) {
        count = 0;
    }
    if (!self)
        co_return;
    unreadSupportCount_ = count;
    emit unreadSupportCountChanged();
}

void DashboardScreenState::checkProfileCompletion()
{
    const auto user = SupabaseService::instance().currentUser();
    if (!user)
        return;
    if (ProfileCompletionController::needsProfileCompletion(*user))
        DashboardPorts::current().openProfileCompletion();
}

QCoro::Task<> DashboardScreenState::firstFrame()
{
    QPointer<DashboardScreenState> self(this);
    checkProfileCompletion();
    QPointer<ShareIntentPort> share = Shell::shareIntent();
    bool shareWaiting = false;
    // A share from the launch takes over the first frame; a failed query counts as no share.
    if (share) {
        share->deferNavigation = false;
        try {
            shareWaiting = co_await share->wasLaunchedWithShareIntent();
            if (shareWaiting && self && share) {
                co_await share->handleShareIntent(QPointer<Navigator>(&Navigator::instance()));
                co_return;
            }
        } catch (...) {
            shareWaiting = false;
        }
    }
    if (!self || shareWaiting)
        co_return;
    // Reached only when no share was waiting.
    NotificationClickService::instance().showPendingNotification();
}

void DashboardScreenState::onHotKeyAction(const QString &action)
{
    if (action != QLatin1String("open_app") && action != QLatin1String("open_send"))
        return;
    const bool openSend = action == QLatin1String("open_send");
    QPointer<DashboardScreenState> self(this);
    // self and openSend are parameters, not captures: the coroutine frame copies parameters, while
    // the temporary lambda's captures end when the call returns.
    auto bringForward = [](QPointer<DashboardScreenState> self, bool openSend) -> QCoro::Task<> {
        try {
            co_await DashboardPorts::current().bringWindowToFront();
        } catch (...) {
            // The window stays where it is; the action goes on.
        }
        if (!openSend || !self)
            co_return;
        // The timer's context is the dashboard, so the switch to Send is dropped if the dashboard
        // dies first.
        QTimer::singleShot(kOpenSendDelayMs, self.data(), [self] {
            if (self)
                self->onTabChanged(Send);
        });
    };
    runDetached(bringForward(self, openSend), QString::fromLatin1("hot-key action"), DetachedFailure::LogOnly);
}

void DashboardScreenState::onQuickOpen(const QVariantMap &record)
{
    // A click is dropped while another transfer is being shown.
    if (isQuickOpenShowing_)
        return;
    if (selectedIndex_ != History)
        onTabChanged(History);
    // The History tab is selected first; the dialog waits a fixed delay, then a drawn frame, then
    // a second delay inside quickOpenAfterFrame.
    QTimer::singleShot(kQuickOpenFirstWaitMs, this, [this, record] {
        DashboardPorts::current().afterNextFrame(this, [this, record] {
            runDetached(quickOpenAfterFrame(record), QString::fromLatin1("quick open"), DetachedFailure::LogOnly);
        });
    });
}

QCoro::Task<> DashboardScreenState::quickOpenAfterFrame(QVariantMap record)
{
    QPointer<DashboardScreenState> self(this);
    // A click that arrived while another is on its way to the screen is dropped.
    if (isQuickOpenShowing_)
        co_return;
    // Set before the second wait, so clicks arriving during it are dropped.
    setQuickOpenShowing(true);
    co_await QCoro::sleepFor(std::chrono::milliseconds(kQuickOpenSecondWaitMs));
    if (!self)
        co_return;
    QVariantMap shown = record;
    try {
        // The matching row of the first history page replaces the click's record. Without an id, a
        // match or a successful fetch, the click's own record is shown.
        const QVariantMap page = co_await DashboardPorts::current().fetchTransactions(kQuickOpenHistoryRows, 0);
        if (!self)
            co_return;
        const QVariant id = record.value(QString::fromLatin1("id"));
        if (id.isValid() && !id.isNull()) {
            for (const QVariant &row : page.value(QString::fromLatin1("transactions")).toList()) {
                const QVariantMap map = row.toMap();
                if (map.value(QString::fromLatin1("id")) == id) {
                    shown = map;
                    break;
                }
            }
        }
    } catch (...) {
        if (!self)
            co_return;
    }
    emit quickOpenDialogRequested(shown);
}

void DashboardScreenState::quickOpenDialogClosed()
{
    // Until the view reports the dialog closed, further quick-opens are dropped.
    setQuickOpenShowing(false);
    emit quickOpenDialogDone();
}

void DashboardScreenState::setQuickOpenShowing(bool showing)
{
    if (isQuickOpenShowing_ == showing)
        return;
    isQuickOpenShowing_ = showing;
    emit quickOpenShowingChanged();
}

void DashboardScreenState::setLoggingOut(bool busy)
{
    if (loggingOut_ == busy)
        return;
    loggingOut_ = busy;
    emit loggingOutChanged();
}

void DashboardScreenState::handleLogout() { runDetached(logout(), QString::fromLatin1("logout"), DetachedFailure::LogOnly); }

QCoro::Task<> DashboardScreenState::logout()
{
    QPointer<DashboardScreenState> self(this);
    // Tells the view a sign-out is running until the call ends either way.
    setLoggingOut(true);
    std::exception_ptr failure;
    try {
        co_await SupabaseService::instance().signOut();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    setLoggingOut(false);
    // On failure the dashboard stays and an error shows the failure text.
    if (failure) {
        DialogHost::instance().showError(quorvel::tr(QString::fromLatin1("sidebar.logoutFailed"), {failureText(failure)}));
        co_return;
    }
    // On success the gate page takes over, then a success message shows.
    Navigator::instance().replace(QString::fromLatin1("/auth"));
    DialogHost::instance().showSuccess(quorvel::tr(QString::fromLatin1("sidebar.logoutSuccess")));
}

} // namespace quorvel
