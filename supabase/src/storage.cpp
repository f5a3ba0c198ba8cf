/*
 * Builds storage object addresses, uploads bytes or a whole file, and downloads public objects
 * with an optional ETag check. Every address goes through encodedKey, which encodes the bucket and
 * each key segment on its own. Uploads carry the headers from uploadHeaders and, on success,
 * return the "Key" field of the JSON answer. Any refused answer goes to throwStorageFailure, which
 * raises a StorageException built from the body.
 */
#include "supabase/storage.h"

#include "supabase/client.h"
#include "supabase/errors.h"

#include <QJsonObject>

namespace supabase {

namespace {

// Passes the bucket and each slash-separated part of the key through encodeComponent separately,
// so the slashes in the key stay path separators. For example, the key "a/b" gives three segments:
// the bucket, "a" and "b". A leading, trailing or doubled slash in the key produces an empty
// segment that is still joined in.
QString encodedKey(const QString &bucket, const QString &key)
{
    QStringList segments{QString::fromLatin1(encodeComponent(bucket))};
    for (const QString &segment : key.split(QLatin1Char('/')))
        segments << QString::fromLatin1(encodeComponent(segment));
    return segments.join(QLatin1Char('/'));
}

// The message is chosen in this order: the JSON "message" field, then "error", then a generic text
// with the status. A body that is not JSON, or not an object, turns into an empty object, so a 502
// with an HTML body becomes "Storage answered status 502". The raw "error" value is kept
// separately on the exception.
[[noreturn]] void throwStorageFailure(int status, const QByteArray &body)
{
    const QJsonObject o = parseJson(body).value_or(QJsonValue()).toObject();
    const QString error = o.value(QStringLiteral("error")).toString();
    QString message = o.value(QStringLiteral("message")).toString();
    if (message.isEmpty())
        message = error.isEmpty() ? QStringLiteral("Storage answered status %1").arg(status) : error;
    throw StorageException(message, status, error);
}

// The auth headers come first, then the upsert flag as the literal text "true" or "false", then a
// fixed one-hour cache lifetime for the stored object.
HeaderList uploadHeaders(Client *client, bool upsert)
{
    HeaderList headers = client->auth().authHeaders();
    headers.emplaceBack("x-upsert", upsert ? "true" : "false");
    headers.emplaceBack("cache-control", "max-age=3600");
    return headers;
}

} // namespace

QUrl StorageClient::objectUrl(const QString &bucket, const QString &key) const
{
    // Authenticated object path. publicUrl below differs only by the "/public/" prefix.
    return m_client->config().storageUrl(QStringLiteral("/object/") + encodedKey(bucket, key));
}

QUrl StorageClient::publicUrl(const QString &bucket, const QString &key) const
{
    return m_client->config().storageUrl(QStringLiteral("/object/public/") + encodedKey(bucket, key));
}

// Sends the whole byte array in one POST through the client's own send. An empty contentType falls
// back to application/octet-stream.
QCoro::Task<QString> StorageClient::upload(QString bucket, QString key, QByteArray bytes, QByteArray contentType, bool upsert)
{
    HttpRequest request;
    request.method = "POST";
    request.url = objectUrl(bucket, key);
    request.headers = uploadHeaders(m_client, upsert);
    request.headers.emplaceBack("Content-Type", contentType.isEmpty() ? QByteArray("application/octet-stream") : contentType);
    request.body = std::move(bytes);
    const HttpResponse response = co_await m_client->send(std::move(request));
    // No answer at all, such as a timeout or a refused connection, raises SocketException. Any
    // answer that is not ok raises StorageException.
    if (!response.answered())
        throw SocketException(response.failureText(), response.timedOut);
    if (!response.ok())
        throwStorageFailure(response.status, response.body);
    // If the answer lacks a "Key" field, the result is an empty string, not an error.
    co_return parseJson(response.body).value_or(QJsonValue()).toObject().value(QStringLiteral("Key")).toString();
}

// Streams the file from disk with sendDevice instead of loading it into memory. The inactivity
// limit comes from the client's requestTimeout. contentType is passed on unchanged, without the
// default that upload applies.
QCoro::Task<QString> StorageClient::uploadFile(QString bucket, QString key, QString path, QByteArray contentType, bool upsert)
{
    TransferOptions options;
    options.manager = m_client->networkAccessManager();
    options.inactivity = m_client->options().requestTimeout;
    const PutResult result = co_await sendDevice("POST", objectUrl(bucket, key), openFileRange(path, 0, -1),
                                                 std::move(contentType), uploadHeaders(m_client, upsert), options);
    if (!result.ok())
        throwStorageFailure(result.status, result.body);
    co_return parseJson(result.body).value_or(QJsonValue()).toObject().value(QStringLiteral("Key")).toString();
}

// Goes straight to sendRequest with no auth headers, because the object is read through its public
// path.
QCoro::Task<PublicObject> StorageClient::downloadPublic(QString bucket, QString key, QByteArray ifNoneMatch)
{
    HttpRequest request;
    request.url = publicUrl(bucket, key);
    // When the caller sends a known ETag, the server may answer 304.
    if (!ifNoneMatch.isEmpty())
        request.headers.emplaceBack("If-None-Match", ifNoneMatch);
    request.maxAnswerBytes = m_client->options().maxAnswerBytes;
    const HttpResponse response =
        co_await sendRequest(m_client->networkAccessManager(), std::move(request), m_client->options().requestTimeout);
    if (!response.answered())
        throw SocketException(response.failureText(), response.timedOut);
    // Both 200 and 304 count as success. Every other status throws.
    if (response.status != 200 && response.status != 304)
        throwStorageFailure(response.status, response.body);
    PublicObject object;
    object.status = response.status;
    object.etag = response.header("ETag");
    object.contentType = response.header("Content-Type");
    // On a 304 the body stays empty, while the etag and content type are still copied from the
    // headers.
    if (response.status == 200)
        object.body = response.body;
    co_return object;
}

} // namespace supabase
