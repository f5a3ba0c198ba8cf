#include "update_dialog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>


#include "platform/url_opener.h"
#include "services/update_service.h"
#include "utils/detach.h"

namespace quorvel {

namespace {
std::function<void(int)> &exitFunction()
{
    static std::function<void(int)> exit = [](int code) { QCoreApplication::exit(code); };
    return exit;
}
} // namespace

UpdateDialogController::UpdateDialogController(QObject *parent) : QObject(parent) {}

void UpdateDialogController::setOpenerForTest(QString program)
{
    UrlOpener::setProgramForTest(std::move(program));
}

void UpdateDialogController::setExitForTest(std::function<void(int)> exit)
{
    exitFunction() = exit ? std::move(exit) : [](int code) { QCoreApplication::exit(code); };
}

void UpdateDialogController::updateNow()
{
    if (phase_ == Opening || phase_ == Opened)
        return;
    runDetached(openDownloadPage(), QStringLiteral("update: download page"), DetachedFailure::LogOnly);
}

QCoro::Task<> UpdateDialogController::openDownloadPage()
{
    QPointer<UpdateDialogController> self(this);
    phase_ = Opening;
    error_.clear();
    emit changed();
    // The opener's own exit code is the answer (QDesktopServices::openUrl
    // answers true even when xdg-open fails).
    const QString failure = co_await UrlOpener::open(UpdateService::downloadPage());
    if (!self)
        co_return;
    if (failure.isEmpty()) {
        phase_ = Opened;
    } else {
        phase_ = Failed;
        // Without the opener's reason the user cannot tell a missing
        // browser from a broken desktop setting.
        error_ = QStringLiteral("Could not open the download page: ") + failure;
    }
    emit changed();
}

void UpdateDialogController::closeApp()
{
    QTimer::singleShot(kCloseDelayMs, QCoreApplication::instance(), [] { exitFunction()(0); });
}

} // namespace quorvel
