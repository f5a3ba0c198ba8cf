// Entry point of the application library: the host loads data/app.so,
// hands over its window, and calls quorvel_app_start.
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

#include "app_environment.h"
#include "hostapi.h"
#include "shell_seams.h"
#include "startup.h"
#include "utils/detach.h"

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

namespace {

std::unique_ptr<quorvel::AppEnvironment> &runtime()
{
    static std::unique_ptr<quorvel::AppEnvironment> instance;
    return instance;
}

} // namespace

extern "C" Q_DECL_EXPORT int quorvel_app_start(hostapi::HostContext *host)
{
    if (!host || !host->window || !host->windowController)
        return 1;
    runtime() = std::make_unique<quorvel::AppEnvironment>(host);
    // Start-up goes on on the event loop; a failure in it shows the error view.
    quorvel::runDetached(quorvel::runStartup(host->startArguments, *runtime()), QStringLiteral("start-up"));
    return 0;
}

extern "C" Q_DECL_EXPORT void quorvel_app_stop()
{
    runtime().reset();
}
