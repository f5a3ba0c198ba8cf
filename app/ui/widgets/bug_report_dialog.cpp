#include "bug_report_dialog.h"

#include "i18n/localization.h"
#include "services/service_error.h"
#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "utils/detach.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

namespace quorvel {

namespace {

// Braced lists stay out of the coroutine body (g++ 12 and suspensions).
QJsonObject reportRow(const QString &userId, const QString &title, const QString &description)
{
    return QJsonObject{{QStringLiteral("user_id"), userId},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("description"), description},
                       {QStringLiteral("image_paths"), QJsonArray()},
                       {QStringLiteral("status"), QStringLiteral("pending")}};
}

} // namespace

BugReportState::BugReportState(QObject *parent) : QObject(parent) {}

void BugReportState::submit(const QString &title, const QString &description)
{
    if (description.trimmed().isEmpty()) {
        DialogHost::instance().showWarning(quorvel::tr(QStringLiteral("client_custom.bug_report.describe_issue")));
        return;
    }
    if (isSubmitting_)
        return;
    setSubmitting(true);
    runDetached(file(title.trimmed(), description.trimmed()), QStringLiteral("bug report"), DetachedFailure::LogOnly);
}

QCoro::Task<> BugReportState::file(QString title, QString description)
{
    QPointer<BugReportState> self(this);
    setSubmitting(true);
    std::exception_ptr failure;
    try {
        const auto user = SupabaseService::instance().currentUser();
        if (!user)
            throw ServiceError(QString::fromLatin1("User not logged in"));
        const QJsonObject row = reportRow(user->id(), title, description);
        co_await SupabaseService::instance().client().from(QString::fromLatin1("bug_reports")).insert(row).execute();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    setSubmitting(false);
    if (failure) {
        DialogHost::instance().showError(
            quorvel::tr(QString::fromLatin1("client_custom.bug_report.failed_to_submit"), {failureText(failure)}));
        co_return;
    }
    emit closeRequested();
    DialogHost::instance().showSuccess(quorvel::tr(QString::fromLatin1("bug_report.success")));
}

void BugReportState::setSubmitting(bool busy)
{
    if (isSubmitting_ == busy)
        return;
    isSubmitting_ = busy;
    emit submittingChanged();
}

} // namespace quorvel
