#include "send_job.h"

#include "multipart_upload_service.h"
#include "service_error.h"
#include "transfer_names.h"
#include "transfer_service.h"
#include "services/failure_text.h"
#include "utils/screen_timers.h"

#include <QFileInfo>

namespace quorvel {

namespace {

constexpr int kFrameMs = 16;
const QString kStoredPrefix = QStringLiteral("quorvel/");

struct UploadedRecord {
    QString name;
    qint64 size = 0;
    QString mimeType;
    QString key;
};

// The backend answered without a transfer: the send did not happen.
bool created(const QJsonObject &answer)
{
    return !answer.value(QLatin1String("transfer_id")).toString().isEmpty();
}

// Outside the coroutines: g++ 12 mishandles braced lists across a suspension.
QString uploadingStatus(int index, int count)
{
    return trKey(QStringLiteral("client_custom.send.uploading_status"), {QString::number(index), QString::number(count)});
}

} // namespace

SendJob *SendJob::start(Request request)
{
    auto *job = new SendJob(std::move(request));
    // On the next turn, so the caller has connected before anything ends.
    QMetaObject::invokeMethod(job, [job] { job->run(); }, Qt::QueuedConnection);
    return job;
}

SendJob::SendJob(Request request)
    : request_(std::move(request)), sending_(true), status_(trKey(QStringLiteral("client_custom.send.preparing_files")))
{
    progressTimer_.setSingleShot(true);
    progressTimer_.setInterval(kFrameMs);
    connect(&progressTimer_, &QTimer::timeout, this, &SendJob::progressChanged);
}

QVariantList SendJob::files() const
{
    QVariantList list;
    for (const PickedFile &file : request_.files)
        list << QVariantMap{{QStringLiteral("name"), file.name}, {QStringLiteral("size"), file.size}};
    return list;
}

void SendJob::report(double progress, double speed)
{
    progress_ = progress;
    speed_ = speed;
    if (!progressTimer_.isActive())
        progressTimer_.start();
}

void SendJob::flushProgress()
{
    progressTimer_.stop();
    emit progressChanged();
}

void SendJob::closeDialog()
{
    dialogOpen_ = false;
    emit stateChanged();
}

QCoro::Task<> SendJob::run()
{
    // The job frees itself only at the end of this, so `this` stays valid.
    bool success = false;
    QString failure;
    try {
        if (request_.files.isEmpty()) {
            const QJsonObject answer = co_await TransferService::instance().createTransfer(
                0, QStringLiteral("text"), QStringLiteral("text/plain"), request_.recipients, request_.message, std::nullopt,
                std::nullopt);
            if (!created(answer))
                throw ServiceError(QStringLiteral("Failed to create text transfer"));
        } else {
            co_await sendFiles();
        }
        success = true;
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    sending_ = false;
    const bool keepDialog = success && dialogOpen_;
    if (!keepDialog)
        dialogOpen_ = false;
    emit stateChanged();
    // Before deleteLater: a coroutine awaiting this signal resumes through
    // an event queued on this object, and a deferred delete posted ahead of
    // it would discard that event and leave the waiter suspended for good.
    emit finished(success, failure);
    if (keepDialog) {
        ScreenTimers::singleShot(kCloseAfterSuccessMs, this, [this] {
            ScreenTimers::singleShot(kCloseStepMs, this, [this] {
                closeDialog();
                deleteLater();
            });
        });
    } else {
        deleteLater();
    }
}

QCoro::Task<> SendJob::sendFiles()
{
    dialogOpen_ = true;
    emit stateChanged();
    QStringList names;
    for (const PickedFile &file : request_.files)
        names << file.name;
    // No two files of one transfer share a name, or the receiver could not
    // tell them apart.
    names = TransferNames::uniqueNames(names);

    const auto onProgress = [this](double p, double s) { report(p, s); };
    QList<UploadedRecord> records;
    const int count = int(request_.files.size());
    for (int i = 0; i < count; ++i) {
        PickedFile file = request_.files.at(i);
        file.name = names.at(i);
        // The file may have changed since it was chosen: what goes up, the
        // size announced with it and the road it takes follow the disk now.
        const QFileInfo onDisk(file.path);
        if (onDisk.isFile())
            file.size = onDisk.size();
        currentFileIndex_ = i + 1;
        totalFiles_ = count;
        progress_ = 0;
        speed_ = 0;
        status_ = uploadingStatus(i + 1, count);
        emit stateChanged();
        flushProgress();

        UploadedRecord record;
        record.name = file.name;
        record.size = file.size;
        record.mimeType = UploadService::mimeTypeFor(file.name);
        if (file.size < kMultipartThreshold) {
            const UploadedFileInfo info = co_await UploadService::instance().uploadFile(file, onProgress);
            record.key = info.key;
        } else {
            const MultipartUpload upload =
                co_await MultipartUploadService::instance().uploadLargeFile(file, record.mimeType, onProgress);
            record.key = upload.objectKey.startsWith(kStoredPrefix) ? upload.objectKey : kStoredPrefix + upload.objectKey;
        }
        records << record;
    }

    qint64 total = 0;
    QStringList sentNames, keys;
    for (const UploadedRecord &record : records) {
        total += record.size;
        if (!record.name.isEmpty())
            sentNames << record.name;
        keys << record.key;
    }
    const std::optional<QString> message = request_.message.isEmpty() ? std::nullopt : std::optional<QString>(request_.message);
    const std::optional<QString> fileName =
        sentNames.isEmpty() ? std::nullopt : std::optional<QString>(TransferNames::joinNames(sentNames));
    const QJsonObject answer = co_await TransferService::instance().createTransfer(
        total, QStringLiteral("file"), records.first().mimeType, request_.recipients, message, fileName,
        TransferNames::joinKeys(keys));
    if (!created(answer))
        throw ServiceError(QStringLiteral("Upload failed"));

    progress_ = 1;
    succeeded_ = true;
    status_ = trKey(QStringLiteral("client_custom.send.sent_success"));
    flushProgress();
}

} // namespace quorvel
