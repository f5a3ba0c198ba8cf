#include "update_dialog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <qcoro/qcoroprocess.h>

#include "services/update_service.h"
#include "utils/detach.h"

namespace quorvel {

namespace {
QString &openerProgram()
{
    static QString program = QStringLiteral("xdg-open");
    return program;
}
std::function<void(int)> &exitFunction()
{
    static std::function<void(int)> exit = [](int code) { QCoreApplication::exit(code); };
    return exit;
}
} // namespace

UpdateDialogController::UpdateDialogController(QObject *parent) : QObject(parent) {}

void UpdateDialogController::setOpenerForTest(QString program)
{
    openerProgram() = program.isEmpty() ? QStringLiteral("xdg-open") : program;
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
    // QDesktopServices::openUrl answers true even when xdg-open fails; the
    // opener's own exit code is the answer.
    auto process = std::make_unique<QProcess>();
    process->setProgram(openerProgram());
    process->setArguments({UpdateService::downloadPage().toString()});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    bool opened = false;
    auto coro = qCoro(process.get());
    if (co_await coro.start()) {
        const bool finished = co_await coro.waitForFinished(std::chrono::milliseconds(kOpenerTimeoutMs));
        opened = finished && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        if (!finished)
            process->kill();
    }
    if (!self)
        co_return;
    if (opened) {
        phase_ = Opened;
    } else {
        phase_ = Failed;
        error_ = QStringLiteral("Could not open the download page");
    }
    emit changed();
}

void UpdateDialogController::closeApp()
{
    QTimer::singleShot(kCloseDelayMs, QCoreApplication::instance(), [] { exitFunction()(0); });
}

} // namespace quorvel
