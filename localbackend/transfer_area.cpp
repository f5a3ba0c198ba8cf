/*
 * Runs the local backend's transfer area, which owns an object store for bucket blobs, a realtime
 * hub and a set of transfer settings, and exposes test-control routes that read and change all
 * three over HTTP. handleTransferTestControl matches the sub-path and method against fixed routes
 * and returns nullopt when none fits, so the caller can try other handlers. Invalid input goes
 * through bad, which sends a JSON error body through fail and does not return. reset clears stored
 * objects, resets the hub and restores default settings.
 */
#include "transfer_area.h"

#include "backend.h"
#include "object_store.h"
#include "realtime.h"

#include <QFileInfo>
#include <QJsonArray>

namespace localbackend {

bool putBucketObject(Backend &b, const QString &bucket, const QString &key, const QString &owner,
                     const QByteArray &contentType, const QByteArray &bytes, bool replace);
QJsonArray crashEnvelopes(Backend &b);

namespace {

// Declared noreturn, so code after a call to it runs only when the check before the call passed.
[[noreturn]] void bad(int status, const QString &error)
{
    fail(status, QJsonObject{{QStringLiteral("error"), error}});
}

Response okAnswer()
{
    return Response::json(200, QJsonObject{{QStringLiteral("ok"), true}});
}

QJsonObject settingsJson(const TransferSettings &s)
{
    return QJsonObject{{QStringLiteral("history_days"), s.historyDays},
                       {QStringLiteral("part_size"), s.partSize},
                       {QStringLiteral("max_concurrency"), s.maxConcurrency},
                       {QStringLiteral("upload_ttl_seconds"), s.uploadTtlSeconds},
                       {QStringLiteral("max_download_ttl_seconds"), s.maxDownloadTtlSeconds},
                       {QStringLiteral("max_object_bytes"), s.maxObjectBytes},
                       {QStringLiteral("multipart_expiry_seconds"), s.multipartExpirySeconds}};
}

} // namespace

// Both the object store and the realtime hub are built with the same backend; only the object
// store receives the blob directory.
TransferArea::TransferArea(Backend &b, const QString &blobDirectory)
    : backend(b), objects(std::make_unique<ObjectStore>(b, blobDirectory)), realtime(std::make_unique<RealtimeHub>(b))
{
}

TransferArea::~TransferArea() = default;

// Only the object store is started here; the result is whatever its listen call reports.
bool TransferArea::start()
{
    return objects->listen();
}

void TransferArea::reset()
{
    objects->wipe();
    realtime->reset();
    settings = TransferSettings{};
}

// Only this exact string matches, so a trailing slash or other suffix makes it false.
bool isRealtimePath(const QString &path)
{
    return path == QLatin1String("/realtime/v1/websocket");
}

// b.transferArea is dereferenced without a check, so it must be set before any request reaches
// this function.
std::optional<Response> handleTransferTestControl(Backend &b, const Request &req, const QString &sub)
{
    TransferArea &area = *b.transferArea;
    const bool get = req.method == QLatin1String("GET");
    const bool post = req.method == QLatin1String("POST");

    if (sub == QLatin1String("transfer-settings")) {
        // Changed as a whole or not at all.
        TransferSettings s = area.settings;
        if (post) {
            const QJsonObject o = req.jsonObject();
            // Each field falls back to its current value when the key is missing or not a number,
            // so posting only {"part_size": 1048576} keeps the other six fields.
            s.historyDays = o.value(QStringLiteral("history_days")).toInt(s.historyDays);
            s.partSize = o.value(QStringLiteral("part_size")).toInteger(s.partSize);
            s.maxConcurrency = o.value(QStringLiteral("max_concurrency")).toInt(s.maxConcurrency);
            s.uploadTtlSeconds = o.value(QStringLiteral("upload_ttl_seconds")).toInt(s.uploadTtlSeconds);
            s.maxDownloadTtlSeconds = o.value(QStringLiteral("max_download_ttl_seconds")).toInt(s.maxDownloadTtlSeconds);
            s.maxObjectBytes = o.value(QStringLiteral("max_object_bytes")).toInteger(s.maxObjectBytes);
            s.multipartExpirySeconds = o.value(QStringLiteral("multipart_expiry_seconds")).toInt(s.multipartExpirySeconds);
            // historyDays, uploadTtlSeconds and maxDownloadTtlSeconds are not checked here, so
            // zero or negative values for them are stored.
            if (s.partSize <= 0 || s.maxConcurrency < 1 || s.maxObjectBytes <= 0 || s.multipartExpirySeconds <= 0)
                bad(400, QStringLiteral("part_size, max_object_bytes and multipart_expiry_seconds must be positive, "
                                        "max_concurrency at least 1"));
            area.settings = s;
        }
        // GET reports the current settings; a POST that passes the check reports the values it
        // just stored.
        return Response::json(200, settingsJson(s));
    }

    // Publishing into a public bucket (the update manifest, installers):
    // the body is the object, its Content-Type the object's.
    if (sub.startsWith(QLatin1String("storage/")) && (post || req.method == QLatin1String("PUT"))) {
        // mid(8) drops "storage/". For "storage/pub/a/b.txt", section 0 gives bucket "pub", and
        // section 1 onward gives key "a/b.txt" with its inner slashes kept.
        const QString bucket = sub.mid(8).section(QLatin1Char('/'), 0, 0);
        const QString key = sub.mid(8).section(QLatin1Char('/'), 1);
        if (bucket.isEmpty() || key.isEmpty())
            bad(400, QStringLiteral("storage/<bucket>/<key>"));
        // A missing or empty Content-Type header is stored as application/octet-stream.
        const QByteArray type = req.header("content-type").isEmpty() ? QByteArray("application/octet-stream")
                                                                      : req.header("content-type");
        // Stores the object with an empty owner and replacement allowed. The boolean result is not
        // used; etag and size are read back from storage_objects for the reply.
        putBucketObject(b, bucket, key, {}, type, req.body, true);
        const auto row = b.db->row(QStringLiteral("SELECT etag, size FROM storage_objects WHERE bucket = ? AND key = ?"), {bucket, key});
        return Response::json(200, QJsonObject{{QStringLiteral("etag"), row->value(QStringLiteral("etag")).toString()},
                                               {QStringLiteral("size"), row->value(QStringLiteral("size")).toLongLong()}});
    }

    // Lists every stored object in rowid order, and blob_path is reported under the key "path".
    if (sub == QLatin1String("objects") && get) {
        QJsonArray out;
        for (const QVariantMap &row : b.db->rows(QStringLiteral("SELECT bucket, key, owner, content_type, size, etag, blob_path, "
                                                                "created_at FROM storage_objects ORDER BY rowid"))) {
            out.append(QJsonObject{{QStringLiteral("bucket"), row.value(QStringLiteral("bucket")).toString()},
                                   {QStringLiteral("key"), row.value(QStringLiteral("key")).toString()},
                                   {QStringLiteral("owner"), row.value(QStringLiteral("owner")).toString()},
                                   {QStringLiteral("content_type"), row.value(QStringLiteral("content_type")).toString()},
                                   {QStringLiteral("size"), row.value(QStringLiteral("size")).toLongLong()},
                                   {QStringLiteral("etag"), row.value(QStringLiteral("etag")).toString()},
                                   {QStringLiteral("path"), row.value(QStringLiteral("blob_path")).toString()},
                                   {QStringLiteral("created_at"), row.value(QStringLiteral("created_at")).toString()}});
        }
        return Response::json(200, out);
    }

    if (sub == QLatin1String("crash-envelopes")) {
        // GET returns the envelopes and DELETE clears the table. Other methods fall through the
        // later checks and end with nullopt.
        if (get)
            return Response::json(200, crashEnvelopes(b));
        if (req.method == QLatin1String("DELETE")) {
            b.db->exec(QStringLiteral("DELETE FROM crash_envelopes"));
            return okAnswer();
        }
    }

    if (sub == QLatin1String("realtime") && get)
        return Response::json(200, area.realtime->describe());
    if (sub == QLatin1String("realtime/drop") && post) {
        area.realtime->dropAll();
        return okAnswer();
    }
    if (sub == QLatin1String("realtime/joins") && post) {
        const QJsonObject o = req.jsonObject();
        // Built once on first use. Mode names must match exactly, so "Accept" is rejected.
        static const QHash<QString, RealtimeHub::JoinMode> modes = {
            {QStringLiteral("accept"), RealtimeHub::JoinMode::Accept},
            {QStringLiteral("refuse"), RealtimeHub::JoinMode::Refuse},
            {QStringLiteral("delay"), RealtimeHub::JoinMode::Delay},
            {QStringLiteral("mismatch"), RealtimeHub::JoinMode::Mismatch}};
        const QString mode = o.value(QStringLiteral("mode")).toString();
        if (!modes.contains(mode))
            bad(400, QStringLiteral("mode must be accept, refuse, delay or mismatch"));
        // delay_ms defaults to 0, reason to an empty string and times to -1 when absent.
        area.realtime->setJoinMode(modes.value(mode), o.value(QStringLiteral("delay_ms")).toInt(0),
                                   o.value(QStringLiteral("reason")).toString(), o.value(QStringLiteral("times")).toInt(-1));
        return Response::json(200, QJsonObject{{QStringLiteral("mode"), mode}});
    }
    if (sub == QLatin1String("realtime/push") && post) {
        const QJsonObject o = req.jsonObject();
        const QString table = o.value(QStringLiteral("table")).toString(QStringLiteral("realtime_notifications"));
        // The table defaults to realtime_notifications and the type to INSERT, and it is
        // upper-cased, so "update" is sent as UPDATE. The reply reports how many deliveries push
        // counted.
        const QString type = o.value(QStringLiteral("type")).toString(QStringLiteral("INSERT")).toUpper();
        const int delivered = area.realtime->push(table, type, o.value(QStringLiteral("record")).toObject(),
                                                  o.value(QStringLiteral("old_record")).toObject());
        return Response::json(200, QJsonObject{{QStringLiteral("delivered"), delivered}});
    }
    if (sub == QLatin1String("realtime/close") && post) {
        const QJsonObject o = req.jsonObject();
        // Only the exact event "system_error" sets the flag; any other or missing value passes
        // false.
        const bool systemError = o.value(QStringLiteral("event")).toString() == QLatin1String("system_error");
        const int closed = area.realtime->closeChannels(
            systemError, o.value(QStringLiteral("message")).toString(QStringLiteral("Something went wrong")));
        return Response::json(200, QJsonObject{{QStringLiteral("closed"), closed}});
    }
    if (sub == QLatin1String("realtime/heartbeat-timeout") && post) {
        // A missing or non-numeric "seconds" sets 60 rather than keeping the current value.
        area.realtime->heartbeatTimeoutSeconds = req.jsonObject().value(QStringLiteral("seconds")).toInt(60);
        return okAnswer();
    }
    // Paths and methods not matched above are left to the caller.
    return std::nullopt;
}

} // namespace localbackend
