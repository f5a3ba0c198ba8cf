#include "account_support.h"

#include "i18n/localization.h"
#include "services/service_error.h"
#include "services/supabase_service.h"
#include "ui/navigator.h"

#include <supabase/errors.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

namespace quorvel {

std::optional<QString> validateEmail(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return QStringLiteral("auth.login.enterEmail");
    // The accepted language is the one of ^[\w-\.]+@([\w-]+\.)+[\w-]{2,4}$
    // read as ECMAScript: the hyphen is literal and "$" is the true end, so
    // a final line break does not pass (PCRE's "$" would let it through).
    // \w stays ASCII because Unicode properties are not switched on.
    static const QRegularExpression pattern(QStringLiteral(R"(\A[\w\-.]+@(?:[\w\-]+\.)+[\w\-]{2,4}\z)"));
    if (!pattern.match(*text).hasMatch())
        return QStringLiteral("auth.login.validEmail");
    return std::nullopt;
}

QString failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const supabase::Exception &error) {
        return error.fullText();
    } catch (const ServiceError &error) {
        return QStringLiteral("Exception: ") + error.message();
    } catch (const std::exception &error) {
        return QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Exception: unknown failure");
    }
}

QString trKey(const QString &key, const QStringList &arguments) { return tr(key, arguments); }

QString maskEmail(const QString &email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at < 0)
        return email.isEmpty() ? QString() : QStringLiteral("***");
    const QString local = email.left(at);
    return (local.isEmpty() ? QString() : local.left(1)) + QStringLiteral("***") + email.mid(at);
}

// ---------------------------------------------------------------- timers

namespace {
ManualScreenTimers *manualTimers = nullptr;
}

void ScreenTimers::singleShot(int ms, QObject *context, std::function<void()> callback)
{
    if (manualTimers) {
        manualTimers->add(ms, context, std::move(callback));
        return;
    }
    QTimer::singleShot(ms, context, std::move(callback));
}

ManualScreenTimers::ManualScreenTimers() { manualTimers = this; }

ManualScreenTimers::~ManualScreenTimers()
{
    if (manualTimers == this)
        manualTimers = nullptr;
}

void ManualScreenTimers::add(int ms, QObject *context, std::function<void()> callback)
{
    queue_.emplace(std::make_pair(now_ + qMax(0, ms), sequence_++), Entry{QPointer<QObject>(context), std::move(callback)});
}

void ManualScreenTimers::advance(int ms)
{
    const qint64 target = now_ + ms;
    while (!queue_.empty() && queue_.begin()->first.first <= target) {
        auto node = queue_.extract(queue_.begin());
        now_ = node.key().first;
        if (node.mapped().context)
            node.mapped().callback();
    }
    now_ = target;
}

// ---------------------------------------------------------------- log

namespace {
QString &pathOverride()
{
    static QString path;
    return path;
}

bool appendTo(const QString &path, const QByteArray &entry)
{
    if (path.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // Only the owner reads what a sign-in wrote.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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
    if (screen)
        resetToRoute(QStringLiteral("/login"));
}

} // namespace quorvel
