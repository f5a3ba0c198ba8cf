#include "url_opener.h"

#include "utils/shared_cache.h"

#include <QProcess>

#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>

#include <memory>

namespace quorvel {

namespace {
// Enough of the opener's complaint to say what went wrong.
constexpr qsizetype kMaxMessage = 300;

QString &openerProgram()
{
    static QString program = QStringLiteral("xdg-open");
    return program;
}
} // namespace

void UrlOpener::setProgramForTest(QString program)
{
    openerProgram() = program.isEmpty() ? QStringLiteral("xdg-open") : std::move(program);
}

QCoro::Task<QString> UrlOpener::open(QUrl url, std::chrono::milliseconds wait)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        co_return QStringLiteral("not a web address: ") + url.toString();

    // Owned by itself once it outlives this call: killing a browser that
    // runs in the foreground is not ours to do.
    auto *process = new QProcess;
    process->setProgram(openerProgram());
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    // Started, or could not start: whichever comes first ends the wait (the
    // stock wait for "started" alone would sit out its time-out on a failure).
    FlightSignal startedOrFailed;
    QObject::connect(process, &QProcess::started, &startedOrFailed, &FlightSignal::done);
    QObject::connect(process, &QProcess::errorOccurred, &startedOrFailed, [&startedOrFailed](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            emit startedOrFailed.done();
    });
    process->start();
    if (process->state() == QProcess::Starting)
        co_await qCoro(&startedOrFailed, &FlightSignal::done);
    if (process->error() == QProcess::FailedToStart) {
        const QString text = QStringLiteral("xdg-open could not be started (%1)").arg(process->errorString());
        process->deleteLater();
        co_return text;
    }
    if (!co_await qCoro(process).waitForFinished(wait)) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return QString();
    }
    QString text;
    if (process->exitStatus() != QProcess::NormalExit) {
        text = QStringLiteral("xdg-open stopped unexpectedly");
    } else if (process->exitCode() != 0) {
        const QString complaint = QString::fromLocal8Bit(process->readAllStandardError()).trimmed().left(kMaxMessage);
        text = complaint.isEmpty() ? QStringLiteral("xdg-open ended with exit code %1").arg(process->exitCode())
                                   : complaint;
    }
    process->deleteLater();
    co_return text;
}

} // namespace quorvel
