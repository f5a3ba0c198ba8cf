#include "download_runs.h"

#include "i18n/localization.h"
#include "services/file_service.h"
#include "services/received_files.h"
#include "services/service_error.h"
#include "services/transfer_service.h"
#include "ui/dialog_host.h"
#include "ui/screens/transaction_details_screen.h"
#include "utils/clock.h"
#include "utils/detach.h"

#include <supabase/errors.h>
#include <supabase/signed_transfer.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>

#include <filesystem>
#include <memory>
#include <vector>

namespace quorvel {

namespace {

const QColor kProgressColour = QColor::fromRgba(0xFF1E293B);
const QColor kSuccessColour = QColor::fromRgba(0xFF166534);
const QColor kFailureColour = QColor::fromRgba(0xFF991B1B);
const QColor kMixedColour = QColor::fromRgba(0xFF92400E);

QString translated(const char *key, const QStringList &arguments = {})
{
    return quorvel::tr(QString::fromLatin1(key), arguments);
}

QString failureText(const std::exception &e)
{
    if (const auto *service = dynamic_cast<const ServiceError *>(&e))
        return ReceivedFiles::withoutExceptionPrefix(service->message());
    if (const auto *client = dynamic_cast<const supabase::Exception *>(&e))
        return ReceivedFiles::withoutExceptionPrefix(client->message());
    return ReceivedFiles::withoutExceptionPrefix(QString::fromUtf8(e.what()));
}

QString finalComponent(const QString &name)
{
    return name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
}

void revealLater(const QString &path)
{
    runDetached(FileService::instance().revealInFileManager(path), QStringLiteral("show in folder"), DetachedFailure::LogOnly);
}

// The transfer's keys and names, or the failure named for a missing row or key.
struct TransferFiles {
    QString keys;
    QString names;
};

QCoro::Task<TransferFiles> readTransfer(QString transferId, QString noKeyText)
{
    if (transferId.isEmpty())
        throw ServiceError(QStringLiteral("Transaction ID not found"));
    const std::optional<QJsonObject> record = co_await TransferService::instance().getTransferById(transferId);
    if (!record)
        throw ServiceError(QStringLiteral("Transfer not found"));
    const QJsonValue keys = record->value(QLatin1String("r2_key"));
    if (!keys.isString() || keys.toString().isEmpty())
        throw ServiceError(noKeyText);
    co_return TransferFiles{keys.toString(), record->value(QLatin1String("file_name")).toString()};
}

// The download address comes from the backend's answer; anything but a web
// address (a file: address would copy a local file) is refused.
QUrl webAddress(const QString &text)
{
    const QUrl url(text);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        throw ServiceError(QStringLiteral("Invalid download URL"));
    return url;
}

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Moves a finished temporary file to its name, replacing what is there (the
// claimed placeholder, or a file the user chose to replace). A rename where
// it can; a copy across file systems.
bool moveOver(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(fsPath(from), fsPath(to), error);
    if (!error)
        return true;
    error.clear();
    std::filesystem::copy_file(fsPath(from), fsPath(to), std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        return false;
    QFile::remove(from);
    return true;
}

// Removes a placeholder this run claimed and never filled.
void dropPlaceholder(const QString &path)
{
    if (!path.isEmpty() && QFileInfo(path).size() == 0)
        QFile::remove(path);
}

} // namespace

// ---- one file ----

FileDownloadRun::FileDownloadRun(QPointer<TransactionDetailsDialogState> dialog, QString transferId, QString name,
                                 Kind kind)
    : dialog_(std::move(dialog)), transferId_(std::move(transferId)), name_(std::move(name)), kind_(kind)
{
}

QCoro::Task<DownloadOutcome> FileDownloadRun::run(QPointer<TransactionDetailsDialogState> dialog, QString transferId,
                                                  QString name, Kind kind)
{
    // The run lives in this coroutine's frame, which outlives the dialog.
    FileDownloadRun self(std::move(dialog), std::move(transferId), std::move(name), kind);
    co_return co_await self.go();
}

QCoro::Task<DownloadOutcome> FileDownloadRun::go()
{
    const bool image = kind_ == Kind::Image;
    QPointer<MessageBar> progress;
    if (dialog_)
        progress = DialogHost::instance().showBar(
            {.text = translated(image ? "transaction_details.saving_image" : "transaction_details.downloading"),
             .kind = DialogHost::Progress,
             .secondLine = image ? finalComponent(name_) : name_,
             // Stays while bytes arrive; the run takes it away when it ends.
             .durationMs = DialogHost::kUntilRemoved,
             .floating = true,
             .color = kProgressColour});

    DownloadOutcome outcome;
    QString claimed;
    try {
        const TransferFiles files = co_await readTransfer(
            transferId_, image ? QStringLiteral("Image not available for download (r2_key missing)")
                               : QStringLiteral("File not available for download (r2_key missing)"));
        const std::optional<QString> key =
            ReceivedFiles::matchingKey(files.keys, files.names, name_, ReceivedFiles::KeyMatch::NameOrContainment);
        if (!key)
            throw ServiceError(QStringLiteral("Could not find matching download key for ") + name_);
        const QUrl url = webAddress(co_await TransferService::instance().getDownloadUrl(*key));

        const QString fileName =
            image ? ReceivedFiles::savedImageName(name_, Clock::nowMs()) : ReceivedFiles::savedName(name_);
        const std::optional<QString> folder = co_await FileService::instance().getSaveDirectory();
        QString path;
        bool askInFolder = false;
        if (!folder) {
            const std::optional<QString> chosen = co_await FileService::instance().showSaveFileDialog(fileName);
            if (!chosen) {
                outcome.cancelled = true;
                if (progress)
                    progress->remove();
                showResult(outcome);
                co_return outcome;
            }
            path = *chosen;
        } else {
            try {
                if (!QDir().mkpath(*folder) || !ReceivedFiles::folderWritable(*folder))
                    throw ServiceError(QStringLiteral("Cannot write to ") + *folder);
                claimed = ReceivedFiles::claimFreePath(*folder, fileName);
                path = claimed;
            } catch (const std::exception &) {
                askInFolder = true;
            }
        }
        if (askInFolder) {
            const std::optional<QString> chosen = co_await FileService::instance().showSaveFileDialog(fileName, *folder);
            if (!chosen)
                throw ServiceError(QStringLiteral("User cancelled save dialog"));
            path = *chosen;
        }

        supabase::TransferOptions options;
        options.progress = [progress](const supabase::TransferProgress &p) {
            if (progress && p.total > 0)
                progress->setProgress(p.fraction());
        };
        const supabase::DownloadResult result = co_await supabase::downloadToFile(url, path, options);
        if (!result.ok())
            throw ServiceError((image ? QStringLiteral("Failed to download image: HTTP ")
                                      : QStringLiteral("Failed to download file: HTTP "))
                               + QString::number(result.status));
        const QFileInfo written(path);
        if (!written.exists())
            throw ServiceError(QStringLiteral("File was not created"));
        if (written.size() != result.bytes)
            throw ServiceError(QStringLiteral("File size mismatch: expected %1, got %2").arg(result.bytes).arg(written.size()));
        claimed.clear();
        outcome.saved << path;
    } catch (const std::exception &e) {
        outcome.failure = failureText(e);
    }
    dropPlaceholder(claimed);
    if (progress)
        progress->remove();
    showResult(outcome);
    co_return outcome;
}

void FileDownloadRun::showResult(const DownloadOutcome &outcome)
{
    if (!dialog_)
        return;
    const bool image = kind_ == Kind::Image;
    DialogHost &host = DialogHost::instance();
    if (outcome.cancelled) {
        host.showBar({.text = translated(image ? "transaction_details.save_cancelled" : "transaction_details.download_cancelled"),
                      .durationMs = DialogHost::kShortMs});
    } else if (!outcome.saved.isEmpty()) {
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
        host.showBar({.text = translated(image ? "transaction_details.failed_save_image" : "transaction_details.download_failed",
                                         {outcome.failure}),
                      .kind = DialogHost::Error,
                      .durationMs = DialogHost::kDefaultMs,
                      .icon = QStringLiteral("cancel"),
                      .floating = true,
                      .color = kFailureColour});
    }
}

// ---- all files ----

namespace {

// The one progress bar of a download of all files, shown only while the
// dialog is.
class AllFilesBar {
public:
    explicit AllFilesBar(QPointer<TransactionDetailsDialogState> dialog) : dialog_(std::move(dialog)) {}
    ~AllFilesBar() { take(); }

    void stage(const QString &text, qreal progress)
    {
        if (!dialog_)
            return;
        if (bar_) {
            bar_->setText(text);
            bar_->setProgress(progress);
            return;
        }
        bar_ = DialogHost::instance().showBar({.text = text,
                                               .kind = DialogHost::Progress,
                                               .durationMs = DialogHost::kUntilRemoved,
                                               .floating = true,
                                               .color = kProgressColour,
                                               .progress = progress,
                                               .replace = true});
    }
    void setProgress(qreal progress)
    {
        if (bar_)
            bar_->setProgress(progress);
    }
    void take()
    {
        if (bar_)
            bar_->remove();
    }

private:
    QPointer<TransactionDetailsDialogState> dialog_;
    QPointer<MessageBar> bar_;
};

// Temporary files of a run; whatever was not moved to its name goes at the end.
struct TemporaryFiles {
    std::vector<QString> paths;
    ~TemporaryFiles()
    {
        for (const QString &path : paths)
            QFile::remove(path);
    }
};

struct Fetched {
    QString path;
    qint64 bytes = 0;
};

// Bytes received over all GETs of a run, for the bar's fraction.
struct AllProgress {
    std::vector<qint64> done;
    std::vector<qint64> total;
    double fraction() const
    {
        qint64 d = 0, t = 0;
        for (size_t i = 0; i < done.size(); ++i) {
            d += done[i];
            t += total[i];
        }
        return t > 0 ? double(d) / double(t) : 0.0;
    }
};

// A hidden, uniquely named file in the target folder, so the move to its
// name is a rename. Created as any new file of the user is (not owner-only,
// as a stock temporary file would be): the rename keeps its mode, and a file
// saved with the others must read like one saved alone.
std::optional<QString> createTemporaryIn(const QString &folder)
{
    const QDir dir(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = dir.filePath(QStringLiteral(".quorvel-download-%1")
                                              .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return std::nullopt;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> urlOrNone(std::optional<QString> key)
{
    if (!key)
        co_return std::nullopt;
    try {
        const QString url = co_await TransferService::instance().getDownloadUrl(*key);
        webAddress(url);
        co_return url;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<Fetched>> fetchToTemporary(std::optional<QString> url, QString folder,
                                                     std::shared_ptr<TemporaryFiles> temporaries,
                                                     std::function<void(qint64, qint64)> report)
{
    if (!url)
        co_return std::nullopt;
    const std::optional<QString> created = createTemporaryIn(folder);
    if (!created)
        co_return std::nullopt;
    const QString path = *created;
    temporaries->paths.push_back(path);
    try {
        supabase::TransferOptions options;
        options.progress = [report](const supabase::TransferProgress &p) { report(p.done, p.total); };
        const supabase::DownloadResult result = co_await supabase::downloadToFile(QUrl(*url), path, options);
        if (result.ok())
            co_return Fetched{path, result.bytes};
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

} // namespace

QCoro::Task<DownloadOutcome> DownloadAllRun::run(QPointer<TransactionDetailsDialogState> dialog, QString transferId,
                                                 QStringList names)
{
    DownloadOutcome outcome;
    if (dialog) {
        if (dialog->downloadingAll())
            co_return outcome;
        dialog->setDownloadingAll(true);
    }
    const int count = int(names.size());
    AllFilesBar bar(dialog);
    bar.stage(QStringLiteral("Preparing %1 files...").arg(count), -1);
    auto temporaries = std::make_shared<TemporaryFiles>();
    int saved = 0;
    QString lastSaved;
    bool whole = false;
    try {
        const TransferFiles files = co_await readTransfer(transferId, QStringLiteral("Files not available for download"));
        std::vector<std::optional<QString>> keys;
        for (const QString &name : names)
            keys.push_back(ReceivedFiles::matchingKey(files.keys, files.names, name, ReceivedFiles::KeyMatch::NameOrOnlyKey));

        // Asked before the GETs, so every body streams into the folder it ends in.
        const std::optional<QString> folder = co_await FileService::instance().getSaveDirectory();
        if (folder && !QDir().mkpath(*folder)) {
            // No file can be saved: each counts failed below, as when the
            // folder exists but refuses writes; nothing is fetched for nowhere.
            keys.assign(keys.size(), std::nullopt);
        }
        const QString landing = folder ? *folder : QDir::tempPath();

        std::vector<QCoro::Task<std::optional<QString>>> urlRequests;
        for (const auto &key : keys)
            urlRequests.push_back(urlOrNone(key));
        std::vector<std::optional<QString>> urls;
        for (auto &request : urlRequests)
            urls.push_back(co_await std::move(request));

        bar.stage(QStringLiteral("Downloading %1 files...").arg(count), 0.3);
        auto received = std::make_shared<AllProgress>();
        received->done.assign(size_t(count), 0);
        received->total.assign(size_t(count), 0);
        std::vector<QCoro::Task<std::optional<Fetched>>> gets;
        for (int i = 0; i < count; ++i)
            gets.push_back(fetchToTemporary(urls[size_t(i)], landing, temporaries,
                                            [received, i, &bar](qint64 done, qint64 total) {
                                                received->done[size_t(i)] = done;
                                                received->total[size_t(i)] = std::max(total, done);
                                                bar.setProgress(0.3 + 0.5 * received->fraction());
                                            }));
        std::vector<std::optional<Fetched>> fetched;
        for (auto &get : gets)
            fetched.push_back(co_await std::move(get));

        bar.stage(QStringLiteral("Saving %1 files...").arg(count), 0.8);
        for (int i = 0; i < count; ++i) {
            const std::optional<Fetched> &body = fetched[size_t(i)];
            if (!body) {
                ++outcome.failed;
                continue;
            }
            const QString fileName = ReceivedFiles::savedName(names.at(i));
            QString target;
            QString claimed;
            if (!folder) {
                const std::optional<QString> chosen = co_await FileService::instance().showSaveFileDialog(fileName);
                if (!chosen) {
                    ++outcome.failed;
                    continue;
                }
                target = *chosen;
            } else {
                try {
                    claimed = ReceivedFiles::claimFreePath(*folder, fileName);
                } catch (const std::exception &) {
                    ++outcome.failed;
                    continue;
                }
                target = claimed;
            }
            if (moveOver(body->path, target) && QFileInfo(target).size() == body->bytes) {
                ++saved;
                lastSaved = target;
                outcome.saved << target;
            } else {
                dropPlaceholder(claimed);
                ++outcome.failed;
            }
        }
    } catch (const std::exception &e) {
        outcome.failure = failureText(e);
        whole = true;
    }

    bar.take();
    if (!dialog)
        co_return outcome;
    dialog->setDownloadingAll(false);
    DialogHost &host = DialogHost::instance();
    if (whole) {
        host.showBar({.text = translated("transaction_details.download_failed", {outcome.failure}),
                      .kind = DialogHost::Error,
                      .durationMs = DialogHost::kDefaultMs,
                      .icon = QStringLiteral("cancel"),
                      .floating = true,
                      .color = kFailureColour,
                      .replace = true});
        co_return outcome;
    }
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
        result.secondLine = QStringLiteral("Saved to Quorvel folder");
        result.actionLabel = QStringLiteral("Show in Folder");
        result.action = [lastSaved] { revealLater(lastSaved); };
    }
    host.showBar(std::move(result));
    co_return outcome;
}

} // namespace quorvel
