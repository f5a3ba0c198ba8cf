#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <utility>

namespace localbackend {

struct Request {
    QString method;                  // upper case
    QString path;                    // percent-decoded
    QString rawQuery;                // as sent
    QList<std::pair<QString, QString>> query;  // decoded, '+' read as a space
    QHash<QByteArray, QByteArray> headers;     // names lower case
    QByteArray body;

    QByteArray header(const char *name) const { return headers.value(QByteArray(name).toLower()); }
    QString queryValue(const QString &name) const;
    bool hasQuery(const QString &name) const;
    // The JSON body as an object; an empty body is an empty object.
    QJsonObject jsonObject() const;
};

// Splits a raw query string the way the hosted REST layer does: '&' between
// pairs, the first '=' between name and value, '+' as a space, then
// percent-decoding.
QList<std::pair<QString, QString>> parseQueryString(const QString &raw);

struct Response {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // A body read from this file as the socket drains, instead of `body`.
    QString bodyFile;
    qint64 bodyFileSize = 0;

    static Response json(int status, const QJsonValue &value);
    static Response empty(int status);
    static Response text(int status, const QByteArray &contentType, const QByteArray &body);
    static Response redirect(const QString &location);
    Response &withHeader(const QByteArray &name, const QByteArray &value);
    QByteArray headerValue(const QByteArray &name) const;
    QByteArray serialize(bool withBody = true) const;
};

// Thrown anywhere below a handler; the dispatcher sends its response.
struct HttpError {
    Response response;
};

[[noreturn]] void fail(int status, const QJsonValue &body);

// One HTTP exchange whose answer may be written later (delays) or never
// (a dropped connection, an authorize that hangs).
class ReplyChannel {
public:
    explicit ReplyChannel(QTcpSocket *socket) : socket_(socket) {}
    void send(const Response &response, bool headOnly = false);
    void drop();
    bool alive() const { return !socket_.isNull(); }

private:
    QPointer<QTcpSocket> socket_;
    bool done_ = false;
};

} // namespace localbackend
