// The sending functions (/functions/v1/<name>) and the history procedures.
// Every value from the body is checked against the caller: devices must be
// the caller's, keys must lie under the caller's folder, a download needs a
// transfer the caller sent or receives.
#include "backend.h"
#include "crypto.h"
#include "object_store.h"
#include "rest_tables.h"
#include "transfer_area.h"

#include <object_key_name.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cmath>
#include <limits>

namespace localbackend {

namespace {

// Bucket under which each finished object is recorded in storage_objects; the queries here match
// on it together with the key.
const QString kBucket = QStringLiteral("quorvel");
// Separates the key a client sees from the stored key: clients receive and send "prefix + key",
// while the tables and the signer use the bare key.
const QString kStoredPrefix = QStringLiteral("quorvel/");

// Declared noreturn, so each caller can treat refuse as the end of its path; the error text is
// wrapped as {"error": text} with the given status.
[[noreturn]] void refuse(int status, const QString &error)
{
    fail(status, QJsonObject{{QStringLiteral("error"), error}});
}

// An empty or whitespace-only body yields an empty object, not an error, so each function then
// refuses with the message of its first required field; malformed JSON or a non-object such as an
// array is refused with 400.
QJsonObject bodyObject(const Request &request)
{
    if (request.body.trimmed().isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    if (!doc.isObject())
        refuse(400, QStringLiteral("Request body must be a JSON object"));
    return doc.object();
}

// A text that may be absent or null; anything else is refused.
std::optional<QString> optionalText(const QJsonObject &body, const QString &key)
{
    const QJsonValue v = body.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    // An empty string passes here; only requiredText treats it as missing.
    if (!v.isString())
        refuse(400, QStringLiteral("%1 must be a text").arg(key));
    return v.toString();
}

QString requiredText(const QJsonObject &body, const QString &key)
{
    // Absent, null and empty text all give the same "is required" answer.
    const auto v = optionalText(body, key);
    if (!v || v->isEmpty())
        refuse(400, QStringLiteral("%1 is required").arg(key));
    return *v;
}

std::optional<qint64> optionalInteger(const QJsonObject &body, const QString &key)
{
    const QJsonValue v = body.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    // Casting a double beyond 2^63 to an integer is undefined, and a JSON
    // number is a double: only whole numbers a double holds exactly pass.
    constexpr double kLargestExact = 9007199254740992.0;  // 2^53
    // The fallback -1.5 is never used as a value, because a non-number fails isDouble on the next
    // line. Examples: 3.0 yields 3, 3.5 fails the whole-number test, and the text "3" is refused
    // as not a number.
    const double d = v.toDouble(-1.5);
    if (!v.isDouble() || std::isnan(d) || std::fabs(d) > kLargestExact)
        refuse(400, QStringLiteral("%1 must be an integer within range").arg(key));
    if (d != std::trunc(d))
        refuse(400, QStringLiteral("%1 must be an integer").arg(key));
    return static_cast<qint64>(d);
}

QStringList textList(const QJsonObject &body, const QString &key)
{
    // The key is not optional: an absent key is refused like any other non-list value. An empty
    // list passes and yields an empty result.
    const QJsonValue v = body.value(key);
    if (!v.isArray())
        refuse(400, QStringLiteral("%1 must be a list").arg(key));
    QStringList out;
    for (const QJsonValue &item : v.toArray()) {
        if (!item.isString())
            refuse(400, QStringLiteral("%1 must hold texts").arg(key));
        // Duplicates are dropped and first-occurrence order is kept, so ["a","b","a"] yields
        // ["a","b"]; later per-target inserts therefore never repeat a device.
        if (!out.contains(item.toString()))
            out << item.toString();
    }
    return out;
}

QString userFolder(const Caller &c)
{
    // The trailing slash matters: with it, user "ab" cannot claim the keys of user "abc" by
    // prefix.
    return QStringLiteral("uploads/") + c.userId + QLatin1Char('/');
}

// A key the caller may write: under its own folder, and harmless as text.
void requireOwnKey(const Caller &c, const QString &key)
{
    // The size test refuses the bare folder itself, so a key must name something inside it. For
    // user u1, "uploads/u1/x" passes and "uploads/u1/" does not.
    if (!isSafeObjectKey(key) || !key.startsWith(userFolder(c)) || key.size() == userFolder(c).size())
        refuse(403, QStringLiteral("Object keys must lie under uploads/<your user id>/"));
}

void requireOwnDevices(Backend &b, const Caller &c, const QStringList &ids)
{
    // Each id is checked on its own, and the first foreign or unknown one ends the request with
    // that id in the message; an empty list passes.
    for (const QString &id : ids)
        if (b.db->scalar(QStringLiteral("SELECT COUNT(*) FROM devices WHERE id = ? AND user_id = ?"), {id, c.userId}).toInt() == 0)
            refuse(403, QStringLiteral("Target device not found: %1").arg(id));
}

std::optional<QVariantMap> ownTransfer(Backend &b, const Caller &c, const QString &transferId)
{
    // Also matches on sender_id, so another user's transfer id reads as not found rather than
    // forbidden.
    return b.db->row(QStringLiteral("SELECT * FROM transfers WHERE id = ? AND sender_id = ?"), {transferId, c.userId});
}

QString stripQuotes(QString etag)
{
    etag = etag.trimmed();
    // Only a matched pair of quotes is removed: "\"abc\"" becomes abc, while a lone quote
    // character (size 1) is kept as is.
    if (etag.size() >= 2 && etag.startsWith(u'"') && etag.endsWith(u'"'))
        etag = etag.mid(1, etag.size() - 2);
    return etag;
}

Response ok(const QJsonObject &body)
{
    return Response::json(200, body);
}

// ---- objects ----

Response signedUrl(Backend &b, const Caller &c, const QJsonObject &body)
{
    // The client chooses the key, but it must lie under the client's own folder; the signed put
    // URL expires uploadTtlSeconds after now.
    const QString key = requiredText(body, QStringLiteral("key"));
    requireOwnKey(c, key);
    const QUrl url = b.transferArea->objects->sign(
        {QStringLiteral("put"), key, b.nowSecs() + b.transferArea->settings.uploadTtlSeconds, {}, 0});
    // The returned upload key carries the stored prefix, which is the form createTransfer later
    // accepts in r2_key.
    return ok(QJsonObject{{QStringLiteral("signed_url"), url.toString(QUrl::FullyEncoded)},
                          {QStringLiteral("upload"), QJsonObject{{QStringLiteral("key"), kStoredPrefix + key}}}});
}

Response multipartInit(Backend &b, const Caller &c, const QJsonObject &body)
{
    const QString filename = requiredText(body, QStringLiteral("filename"));
    const QString mime = optionalText(body, QStringLiteral("mime_type")).value_or(QStringLiteral("application/octet-stream"));
    // Refused with 400 unless isAcceptableContentType accepts the UTF-8 bytes; the type is stored
    // with the upload and copied to the finished object.
    if (!isAcceptableContentType(mime.toUtf8()))
        refuse(400, QStringLiteral("mime_type must be printable text without line breaks"));
    const auto size = optionalInteger(body, QStringLiteral("size_bytes"));
    // Absent, zero and negative sizes are refused alike; the size fixes how many parts the upload
    // must have.
    if (!size || *size <= 0)
        refuse(400, QStringLiteral("size_bytes must be a positive integer"));
    const TransferSettings &s = b.transferArea->settings;
    if (*size > s.maxObjectBytes)
        refuse(400, QStringLiteral("size_bytes exceeds the largest upload (%1 bytes)").arg(s.maxObjectBytes));
    // The server builds the key from the caller's folder, the current time in milliseconds and a
    // name derived from filename. It therefore passes requireOwnKey when a transfer names it
    // later, and uploads of the same file name at different milliseconds get different keys.
    const QString key = userFolder(c) + QString::number(b.now().toMSecsSinceEpoch()) + QLatin1Char('/')
        + transfernames::objectKeyName(filename);
    const QString uploadId = crypto::newUuid();
    // The part size in force now is stored with the upload, so partCount for this upload stays the
    // same if the settings change later.
    b.db->exec(QStringLiteral("INSERT INTO multipart_uploads(upload_id, user_id, object_key, content_type, size_bytes, "
                              "part_size, created_at) VALUES(?,?,?,?,?,?,?)"),
               {uploadId, c.userId, key, mime, *size, s.partSize, b.nowIso()});
    return ok(QJsonObject{{QStringLiteral("upload_id"), uploadId},
                          {QStringLiteral("object_key"), key},
                          {QStringLiteral("part_size"), s.partSize},
                          {QStringLiteral("max_concurrency"), s.maxConcurrency}});
}

QVariantMap ownUpload(Backend &b, const Caller &c, const QJsonObject &body)
{
    // Upload id, user and key must all match one row, so a real upload id paired with another key
    // is not found. A completed upload answers 409, so signing and completing stop after the first
    // successful completion.
    const QString uploadId = requiredText(body, QStringLiteral("upload_id"));
    const QString key = requiredText(body, QStringLiteral("object_key"));
    const auto upload = b.db->row(QStringLiteral("SELECT * FROM multipart_uploads WHERE upload_id = ? AND user_id = ? "
                                                 "AND object_key = ?"),
                                  {uploadId, c.userId, key});
    if (!upload)
        refuse(404, QStringLiteral("Upload not found"));
    if (upload->value(QStringLiteral("completed")).toInt() != 0)
        refuse(409, QStringLiteral("Upload already completed"));
    return *upload;
}

qint64 partCount(const QVariantMap &upload)
{
    const qint64 size = upload.value(QStringLiteral("size_bytes")).toLongLong();
    const qint64 part = upload.value(QStringLiteral("part_size")).toLongLong();
    if (size <= 0 || part <= 0)
        return 0;
    // Rounded up without "size + part - 1", which overflows near the top of the range.
    return size / part + (size % part != 0 ? 1 : 0);
}

Response multipartSignPart(Backend &b, const Caller &c, const QJsonObject &body)
{
    const QVariantMap upload = ownUpload(b, c, body);
    const auto number = optionalInteger(body, QStringLiteral("part_number"));
    // Valid numbers run from 1 to partCount; for 3 parts, 0 and 4 are refused.
    if (!number || *number < 1 || *number > partCount(upload))
        refuse(400, QStringLiteral("part_number is out of range"));
    // The part URL is signed with this upload's key, its id and the part number, and it expires
    // uploadTtlSeconds from now.
    const QUrl url = b.transferArea->objects->sign({QStringLiteral("part"), upload.value(QStringLiteral("object_key")).toString(),
                                                    b.nowSecs() + b.transferArea->settings.uploadTtlSeconds,
                                                    upload.value(QStringLiteral("upload_id")).toString(),
                                                    static_cast<int>(*number)});
    return ok(QJsonObject{{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
}

Response multipartComplete(Backend &b, const Caller &c, const QJsonObject &body)
{
    const QVariantMap upload = ownUpload(b, c, body);
    const QString uploadId = upload.value(QStringLiteral("upload_id")).toString();
    const QString key = upload.value(QStringLiteral("object_key")).toString();
    const QJsonValue partsValue = body.value(QStringLiteral("parts"));
    if (!partsValue.isArray())
        refuse(400, QStringLiteral("parts must be a list"));
    const QJsonArray parts = partsValue.toArray();
    const qint64 expected = partCount(upload);
    // The list must name every part, so its length must equal partCount exactly.
    if (parts.size() != expected)
        refuse(400, QStringLiteral("Expected %1 parts, got %2").arg(expected).arg(parts.size()));
    QCryptographicHash combined(QCryptographicHash::Md5);
    qint64 total = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QJsonObject part = parts.at(i).toObject();
        // Parts must appear as 1, 2, 3 … in list order; a missing PartNumber or a non-object entry
        // reads as -1 and is refused.
        if (part.value(QStringLiteral("PartNumber")).toInt(-1) != i + 1)
            refuse(400, QStringLiteral("Parts must be listed in order from 1"));
        const auto stored = b.db->row(QStringLiteral("SELECT etag, size FROM multipart_parts WHERE upload_id = ? AND part_number = ?"),
                                      {uploadId, i + 1});
        // S3 answers InvalidPart when a part is missing or its ETag differs.
        if (!stored || stripQuotes(part.value(QStringLiteral("ETag")).toString())
                           != stripQuotes(stored->value(QStringLiteral("etag")).toString()))
            refuse(400, QStringLiteral("InvalidPart: part %1 is missing or its ETag does not match").arg(i + 1));
        // The stored ETags are hex MD5 digests; their raw bytes are fed in part order into one MD5
        // over all of them.
        combined.addData(QByteArray::fromHex(stripQuotes(stored->value(QStringLiteral("etag")).toString()).toLatin1()));
        // Adds up the stored sizes, not sizes the client claims, so the total reflects the
        // recorded parts.
        total += stored->value(QStringLiteral("size")).toLongLong();
    }
    if (total != upload.value(QStringLiteral("size_bytes")).toLongLong())
        refuse(400, QStringLiteral("The parts do not add up to the announced size"));

    ObjectStore &objects = *b.transferArea->objects;
    const QString blob = objects.newBlobPath();
    // The upload's file is moved to a fresh blob path before any table row changes; if the move
    // fails, the tables are left untouched.
    if (!QFile::rename(objects.uploadPath(uploadId), blob))
        refuse(500, QStringLiteral("Could not assemble the upload"));
    // A multipart-style ETag: the digest of the part digests plus the part count, so 3 parts give
    // "\"<hex>-3\"".
    const QString etag = QStringLiteral("\"%1-%2\"").arg(QString::fromLatin1(combined.result().toHex())).arg(parts.size());
    // The object row, the completed flag and the removal of the part rows commit together.
    Transaction tx(*b.db);
    // An existing object under the same key is replaced, so its blob path is read first in order
    // to delete that file afterwards.
    const auto old = b.db->row(QStringLiteral("SELECT blob_path FROM storage_objects WHERE bucket = ? AND key = ?"), {kBucket, key});
    b.db->exec(QStringLiteral("INSERT OR REPLACE INTO storage_objects(bucket, key, owner, content_type, size, etag, blob_path, "
                              "created_at) VALUES(?,?,?,?,?,?,?,?)"),
               {kBucket, key, c.userId, upload.value(QStringLiteral("content_type")), total, etag, blob, b.nowIso()});
    b.db->exec(QStringLiteral("UPDATE multipart_uploads SET completed = 1 WHERE upload_id = ?"), {uploadId});
    b.db->exec(QStringLiteral("DELETE FROM multipart_parts WHERE upload_id = ?"), {uploadId});
    tx.commit();
    // The old file is deleted only after commit, so a failed transaction leaves the previous
    // object's file in place.
    if (old)
        QFile::remove(old->value(QStringLiteral("blob_path")).toString());
    return ok(QJsonObject{{QStringLiteral("key"), kStoredPrefix + key}, {QStringLiteral("etag"), etag}});
}

// The caller sent a transfer holding the object, or owns one of its target devices.
bool mayRead(Backend &b, const Caller &c, const QString &key)
{
    // Transfers store keys with the prefix, so the lookup uses the prefixed form.
    const QString stored = kStoredPrefix + key;
    // The caller qualifies as sender or as owner of any target device. instr is only a substring
    // test and can match a longer key that contains this one, so the loop below keeps only exact
    // entries.
    const auto candidates = b.db->rows(
        QStringLiteral("SELECT id, r2_key FROM transfers WHERE instr(r2_key, ?) > 0 AND (sender_id = ? OR id IN "
                       "(SELECT transfer_id FROM transfer_targets WHERE target_device_id IN "
                       "(SELECT id FROM devices WHERE user_id = ?)))"),
        {stored, c.userId, c.userId});
    for (const QVariantMap &t : candidates) {
        // r2_key holds a comma-separated list; each entry is trimmed and compared whole.
        const QStringList keys = t.value(QStringLiteral("r2_key")).toString().split(QLatin1Char(','));
        for (const QString &k : keys)
            if (k.trimmed() == stored)
                return true;
    }
    return false;
}

Response downloadUrl(Backend &b, const Caller &c, const QJsonObject &body)
{
    const QString key = requiredText(body, QStringLiteral("object_key"));
    // Any key under uploads/ is accepted here, not only the caller's own, because the right to
    // read comes from mayRead.
    if (!isSafeObjectKey(key) || !key.startsWith(QLatin1String("uploads/")))
        refuse(400, QStringLiteral("Invalid object key"));
    // Checked before existence, so a stranger cannot probe which keys exist.
    if (!mayRead(b, c, key))
        refuse(403, QStringLiteral("Access denied"));
    if (b.db->scalar(QStringLiteral("SELECT COUNT(*) FROM storage_objects WHERE bucket = ? AND key = ?"), {kBucket, key}).toInt() == 0)
        refuse(404, QStringLiteral("File not found"));
    // An address that is dead when it is answered would be a failure
    // reported as success.
    const qint64 asked = optionalInteger(body, QStringLiteral("ttl_seconds")).value_or(900);
    if (asked < 1)
        refuse(400, QStringLiteral("ttl_seconds must be at least 1"));
    // Example: asking 5000 seconds under a cap of 3600 yields 3600. Without ttl_seconds the
    // default of 900 applies, and the cap still holds.
    const qint64 ttl = std::min<qint64>(asked, b.transferArea->settings.maxDownloadTtlSeconds);
    const QUrl url = b.transferArea->objects->sign({QStringLiteral("get"), key, b.nowSecs() + ttl, {}, 0});
    return ok(QJsonObject{{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
}

// ---- transfers ----

const QStringList kKinds = {QStringLiteral("text"), QStringLiteral("file"), QStringLiteral("image"), QStringLiteral("link")};
// The status values a target may be set to; overallStatus reads them back.
const QStringList kStatuses = {QStringLiteral("pending"), QStringLiteral("completed"), QStringLiteral("declined"),
                               QStringLiteral("delivered"), QStringLiteral("opened"), QStringLiteral("expired")};

QVariant nullable(const std::optional<QString> &v)
{
    // Absent text becomes a null QVariant, so it is stored as SQL NULL rather than as an empty
    // string.
    return v ? QVariant(*v) : QVariant();
}

Response createTransfer(Backend &b, const Caller &c, const QJsonObject &body)
{
    const QString kind = requiredText(body, QStringLiteral("kind"));
    // kind must match one of the four kKinds texts exactly.
    if (!kKinds.contains(kind))
        refuse(400, QStringLiteral("Unknown transfer kind"));
    // Targets are checked before anything is written. An empty list passes and gives a transfer
    // with no recipients.
    const QStringList targets = textList(body, QStringLiteral("target_device_ids"));
    requireOwnDevices(b, c, targets);
    const auto r2Key = optionalText(body, QStringLiteral("r2_key"));
    // An empty r2_key skips the checks but is still stored as given.
    if (r2Key && !r2Key->isEmpty()) {
        for (const QString &part : r2Key->split(QLatin1Char(','))) {
            const QString stored = part.trimmed();
            // Each comma-separated entry must have the prefixed form that signedUrl and
            // multipartComplete hand out. With the prefix removed it must lie in the caller's
            // folder, and it must already exist in storage_objects.
            if (!stored.startsWith(kStoredPrefix))
                refuse(403, QStringLiteral("Object keys must lie under quorvel/uploads/<your user id>/"));
            const QString key = stored.mid(kStoredPrefix.size());
            requireOwnKey(c, key);
            if (b.db->scalar(QStringLiteral("SELECT COUNT(*) FROM storage_objects WHERE bucket = ? AND key = ?"), {kBucket, key}).toInt() == 0)
                refuse(400, QStringLiteral("Object not uploaded: %1").arg(stored));
        }
    }
    const auto size = optionalInteger(body, QStringLiteral("file_size"));
    // Receivers show it and size their downloads by it.
    if (size && *size < 0)
        refuse(400, QStringLiteral("file_size must not be negative"));
    const QString id = crypto::newUuid();
    // The transfer row and all its target rows commit together, so no transfer exists without its
    // targets.
    Transaction tx(*b.db);
    // file_url is stored as NULL here; expires_at is set historyDays days after now, and
    // overallStatus reads it later.
    b.db->exec(QStringLiteral("INSERT INTO transfers(id, sender_id, kind, text_payload, file_name, file_url, file_size, mime_type, "
                              "r2_key, origin_device_id, created_at, expires_at) VALUES(?,?,?,?,?,NULL,?,?,?,?,?,?)"),
               {id, c.userId, kind, nullable(optionalText(body, QStringLiteral("text_payload"))),
                nullable(optionalText(body, QStringLiteral("file_name"))), size ? QVariant(*size) : QVariant(),
                nullable(optionalText(body, QStringLiteral("mime_type"))), nullable(r2Key),
                nullable(optionalText(body, QStringLiteral("origin_device_id"))), b.nowIso(),
                Backend::iso(b.now().addDays(b.transferArea->settings.historyDays))});
    // Every target starts as pending.
    for (const QString &target : targets)
        b.db->exec(QStringLiteral("INSERT INTO transfer_targets(transfer_id, target_device_id, status, updated_at) "
                                  "VALUES(?,?,'pending',?)"),
                   {id, target, b.nowIso()});
    tx.commit();
    return ok(QJsonObject{{QStringLiteral("transfer_id"), id}});
}

Response updateStatus(Backend &b, const Caller &c, const QJsonObject &body)
{
    const QString transferId = requiredText(body, QStringLiteral("transfer_id"));
    const QString target = requiredText(body, QStringLiteral("target_device_id"));
    const QString status = requiredText(body, QStringLiteral("status"));
    if (!kStatuses.contains(status))
        refuse(400, QStringLiteral("Unknown status"));
    // Only the sender may change statuses, because ownTransfer matches sender_id; this is checked
    // before any target row is touched.
    if (!ownTransfer(b, c, transferId))
        refuse(404, QStringLiteral("Transfer not found"));
    // changes returns the number of updated rows, so zero means the device is not a target of this
    // transfer. Any status in kStatuses may replace any other.
    if (b.db->changes(QStringLiteral("UPDATE transfer_targets SET status = ?, updated_at = ? WHERE transfer_id = ? AND target_device_id = ?"),
                      {status, b.nowIso(), transferId, target}) == 0)
        refuse(404, QStringLiteral("Target not found in this transfer"));
    return ok(QJsonObject{{QStringLiteral("success"), true}});
}

Response notifications(Backend &b, const Caller &c, const QJsonObject &body)
{
    // The target list is read before transfer_id, so a bad list is reported first.
    const QStringList targets = textList(body, QStringLiteral("target_device_ids"));
    const QString transferId = requiredText(body, QStringLiteral("transfer_id"));
    if (!ownTransfer(b, c, transferId))
        refuse(404, QStringLiteral("Transfer not found"));
    // Each device gets two checks: it must belong to the caller, and then it must be a target of
    // this transfer.
    requireOwnDevices(b, c, targets);
    // Notifications go only to the transfer's own recipients.
    for (const QString &t : targets)
        if (b.db->scalar(QStringLiteral("SELECT COUNT(*) FROM transfer_targets WHERE transfer_id = ? AND target_device_id = ?"),
                         {transferId, t}).toInt() == 0)
            refuse(403, QStringLiteral("Device %1 is not a recipient of this transfer").arg(t));
    // The payload the receivers read: texts only, null values left out.
    QJsonObject base;
    // The first entry has no source key, because transferId comes from the checked argument and
    // never from the body; body values that are not texts are left out.
    const std::pair<const char *, const char *> keys[] = {
        {"transferId", nullptr}, {"kind", "kind"}, {"content", "content"}, {"fileName", "file_name"},
        {"textPayload", "text_payload"}, {"originDeviceId", "origin_device_id"}};
    base.insert(QStringLiteral("transferId"), transferId);
    for (const auto &[to, from] : keys) {
        if (!from)
            continue;
        const QJsonValue v = body.value(QLatin1String(from));
        if (v.isString())
            base.insert(QLatin1String(to), v);
    }
    const auto title = optionalText(body, QStringLiteral("title"));
    const auto text = optionalText(body, QStringLiteral("body"));
    // sender_name is added to each device's payload only when it is a text.
    const auto sender = body.value(QStringLiteral("sender_name"));
    // All notification rows commit together, one per listed device, each with a fresh id; the
    // response counts them.
    Transaction tx(*b.db);
    for (const QString &target : targets) {
        QJsonObject data = base;
        data.insert(QStringLiteral("deviceId"), target);
        if (sender.isString())
            data.insert(QStringLiteral("senderName"), sender);
        b.db->exec(QStringLiteral("INSERT INTO realtime_notifications(id, device_id, user_id, title, body, data, created_at) "
                                  "VALUES(?,?,?,?,?,?,?)"),
                   {crypto::newUuid(), target, c.userId, nullable(title), nullable(text),
                    QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)), b.nowIso()});
    }
    tx.commit();
    return ok(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("sent"), targets.size()}});
}

// ---- procedures ----


QString overallStatus(Backend &b, const QVariantMap &transfer, const QStringList &statuses)
{
    // The expiry is parsed with milliseconds; a missing or unparsable expiry counts as not
    // expired.
    const QDateTime expires = QDateTime::fromString(transfer.value(QStringLiteral("expires_at")).toString(), Qt::ISODateWithMs);
    if (expires.isValid() && b.now() > expires)
        return QStringLiteral("expired");
    // Order of precedence: expired, then any declined, then no targets (pending), then the
    // narrowest state that all targets share.
    if (statuses.contains(QStringLiteral("declined")))
        return QStringLiteral("declined");
    if (statuses.isEmpty())
        return QStringLiteral("pending");
    // all(...) is true when every target status is one of the allowed texts; an empty list never
    // reaches it.
    const auto all = [&](std::initializer_list<const char *> allowed) {
        return std::all_of(statuses.begin(), statuses.end(), [&](const QString &s) {
            return std::any_of(allowed.begin(), allowed.end(), [&](const char *a) { return s == QLatin1String(a); });
        });
    };
    // Example: {"opened","completed"} fails this test and passes the next, giving completed;
    // {"delivered","pending"} fails all three and gives pending.
    if (all({"opened"}))
        return QStringLiteral("opened");
    if (all({"completed", "opened"}))
        return QStringLiteral("completed");
    if (all({"delivered", "completed", "opened"}))
        return QStringLiteral("delivered");
    return QStringLiteral("pending");
}

// Returns one page of the caller's own transfers, newest first, each with its targets and a
// derived overall status.
QJsonValue tud(Backend &b, const Caller &c, const QJsonObject &args)
{
    // Range-checked before any cast: 1e300 must not turn into a negative limit.
    const auto integer = [&](const char *name, qint64 fallback, qint64 low, qint64 high) {
        const QJsonValue v = args.value(QLatin1String(name));
        if (v.isUndefined() || v.isNull())
            return fallback;
        // Non-numbers fail isDouble, and the bounds are compared as doubles before the cast. For
        // example, 10000.5 fails the whole-number test and 20000 exceeds the limit's upper bound.
        const double d = v.toDouble();
        if (!v.isDouble() || d != std::trunc(d) || d < static_cast<double>(low) || d > static_cast<double>(high))
            fail(400, pgError(QStringLiteral("22003"),
                              QStringLiteral("%1 must be an integer from %2 to %3").arg(QLatin1String(name)).arg(low).arg(high)));
        return static_cast<qint64>(d);
    };
    // Defaults to 50 rows starting at offset 0.
    const qint64 limit = integer("p_limit", 50, 1, 10000);
    const qint64 offset = integer("p_offset", 0, 0, std::numeric_limits<qint32>::max());
    QString where = QStringLiteral("sender_id = ?");
    QVariantList binds{c.userId};
    const QJsonValue month = args.value(QStringLiteral("p_month"));
    if (!month.isUndefined() && !month.isNull()) {
        // Only the first ten characters are parsed as an ISO date, so a full timestamp works too;
        // any day in a month selects that whole month.
        const QDate day = QDate::fromString(month.toString().left(10), Qt::ISODate);
        if (!month.isString() || !day.isValid())
            fail(400, pgError(QStringLiteral("22007"), QStringLiteral("invalid input syntax for type date")));
        // The window runs from midnight UTC on the first of the month up to, but not including,
        // the first of the next month.
        const QDateTime from(QDate(day.year(), day.month(), 1), QTime(0, 0), Qt::UTC);
        where += QStringLiteral(" AND created_at >= ? AND created_at < ?");
        binds << Backend::iso(from) << Backend::iso(from.addMonths(1));
    }
    // One row more than limit is fetched: if it is present, has_more is set, and that row is not
    // returned. rowid breaks ties between equal created_at values.
    const auto rows = b.db->rows(QStringLiteral("SELECT * FROM transfers WHERE ") + where
                                     + QStringLiteral(" ORDER BY created_at DESC, rowid DESC LIMIT ? OFFSET ?"),
                                 binds + QVariantList{limit + 1, offset});
    QJsonArray items;
    for (qsizetype i = 0; i < rows.size() && i < limit; ++i) {
        const QVariantMap &t = rows[i];
        // The LEFT JOIN keeps targets whose device row no longer exists, so target_count still
        // counts them.
        const auto targets = b.db->rows(
            QStringLiteral("SELECT tt.target_device_id, tt.status, d.name, d.device_name, d.platform FROM transfer_targets tt "
                           "LEFT JOIN devices d ON d.id = tt.target_device_id WHERE tt.transfer_id = ? ORDER BY tt.rowid"),
            {t.value(QStringLiteral("id"))});
        QJsonArray devices;
        QStringList names, statuses;
        for (const QVariantMap &d : targets) {
            const QString name = d.value(QStringLiteral("name")).toString();
            devices.append(QJsonObject{{QStringLiteral("id"), d.value(QStringLiteral("target_device_id")).toString()},
                                       {QStringLiteral("name"), sqlToJson(d.value(QStringLiteral("name")))},
                                       {QStringLiteral("device_name"), sqlToJson(d.value(QStringLiteral("device_name")))},
                                       {QStringLiteral("platform"), sqlToJson(d.value(QStringLiteral("platform")))},
                                       {QStringLiteral("status"), d.value(QStringLiteral("status")).toString()}});
            // Only non-empty names go into target_device_name, joined with ", ".
            if (!name.isEmpty())
                names << name;
            statuses << d.value(QStringLiteral("status")).toString();
        }
        // A NULL file_size reads as 0 through toLongLong.
        items.append(QJsonObject{
            {QStringLiteral("id"), t.value(QStringLiteral("id")).toString()},
            {QStringLiteral("created_at"), t.value(QStringLiteral("created_at")).toString()},
            {QStringLiteral("kind"), sqlToJson(t.value(QStringLiteral("kind")))},
            {QStringLiteral("file_size"), t.value(QStringLiteral("file_size")).toLongLong()},
            {QStringLiteral("text_payload"), sqlToJson(t.value(QStringLiteral("text_payload")))},
            {QStringLiteral("file_name"), sqlToJson(t.value(QStringLiteral("file_name")))},
            {QStringLiteral("target_devices"), devices},
            {QStringLiteral("target_device_name"), names.join(QStringLiteral(", "))},
            {QStringLiteral("overall_status"), overallStatus(b, t, statuses)},
            {QStringLiteral("expires_at"), sqlToJson(t.value(QStringLiteral("expires_at")))},
            {QStringLiteral("target_count"), targets.size()},
        });
    }
    // total counts all of the caller's transfers and ignores p_month.
    const qint64 total = b.db->scalar(QStringLiteral("SELECT COUNT(*) FROM transfers WHERE sender_id = ?"), {c.userId}).toLongLong();
    QJsonObject answer{{QStringLiteral("items"), items},
                       {QStringLiteral("usage"), QJsonObject{{QStringLiteral("history_days"), b.transferArea->settings.historyDays},
                                                             {QStringLiteral("total_transfers"), total}}},
                       {QStringLiteral("pagination"), QJsonObject{{QStringLiteral("has_more"), rows.size() > limit},
                                                                  {QStringLiteral("offset"), offset},
                                                                  {QStringLiteral("limit"), limit}}}};
    // p_month is echoed back only when it was given as text.
    if (month.isString())
        answer.insert(QStringLiteral("p_month"), month);
    return answer;
}

void requireOwnDevice(Backend &b, const Caller &c, const QString &deviceId)
{
    if (b.db->scalar(QStringLiteral("SELECT COUNT(*) FROM devices WHERE id = ? AND user_id = ?"), {deviceId, c.userId}).toInt() == 0)
        fail(403, pgError(QStringLiteral("42501"), QStringLiteral("device is not the caller's")));
}

QJsonValue unseenNotifications(Backend &b, const Caller &c, const QJsonObject &args)
{
    const QJsonValue device = args.value(QStringLiteral("p_device_id"));
    if (!device.isString())
        fail(400, pgError(QStringLiteral("22P02"), QStringLiteral("p_device_id must be a text")));
    // Only the caller's own devices can be read.
    requireOwnDevice(b, c, device.toString());
    QJsonArray out;
    const TableDef *def = findTable(QStringLiteral("realtime_notifications"));
    // Returns unseen rows only, oldest first; rowid keeps rows with equal created_at in insert
    // order.
    for (const QVariantMap &row : b.db->rows(QStringLiteral("SELECT id, device_id, title, body, data, created_at FROM "
                                                            "realtime_notifications WHERE device_id = ? AND seen_at IS NULL "
                                                            "ORDER BY created_at, rowid"),
                                             {device.toString()}))
        out.append(rowToJson(*def, row));
    return out;
}

QJsonValue markNotificationsSeen(Backend &b, const Caller &c, const QJsonObject &args)
{
    const QJsonValue ids = args.value(QStringLiteral("p_notification_ids"));
    if (!ids.isArray())
        fail(400, pgError(QStringLiteral("22P02"), QStringLiteral("p_notification_ids must be a list")));
    // The whole list is updated in one transaction, and an id that is already seen keeps its first
    // seen_at.
    Transaction tx(*b.db);
    // Rows of other users' devices are left alone, whatever ids are sent.
    for (const QJsonValue &id : ids.toArray())
        b.db->exec(QStringLiteral("UPDATE realtime_notifications SET seen_at = ? WHERE id = ? AND seen_at IS NULL AND "
                                  "device_id IN (SELECT id FROM devices WHERE user_id = ?)"),
                   {b.nowIso(), id.toString(), c.userId});
    tx.commit();
    // Answers JSON null on success.
    return QJsonValue::Null;
}

} // namespace

std::optional<Response> handleSendingFunction(Backend &b, const Request &request, const QString &name)
{
    using Fn = Response (*)(Backend &, const Caller &, const QJsonObject &);
    // Maps each function name taken from the URL to its handler; the map is built once.
    static const QHash<QString, Fn> functions = {
        {QStringLiteral("signed-url"), &signedUrl},
        {QStringLiteral("multipart-init"), &multipartInit},
        {QStringLiteral("multipart-sign-part"), &multipartSignPart},
        {QStringLiteral("multipart-complete"), &multipartComplete},
        {QStringLiteral("download-url"), &downloadUrl},
        {QStringLiteral("create-transfer"), &createTransfer},
        {QStringLiteral("update-status"), &updateStatus},
        {QStringLiteral("notifications"), &notifications},
    };
    const auto it = functions.find(name);
    // An unknown name returns nullopt, so the caller can tell it apart from a refusal.
    if (it == functions.end())
        return std::nullopt;
    // The method is checked before the caller is identified, so a wrong method answers 405 even
    // without credentials.
    if (request.method != QLatin1String("POST"))
        refuse(405, QStringLiteral("Method not allowed"));
    const Caller caller = b.functionCaller(request);
    // Expired uploads are swept on every call to a known function, before that function runs.
    sweepExpiredUploads(b);
    // The body is parsed last, after the caller is known.
    return (*it)(b, caller, bodyObject(request));
}

std::optional<Response> handleHistoryProcedure(Backend &b, const Request &request, const QString &name, const QJsonObject &args)
{
    using Fn = QJsonValue (*)(Backend &, const Caller &, const QJsonObject &);
    struct Procedure {
        QStringList params;
        Fn fn;
    };
    // Each procedure lists the argument names it accepts.
    static const QHash<QString, Procedure> procedures = {
        {QStringLiteral("tud"), {{QStringLiteral("p_limit"), QStringLiteral("p_offset"), QStringLiteral("p_month")}, &tud}},
        {QStringLiteral("get_unseen_notifications"), {{QStringLiteral("p_device_id")}, &unseenNotifications}},
        {QStringLiteral("mark_notifications_seen"), {{QStringLiteral("p_notification_ids")}, &markNotificationsSeen}},
    };
    const auto it = procedures.find(name);
    if (it == procedures.end())
        return std::nullopt;
    // Any argument outside the list answers 404 like an unknown function, and this happens before
    // the caller is checked. Missing arguments are allowed, and each procedure supplies its own
    // fallback.
    for (auto a = args.begin(); a != args.end(); ++a)
        if (!it->params.contains(a.key()))
            fail(404, pgError(QStringLiteral("PGRST202"),
                              QStringLiteral("Could not find the function public.%1 with parameter %2").arg(name, a.key())));
    const std::optional<Caller> caller = b.restCaller(request);
    if (!caller)
        fail(401, pgError(QStringLiteral("42501"), QStringLiteral("permission denied for function %1").arg(name)));
    // Every procedure's result is sent with status 200.
    return Response::json(200, it->fn(b, *caller, args));
}

} // namespace localbackend
