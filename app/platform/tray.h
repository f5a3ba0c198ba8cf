// The tray icon: icon, tool tip, a context menu of keyed items, and the
// listener that start-up registers. Failures are exceptions; start-up
// decides which of them it ignores.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace quorvel {

struct TrayMenuItem {
    QString key;
    QString label;
};

class Tray {
public:
    virtual ~Tray() = default;
    virtual void setIcon(const QString &path) = 0;
    virtual void setToolTip(const QString &text) = 0;
    virtual void setContextMenu(const std::vector<TrayMenuItem> &items) = 0;
    // The tray listener: a left click and "show" bring the window up,
    // a right click opens the menu, "exit" ends the process.
    virtual void setHandler(std::function<void()> showWindow, std::function<void()> exitApp) = 0;
};

// The start-up labels, replaced by translated ones after the first frame.
std::vector<TrayMenuItem> startupTrayMenu();
std::vector<TrayMenuItem> translatedTrayMenu();

class SystemTray final : public QObject, public Tray {
    Q_OBJECT
public:
    explicit SystemTray(QObject *parent = nullptr);
    ~SystemTray() override;

    void setIcon(const QString &path) override;
    void setToolTip(const QString &text) override;
    void setContextMenu(const std::vector<TrayMenuItem> &items) override;
    void setHandler(std::function<void()> showWindow, std::function<void()> exitApp) override;

private:
    void ensureIcon();
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<QMenu> menu_;
    std::function<void()> showWindow_;
    std::function<void()> exitApp_;
};

} // namespace quorvel
