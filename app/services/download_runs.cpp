/*
 * Saves the files of a received transfer to disk. downloadFile handles one named file: it reads
 * the transfer row, matches the name to a storage key, gets a web download address, picks a path
 * (a claimed free name in the save folder, or one from a save dialog) and streams the body there.
 * downloadAll handles several. It resolves every key and address first, fetches all bodies into
 * hidden temporaries in the target folder, then moves each to a claimed name or a dialog-chosen
 * path, counting the files that fail. Both report through the optional DownloadProgress and turn a
 * std::exception into the outcome's failure text.
 */
#include "download_runs.h"

#include "services/file_service.h"
#include "services/received_files.h"
#include "services/service_error.h"
#include "services/transfer_service.h"
#include "services/unfinished_downloads.h"
#include "utils/clock.h"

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

// Takes the message of the most specific known exception type before stripping its prefix; any
// other std::exception falls back to what().
QString failureText(const std::exception &e)
{
    if (const auto *service = dynamic_cast<const ServiceError *>(&e))
        return ReceivedFiles::withoutExceptionPrefix(service->message());
    if (const auto *client = dynamic_cast<const supabase::Exception *>(&e))
        return ReceivedFiles::withoutExceptionPrefix(client->message());
    return ReceivedFiles::withoutExceptionPrefix(QString::fromUtf8(e.what()));
}

// The transfer's keys and names, or the failure named for a missing row or key.
struct TransferFiles {
    QString keys;
    QString names;
};

// Throws a ServiceError for an empty id, a missing row, or an r2_key that is absent, not text or
// empty; noKeyText lets each caller word that last case. A missing file_name yields empty names.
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
    // Only http and https pass; an invalid address or any other scheme, such as file or ftp,
    // throws.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        throw ServiceError(QStringLiteral("Invalid download URL"));
    return url;
}

std::filesystem::path fsPath(const QString &path)
{
    // QFile::encodeName gives the local file-system encoding, so names outside ASCII reach
    // std::filesystem as the bytes Qt would use.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Moves a finished temporary file to its name, replacing what is there (the
// claimed placeholder, or a file the user chose to replace). A rename where
// it can; a copy across file systems. The file takes the mode of what it
// replaces, else a new file's: the temporary was user-only while it waited.
bool moveOver(const QString &from, const QString &to)
{
    const QFileInfo replaced(to);
    // The mode is read before the move, because afterwards the target is the temporary with its
    // user-only mode.
    const QFileDevice::Permissions mode = replaced.exists() ? replaced.permissions() : supabase::newFilePermissions();
    std::error_code error;
    // The error_code overloads report failure instead of throwing. A failed rename, as across file
    // systems, falls back to an overwriting copy, after which the source is removed.
    std::filesystem::rename(fsPath(from), fsPath(to), error);
    if (error) {
        error.clear();
        std::filesystem::copy_file(fsPath(from), fsPath(to), std::filesystem::copy_options::overwrite_existing, error);
        if (error)
            return false;
        QFile::remove(from);
    }
    // The result of the permission change is returned, so a moved file whose mode could not be set
    // still counts as failed.
    return QFile::setPermissions(to, mode);
}

// Removes a placeholder this run claimed and never filled.
void dropPlaceholder(const QString &path)
{
    // Only an empty file is removed, and an empty path is ignored.
    if (!path.isEmpty() && QFileInfo(path).size() == 0)
        QFile::remove(path);
}

} // namespace

// ---- one file ----

QCoro::Task<DownloadOutcome> ReceivedDownloads::downloadFile(QString transferId, QString name, DownloadKind kind,
                                                             DownloadProgress *progress)
{
    const bool image = kind == DownloadKind::Image;
    DownloadOutcome outcome;
    QString claimed;
    UnfinishedDownloads::Hold claimedHold;
    try {
        const TransferFiles files = co_await readTransfer(
            transferId, image ? QStringLiteral("Image not available for download (r2_key missing)")
                              : QStringLiteral("File not available for download (r2_key missing)"));
        // Matching uses NameOrContainment; a name with no match fails with a message naming it.
        const std::optional<QString> key =
            ReceivedFiles::matchingKey(files.keys, files.names, name, ReceivedFiles::KeyMatch::NameOrContainment);
        if (!key)
            throw ServiceError(QStringLiteral("Could not find matching download key for ") + name);
        const QUrl url = webAddress(co_await TransferService::instance().getDownloadUrl(*key));

        const QString fileName =
            image ? ReceivedFiles::savedImageName(name, Clock::nowMs()) : ReceivedFiles::savedName(name);
        const std::optional<QString> folder = co_await FileService::instance().getSaveDirectory();
        QString path;
        bool askInFolder = false;
        // With no save folder the user picks the path, and cancelling there is a plain cancel, not
        // a failure.
        if (!folder) {
            const std::optional<QString> chosen = co_await FileService::instance().showSaveFileDialog(fileName);
            if (!chosen) {
                outcome.cancelled = true;
                co_return outcome;
            }
            path = *chosen;
        } else {
            try {
                if (!QDir().mkpath(*folder) || !ReceivedFiles::folderWritable(*folder))
                    throw ServiceError(QStringLiteral("Cannot write to ") + *folder);
                // claimFreePath reserves a free name in the folder as a placeholder, and
                // claimedHold holds it through UnfinishedDownloads. claimed stays set until the
                // file is confirmed, so the dropPlaceholder after the try removes it on any
                // failure.
                claimed = ReceivedFiles::claimFreePath(*folder, fileName);
                claimedHold.reset(claimed);
                path = claimed;
            } catch (const std::exception &) {
                // Any failure to create, write to or claim in the folder falls back to a dialog
                // opened in that folder. askInFolder is set only here, where folder has a value.
                askInFolder = true;
            }
        }
        if (askInFolder) {
            const std::optional<QString> chosen = co_await FileService::instance().showSaveFileDialog(fileName, *folder);
            // Cancelling this fallback dialog is reported as a failure, unlike a cancel when no
            // folder is configured.
            if (!chosen)
                throw ServiceError(QStringLiteral("User cancelled save dialog"));
            path = *chosen;
        }

        supabase::TransferOptions options;
        options.progress = [progress](const supabase::TransferProgress &p) {
            // Progress is passed on only once the total size is known.
            if (progress && p.total > 0)
                progress->progress(p.fraction());
        };
        auto body = std::make_shared<UnfinishedDownloads::Hold>();
        // The downloader's own temporary file is kept under an UnfinishedDownloads hold, shared
        // through the callback.
        options.temporaryCreated = [body](const QString &temporary) { body->reset(temporary); };
        const supabase::DownloadResult result = co_await supabase::downloadToFile(url, path, options);
        if (!result.ok())
            throw ServiceError((image ? QStringLiteral("Failed to download image: HTTP ")
                                      : QStringLiteral("Failed to download file: HTTP "))
                               + QString::number(result.status));
        const QFileInfo written(path);
        if (!written.exists())
            throw ServiceError(QStringLiteral("File was not created"));
        // The file on disk must match the byte count the transfer reported, or the download counts
        // as failed.
        if (written.size() != result.bytes)
            throw ServiceError(QStringLiteral("File size mismatch: expected %1, got %2").arg(result.bytes).arg(written.size()));
        // Cleared so that the dropPlaceholder below leaves the finished file alone.
        claimed.clear();
        outcome.saved << path;
    } catch (const std::exception &e) {
        outcome.failure = failureText(e);
    }
    // Runs after the try on both success and failure, so a placeholder claimed by a failed attempt
    // is removed.
    dropPlaceholder(claimed);
    co_return outcome;
}

// ---- all files ----

namespace {

// Temporary files of a run; whatever was not moved to its name goes at the
// end of the run, or at the end of the session should that come first.
struct TemporaryFiles {
    std::vector<UnfinishedDownloads::Hold> held;
    void add(const QString &path) { held.emplace_back(path); }
    // Removes every recorded path. Files already moved to their names are no longer at those
    // paths, so only leftovers are deleted.
    ~TemporaryFiles()
    {
        for (const UnfinishedDownloads::Hold &hold : held)
            QFile::remove(hold.path());
    }
};

// A fetched body: its temporary path and the byte count the download reported, which is checked
// again after the move.
struct Fetched {
    QString path;
    qint64 bytes = 0;
};

// Bytes received over all GETs of a run, for the bar's fraction.
struct AllProgress {
    std::vector<qint64> done;
    std::vector<qint64> total;
    // Sums over all files, so a file whose total is not yet known adds nothing. With totals 100
    // and 300 and with 50 and 150 bytes done, 200 of 400 gives 0.5.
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
// name is a rename. User-only while it waits there (the folder may be the
// system's temporary folder, open to every local user); the move gives it
// the mode of a file saved alone.
std::optional<QString> createTemporaryIn(const QString &folder)
{
    const QDir dir(folder);
    // NewOnly refuses an existing name, so at most 100 random names are tried. A failure where no
    // file or link exists at the name is not a name clash, so it ends the search.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = dir.filePath(QStringLiteral(".quorvel-download-%1")
                                              .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser))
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
        // Called only to check the address: a non-web address throws and becomes none, like any
        // failure of the lookup.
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
    // Without an address, or without a temporary in the folder, the file is skipped and counted as
    // failed later.
    if (!url)
        co_return std::nullopt;
    const std::optional<QString> created = createTemporaryIn(folder);
    if (!created)
        co_return std::nullopt;
    const QString path = *created;
    // The path is recorded before the download starts, so the temporary is removed even if the
    // download throws or fails.
    temporaries->add(path);
    try {
        supabase::TransferOptions options;
        options.progress = [report](const supabase::TransferProgress &p) { report(p.done, p.total); };
        auto body = std::make_shared<UnfinishedDownloads::Hold>();
        options.temporaryCreated = [body](const QString &temporary) { body->reset(temporary); };
        const supabase::DownloadResult result = co_await supabase::downloadToFile(QUrl(*url), path, options);
        if (result.ok())
            co_return Fetched{path, result.bytes};
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

} // namespace

QCoro::Task<DownloadOutcome> ReceivedDownloads::downloadAll(QString transferId, QStringList names,
                                                            DownloadProgress *progress)
{
    DownloadOutcome outcome;
    const int count = int(names.size());
    // Stage changes are reported only when a progress receiver was given.
    const auto enter = [progress](DownloadProgress::Stage stage, qreal fraction) {
        if (progress)
            progress->stage(stage, fraction);
    };
    enter(DownloadProgress::Stage::Preparing, -1);
    auto temporaries = std::make_shared<TemporaryFiles>();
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
        // Without a save folder the bodies land in the system temporary folder. moveOver later
        // copies them if the chosen path is on another file system.
        const QString landing = folder ? *folder : QDir::tempPath();

        std::vector<QCoro::Task<std::optional<QString>>> urlRequests;
        // All address requests are created before the first is awaited. Results are collected in
        // order, so urls[i] belongs to names[i].
        for (const auto &key : keys)
            urlRequests.push_back(urlOrNone(key));
        std::vector<std::optional<QString>> urls;
        for (auto &request : urlRequests)
            urls.push_back(co_await std::move(request));

        // Over the downloads the bar runs from 0.3 to 0.8: half the bytes done gives 0.3 + 0.5 ×
        // 0.5 = 0.55. Saving starts at 0.8.
        enter(DownloadProgress::Stage::Downloading, 0.3);
        auto received = std::make_shared<AllProgress>();
        received->done.assign(size_t(count), 0);
        received->total.assign(size_t(count), 0);
        std::vector<QCoro::Task<std::optional<Fetched>>> gets;
        // Every fetch shares temporaries, so every leftover temporary file is deleted once the run
        // ends.
        for (int i = 0; i < count; ++i)
            gets.push_back(fetchToTemporary(urls[size_t(i)], landing, temporaries,
                                            [received, i, progress](qint64 done, qint64 total) {
                                                received->done[size_t(i)] = done;
                                                // A total smaller than what has arrived is raised to
                                                // it, so one file's share never exceeds one.
                                                received->total[size_t(i)] = std::max(total, done);
                                                if (progress)
                                                    progress->progress(0.3 + 0.5 * received->fraction());
                                            }));
        std::vector<std::optional<Fetched>> fetched;
        for (auto &get : gets)
            fetched.push_back(co_await std::move(get));

        enter(DownloadProgress::Stage::Saving, 0.8);
        for (int i = 0; i < count; ++i) {
            const std::optional<Fetched> &body = fetched[size_t(i)];
            if (!body) {
                ++outcome.failed;
                continue;
            }
            const QString fileName = ReceivedFiles::savedName(names.at(i));
            QString target;
            QString claimed;
            // With no folder each file asks for its own path, and a cancelled dialog fails that
            // file only.
            if (!folder) {
                const std::optional<QString> chosen = co_await FileService::instance().showSaveFileDialog(fileName);
                if (!chosen) {
                    ++outcome.failed;
                    continue;
                }
                target = *chosen;
            } else {
                try {
                    // A name that cannot be claimed fails this file, and the other files continue.
                    claimed = ReceivedFiles::claimFreePath(*folder, fileName);
                } catch (const std::exception &) {
                    ++outcome.failed;
                    continue;
                }
                target = claimed;
            }
            // The size is checked after the move. A failed move or a size mismatch drops the
            // claimed placeholder and counts the file as failed; its temporary goes with the
            // run's.
            if (moveOver(body->path, target) && QFileInfo(target).size() == body->bytes) {
                outcome.saved << target;
            } else {
                dropPlaceholder(claimed);
                ++outcome.failed;
            }
        }
    } catch (const std::exception &e) {
        outcome.failure = failureText(e);
        // Only failures outside the per-file handling, such as a missing transfer row or key, mark
        // the whole run failed.
        outcome.wholeRunFailed = true;
    }
    co_return outcome;
}

} // namespace quorvel
