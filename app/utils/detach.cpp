#include "detach.h"

#include "crash_reporting.h"

#include <QLoggingCategory>

namespace quorvel {

namespace {

Q_LOGGING_CATEGORY(lcDetach, "quorvel.detach")

QCoro::Task<> watch(QCoro::Task<> task, QString what, DetachedFailure onFailure)
{
    try {
        co_await std::move(task);
    } catch (...) {
        const auto error = std::current_exception();
        const CrashException described = describeException(error);
        qCWarning(lcDetach).noquote() << what << "failed:" << described.type << described.value.value_or(QString());
        if (onFailure == DetachedFailure::Report)
            CrashClient::instance().captureException(error, what);
    }
}

} // namespace

void runDetached(QCoro::Task<> task, QString what, DetachedFailure onFailure)
{
    // The watcher's own task is dropped here; QCoro keeps the frame alive
    // until it finishes, and the watcher cannot throw.
    watch(std::move(task), std::move(what), onFailure);
}

} // namespace quorvel
