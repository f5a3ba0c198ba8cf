/*
 * Keeps the switches for starting at login and for the global hot keys in step with their
 * services. start runs load in the background, and each flip runs its setter detached; failures of
 * these detached tasks are only logged. Each switch moves at once to the requested position and is
 * then corrected from what its service reports, and startupFlips_ lets a newer start-at-login flip
 * win over older reads.
 */
#include "desktop_sections.h"

#include <QPointer>

#include <optional>

#include "services/global_shortcut_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "utils/detach.h"

namespace quorvel {

DesktopSectionsState::DesktopSectionsState(QObject *parent) : QObject(parent) {}

QUrl DesktopSectionsState::tipsDialogUrl()
{
    return QUrl(QStringLiteral("qrc:/Quorvel/ui/screens/settings/ShortcutTipsDialog.qml"));
}

void DesktopSectionsState::start()
{
    runDetached(load(), QStringLiteral("settings desktop sections load"), DetachedFailure::LogOnly);
}

void DesktopSectionsState::flipStartup(bool value)
{
    runDetached(setStartupEnabled(value), QStringLiteral("start at login switch"), DetachedFailure::LogOnly);
}

void DesktopSectionsState::flipShortcuts(bool value)
{
    runDetached(setShortcutsEnabled(value), QStringLiteral("hot keys master switch"), DetachedFailure::LogOnly);
}

void DesktopSectionsState::showShortcutTips() { DialogHost::instance().openDialog(tipsDialogUrl(), {}, true); }

QCoro::Task<> DesktopSectionsState::load()
{
    QPointer<DesktopSectionsState> self(this);
    GlobalShortcutService &hotKeys = GlobalShortcutService::instance();
    co_await hotKeys.initialize();
    // Every await is followed by a self check, since this state may be destroyed while a service
    // answers.
    if (!self)
        co_return;
    const bool supported = co_await startupService_.isSupported();
    if (!self)
        co_return;
    const bool enabled = co_await startupService_.isEnabled();
    if (!self)
        co_return;
    // A flip made while loading is newer than what was read here.
    if (startupFlips_ == 0) {
        startupSupported_ = supported;
        startupEnabled_ = enabled;
    }
    shortcutsEnabled_ = hotKeys.enabled();
    loaded_ = true;
    emit changed();
}

QCoro::Task<> DesktopSectionsState::setStartupEnabled(bool value)
{
    QPointer<DesktopSectionsState> self(this);
    // For example, flips A then B get 1 and 2; A's read-back, if it arrives after B started, sees
    // 1 != 2 and is dropped.
    const quint64 flip = ++startupFlips_;
    startupEnabled_ = value;
    emit changed();
    // The switch then shows what the system holds, not what was asked:
    // a refused entry must not look switched on.
    std::optional<bool> answer;
    try {
        answer = co_await startupService_.setEnabled(value);
    } catch (...) {
    }
    if (!self)
        co_return;
    // If the set threw, answer is empty and the system's state is read back instead.
    const bool now = answer ? *answer : co_await startupService_.isEnabled();
    if (!self || flip != startupFlips_)
        co_return;
    startupEnabled_ = now;
    emit changed();
    // The error shows only for the latest flip, and only when the system's value differs from the
    // requested one.
    if (now != value)
        DialogHost::instance().showError(trKey(QStringLiteral("settings.launch_startup_failed")));
}

QCoro::Task<> DesktopSectionsState::setShortcutsEnabled(bool value)
{
    QPointer<DesktopSectionsState> self(this);
    GlobalShortcutService &hotKeys = GlobalShortcutService::instance();
    shortcutsEnabled_ = value;
    emit changed();
    const bool accepted = co_await hotKeys.setEnabled(value);
    // A refused change shows the service's own value again; an accepted one keeps the value
    // already shown.
    if (!accepted && self) {
        shortcutsEnabled_ = hotKeys.enabled();
        emit changed();
    }
}

} // namespace quorvel
