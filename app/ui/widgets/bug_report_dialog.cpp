/*
 * Holds the bug-report dialog's state: it checks the title and description against translation-key
 * errors, collects screenshot paths from the file picker up to kMaxImages, and files the report
 * through SupabaseService. submit() checks the fields and hands the trimmed text to the file()
 * coroutine, which keeps isSubmitting set for the whole upload. While that flag is set, adding or
 * removing images and a second submit are refused, so the list sent is the one shown. Success
 * emits closeRequested and shows a success message; failure shows the error and leaves fields and
 * images as they were.
 */
#include "bug_report_dialog.h"

#include "services/file_service.h"
#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "utils/detach.h"

#include <QPointer>

namespace quorvel {

namespace {

// Built outside the coroutine: GCC 12 fails on initializer lists there.
QString failedToSubmit(const QString &text)
{
    // The failure text fills the key's single placeholder.
    return trKey(QString::fromUtf8("client_custom.bug_report.failed_to_submit"), {text});
}

} // namespace

BugReportState::BugReportState(QObject *parent) : QObject(parent) {}

QList<QUrl> BugReportState::imageUrls() const
{
    QList<QUrl> urls;
    for (const QString &path : images_)
        urls << QUrl::fromLocalFile(path);
    return urls;
}

// With 5 images and 4 picked, only the first 2 picked are appended, giving 7 with limitReached
// false; with 7 already, nothing is added and limitReached is true. An empty pick returns the list
// unchanged and never reports the limit.
QStringList BugReportState::withPicked(const QStringList &current, const QStringList &picked, bool *limitReached)
{
    *limitReached = false;
    if (picked.isEmpty())
        return current;
    if (current.size() >= kMaxImages) {
        *limitReached = true;
        return current;
    }
    return current + picked.mid(0, kMaxImages - current.size());
}

// Length is checked after trimming, so surrounding blanks neither count toward 100 nor let a blank
// title pass.
QString BugReportState::titleErrorFor(const QString &title)
{
    const QString t = title.trimmed();
    if (t.isEmpty())
        return QStringLiteral("bug_report.error_required");
    if (t.size() > kMaxTitle)
        return QStringLiteral("bug_report.error_max_100");
    return {};
}

QString BugReportState::descriptionErrorFor(const QString &description)
{
    const QString t = description.trimmed();
    if (t.isEmpty())
        return QStringLiteral("bug_report.error_required");
    if (t.size() > kMaxDescription)
        return QStringLiteral("bug_report.error_max_2000");
    return {};
}

void BugReportState::pickImages()
{
    // The QPointer lets the coroutine see that the state was destroyed while the file dialog was
    // open, and then drop the answer.
    auto pick = [](QPointer<BugReportState> report) -> QCoro::Task<> {
        const QStringList paths = co_await FileService::instance().showOpenFilesDialog(
            QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.heic)"));
        if (!report)
            co_return;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls << QUrl::fromLocalFile(path);
        report->addImages(urls);
    };
    runDetached(pick(QPointer<BugReportState>(this)), QStringLiteral("choosing screenshots"));
}

void BugReportState::addImages(const QList<QUrl> &files)
{
    // The list stays fixed during an upload because file() sends images_.
    if (isSubmitting_)
        return;
    QStringList picked;
    for (const QUrl &url : files)
        picked << (url.isLocalFile() ? url.toLocalFile() : url.toString());
    bool limitReached = false;
    const QStringList next = withPicked(images_, picked, &limitReached);
    // The warning appears only when the list was already full; a pick that is only partly taken is
    // cut silently.
    if (limitReached)
        DialogHost::instance().showWarning(trKey(QStringLiteral("bug_report.error_limit")));
    if (next != images_) {
        images_ = next;
        emit imagesChanged();
    }
}

void BugReportState::pickFailed(const QString &reason)
{
    DialogHost::instance().showError(trKey(QStringLiteral("client_custom.bug_report.error_picking_images"), {reason}));
}

void BugReportState::removeImage(int index)
{
    if (isSubmitting_ || index < 0 || index >= images_.size())
        return;
    images_.removeAt(index);
    emit imagesChanged();
}

void BugReportState::submit(const QString &title, const QString &description)
{
    if (isSubmitting_)
        return;
    // Both fields are checked and errorsChanged fires every time, which also clears messages left
    // by an earlier failed attempt.
    titleError_ = titleErrorFor(title);
    descriptionError_ = descriptionErrorFor(description);
    emit errorsChanged();
    if (!titleError_.isEmpty() || !descriptionError_.isEmpty())
        return;
    // file() is not awaited here; it sets isSubmitting before its first suspension, so a second
    // click is refused.
    file(title.trimmed(), description.trimmed());
}

QCoro::Task<> BugReportState::file(QString title, QString description)
{
    // The state can be destroyed during the upload; the guard stops anything from touching it
    // afterwards.
    QPointer<BugReportState> self(this);
    setSubmitting(true);
    QString failure;
    try {
        co_await SupabaseService::instance().submitBugReport(title, description, images_);
    } catch (...) {
        // Any exception becomes text and is handled after the await, outside the catch block.
        failure = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    setSubmitting(false);
    if (!failure.isEmpty()) {
        DialogHost::instance().showError(failedToSubmit(failure));
        co_return;
    }
    emit closeRequested();
    DialogHost::instance().showSuccess(trKey(QString::fromUtf8("bug_report.success")));
}

void BugReportState::setSubmitting(bool busy)
{
    if (isSubmitting_ == busy)
        return;
    isSubmitting_ = busy;
    emit submittingChanged();
}

} // namespace quorvel
