// The settings page's two sections that belong to this computer rather
// than to the account: start at login and the global hot keys' master
// switch. Both work through the process-wide services; this state only
// holds the positions the switches show.
#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "services/startup_service.h"

namespace quorvel {

class DesktopSectionsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool startupEnabled READ startupEnabled NOTIFY changed)
    Q_PROPERTY(bool startupSupported READ startupSupported NOTIFY changed)
    Q_PROPERTY(bool shortcutsEnabled READ shortcutsEnabled NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)

public:
    explicit DesktopSectionsState(QObject *parent = nullptr);

    bool startupEnabled() const { return startupEnabled_; }
    bool startupSupported() const { return startupSupported_; }
    bool shortcutsEnabled() const { return shortcutsEnabled_; }
    bool loaded() const { return loaded_; }

    static QUrl tipsDialogUrl();

    // The page's start: both switches read their services, not awaited.
    Q_INVOKABLE void start();
    Q_INVOKABLE void flipStartup(bool value);
    Q_INVOKABLE void flipShortcuts(bool value);
    Q_INVOKABLE void showShortcutTips();

    QCoro::Task<> load();
    QCoro::Task<> setStartupEnabled(bool value);
    QCoro::Task<> setShortcutsEnabled(bool value);

signals:
    void changed();

private:
    StartupService startupService_;
    bool startupEnabled_ = false;
    bool startupSupported_ = true;
    bool shortcutsEnabled_ = false;
    bool loaded_ = false;
    // Flips may overlap; only the latest one's read-back sets the switch.
    quint64 startupFlips_ = 0;
};

} // namespace quorvel
