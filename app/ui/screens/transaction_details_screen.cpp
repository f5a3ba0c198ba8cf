/*
 * Turns one transaction row (a QVariantMap handed in by setTransaction) into what the details
 * dialog shows: its endpoints, labelled detail rows, expiry, content items and layout, and it
 * starts file downloads from there. Every derived value is computed on demand from row_ and
 * historyDays_, and one changed() signal covers row replacement, locale changes, the late-arriving
 * retention period and the download-all flag. Downloads run detached through FileDownloadRun and
 * DownloadAllRun; they hold the dialog only through a QPointer, so a run keeps going after the
 * dialog is gone but then shows no bars. downloadingAll_ keeps a second download of all files from
 * starting while one is running.
 */
#include "transaction_details_screen.h"

#include "i18n/localization.h"
#include "services/file_service.h"
#include "services/transfer_service.h"
#include "utils/clock.h"
#include "ui/dialog_host.h"
#include "utils/detach.h"

#include <QClipboard>
#include <QColor>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QTimeZone>

namespace quorvel {

namespace {

// readable() requires each of these keys to be text or absent.
const char *const kTextKeys[] = {"status", "display_info", "target_device_name", "id",           "type",     "date",
                                 "time",   "size",         "expires_at",         "created_at",   "text_payload", "file_name"};

// Absent, null and string values pass; a number fails, so an "id" stored as 42 makes the whole row
// unreadable.
bool isTextOrNone(const QVariant &value)
{
    return !value.isValid() || value.isNull() || value.typeId() == QMetaType::QString;
}

QString translated(const char *key, const QStringList &arguments = {})
{
    return quorvel::tr(QString::fromLatin1(key), arguments);
}

// Both list types pass, so content_lines may arrive as a QVariantList or a QStringList.
bool isListOrNone(const QVariant &value)
{
    return !value.isValid() || value.isNull() || value.typeId() == QMetaType::QVariantList
        || value.typeId() == QMetaType::QStringList;
}

// Runs are awaited by nobody: they report in message bars.
void detach(QCoro::Task<DownloadOutcome> run, const QString &what)
{
    // The lambda wraps the outcome-returning task in one that returns nothing, so runDetached
    // accepts it; the outcome is dropped because each run shows its own result bars.
    runDetached([](QCoro::Task<DownloadOutcome> task) -> QCoro::Task<> { co_await std::move(task); }(std::move(run)),
                what);
}

} // namespace

#ifndef QUORVEL_FRIEND_FIRST_NAMES
// The default comma-separated list, used only when the build does not define the macro.
#define QUORVEL_FRIEND_FIRST_NAMES "mira,tomas"
#endif

const QStringList &TransactionDetailsDialogState::friendFirstNames()
{
    // Built once on first use, lowercased and split on commas with empty parts dropped, so
    // deviceTransfer() can match against lowercased display_info.
    static const QStringList names = QString::fromUtf8(QUORVEL_FRIEND_FIRST_NAMES).toLower().split(QLatin1Char(','), Qt::SkipEmptyParts);
    return names;
}

TransactionDetailsDialogState::TransactionDetailsDialogState(QObject *parent) : QObject(parent)
{
    // The row labels, the expiry and "this device" are texts made here:
    // a change of language has to reach them like the view's own texts.
    connect(&Localization::instance(), &Localization::localeChanged, this, &TransactionDetailsDialogState::changed);
    // The retention period arrives later; until then expiry() uses whatever value historyDays_
    // starts with, and a failure is only logged.
    runDetached(loadHistoryDays(), QStringLiteral("retention period"), DetachedFailure::LogOnly);
}

void TransactionDetailsDialogState::setTransaction(const QVariantMap &row)
{
    // Replacing the row leaves showAllItems_ and downloadingAll_ as they are.
    row_ = row;
    emit changed();
}

void TransactionDetailsDialogState::setShowAllItems(bool show)
{
    // Once shown, all items stay shown while the dialog is open.
    if (!show || showAllItems_)
        return;
    showAllItems_ = true;
    emit changed();
}

void TransactionDetailsDialogState::setDownloadingAll(bool downloading)
{
    // Emits only on a real change, so repeated calls with the same value cause no redraw.
    if (downloading == downloadingAll_)
        return;
    downloadingAll_ = downloading;
    emit changed();
}

QString TransactionDetailsDialogState::text(const char *key, const QString &fallback) const
{
    // Absent and null both give the fallback; any other type goes through toString(), so a number
    // 5 reads as "5".
    const QVariant value = row_.value(QLatin1String(key));
    return value.isValid() && !value.isNull() ? value.toString() : fallback;
}

bool TransactionDetailsDialogState::readable() const
{
    for (const char *key : kTextKeys)
        if (!isTextOrNone(row_.value(QLatin1String(key))))
            return false;
    if (!isListOrNone(row_.value(QStringLiteral("content_lines"))))
        return false;
    // target_count may be absent or null; otherwise it has to be a whole number of a non-string,
    // non-bool type.
    const QVariant count = row_.value(QStringLiteral("target_count"));
    if (count.isValid() && !count.isNull()) {
        bool whole = false;
        const double value = count.toDouble(&whole);
        // Traces: 3 passes; 3.5 fails the floor test; "3" fails as a string although it converts;
        // true fails as Bool.
        if (!whole || value != std::floor(value) || count.typeId() == QMetaType::QString
            || count.typeId() == QMetaType::Bool)
            return false;
    }
    return true;
}

bool TransactionDetailsDialogState::deviceTransfer() const
{
    // The "Unknown" fallback contains neither marker, so a row without display_info is not a
    // device transfer.
    const QString info = text("display_info", QStringLiteral("Unknown")).toLower();
    if (info.contains(QLatin1String("to:")))
        return true;
    if (!info.contains(QLatin1String("from:")))
        return false;
    // A "from:" line containing a friend's first name counts as a friend transfer; the match is a
    // substring, so any listed name inside a longer word also matches.
    for (const QString &name : friendFirstNames())
        if (info.contains(name))
            return false;
    return true;
}

QString TransactionDetailsDialogState::status() const { return text("status", QStringLiteral("Unknown")); }

int TransactionDetailsDialogState::recipients() const
{
    const QVariant count = row_.value(QStringLiteral("target_count"));
    // An absent or null count means one recipient.
    return count.isValid() && !count.isNull() ? count.toInt() : 1;
}

QString TransactionDetailsDialogState::fromText() const
{
    const QString info = text("display_info", QStringLiteral("Unknown"));
    const QString lower = info.toLower();
    // On "From: Laptop" the test runs on the lowercase copy, while mid(5) cuts the original text
    // after the five marker characters, giving "Laptop".
    if (lower.startsWith(QLatin1String("from:")))
        return info.mid(5).trimmed();
    // Without a marker, a known target device means the transfer left this device.
    if (lower.startsWith(QLatin1String("to:")) || !text("target_device_name", QString()).isEmpty())
        return translated("transaction_details.this_device");
    return translated("transaction_details.unknown_source");
}

QString TransactionDetailsDialogState::toText() const
{
    const QString info = text("display_info", QStringLiteral("Unknown"));
    const QString lower = info.toLower();
    if (lower.startsWith(QLatin1String("from:")))
        return translated("transaction_details.this_device");
    // mid(3) drops the three characters of "to:" and keeps the rest as written.
    if (lower.startsWith(QLatin1String("to:")))
        return info.mid(3).trimmed();
    const QString target = text("target_device_name", QString());
    return target.isEmpty() ? translated("transaction_details.unknown_destination") : target;
}

QVariantList TransactionDetailsDialogState::detailRows() const
{
    // Labels are translated at each call, so a re-read after localeChanged gets the new language.
    const auto entry = [](const char *label, const QString &value) {
        return QVariantMap{{QStringLiteral("label"), translated(label)}, {QStringLiteral("value"), value}};
    };
    return {entry("transaction_details.transaction_id", text("id", QStringLiteral("Unknown"))),
            entry("transaction_details.type", text("type", QStringLiteral("Transfer"))),
            entry("transaction_details.date", text("date", QStringLiteral("Unknown"))),
            entry("transaction_details.time", text("time", QStringLiteral("Unknown"))),
            entry("transaction_details.total_size", text("size", QStringLiteral("0 B")))};
}

QDateTime TransactionDetailsDialogState::expiry() const
{
    // expires_at wins and is shown in local time; otherwise created_at plus historyDays_;
    // otherwise now plus historyDays_, so a row without dates always looks a full period away from
    // expiry.
    const QDateTime expires = QDateTime::fromString(text("expires_at", QString()), Qt::ISODateWithMs);
    if (expires.isValid())
        return expires.toLocalTime();
    const QDateTime created = QDateTime::fromString(text("created_at", QString()), Qt::ISODateWithMs);
    if (created.isValid())
        return created.addDays(historyDays_);
    return Clock::now().addDays(historyDays_);
}

QString TransactionDetailsDialogState::expiryKind() const
{
    // A positive value means the expiry is already past; with 90 minutes left it is -5,400,000,
    // giving left = 5,400,000, which reaches the hour threshold and yields "hours".
    const qint64 remaining = Clock::nowMs() - expiry().toMSecsSinceEpoch();
    // The "Expired" status wins over any time still left.
    if (status() == QLatin1String("Expired") || remaining > 0)
        return QStringLiteral("expired");
    const qint64 left = -remaining;
    if (left >= 86'400'000)
        return QStringLiteral("days");
    if (left >= 3'600'000)
        return QStringLiteral("hours");
    return QStringLiteral("soon");
}

QString TransactionDetailsDialogState::expiryText() const
{
    const QString kind = expiryKind();
    // left comes from a second clock read, so it can differ slightly from the one expiryKind()
    // used.
    const qint64 left = expiry().toMSecsSinceEpoch() - Clock::nowMs();
    // In the reader's language; the English words where no table is loaded.
    const auto say = [](const char *key, const QString &english, qint64 count) {
        // Localization::fill puts the count into the lookup result or into the English default.
        const std::optional<QString> text = Localization::instance().lookup(QString::fromLatin1(key));
        return Localization::fill(text.value_or(english), {QString::number(count)});
    };
    if (kind == QLatin1String("expired"))
        return say("dashboard.expired", QStringLiteral("Expired"), 0);
    if (kind == QLatin1String("days")) {
        // Integer division floors: 47 hours left gives 1, hence the singular "1 day left".
        const qint64 days = left / 86'400'000;
        return days == 1 ? say("transaction_details.day_left", QStringLiteral("%1 day left"), days)
                         : say("transaction_details.days_left", QStringLiteral("%1 days left"), days);
    }
    if (kind == QLatin1String("hours")) {
        const qint64 hours = left / 3'600'000;
        return hours == 1 ? say("transaction_details.hour_left", QStringLiteral("%1 hour left"), hours)
                          : say("transaction_details.hours_left", QStringLiteral("%1 hours left"), hours);
    }
    return say("transaction_details.expiring_soon", QStringLiteral("Expiring soon"), 0);
}

QString TransactionDetailsDialogState::expiresAt() const { return formatDate(expiry()); }

bool TransactionDetailsDialogState::isImageFile(const QString &name)
{
    // Matched as a suffix of the lowercased name, so "PHOTO.JPG" counts.
    static const char *const extensions[] = {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".webp", ".svg"};
    const QString lower = name.toLower();
    for (const char *extension : extensions)
        if (lower.endsWith(QLatin1String(extension)))
            return true;
    return false;
}

bool TransactionDetailsDialogState::isTextContent(const QString &text)
{
    // A dot followed by one to six letters or digits at the very end marks a file name.
    static const QRegularExpression extension(QStringLiteral("\\.[a-zA-Z0-9]{1,6}\\z"));
    if (isImageFile(text) || extension.match(text).hasMatch())
        return false;
    if (text.size() < 5 || !text.contains(QLatin1Char('.')))
        return true;
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://")))
        return false;
    return text.contains(QLatin1Char(' '));
}

QStringList TransactionDetailsDialogState::items(bool *textFlag) const
{
    QStringList out;
    bool text = false;
    const QVariant stored = row_.value(QStringLiteral("content_lines"));
    // A text would convert to a list of its characters; it makes the row unreadable instead.
    const QVariantList lines = isListOrNone(stored) ? stored.toList() : QVariantList();
    if (!lines.isEmpty()) {
        // Only the lines count when there are any, blank ones included.
        for (const QVariant &line : lines) {
            // A null line becomes empty and is skipped like a blank one; every other line is
            // trimmed.
            const QString item = line.isNull() ? QString() : line.toString().trimmed();
            if (item.isEmpty())
                continue;
            out << item;
            // One text-like line is enough to set the flag for the whole list.
            text = text || isTextContent(item);
        }
    } else {
        // Without lines, file_name is split on '|': "a.png| b.pdf |" gives "a.png" and "b.pdf",
        // and the text flag stays false.
        for (const QString &part : this->text("file_name", QString()).split(QLatin1Char('|'))) {
            const QString item = part.trimmed();
            if (!item.isEmpty())
                out << item;
        }
    }
    if (textFlag)
        *textFlag = text;
    return out;
}

QVariantList TransactionDetailsDialogState::contentItems() const
{
    QVariantList out;
    for (const QString &item : items()) {
        // isTextContent() is false for every image name, so testing it first does not hide images.
        const QString kind = isTextContent(item) ? QStringLiteral("text")
                             : isImageFile(item) ? QStringLiteral("image")
                                                 : QStringLiteral("file");
        out << QVariantMap{{QStringLiteral("text"), item}, {QStringLiteral("kind"), kind}};
    }
    return out;
}

QString TransactionDetailsDialogState::textPayload() const { return text("text_payload", QString()); }

QString TransactionDetailsDialogState::filesLayout() const
{
    bool textFlag = false;
    const QStringList all = items(&textFlag);
    // Traces: text lines give "items"; file names only plus a text_payload give "text"; file names
    // only give "items"; nothing at all gives "none".
    if (!all.isEmpty() && textFlag)
        return QStringLiteral("items");
    if (!textPayload().isEmpty())
        return QStringLiteral("text");
    return all.isEmpty() ? QStringLiteral("none") : QStringLiteral("items");
}

QStringList TransactionDetailsDialogState::downloadAllNames() const
{
    QStringList files;
    for (const QString &item : items())
        if (!isTextContent(item))
            files << item;
    return files;
}

void TransactionDetailsDialogState::downloadFile(const QString &name)
{
    // this becomes the run's QPointer, so closing the dialog mid-download stops its bars but not
    // the download.
    detach(FileDownloadRun::run(this, text("id", QString()), name, FileDownloadRun::Kind::File), QStringLiteral("file download"));
}

void TransactionDetailsDialogState::saveImage(const QString &name)
{
    detach(FileDownloadRun::run(this, text("id", QString()), name, FileDownloadRun::Kind::Image), QStringLiteral("image save"));
}

void TransactionDetailsDialogState::downloadAllFiles(const QStringList &names)
{
    // Ignored while a download of all files runs; DownloadAllRun::run checks the flag again for
    // runs started elsewhere.
    if (downloadingAll_)
        return;
    detach(DownloadAllRun::run(this, text("id", QString()), names), QStringLiteral("download of all files"));
}

void TransactionDetailsDialogState::copyText(const QString &text)
{
    // qGuiApp is null when no GUI application exists, and then there is no clipboard to use.
    QClipboard *clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard) {
        DialogHost::instance().showBar({.text = quorvel::tr(QStringLiteral("transaction_details.copy_failed"),
                                                            {QStringLiteral("No clipboard")})});
        return;
    }
    clipboard->setText(text);
    DialogHost::instance().showBar({.text = translated("transaction_details.text_copied"), .durationMs = DialogHost::kShortMs});
}

QString TransactionDetailsDialogState::formatDate(const QDateTime &time)
{
    // English month abbreviations, whatever the locale.
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate day = time.date();
    // Month 3, day 5 at 14:07 gives "Mar 05, <year> 14:07": the day is padded to two digits and
    // the time uses 24 hours.
    return QString::fromLatin1(months[day.month() - 1]) + QLatin1Char(' ')
           + QStringLiteral("%1, %2 ").arg(day.day(), 2, 10, QLatin1Char('0')).arg(day.year())
           + time.time().toString(QStringLiteral("HH:mm"));
}

QCoro::Task<> TransactionDetailsDialogState::loadHistoryDays()
{
    // The await may outlive the dialog; the guard is checked before any member is touched.
    QPointer<TransactionDetailsDialogState> self(this);
    try {
        const auto usage = co_await TransferService::getSharedTudUsageData();
        if (!self || !usage)
            co_return;
        const QJsonValue days = usage->value(QStringLiteral("history_days"));
        if (days.isUndefined() || days.isNull())
            co_return;
        // Only whole numbers are taken: 30 is used, while 30.5, or 30 sent as a string, leaves the
        // period unchanged.
        if (!days.isDouble() || days.toDouble() != std::floor(days.toDouble()))
            co_return;
        historyDays_ = days.toInt();
        emit changed();
    } catch (...) {
        // The card goes on with the period it has.
    }
}

// ---- the files card's downloads ----

namespace {

const QColor kProgressColour = QColor::fromRgba(0xFF1E293B);
const QColor kSuccessColour = QColor::fromRgba(0xFF166534);
const QColor kFailureColour = QColor::fromRgba(0xFF991B1B);
const QColor kMixedColour = QColor::fromRgba(0xFF92400E);

// Takes the text after the last '/' or '\\'; with neither, lastIndexOf gives -1 and the whole name
// is kept.
QString finalComponent(const QString &name)
{
    return name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
}

void revealLater(const QString &path)
{
    runDetached(FileService::instance().revealInFileManager(path), QStringLiteral("show in folder"), DetachedFailure::LogOnly);
}

// One file's progress bar: it follows the bytes.
class FileBar final : public DownloadProgress {
public:
    QPointer<MessageBar> bar;
    void stage(Stage, qreal) override {}
    // Only byte progress moves this bar; stage() ignores stages.
    void progress(qreal fraction) override
    {
        if (bar)
            bar->setProgress(fraction);
    }
};

void showFileResult(const DownloadOutcome &outcome, FileDownloadRun::Kind kind)
{
    const bool image = kind == FileDownloadRun::Kind::Image;
    DialogHost &host = DialogHost::instance();
    if (outcome.cancelled) {
        host.showBar({.text = translated(image ? "transaction_details.save_cancelled" : "transaction_details.download_cancelled"),
                      .durationMs = DialogHost::kShortMs});
    } else if (!outcome.saved.isEmpty()) {
        // For a single-file run the first saved path is the file, shown by name and revealed by
        // the action.
        const QString path = outcome.saved.first();
        host.showBar({.text = translated(image ? "transaction_details.image_saved" : "transaction_details.file_saved"),
                      .kind = DialogHost::Success,
                      .secondLine = QFileInfo(path).fileName(),
                      .durationMs = DialogHost::kMediumMs,
                      .icon = QStringLiteral("check_circle"),
                      .floating = true,
                      .color = kSuccessColour,
                      .actionLabel = QStringLiteral("Show in Folder"),
                      .action = [path] { revealLater(path); }});
    } else {
        // The failure text is passed as the message's argument.
        host.showBar({.text = translated(image ? "transaction_details.failed_save_image" : "transaction_details.download_failed",
                                         {outcome.failure}),
                      .kind = DialogHost::Error,
                      .durationMs = DialogHost::kDefaultMs,
                      .icon = QStringLiteral("cancel"),
                      .floating = true,
                      .color = kFailureColour});
    }
}

// The one progress bar of a download of all files, shown only while the
// dialog is.
class AllFilesBar final : public DownloadProgress {
public:
    AllFilesBar(QPointer<TransactionDetailsDialogState> dialog, int count) : dialog_(std::move(dialog)), count_(count) {}
    // Removing the bar in the destructor also clears it when the run leaves by an exception.
    ~AllFilesBar() override { take(); }

    void stage(Stage stage, qreal fraction) override
    {
        // Once the dialog is gone no bar is created and texts stop changing, though progress()
        // still moves an existing bar.
        if (!dialog_)
            return;
        const QString text = stage == Stage::Preparing     ? QStringLiteral("Preparing %1 files...").arg(count_)
                             : stage == Stage::Downloading ? QStringLiteral("Downloading %1 files...").arg(count_)
                                                           : QStringLiteral("Saving %1 files...").arg(count_);
        if (bar_) {
            bar_->setText(text);
            bar_->setProgress(fraction);
            return;
        }
        // replace lets this bar take the place of a bar already on screen.
        bar_ = DialogHost::instance().showBar({.text = text,
                                               .kind = DialogHost::Progress,
                                               .durationMs = DialogHost::kUntilRemoved,
                                               .floating = true,
                                               .color = kProgressColour,
                                               .progress = fraction,
                                               .replace = true});
    }
    void progress(qreal fraction) override
    {
        if (bar_)
            bar_->setProgress(fraction);
    }
    void take()
    {
        if (bar_)
            bar_->remove();
    }

private:
    QPointer<TransactionDetailsDialogState> dialog_;
    int count_;
    QPointer<MessageBar> bar_;
};

} // namespace

QCoro::Task<DownloadOutcome> FileDownloadRun::run(QPointer<TransactionDetailsDialogState> dialog, QString transferId,
                                                  QString name, Kind kind)
{
    const bool image = kind == Kind::Image;
    // The progress object lives in the coroutine frame, so it outlasts the awaited download that
    // reports to it.
    FileBar progress;
    // Without a dialog no bar is shown, but the download still runs.
    if (dialog)
        progress.bar = DialogHost::instance().showBar(
            {.text = translated(image ? "transaction_details.saving_image" : "transaction_details.downloading"),
             .kind = DialogHost::Progress,
             .secondLine = image ? finalComponent(name) : name,
             // Stays while bytes arrive; the run takes it away when it ends.
             .durationMs = DialogHost::kUntilRemoved,
             .floating = true,
             .color = kProgressColour});
    const DownloadOutcome outcome =
        co_await ReceivedDownloads::downloadFile(std::move(transferId), std::move(name), kind, &progress);
    // The bar may already be gone; the QPointer reads null then.
    if (progress.bar)
        progress.bar->remove();
    if (dialog)
        showFileResult(outcome, kind);
    co_return outcome;
}

QCoro::Task<DownloadOutcome> DownloadAllRun::run(QPointer<TransactionDetailsDialogState> dialog, QString transferId,
                                                 QStringList names)
{
    if (dialog) {
        // A run started while another download of all files is in progress returns an empty
        // outcome at once.
        if (dialog->downloadingAll())
            co_return DownloadOutcome{};
        dialog->setDownloadingAll(true);
    }
    AllFilesBar bar(dialog, int(names.size()));
    const DownloadOutcome outcome = co_await ReceivedDownloads::downloadAll(std::move(transferId), std::move(names), &bar);
    // The progress bar goes before the result bar is shown; the destructor calls take() once more.
    bar.take();
    if (!dialog)
        co_return outcome;
    // The flag is cleared only while the dialog still exists.
    dialog->setDownloadingAll(false);
    DialogHost &host = DialogHost::instance();
    if (outcome.wholeRunFailed) {
        host.showBar({.text = translated("transaction_details.download_failed", {outcome.failure}),
                      .kind = DialogHost::Error,
                      .durationMs = DialogHost::kDefaultMs,
                      .icon = QStringLiteral("cancel"),
                      .floating = true,
                      .color = kFailureColour,
                      .replace = true});
        co_return outcome;
    }
    const int saved = int(outcome.saved.size());
    // At least one saved file is needed, so an empty list gives the "0 saved, 0 failed" warning.
    const bool allSaved = outcome.failed == 0 && saved > 0;
    DialogHost::Bar result{.text = allSaved ? QStringLiteral("All %1 files saved!").arg(saved)
                                            : QStringLiteral("%1 saved, %2 failed").arg(saved).arg(outcome.failed),
                           .kind = allSaved ? DialogHost::Success : DialogHost::Warning,
                           .durationMs = DialogHost::kDefaultMs,
                           .icon = allSaved ? QStringLiteral("check_circle") : QStringLiteral("warning"),
                           .floating = true,
                           .color = allSaved ? kSuccessColour : kMixedColour,
                           .replace = true};
    if (saved > 0) {
        // The action reveals the last saved file's folder.
        const QString lastSaved = outcome.saved.last();
        result.secondLine = QStringLiteral("Saved to Quorvel folder");
        result.actionLabel = QStringLiteral("Show in Folder");
        result.action = [lastSaved] { revealLater(lastSaved); };
    }
    host.showBar(std::move(result));
    co_return outcome;
}

} // namespace quorvel
