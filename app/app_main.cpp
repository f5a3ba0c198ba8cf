// Entry point of the application library: the host loads data/app.so,
// hands over its window, and calls quorvel_app_start.
#include <QtQml/qqmlextensionplugin.h>

#include <utility>

#include "app_environment.h"
#include "hostapi.h"
#include "shell_seams.h"
#include "startup.h"
#include "utils/detach.h"

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

namespace {

// Owned here and ended only by quorvel_app_stop, never by a static
// destructor: a library that calls exit() with the event loop running
// (Qt's X11 layer does when the display goes away) would otherwise take the
// views apart after parts of Qt they use are gone.
quorvel::AppEnvironment *runtime = nullptr;

} // namespace

extern "C" Q_DECL_EXPORT int quorvel_app_start(hostapi::HostContext *host)
{
    if (!host || !host->window || !host->windowController)
        return 1;
    delete runtime;
    runtime = new quorvel::AppEnvironment(host);
    // Start-up goes on on the event loop; a failure in it shows the error view.
    quorvel::runDetached(quorvel::runStartup(host->startArguments, *runtime), QStringLiteral("start-up"));
    return 0;
}

extern "C" Q_DECL_EXPORT void quorvel_app_stop()
{
    delete std::exchange(runtime, nullptr);
}
