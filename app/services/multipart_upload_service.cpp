/*
 * Sends one file to the object store as a multipart upload. The backend's "multipart-init" answer
 * supplies the upload id, object key, part size and concurrency. uploadLargeFile then starts that
 * many worker coroutines, never more than the number of parts, all sharing one UploadState through
 * a shared_ptr. Each worker claims the next part index, asks "multipart-sign-part" for a URL, puts
 * that byte range of the file and stores the part's number and ETag in the part's own slot. Once
 * every worker has ended, the first error is rethrown; otherwise the parts go in index order to
 * "multipart-complete".
 */
#include "multipart_upload_service.h"

#include "ordered_json.h"
#include "sending_functions.h"
#include "service_error.h"
#include "supabase_service.h"

#include <supabase/signed_transfer.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QUrl>

#include <exception>
#include <memory>
#include <vector>

namespace quorvel {

namespace {

const QString kNoSession = QStringLiteral("User not authenticated");
const QString kInitFailed = QStringLiteral("Failed to initialize multipart upload");
const QString kSignFailed = QStringLiteral("Failed to sign upload part");
const QString kCompleteFailed = QStringLiteral("Failed to complete multipart upload");

// What the workers of one upload share. Changed only between their waits.
struct UploadState {
    QString path;
    QString contentType;
    QString uploadId;
    QString objectKey;
    qint64 size = 0;
    qint64 partSize = 0;
    qint64 partCount = 0;
    // Index of the next unclaimed part; a worker reads it and increments it in one step.
    qint64 next = 0;
    qint64 bytesSent = 0;
    // One slot per part, written by index, so the list stays in part order whatever order the
    // parts finish in.
    std::vector<QJsonObject> parts;
    // Only the earliest failure is kept; later ones are dropped.
    std::exception_ptr firstError;
    // Started just before the workers, so the reported rate leaves out the init request.
    QElapsedTimer clock;
    UploadProgressCallback progress;
};

// The "kind" is always "file", whatever the content type.
JsonMembers initBody(const PickedFile &file, const QString &contentType, qint64 size)
{
    return {{QStringLiteral("filename"), file.name},
            {QStringLiteral("mime_type"), contentType},
            {QStringLiteral("size_bytes"), size},
            {QStringLiteral("kind"), QStringLiteral("file")}};
}

JsonMembers signBody(const QString &objectKey, const QString &uploadId, qint64 partNumber)
{
    return {{QStringLiteral("object_key"), objectKey},
            {QStringLiteral("upload_id"), uploadId},
            {QStringLiteral("part_number"), partNumber}};
}

// Each part is {"PartNumber":n,"ETag":"..."} in that order.
QByteArray completeBody(const QString &objectKey, const QString &uploadId, const QJsonArray &parts)
{
    // Written by hand because a QJsonObject keeps its keys sorted and would put "ETag" before
    // "PartNumber".
    QByteArray list = "[";
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QJsonObject part = parts.at(i).toObject();
        if (i > 0)
            list += ',';
        list += orderedJsonObject({{QStringLiteral("PartNumber"), part.value(QLatin1String("PartNumber"))},
                                   {QStringLiteral("ETag"), part.value(QLatin1String("ETag"))}});
    }
    list += ']';
    // The ordered object loses its closing brace, and the parts list is appended in its place;
    // {"object_key":"k","upload_id":"u"} becomes {"object_key":"k","upload_id":"u","parts":[...]}.
    QByteArray body = orderedJsonObject({{QStringLiteral("object_key"), objectKey}, {QStringLiteral("upload_id"), uploadId}});
    body.chop(1);
    return body + ",\"parts\":" + list + '}';
}

// An integral JSON number, or nothing.
std::optional<qint64> integer(const QJsonValue &value)
{
    // A whole number in the JSON gives a LongLong. A fraction such as 8.5, a text or a missing
    // member gives nothing.
    const QVariant v = value.toVariant();
    if (v.typeId() != QMetaType::LongLong)
        return std::nullopt;
    return v.toLongLong();
}

QCoro::Task<QJsonObject> initMultipart(PickedFile file, QString contentType, qint64 size)
{
    const supabase::HttpResponse response =
        co_await SendingFunctions::post(QStringLiteral("multipart-init"), initBody(file, contentType, size), kNoSession);
    // Any status but 200 counts as refused, 201 included.
    if (response.status != 200)
        throw ServiceError(SendingFunctions::refusal(response, RefusalTexts::fixed(kInitFailed)));
    co_return SendingFunctions::answerObject(response);
}

QCoro::Task<QUrl> signPart(QString objectKey, qint64 partNumber, QString uploadId)
{
    const supabase::HttpResponse response =
        co_await SendingFunctions::post(QStringLiteral("multipart-sign-part"), signBody(objectKey, uploadId, partNumber), kNoSession);
    if (response.status != 200)
        throw ServiceError(SendingFunctions::refusal(response, RefusalTexts::fixed(kSignFailed)));
    const QJsonValue url = SendingFunctions::answerObject(response).value(QLatin1String("url"));
    // A 200 answer without a text "url" fails the same way a refusal does.
    if (!url.isString())
        throw ServiceError(kSignFailed);
    co_return QUrl(url.toString());
}

QCoro::Task<> completeMultipart(QString objectKey, QJsonArray parts, QString uploadId)
{
    const supabase::HttpResponse response = co_await SendingFunctions::postBody(
        QStringLiteral("multipart-complete"), completeBody(objectKey, uploadId, parts), kNoSession);
    if (response.status != 200)
        throw ServiceError(SendingFunctions::refusal(response, RefusalTexts::fixed(kCompleteFailed)));
}

QCoro::Task<> sendPart(std::shared_ptr<UploadState> state, qint64 index)
{
    // Part numbers are 1-based, so index 0 is part 1.
    const qint64 number = index + 1;
    const qint64 offset = index * state->partSize;
    // Only the last part can be shorter. With a 25 MiB file and 10 MiB parts, index 2 starts at 20
    // MiB and is 5 MiB long.
    const qint64 length = std::min(state->partSize, state->size - offset);
    // Each part is signed just before it is sent, not all parts up front.
    const QUrl url = co_await signPart(state->objectKey, number, state->uploadId);
    supabase::TransferOptions options;
    options.inactivity = SendingFunctions::bodyInactivity();
    options.manager = SendingFunctions::network();
    const supabase::PutResult result =
        co_await supabase::putFileRange(url, state->path, offset, length, state->contentType.toUtf8(), options);
    if (!result.ok())
        throw ServiceError(QStringLiteral("Upload part %1 failed with status %2").arg(number).arg(result.status));
    // Quotes and all, as the store answered it; a missing one is sent as "".
    const QString etag = result.etag.isEmpty() ? QStringLiteral("\"\"") : QString::fromLatin1(result.etag);
    QJsonObject part;
    part.insert(QStringLiteral("PartNumber"), number);
    part.insert(QStringLiteral("ETag"), etag);
    state->parts[size_t(index)] = part;
    // Counted only once a part has finished, so progress moves one whole part at a time.
    state->bytesSent += length;
    if (state->progress) {
        // The 1 ms floor keeps the rate finite right after the start; the rate is in MiB/s, so 20
        // MiB after 4 s gives 5.0.
        const double seconds = std::max(double(state->clock.elapsed()) / 1000.0, 0.001);
        state->progress(double(state->bytesSent) / double(state->size),
                        double(state->bytesSent) / seconds / 1024.0 / 1024.0);
    }
}

// Takes parts until none are left. A failure ends this worker only; the
// others go on, and the first failure is raised once all have ended.
QCoro::Task<> worker(std::shared_ptr<UploadState> state)
{
    // No wait falls between this test and the claim below, so workers can interleave only at a
    // co_await.
    while (state->next < state->partCount) {
        // Claimed before the first wait, so no part is taken twice.
        const qint64 index = state->next++;
        try {
            co_await sendPart(state, index);
        } catch (...) {
            // Only the earliest failure across all workers is kept.
            if (!state->firstError)
                state->firstError = std::current_exception();
            // This worker takes no more parts; parts it would have taken go to the workers still
            // running.
            co_return;
        }
    }
}

} // namespace

MultipartUploadService &MultipartUploadService::instance()
{
    static MultipartUploadService service;
    return service;
}

QCoro::Task<MultipartUpload> MultipartUploadService::uploadLargeFile(PickedFile file, QString contentType,
                                                                     UploadProgressCallback progress)
{
    // Checked before the file is touched or any request is made.
    if (!SupabaseService::instance().accessToken())
        throw ServiceError(kNoSession);
    const QFileInfo info(file.path);
    // A missing path or a directory both fail here.
    if (!info.isFile())
        throw ServiceError(QStringLiteral("File not found: ") + file.path);

    auto state = std::make_shared<UploadState>();
    state->path = file.path;
    state->contentType = contentType;
    // The size is read once; later changes to the file are not seen by the part arithmetic.
    state->size = info.size();
    state->progress = std::move(progress);

    const QJsonObject init = co_await initMultipart(file, contentType, state->size);
    const QJsonValue uploadId = init.value(QLatin1String("upload_id"));
    const QJsonValue objectKey = init.value(QLatin1String("object_key"));
    const std::optional<qint64> partSize = integer(init.value(QLatin1String("part_size")));
    const std::optional<qint64> concurrency = integer(init.value(QLatin1String("max_concurrency")));
    // Values the backend chose are checked before they divide or count:
    // a part size of 0 would divide by zero, no worker would "complete" an
    // upload without parts.
    if (!uploadId.isString() || !objectKey.isString() || !partSize || !concurrency || *partSize < 1 || *concurrency < 1)
        throw ServiceError(kInitFailed);
    // Ceiling division: 25 MiB in 10 MiB parts gives 3, and an empty file gives 0.
    const qint64 partCount = (state->size + *partSize - 1) / *partSize;
    // Refused before any part is signed or sent.
    if (partCount > kMaxParts)
        throw ServiceError(kInitFailed);
    state->uploadId = uploadId.toString();
    state->objectKey = objectKey.toString();
    state->partSize = *partSize;
    state->partCount = partCount;
    // Slots are sized up front so that workers can write by index.
    state->parts.assign(size_t(partCount), QJsonObject());
    state->clock.start();

    std::vector<QCoro::Task<>> workers;
    // At most one worker per part, and at least one: concurrency 4 with 3 parts starts 3. With 0
    // parts, one worker starts, finds nothing to take and ends, and the upload is completed with
    // an empty list.
    const qint64 started = std::min(*concurrency, std::max<qint64>(partCount, 1));
    workers.reserve(size_t(started));
    for (qint64 i = 0; i < started; ++i)
        workers.push_back(worker(state));
    // Waiting in order only decides when the loop ends; the workers run side by side, and the loop
    // ends once the last one has.
    for (QCoro::Task<> &running : workers)
        co_await std::move(running);
    // Raised only after every worker has ended, so no part is still writing into the state.
    if (state->firstError)
        std::rethrow_exception(state->firstError);

    QJsonArray parts;
    for (const QJsonObject &part : state->parts)
        parts.append(part);
    // Reached only when every part succeeded; a failed upload never gets here.
    co_await completeMultipart(state->objectKey, parts, state->uploadId);
    MultipartUpload upload;
    upload.objectKey = state->objectKey;
    upload.uploadId = state->uploadId;
    upload.parts = parts;
    co_return upload;
}

} // namespace quorvel
