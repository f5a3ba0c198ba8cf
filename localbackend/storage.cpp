// Public buckets (/storage/v1) and the crash-report inbox (/api/<project>/...).
// Bucket objects are small (screenshots, attachments, the update manifest),
// so they go through the buffered front end; blobs keep generated names.
#include "backend.h"
#include "crypto.h"
#include "object_store.h"
#include "transfer_area.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace localbackend {

namespace {

// Only these three bucket names are ever served or written. Any other bucket segment is refused
// before the database is consulted: reads answer 400 and uploads answer 404.
const QStringList kPublicBuckets = {QStringLiteral("bug-reports"), QStringLiteral("support-attachments"),
                                    QStringLiteral("Updates")};

// Builds the error body from statusCode (the number as a string), error and message. Being
// [[noreturn]], each call ends the handler, so code after a storageFail call runs only when its
// check passed.
[[noreturn]] void storageFail(int status, const QString &error, const QString &message)
{
    fail(status, QJsonObject{{QStringLiteral("statusCode"), QString::number(status)},
                             {QStringLiteral("error"), error},
                             {QStringLiteral("message"), message}});
}

// The file part of a multipart/form-data body (the JavaScript client sends
// Blobs this way); other fields such as cacheControl are skipped.
std::optional<std::pair<QByteArray, QByteArray>> formFile(const QByteArray &contentType, const QByteArray &body)
{
    // "boundary=" is 9 bytes long, hence the mid(at + 9) below. A multipart type that carries no
    // boundary yields no file.
    const qsizetype at = contentType.indexOf("boundary=");
    if (at < 0)
        return std::nullopt;
    // The boundary stops at the next ';' parameter, so "multipart/form-data; boundary=XyZ;
    // charset=utf-8" gives XyZ. A quoted boundary then loses its first and last byte.
    QByteArray boundary = contentType.mid(at + 9).split(';').first().trimmed();
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        // Steps over the delimiter and the CRLF after it to reach the part's header lines, which
        // end at the first blank line.
        const qsizetype headStart = pos + delimiter.size() + 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", headStart);
        // The part's data ends at the CRLF before the next delimiter. A missing blank line or a
        // missing next delimiter means the body is cut short, and the answer is nullopt.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headEnd);
        if (headEnd < 0 || next < 0)
            return std::nullopt;
        const QByteArray head = body.mid(headStart, headEnd - headStart);
        // The first part that is not the cacheControl field is taken as the file, whatever its
        // name. The loop moves on only past cacheControl parts.
        if (!head.contains("name=\"cacheControl\"")) {
            QByteArray type = "application/octet-stream";
            // Header lines are split on LF only, so each keeps a trailing CR, which trimmed()
            // removes. 13 is the length of "content-type:". The last matching line wins, and
            // without one the type stays octet-stream.
            for (const QByteArray &line : head.split('\n'))
                if (line.toLower().startsWith("content-type:"))
                    type = line.mid(13).trimmed();
            // Data starts after the 4-byte blank line. For example, headEnd 100 and next 150 give
            // bytes 104 to 149, 46 bytes.
            return std::make_pair(type, body.mid(headEnd + 4, next - headEnd - 4));
        }
        // Resumes at the next delimiter itself, skipping the CRLF before it, so headStart lands
        // just past that delimiter on the next pass.
        pos = next + 2;
    }
    return std::nullopt;
}

} // namespace

// Stores bytes as an object of a public bucket; answers false when the key exists.
bool putBucketObject(Backend &b, const QString &bucket, const QString &key, const QString &owner,
                     const QByteArray &contentType, const QByteArray &bytes, bool replace)
{
    // A refused type answers 400 before anything is read or written, so the bucket is left as it
    // was.
    if (!isAcceptableContentType(contentType))
        storageFail(400, QStringLiteral("InvalidRequest"), QStringLiteral("Invalid Content-Type"));
    // The existing row is read first so that, when replacing, its blob file can be deleted once
    // the new row is in place.
    const auto old = b.db->row(QStringLiteral("SELECT blob_path FROM storage_objects WHERE bucket = ? AND key = ?"), {bucket, key});
    if (old && !replace)
        return false;
    // Each write goes to a fresh blob path and never overwrites the current file, so the object
    // already stored stays readable until the row is switched.
    const QString blob = b.transferArea->objects->newBlobPath();
    QFile file(blob);
    // A failed open, a short write or a failed flush answers 500 before the database row is
    // touched.
    if (!file.open(QIODevice::WriteOnly, kPrivateFile) || file.write(bytes) != bytes.size() || !file.flush())
        storageFail(500, QStringLiteral("InternalError"), QStringLiteral("Could not store the object"));
    file.close();
    // The ETag is the quoted lowercase hex MD5 of the bytes. Uploading identical bytes again
    // yields the same tag, so cached copies still match.
    const QString etag = QStringLiteral("\"%1\"").arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    // created_at takes the current time on every write, so a replaced object carries the time of
    // its latest upload.
    b.db->exec(QStringLiteral("INSERT OR REPLACE INTO storage_objects(bucket, key, owner, content_type, size, etag, blob_path, "
                              "created_at) VALUES(?,?,?,?,?,?,?,?)"),
               {bucket, key, owner, QString::fromUtf8(contentType), bytes.size(), etag, blob, b.nowIso()});
    // The old file is deleted only after the row points at the new blob. The result of the removal
    // is not checked, and the call still answers true.
    if (old)
        QFile::remove(old->value(QStringLiteral("blob_path")).toString());
    return true;
}

// Returns nullopt for paths outside /storage/v1/object/ so that other handlers can be tried.
// Inside that prefix, every request gets a Response or ends through storageFail. Reads use
// public/<bucket>/<key>; uploads use <bucket>/<key>.
std::optional<Response> handleStorage(Backend &b, const Request &request)
{
    static const QString prefix = QStringLiteral("/storage/v1/object/");
    if (!request.path.startsWith(prefix))
        return std::nullopt;
    const QString rest = request.path.mid(prefix.size());

    // "public/" is 7 characters, hence mid(7). Section 0 is the bucket and section 1 onward is the
    // whole remaining key, slashes included. For example, public/bug-reports/u1/a.png gives bucket
    // bug-reports and key u1/a.png.
    if (rest.startsWith(QLatin1String("public/"))) {
        if (request.method != QLatin1String("GET") && request.method != QLatin1String("HEAD"))
            storageFail(405, QStringLiteral("Method not allowed"), QStringLiteral("Method not allowed"));
        const QString bucket = rest.mid(7).section(QLatin1Char('/'), 0, 0);
        const QString key = rest.mid(7).section(QLatin1Char('/'), 1);
        if (!kPublicBuckets.contains(bucket))
            storageFail(400, QStringLiteral("Bucket not found"), QStringLiteral("Bucket not found"));
        const auto row = b.db->row(QStringLiteral("SELECT * FROM storage_objects WHERE bucket = ? AND key = ?"), {bucket, key});
        if (!row)
            storageFail(400, QStringLiteral("not_found"), QStringLiteral("Object not found"));
        const QByteArray etag = row->value(QStringLiteral("etag")).toString().toUtf8();
        const QByteArray ifNoneMatch = request.header("if-none-match");
        // Each comma-separated tag is trimmed and compared byte for byte, quotes included. A match
        // or "*" answers 304 with the ETag and no body, without checking the file.
        if (!ifNoneMatch.isEmpty()) {
            for (const QByteArray &candidate : ifNoneMatch.split(','))
                if (candidate.trimmed() == etag || candidate.trimmed() == "*")
                    return Response::empty(304).withHeader("ETag", etag);
        }
        // A row whose blob file is gone or unreadable answers 500, not a not-found error.
        const QFileInfo file(row->value(QStringLiteral("blob_path")).toString());
        if (!file.isReadable())
            storageFail(500, QStringLiteral("InternalError"), QStringLiteral("Object unreadable"));
        // Streamed from disk by the reply channel: installers are large.
        Response r;
        r.status = 200;
        // The headers come from the stored content type. ETag and a one-hour max-age are added on
        // return.
        r.headers = storedObjectHeaders(row->value(QStringLiteral("content_type")).toString().toUtf8());
        // Only the path and size are set here; the bytes are not loaded into the Response.
        r.bodyFile = file.filePath();
        r.bodyFileSize = file.size();
        return r.withHeader("ETag", etag).withHeader("Cache-Control", "max-age=3600");
    }

    // Every other path under the prefix is an upload. Other methods get 405 before any bucket or
    // caller check.
    if (request.method != QLatin1String("POST") && request.method != QLatin1String("PUT"))
        storageFail(405, QStringLiteral("Method not allowed"), QStringLiteral("Method not allowed"));
    const QString bucket = rest.section(QLatin1Char('/'), 0, 0);
    const QString key = rest.section(QLatin1Char('/'), 1);
    if (!kPublicBuckets.contains(bucket))
        storageFail(404, QStringLiteral("Bucket not found"), QStringLiteral("Bucket not found"));
    // A request with no caller gets the same 403 and message as a key outside the caller's folder.
    const std::optional<Caller> caller = b.restCaller(request);
    if (!caller)
        storageFail(403, QStringLiteral("Unauthorized"), QStringLiteral("new row violates row-level security policy"));
    // Users write only below their own first path segment.
    if (!isSafeObjectKey(key) || key.section(QLatin1Char('/'), 0, 0) != caller->userId || !key.contains(QLatin1Char('/')))
        storageFail(403, QStringLiteral("Unauthorized"), QStringLiteral("new row violates row-level security policy"));
    // A raw body keeps the request's own content-type. A multipart body is replaced by its file
    // part and that part's type.
    QByteArray contentType = request.header("content-type");
    QByteArray bytes = request.body;
    if (contentType.startsWith("multipart/form-data")) {
        const auto part = formFile(contentType, request.body);
        if (!part)
            storageFail(400, QStringLiteral("InvalidRequest"), QStringLiteral("No file in the form"));
        contentType = part->first;
        bytes = part->second;
    }
    // An upload with no content-type header is stored as octet-stream, and that type is then
    // checked like any other.
    if (contentType.isEmpty())
        contentType = "application/octet-stream";
    if (!isAcceptableContentType(contentType))
        storageFail(400, QStringLiteral("InvalidRequest"), QStringLiteral("Invalid Content-Type"));
    // An upsert may replace only the caller's own object (it is under the
    // caller's folder anyway); a plain upload never replaces.
    const bool upsert = request.header("x-upsert").compare("true", Qt::CaseInsensitive) == 0
        || request.method == QLatin1String("PUT");
    // PUT, or x-upsert equal to "true" in any letter case, allows replacement. Otherwise an
    // existing key answers 409 and the stored object is unchanged.
    if (!putBucketObject(b, bucket, key, caller->userId, contentType, bytes, upsert))
        storageFail(409, QStringLiteral("Duplicate"), QStringLiteral("The resource already exists"));
    // Key echoes bucket/key. Id is a UUID made for this answer; it is not passed to
    // putBucketObject.
    return Response::json(200, QJsonObject{{QStringLiteral("Key"), bucket + QLatin1Char('/') + key},
                                           {QStringLiteral("Id"), crypto::newUuid()}});
}

// Accepts only /api/<project>/envelope and /api/<project>/store. Any other /api/ path returns
// nullopt so other handlers can claim it.
std::optional<Response> handleCrashInbox(Backend &b, const Request &request)
{
    if (!request.path.startsWith(QLatin1String("/api/")))
        return std::nullopt;
    // SkipEmptyParts drops empty segments, so "/api/p1/store/" splits into api, p1 and store, just
    // as "/api/p1/store" does.
    const QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() != 3 || (parts[2] != QLatin1String("envelope") && parts[2] != QLatin1String("store")))
        return std::nullopt;
    if (request.method != QLatin1String("POST"))
        fail(405, QJsonObject{{QStringLiteral("detail"), QStringLiteral("method not allowed")}});
    // Only the presence of sentry_key= in that header, or of a sentry_key query parameter, is
    // tested. The key's value is never compared with anything.
    const bool keyed = request.header("x-sentry-auth").contains("sentry_key=") || request.hasQuery(QStringLiteral("sentry_key"));
    if (!keyed)
        fail(401, QJsonObject{{QStringLiteral("detail"), QStringLiteral("missing authorization information")}});
    QString eventId;
    // An envelope's first line is its JSON header, which holds event_id; a store body is one JSON
    // object. Unparsable JSON leaves the id empty, and the body is still stored.
    if (parts[2] == QLatin1String("envelope")) {
        const QJsonObject header = QJsonDocument::fromJson(request.body.left(request.body.indexOf('\n'))).object();
        eventId = header.value(QStringLiteral("event_id")).toString();
    } else {
        eventId = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("event_id")).toString();
    }
    // Both limits count every stored envelope. For example, with a byte cap of 1000 and 900 bytes
    // held, a 200-byte body answers 413, while a 100-byte body fits exactly.
    const auto held = b.db->row(QStringLiteral("SELECT COUNT(*) AS n, COALESCE(SUM(LENGTH(body)), 0) AS bytes FROM crash_envelopes"));
    if (held->value(QStringLiteral("n")).toLongLong() >= b.settings.crashInboxMaxEnvelopes)
        fail(400, QJsonObject{{QStringLiteral("detail"), QStringLiteral("crash inbox full")}});
    if (held->value(QStringLiteral("bytes")).toLongLong() + request.body.size() > b.settings.crashInboxMaxBytes)
        fail(413, QJsonObject{{QStringLiteral("detail"), QStringLiteral("crash inbox full")}});
    // Every request header is kept as text, plus :project and :kind. The leading colon keeps these
    // apart from real header names, and crashEnvelopes reads :kind to decide whether to split
    // items.
    QJsonObject headers;
    for (auto it = request.headers.begin(); it != request.headers.end(); ++it)
        headers.insert(QString::fromLatin1(it.key()), QString::fromUtf8(it.value()));
    headers.insert(QStringLiteral(":project"), parts[1]);
    headers.insert(QStringLiteral(":kind"), parts[2]);
    b.db->exec(QStringLiteral("INSERT INTO crash_envelopes(received_at, headers, body) VALUES(?,?,?)"),
               {b.nowIso(), QString::fromUtf8(QJsonDocument(headers).toJson(QJsonDocument::Compact)), request.body});
    // The answer carries the event id found above, or an empty string when there was none.
    return Response::json(200, QJsonObject{{QStringLiteral("id"), eventId}});
}

// The stored envelopes, items split out, for the test controls.
QJsonArray crashEnvelopes(Backend &b)
{
    // Rows are read in id order. Each row becomes one object that holds its headers, its envelope
    // header, its items and its body size.
    QJsonArray out;
    for (const QVariantMap &row : b.db->rows(QStringLiteral("SELECT * FROM crash_envelopes ORDER BY id"))) {
        const QByteArray body = row.value(QStringLiteral("body")).toByteArray();
        const QJsonObject headers = QJsonDocument::fromJson(row.value(QStringLiteral("headers")).toByteArray()).object();
        QJsonArray items;
        QJsonObject envelopeHeader;
        // Only envelope bodies are split into items. Store bodies get an empty envelope_header and
        // an empty items list, but keep their size.
        if (headers.value(QStringLiteral(":kind")).toString() == QLatin1String("envelope")) {
            // Throughout the walk, pos points at the newline before the next item header, or is -1
            // once no newline remains.
            qsizetype pos = body.indexOf('\n');
            envelopeHeader = QJsonDocument::fromJson(body.left(pos)).object();
            while (pos >= 0 && pos + 1 < body.size()) {
                const qsizetype end = body.indexOf('\n', pos + 1);
                // An item header runs to the next newline or to the end of the body. An empty or
                // unparsable header stops the walk, so a trailing blank line ends it too.
                const QJsonObject itemHeader = QJsonDocument::fromJson(body.mid(pos + 1, end < 0 ? -1 : end - pos - 1)).object();
                if (itemHeader.isEmpty())
                    break;
                // With a length, the payload is exactly that many bytes after the header's
                // newline, and pos lands just past it. For example, a header newline at 40 and
                // length 10 give payload bytes 41 to 50 and pos 51.
                const qint64 length = itemHeader.value(QStringLiteral("length")).toInteger(-1);
                const qsizetype payloadStart = end < 0 ? body.size() : end + 1;
                QByteArray payload;
                if (length >= 0) {
                    payload = body.mid(payloadStart, length);
                    pos = payloadStart + length;
                } else {
                    const qsizetype payloadEnd = body.indexOf('\n', payloadStart);
                    payload = body.mid(payloadStart, payloadEnd < 0 ? -1 : payloadEnd - payloadStart);
                    pos = payloadEnd;
                }
                // size is the payload's byte count. The payload is added only when it parses as a
                // JSON object, so arrays and binary attachments show their size alone.
                QJsonObject item{{QStringLiteral("header"), itemHeader}, {QStringLiteral("size"), payload.size()}};
                const QJsonDocument json = QJsonDocument::fromJson(payload);
                if (json.isObject())
                    item.insert(QStringLiteral("payload"), json.object());
                items.append(item);
            }
        }
        out.append(QJsonObject{{QStringLiteral("id"), row.value(QStringLiteral("id")).toLongLong()},
                               {QStringLiteral("received_at"), row.value(QStringLiteral("received_at")).toString()},
                               {QStringLiteral("headers"), headers},
                               {QStringLiteral("envelope_header"), envelopeHeader},
                               {QStringLiteral("items"), items},
                               {QStringLiteral("size"), body.size()}});
    }
    return out;
}

} // namespace localbackend
