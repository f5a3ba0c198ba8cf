/*
 * Uploads one picked file in two steps. getSignedUploadUrl asks the signed-url server function for
 * a PUT address and a stored key, then uploadFileToR2 streams the file to that address and returns
 * the object's address without its query. uploadFile runs both steps, scales their progress onto
 * one 0 to 1 scale and assembles an UploadedFileInfo. Errors reach callers as ServiceError or as
 * the client's supabase::Exception; other exceptions are wrapped with an "Upload failed: " prefix.
 * The static helpers derive the type category, a size text and the MIME type from the name alone.
 */
#include "upload_service.h"

#include "sending_functions.h"
#include "service_error.h"
#include "supabase_service.h"
#include "transfer_names.h"

#include <object_key_name.h>
#include <supabase/errors.h>
#include <supabase/signed_transfer.h>

#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

namespace quorvel {

namespace {

// Every key handed back starts with this prefix, whatever the server answered.
const QString kStoredPrefix = QStringLiteral("quorvel/");

JsonMembers signedUrlBody(const QString &key, const QString &contentType)
{
    return {{QStringLiteral("key"), key}, {QStringLiteral("contentType"), contentType}};
}

RefusalTexts signedUrlRefusal()
{
    // Pairs a general text with one chosen by status: 401 gives "Authentication failed", 403
    // "Access denied" and any other status "Server error".
    return {QStringLiteral("Failed to get signed URL"), [](int status) {
                const char *why = status == 401 ? "Authentication failed" : status == 403 ? "Access denied" : "Server error";
                return QStringLiteral("Failed to get signed URL: ") + QLatin1String(why);
            }};
}

QString putRefusal(int status)
{
    // Only 403 and 404 get their own reason, so a 500 reads "Upload failed: Server error".
    const char *why = status == 403 ? "Access denied" : status == 404 ? "Upload endpoint not found" : "Server error";
    return QStringLiteral("Upload failed: ") + QLatin1String(why);
}

// Scheme, host and path of the signed address: no port, no query.
QString objectAddress(const QUrl &signedUrl)
{
    // The query carrying the signature and any port are dropped, and NUL characters are removed
    // both raw and percent-encoded, so a path of /a%00b becomes /ab.
    QString path = signedUrl.path(QUrl::FullyEncoded);
    path.remove(QChar(u'\0'));
    path.remove(QStringLiteral("%00"));
    return signedUrl.scheme() + QStringLiteral("://") + signedUrl.host() + path;
}

QString failureText(const std::exception &e)
{
    // Prefers the message text of the client's and the service's own errors over what().
    if (const auto *client = dynamic_cast<const supabase::Exception *>(&e))
        return client->message();
    if (const auto *service = dynamic_cast<const ServiceError *>(&e))
        return service->message();
    return QString::fromUtf8(e.what());
}

} // namespace

UploadService &UploadService::instance()
{
    static UploadService service;
    return service;
}

QCoro::Task<UploadedFileInfo> UploadService::uploadFile(PickedFile file, UploadProgressCallback progress)
{
    // The callback is optional, so every report goes through this check.
    const auto report = [&progress](double p, double speed) {
        if (progress)
            progress(p, speed);
    };
    try {
        report(0.1, 0);
        const QString mime = mimeTypeFor(file.name);
        const SignedUpload signedUpload = co_await getSignedUploadUrl(file.name, mime);
        report(0.3, 0);
        // Kept so that the final 1.0 report repeats the PUT's last speed.
        double lastSpeed = 0;
        const UploadProgressCallback put = [&report, &lastSpeed](double p, double speed) {
            lastSpeed = speed;
            // A PUT that is half done reports 0.3 + 0.6 × 0.5 = 0.6.
            report(0.3 + 0.6 * p, speed);
        };
        const QString url = co_await uploadFileToR2(file, put, signedUpload.signedUrl);
        report(1.0, lastSpeed);
        UploadedFileInfo info;
        info.name = file.name;
        info.size = file.size;
        info.type = getFileType(file.name);
        info.mimeType = mime;
        info.url = url;
        info.key = signedUpload.key;
        // name keeps the picked name unchanged, while fileName has its control characters removed.
        info.fileName = transfernames::withoutControlCharacters(file.name);
        co_return info;
    } catch (const ServiceError &) {
        throw;
    } catch (const supabase::Exception &) {
        throw;
    } catch (const std::exception &e) {
        throw ServiceError(QStringLiteral("Upload failed: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<SignedUpload> UploadService::getSignedUploadUrl(QString fileName, QString contentType)
{
    if (fileName.isEmpty())
        throw ServiceError(QStringLiteral("File name cannot be empty"));
    const QString noSession = QStringLiteral("User not authenticated");
    const auto user = SupabaseService::instance().currentUser();
    // A current user and an access token are both required before the server function is called.
    if (!user || !SupabaseService::instance().accessToken())
        throw ServiceError(noSession);
    // The proposed key is built from the name and the user id and is used only when the answer
    // carries no key of its own.
    const QString proposed = TransferNames::generateFileKey(fileName, user->id());
    const supabase::HttpResponse response =
        co_await SendingFunctions::post(QStringLiteral("signed-url"), signedUrlBody(proposed, contentType), noSession);
    if (response.status != 200)
        throw ServiceError(SendingFunctions::refusal(response, signedUrlRefusal()));
    const QJsonObject answer = SendingFunctions::answerObject(response);
    const QJsonValue url = answer.value(QLatin1String("signed_url"));
    // A missing or non-string signed_url is reported as an invalid response.
    if (!url.isString())
        throw ServiceError(QStringLiteral("Failed to get signed URL: Invalid response format"));
    const QJsonValue stored = answer.value(QLatin1String("upload")).toObject().value(QLatin1String("key"));
    // The server's upload.key wins when it is a string. Control characters are then removed and
    // the prefix added if missing, so a stored abc/x.png becomes quorvel/abc/x.png.
    QString key = transfernames::withoutControlCharacters(stored.isString() ? stored.toString() : proposed);
    if (!key.startsWith(kStoredPrefix))
        key.prepend(kStoredPrefix);
    co_return SignedUpload{url.toString(), key};
}

QCoro::Task<QString> UploadService::uploadFileToR2(PickedFile file, UploadProgressCallback progress, QString signedUrl)
{
    // A folder, a FIFO or a vanished file is never opened: reading a FIFO
    // would wait for a writer.
    if (!QFileInfo(file.path).isFile())
        throw ServiceError(QStringLiteral("File not found: ") + file.path);
    const QUrl url(signedUrl);
    supabase::PutResult result;
    try {
        supabase::TransferOptions options;
        options.inactivity = SendingFunctions::bodyInactivity();
        options.manager = SendingFunctions::network();
        // Forwards each step as a fraction and a speed in MiB per second, but only when a callback
        // was given.
        options.progress = [&progress](const supabase::TransferProgress &p) {
            if (progress)
                progress(p.fraction(), p.mibPerSecond());
        };
        result = co_await supabase::putFile(url, file.path, mimeTypeFor(file.name).toUtf8(), options);
    } catch (const std::exception &e) {
        const QString text = failureText(e);
        // A missing-file failure keeps its own text; every other failure gets the "Upload failed:
        // " prefix.
        if (text.startsWith(QLatin1String("File not found: ")))
            throw ServiceError(text);
        throw ServiceError(QStringLiteral("Upload failed: ") + text);
    }
    // A PUT that completed with a refused status is mapped to its text by putRefusal.
    if (!result.ok())
        throw ServiceError(putRefusal(result.status));
    if (progress) {
        // The final speed is computed over all bytes sent and the whole elapsed time, not over the
        // last step.
        const supabase::TransferProgress done{result.bytesSent, result.bytesSent, result.elapsedMs};
        progress(1.0, done.mibPerSecond());
    }
    co_return objectAddress(url);
}

QString UploadService::getFileType(const QString &name)
{
    // The extension runs from the last dot and is lower-cased: "Clip.MP4" gives ".mp4" and so
    // video, "a.tar.gz" gives ".gz" and so file, and a name without a dot gives file.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot).toLower();
    static const QList<QPair<QString, QStringList>> types = {
        {QStringLiteral("image"), {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".webp"}},
        {QStringLiteral("video"), {".mp4", ".avi", ".mov", ".wmv", ".flv", ".webm"}},
        {QStringLiteral("audio"), {".mp3", ".wav", ".flac", ".aac", ".ogg"}},
        {QStringLiteral("pdf"), {".pdf"}},
        {QStringLiteral("document"), {".doc", ".docx", ".txt", ".rtf"}},
        {QStringLiteral("archive"), {".zip", ".rar", ".7z"}},
    };
    for (const auto &[type, extensions] : types) {
        if (extensions.contains(extension))
            return type;
    }
    return QStringLiteral("file");
}

QString UploadService::formatFileSize(qint64 bytes)
{
    // Each larger unit shows one decimal: 1536 bytes gives "1.5 KB", while 1 048 575 bytes gives
    // "1024.0 KB" because it stays below the MB threshold.
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1024 * 1024)
        return QString::number(double(bytes) / 1024, 'f', 1) + QStringLiteral(" KB");
    if (bytes < 1024LL * 1024 * 1024)
        return QString::number(double(bytes) / (1024 * 1024), 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / (1024.0 * 1024 * 1024), 'f', 1) + QStringLiteral(" GB");
}

QString UploadService::mimeTypeFor(const QString &name)
{
    static const QMimeDatabase database;
    // Matching is by extension only, so the file is never opened; a name without a known extension
    // gets the default type and therefore application/octet-stream.
    const QMimeType type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    return type.isDefault() ? QStringLiteral("application/octet-stream") : type.name();
}

} // namespace quorvel
