/*
 * Runs a loopback HTTP server on a free port that records each request and answers 200 with "{}"
 * before closing the connection. Bytes are buffered per socket until the headers and the full
 * Content-Length body have arrived. Only then is the request parsed into method, path, lower-case
 * headers and body, appended to requests, and recorded emitted.
 */
#include "recording_http_server.h"

#include <QTcpSocket>

namespace coretest {

RecordingHttpServer::RecordingHttpServer()
{
    // Port 0 lets the system choose a free port, which port() then reports for the DSN.
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                // The headers end at the blank line; until it arrives nothing is parsed.
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                RecordedRequest request;
                const QList<QByteArray> first = lines.first().trimmed().split(' ');
                request.method = first.value(0);
                request.path = first.value(1);
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon > 0)
                        request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
                }
                // A missing Content-Length reads as 0, meaning a request with no body.
                const qsizetype length = request.headers.value("content-length").toLongLong();
                // For example, with end 100, a 150-byte buffer and length 60, only 46 body bytes
                // have arrived, so the handler waits for more.
                if (buffer->size() - end - 4 < length)
                    return;
                request.body = buffer->mid(end + 4, length);
                // The buffer is cleared because each socket carries one request; the reply closes
                // the connection.
                buffer->clear();
                requests.append(request);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
                socket->disconnectFromHost();
                emit recorded();
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

} // namespace coretest
