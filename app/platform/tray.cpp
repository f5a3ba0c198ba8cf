/*
 * Owns the tray icon and its context menu. The icon is created on the first call to any setter,
 * and only inside a widget application. Menu items carry a key, and both menu clicks and a plain
 * click on the icon go through the stored show and exit handlers. The destructor hides the icon
 * before it is destroyed.
 */
#include "tray.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <stdexcept>

#include "i18n/localization.h"

namespace quorvel {

// Fixed English labels; translatedTrayMenu() gives the same keys with labels from tr().
std::vector<TrayMenuItem> startupTrayMenu()
{
    return {{QStringLiteral("show"), QStringLiteral("Show Quorvel")},
            {QStringLiteral("exit"), QStringLiteral("Exit Quorvel")}};
}

std::vector<TrayMenuItem> translatedTrayMenu()
{
    return {{QStringLiteral("show"), tr(QStringLiteral("client_custom.tray.show"))},
            {QStringLiteral("exit"), tr(QStringLiteral("client_custom.tray.exit"))}};
}

SystemTray::SystemTray(QObject *parent) : QObject(parent) {}

SystemTray::~SystemTray()
{
    if (icon_)
        icon_->hide();
}

// Creates the icon lazily. Every setter calls this first, so the widget-application check runs
// before any tray object exists.
void SystemTray::ensureIcon()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw std::runtime_error("the tray needs a widget application");
    if (!icon_) {
        icon_ = std::make_unique<QSystemTrayIcon>();
        connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // The context menu opens itself on a right click.
            if (reason == QSystemTrayIcon::Trigger && showWindow_)
                showWindow_();
        });
    }
}

void SystemTray::setIcon(const QString &path)
{
    ensureIcon();
    QIcon icon(path);
    if (icon.isNull())
        throw std::runtime_error("the tray icon could not be read");
    icon_->setIcon(icon);
    icon_->show();
}

void SystemTray::setToolTip(const QString &text)
{
    ensureIcon();
    icon_->setToolTip(text);
}

void SystemTray::setContextMenu(const std::vector<TrayMenuItem> &items)
{
    ensureIcon();
    auto menu = std::make_unique<QMenu>();
    for (const TrayMenuItem &item : items) {
        QAction *action = menu->addAction(item.label);
        action->setData(item.key);
        action->setEnabled(true);
        const QString key = item.key;
        // The key is captured by value. A key other than "show" or "exit", or a handler that is
        // not yet set, makes the click do nothing.
        connect(action, &QAction::triggered, this, [this, key] {
            if (key == QLatin1String("show") && showWindow_)
                showWindow_();
            else if (key == QLatin1String("exit") && exitApp_)
                exitApp_();
        });
    }
    // The icon does not take ownership of the menu, so menu_ holds it. Assigning menu_ deletes the
    // previous menu only after the icon already points at the new one.
    icon_->setContextMenu(menu.get());
    menu_ = std::move(menu);
}

// The handlers are read at click time, so they may be set before or after the menu is built.
void SystemTray::setHandler(std::function<void()> showWindow, std::function<void()> exitApp)
{
    ensureIcon();
    showWindow_ = std::move(showWindow);
    exitApp_ = std::move(exitApp);
}

} // namespace quorvel
