/*
 * Builds and writes HTTP/1.1 messages. Request helpers read the already parsed query and body.
 * Response factories set status, headers and body, and serialize() yields the head with or without
 * the body. fail() throws an HttpError carrying a ready response for the dispatcher to send.
 * ReplyChannel writes at most one answer per exchange, handing a file body to FileSender, which
 * reads the file only as fast as the socket drains.
 */
#include "http.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QUrl>

namespace localbackend {

namespace {

// Codes not listed still get a phrase: 418 is written as "418 Status".
const char *reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

} // namespace

QList<std::pair<QString, QString>> parseQueryString(const QString &raw)
{
    QList<std::pair<QString, QString>> out;
    const auto pairs = raw.split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString &pair : pairs) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        QString name = eq < 0 ? pair : pair.left(eq);
        QString value = eq < 0 ? QString() : pair.mid(eq + 1);
        // '+' becomes a space before percent-decoding, so "b+c=%2B" yields name "b c" and value
        // "+". A pair without '=', such as "flag", yields an empty value.
        name.replace(QLatin1Char('+'), QLatin1Char(' '));
        value.replace(QLatin1Char('+'), QLatin1Char(' '));
        out.append({QUrl::fromPercentEncoding(name.toUtf8()), QUrl::fromPercentEncoding(value.toUtf8())});
    }
    return out;
}

QString Request::queryValue(const QString &name) const
{
    // For a repeated name the first match wins. A missing name and an empty value both give an
    // empty string; hasQuery tells them apart.
    for (const auto &[k, v] : query)
        if (k == name)
            return v;
    return {};
}

bool Request::hasQuery(const QString &name) const
{
    for (const auto &item : query)
        if (item.first == name)
            return true;
    return false;
}

QJsonObject Request::jsonObject() const
{
    if (body.trimmed().isEmpty())
        return {};
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    // Invalid JSON and valid non-object JSON such as "[1]" both fail with 400.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        fail(400, QJsonObject{{QStringLiteral("error"), QStringLiteral("request body must be a JSON object")}});
    return doc.object();
}

Response Response::json(int status, const QJsonValue &value)
{
    Response r;
    r.status = status;
    if (value.isObject())
        r.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        r.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else {
        // Bare scalars: wrap in an array and cut the brackets off.
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        r.body = wrapped.mid(1, wrapped.size() - 2);
    }
    r.headers.append({QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")});
    return r;
}

Response Response::empty(int status)
{
    Response r;
    r.status = status;
    return r;
}

Response Response::text(int status, const QByteArray &contentType, const QByteArray &body)
{
    Response r;
    r.status = status;
    r.body = body;
    r.headers.append({QByteArray("Content-Type"), contentType});
    return r;
}

Response Response::redirect(const QString &location)
{
    Response r;
    r.status = 302;
    r.headers.append({QByteArray("Location"), location.toUtf8()});
    return r;
}

Response &Response::withHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return *this;
        }
    }
    headers.append({name, value});
    return *this;
}

QByteArray Response::headerValue(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QByteArray Response::serialize(bool withBody) const
{
    QByteArray out;
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    // 204 and 304 get no Content-Length and no body. With a bodyFile the length comes from
    // bodyFileSize, since body is empty then. With withBody false (HEAD), the header still states
    // the full length.
    if (status != 204 && status != 304)
        out += "Content-Length: " + QByteArray::number(bodyFile.isEmpty() ? body.size() : bodyFileSize) + "\r\n";
    out += "\r\n";
    if (withBody && status != 204 && status != 304)
        out += body;
    return out;
}

void fail(int status, const QJsonValue &body)
{
    // Unwinds to the dispatcher, which sends e.response.
    throw HttpError{Response::json(status, body)};
}

namespace {

// Writes a file to a socket as fast as the socket drains, holding no more
// than a bounded amount of it in memory.
class FileSender : public QObject {
public:
    // Parented to the socket, so it is destroyed along with it; otherwise it deletes itself once
    // the file has been read to the end.
    FileSender(QTcpSocket *socket, const QString &path) : QObject(socket), socket_(socket), file_(path)
    {
        if (!file_.open(QIODevice::ReadOnly)) {
            // The head promised a length; a short answer must not pass for a whole one.
            socket_->abort();
            return;
        }
        connect(socket_, &QTcpSocket::bytesWritten, this, &FileSender::pump);
        pump();
    }

private:
    // Up to 512 KiB is queued in the socket, topped up in reads of 256 KiB.
    static constexpr qint64 kBuffered = 512 * 1024;
    static constexpr qint64 kChunk = 256 * 1024;

    void pump()
    {
        // Runs on every bytesWritten, so the file is read only as fast as the socket sends it.
        while (socket_->bytesToWrite() < kBuffered && !file_.atEnd()) {
            const QByteArray chunk = file_.read(kChunk);
            if (chunk.isEmpty())
                break;
            socket_->write(chunk);
        }
        if (file_.atEnd())
            deleteLater();
    }

    QTcpSocket *socket_;
    QFile file_;
};

} // namespace

void ReplyChannel::send(const Response &response, bool headOnly)
{
    // One answer per exchange: later send or drop calls are ignored, as are calls after the socket
    // is gone and the QPointer is null.
    if (done_ || socket_.isNull())
        return;
    done_ = true;
    socket_->write(response.serialize(!headOnly));
    // The head, with its Content-Length, is written first. The file body follows through
    // FileSender, except for HEAD, 204 and 304.
    if (!headOnly && !response.bodyFile.isEmpty() && response.status != 204 && response.status != 304)
        new FileSender(socket_, response.bodyFile);
}

void ReplyChannel::drop()
{
    if (done_ || socket_.isNull())
        return;
    done_ = true;
    // abort closes at once and discards any unsent data.
    socket_->abort();
}

} // namespace localbackend
