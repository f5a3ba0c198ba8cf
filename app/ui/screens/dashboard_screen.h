// The dashboard: one page at a time with the sidebar and the header, the
// back history of pages, sign-out, and what happens outside it (the first
// frame, hot-key actions, clicked notifications, the update check, the
// unread support count).
#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

#include "ui/next_frame.h"

namespace quorvel {

// Opens the update dialog (mandatory: it stays through hiding and sign-out)
// for every offer the update service reports. Connected once, however often
// it is called.
void showUpdateOffers();

// What the dashboard reaches outside itself. Start-up leaves the defaults;
// a test replaces what it needs and calls reset() afterwards.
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
    // Calls `then` once the next frame has been drawn for `context`. The
    // views' one wait (the header's first fetch waits on it too), so a test
    // that replaces it here replaces it for them all.
    NextFrame::Wait &afterNextFrame = NextFrame::wait();

    static DashboardPorts &current();
    static void reset();
};

class DashboardScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(QVariantList tabHistory READ tabHistoryList NOTIFY selectedIndexChanged)
    Q_PROPERTY(bool isSidebarCollapsed READ isSidebarCollapsed NOTIFY sidebarCollapsedChanged)
    Q_PROPERTY(int unreadSupportCount READ unreadSupportCount NOTIFY unreadSupportCountChanged)
    Q_PROPERTY(bool isQuickOpenShowing READ isQuickOpenShowing NOTIFY quickOpenShowingChanged)
    Q_PROPERTY(bool loggingOut READ loggingOut NOTIFY loggingOutChanged)

public:
    enum Page { History = 0, Devices = 1, Send = 2, Friends = 3, Support = 4, Settings = 5 };
    Q_ENUM(Page)

    static constexpr int kOpenSendDelayMs = 100;
    static constexpr int kQuickOpenFirstWaitMs = 300;
    static constexpr int kQuickOpenSecondWaitMs = 150;
    static constexpr int kQuickOpenHistoryRows = 100;

    explicit DashboardScreenState(QObject *parent = nullptr);
    ~DashboardScreenState() override;

    int selectedIndex() const { return selectedIndex_; }
    QList<int> tabHistory() const { return tabHistory_; }
    QVariantList tabHistoryList() const;
    bool isSidebarCollapsed() const { return isSidebarCollapsed_; }
    int unreadSupportCount() const { return unreadSupportCount_; }
    bool isQuickOpenShowing() const { return isQuickOpenShowing_; }
    bool loggingOut() const { return loggingOut_; }

    // Initialisation: the first-frame actions, the update check of the
    // first dashboard, the unread count and the subscriptions.
    Q_INVOKABLE void start();
    Q_INVOKABLE void onTabChanged(int target);
    // The back action: true when the route may be left.
    Q_INVOKABLE bool onWillPop();
    Q_INVOKABLE void toggleSidebar();
    // The confirmed logout.
    Q_INVOKABLE void handleLogout();
    // The details dialog opened by quick open has closed.
    Q_INVOKABLE void quickOpenDialogClosed();

    QCoro::Task<> checkUnreadSupportTickets();
    // The first-frame action; awaited by tests.
    QCoro::Task<> firstFrame();
    void checkProfileCompletion();
    QCoro::Task<> logout();

    // How many dashboards exist: at most one may (tests check the roads).
    static int liveCount();

    static bool updateCheckStarted();
    static void resetUpdateCheckForTest();

signals:
    void selectedIndexChanged();
    void sidebarCollapsedChanged();
    void unreadSupportCountChanged();
    void quickOpenShowingChanged();
    void loggingOutChanged();
    // The view opens the transfer details dialog with this record and
    // calls quickOpenDialogClosed() when it has closed.
    void quickOpenDialogRequested(const QVariantMap &record);
    void quickOpenDialogDone();

private:
    void onHotKeyAction(const QString &action);
    void onQuickOpen(const QVariantMap &record);
    QCoro::Task<> quickOpenAfterFrame(QVariantMap record);
    void setQuickOpenShowing(bool showing);
    void setLoggingOut(bool busy);

    int selectedIndex_ = Send;
    QList<int> tabHistory_;
    bool isSidebarCollapsed_ = true;
    int unreadSupportCount_ = 0;
    bool isQuickOpenShowing_ = false;
    bool loggingOut_ = false;
    bool started_ = false;
    QMetaObject::Connection hotKeySubscription_;
    QMetaObject::Connection quickOpenSubscription_;
};

} // namespace quorvel
