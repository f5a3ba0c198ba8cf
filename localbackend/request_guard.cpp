#include "request_guard.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace localbackend {

namespace {

// Longest chunk-size or trailer line of a chunked body.
constexpr qsizetype kMaxLineBytes = 4096;
// A refused body is read and dropped for at most this long, so that the
// client reads the answer rather than a reset; then the connection ends.
constexpr int kDrainMs = 30000;

// Follows the framing of the requests on one connection. The HTTP server
// reads everything the socket holds on each readyRead (inside a read
// transaction), and this watcher's slot runs first, so what it peeks is
// exactly the bytes that arrived since the last time.
class RequestWatcher : public QObject {
public:
    RequestWatcher(QTcpSocket *socket, const GuardedTcpServer::Hooks &hooks)
        : QObject(socket), socket_(socket), hooks_(hooks)
    {
        connect(socket, &QTcpSocket::readyRead, this, &RequestWatcher::onReadyRead);
    }

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Refusing, Passthrough };

    void onReadyRead()
    {
        if (state_ == State::Passthrough)
            return;
        if (state_ == State::Refusing) {
            drain();
            return;
        }
        feed(socket_->peek(socket_->bytesAvailable()));
    }

    void feed(const QByteArray &data)
    {
        qsizetype i = 0;
        while (i < data.size()) {
            switch (state_) {
            case State::Head: {
                if (head_.isEmpty()) {
                    // Empty lines between requests are allowed.
                    while (i < data.size() && (data[i] == '\r' || data[i] == '\n'))
                        ++i;
                    if (i == data.size())
                        return;
                }
                const qsizetype before = head_.size();
                head_ += data.mid(i, kMaxHeadBytesPlusOne - before);
                qsizetype end = head_.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3));
                qsizetype endLength = 4;
                if (end < 0) {
                    end = head_.indexOf("\n\n", std::max<qsizetype>(0, before - 1));
                    endLength = 2;
                }
                if (end < 0) {
                    if (head_.size() > GuardedTcpServer::kMaxHeadBytes) {
                        refuse(431, QStringLiteral("Request headers too large"), false);
                        return;
                    }
                    return;  // the rest of the head comes later
                }
                i += end + endLength - before;
                head_.truncate(end);
                startRequest(data.size() - i);
                head_.clear();
                if (state_ == State::Refusing || state_ == State::Passthrough)
                    return;
                break;
            }
            case State::Body:
            case State::ChunkData: {
                const qint64 n = std::min<qint64>(remaining_, data.size() - i);
                i += n;
                remaining_ -= n;
                if (remaining_ == 0)
                    state_ = state_ == State::Body ? State::Head : State::ChunkEnd;
                break;
            }
            case State::ChunkEnd:
                // The CRLF after a chunk's data.
                if (data[i] == '\n')
                    state_ = State::ChunkSize;
                ++i;
                break;
            case State::ChunkSize:
            case State::Trailers: {
                const qsizetype nl = data.indexOf('\n', i);
                line_ += data.mid(i, nl < 0 ? data.size() - i : nl - i);
                if (line_.size() > kMaxLineBytes) {
                    refuse(400, QStringLiteral("Malformed chunked body"), false);
                    return;
                }
                if (nl < 0)
                    return;
                i = nl + 1;
                const QByteArray line = line_.trimmed();
                line_.clear();
                if (state_ == State::Trailers) {
                    if (line.isEmpty())
                        state_ = State::Head;
                    break;
                }
                bool ok = false;
                const qint64 size = line.split(';').first().trimmed().toLongLong(&ok, 16);
                if (!ok || size < 0) {
                    refuse(400, QStringLiteral("Malformed chunked body"), false);
                    return;
                }
                if (size == 0) {
                    state_ = State::Trailers;
                    break;
                }
                bodySeen_ += size;
                if (bodySeen_ > limit_) {
                    refuse(413, tooLarge(), false);
                    return;
                }
                remaining_ = size;
                state_ = State::ChunkData;
                break;
            }
            case State::Refusing:
            case State::Passthrough:
                return;
            }
        }
    }

    // The head is complete in head_; `following` bytes of this read come after it.
    void startRequest(qsizetype following)
    {
        const qsizetype lineEnd = head_.indexOf('\n');
        const QList<QByteArray> requestLine = head_.left(lineEnd < 0 ? head_.size() : lineEnd).trimmed().split(' ');
        if (requestLine.size() != 3) {
            // Not ours to judge: the HTTP server answers malformed requests.
            state_ = State::Passthrough;
            return;
        }
        method_ = requestLine[0];
        target_ = requestLine[1];
        qint64 length = 0;
        bool chunked = false;
        bool expectContinue = false;
        for (const QByteArray &raw : head_.split('\n')) {
            const qsizetype colon = raw.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = raw.left(colon).trimmed().toLower();
            const QByteArray value = raw.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                length = value.toLongLong(&ok);
                if (!ok || length < 0) {
                    refuse(400, QStringLiteral("Bad Content-Length"), false);
                    return;
                }
            } else if (name == "transfer-encoding") {
                chunked = value.toLower().contains("chunked");
            } else if (name == "expect") {
                expectContinue = value.compare("100-continue", Qt::CaseInsensitive) == 0;
            } else if (name == "upgrade") {
                // A websocket takes the connection over; its frames are not HTTP.
                state_ = State::Passthrough;
                return;
            }
        }
        limit_ = hooks_.bodyLimit ? hooks_.bodyLimit(method_, target_) : std::numeric_limits<qint64>::max();
        bodySeen_ = 0;
        if (chunked) {
            state_ = State::ChunkSize;
            return;
        }
        if (length > limit_) {
            // A client waiting for "100 Continue" sends nothing more; any
            // other sends its body, read and dropped so it sees the answer.
            drainLeft_ = expectContinue ? 0 : length - following;
            refuse(413, tooLarge(), !expectContinue);
            return;
        }
        remaining_ = length;
        state_ = length > 0 ? State::Body : State::Head;
    }

    QString tooLarge() const
    {
        return QStringLiteral("The request body is larger than %1 bytes").arg(limit_);
    }

    void refuse(int status, const QString &message, bool drainBody)
    {
        state_ = State::Refusing;
        if (!drainBody)
            drainLeft_ = 0;
        if (hooks_.refused)
            hooks_.refused(method_, target_, status);
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("statusCode"), QString::number(status)},
                                                          {QStringLiteral("error"), status == 413 ? QStringLiteral("Payload too large")
                                                                                                  : QStringLiteral("Bad request")},
                                                          {QStringLiteral("message"), message}})
                                    .toJson(QJsonDocument::Compact);
        const QByteArray reason = status == 413 ? "Payload Too Large" : status == 431 ? "Request Header Fields Too Large"
                                                                                       : "Bad Request";
        // What the HTTP server's reader took so far is let go, and from here
        // on it is handed nothing: this connection's bytes end here.
        if (socket_->isTransactionStarted())
            socket_->commitTransaction();
        socket_->skip(socket_->bytesAvailable());
        socket_->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                       + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                       + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        if (drainLeft_ <= 0) {
            socket_->disconnectFromHost();
            return;
        }
        QTimer::singleShot(kDrainMs, this, [this] { socket_->disconnectFromHost(); });
    }

    void drain()
    {
        if (socket_->isTransactionStarted())
            socket_->commitTransaction();
        drainLeft_ -= socket_->skip(socket_->bytesAvailable());
        if (drainLeft_ <= 0)
            socket_->disconnectFromHost();
    }

    static constexpr qsizetype kMaxHeadBytesPlusOne = GuardedTcpServer::kMaxHeadBytes + 1;

    QTcpSocket *socket_;
    const GuardedTcpServer::Hooks &hooks_;
    State state_ = State::Head;
    QByteArray head_;
    QByteArray line_;
    QByteArray method_;
    QByteArray target_;
    qint64 remaining_ = 0;
    qint64 limit_ = 0;
    qint64 bodySeen_ = 0;
    qint64 drainLeft_ = 0;
};

} // namespace

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Connected before the HTTP server connects its own reader (which
    // happens when the connection is taken from the pending list).
    new RequestWatcher(socket, hooks_);
    addPendingConnection(socket);
}

} // namespace localbackend
