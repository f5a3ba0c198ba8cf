/*
 * Writes the sign-in diagnostic log and sends screens back to a route. An entry goes to the path
 * from diagnosticLogPath, which prefers a test override, then an environment variable, then a file
 * in the per-user application folder. When appending there fails, the entry goes to a second file
 * in the same folder. signOutToLogin awaits sign-out, ignores its failure, then resets the
 * navigator only if the screen still exists.
 */
#include "account_support.h"

#include "services/supabase_service.h"
#include "ui/navigator.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace quorvel {

// ---------------------------------------------------------------- log

namespace {
QString &pathOverride()
{
    // Empty until setPathForTest sets it; an empty override falls through to the environment
    // variable and the default file.
    static QString path;
    return path;
}

bool appendTo(const QString &path, const QByteArray &entry)
{
    if (path.isEmpty())
        return false;
    // Parent folders are created first; if that fails, the open below fails and reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // Only the owner reads what a sign-in wrote.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Counts as written only when every byte went out; a short write sends the entry to the second
    // file as well.
    return file.write(entry) == entry.size();
}
} // namespace

QString DiagnosticLog::diagnosticLogPath()
{
    if (!pathOverride().isEmpty())
        return pathOverride();
    const QString configured = qEnvironmentVariable("QUORVEL_DIAGNOSTIC_LOG_PATH");
    if (!configured.isEmpty())
        return configured;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/sign-in.log");
}

void DiagnosticLog::setPathForTest(const QString &path) { pathOverride() = path; }

void DiagnosticLog::write(const QString &message)
{
    // Local time to the millisecond, with no zone.
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    const QByteArray entry = (QStringLiteral("\n[") + time + QStringLiteral("] ") + message + QStringLiteral("\n")).toUtf8();
    if (appendTo(diagnosticLogPath(), entry))
        return;
    appendTo(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Explanation.txt"), entry);
}

// ---------------------------------------------------------------- routes

void resetToRoute(const QString &route)
{
    Navigator &navigator = Navigator::instance();
    // Pops down to the bottom route, then replaces that one, so the stack ends holding only
    // `route`.
    while (navigator.routeStack().size() > 1)
        navigator.pop();
    navigator.replace(route);
}

QCoro::Task<> signOutToLogin(QPointer<QObject> screen)
{
    try {
        co_await SupabaseService::instance().signOut();
    } catch (...) {
        // The way back does not depend on the server hearing of it.
    }
    // The screen may be destroyed during the await; navigation is then left alone.
    if (screen)
        resetToRoute(QStringLiteral("/login"));
}

} // namespace quorvel
