// Brings the application's main window to the front through the host's
// window controller (restore when minimised, show, focus). Start-up
// installs the activator; hot keys, the tray and the browser sign-in use it.
#pragma once

#include <functional>

namespace quorvel {

void setMainWindowActivator(std::function<void()> activator);
// False when no activator is installed.
bool activateMainWindow();

} // namespace quorvel
