/*
 * Holds one process-wide activator in a function-local static; installing again replaces it, and
 * activation calls it only when set.
 */
#include "window_front.h"

namespace quorvel {

namespace {
std::function<void()> &activator()
{
    static std::function<void()> stored;
    return stored;
}
} // namespace

void setMainWindowActivator(std::function<void()> activator_) { activator() = std::move(activator_); }

bool activateMainWindow()
{
    if (!activator())
        return false;
    activator()();
    return true;
}

} // namespace quorvel
