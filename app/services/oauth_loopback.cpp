/*
 * A local HTTP server that waits for the browser's sign-in redirect. start() listens on the
 * loopback address with a system-chosen port, and redirectUrl() builds the callback address from
 * that port. Each connection's request head is read in full; "/auth-callback" gets a success page,
 * any other path gets a 404, and the connection is then closed. The first callback URL is kept in
 * callback_ and emitted once on callbackReceived. shutdown() stops listening and aborts the open
 * sockets; the destructor calls it too.
 */
#include "oauth_loopback.h"

#include <QTcpSocket>

namespace quorvel {

namespace {
// A request head larger than this is not a browser's callback.
constexpr qsizetype kMaxHead = 16 * 1024;
} // namespace

OAuthLoopbackServer::OAuthLoopbackServer(QObject *parent) : QTcpServer(parent)
{
    connect(this, &QTcpServer::newConnection, this, [this] {
        // One signal may cover several waiting connections, so all of them are drained.
        while (QTcpSocket *socket = nextPendingConnection())
            serve(socket);
    });
}

OAuthLoopbackServer::~OAuthLoopbackServer() { shutdown(); }

// Port 0 lets the system choose a free port; redirectUrl reads it afterwards.
bool OAuthLoopbackServer::start() { return listen(QHostAddress::LocalHost, 0); }

QUrl OAuthLoopbackServer::redirectUrl() const
{
    // The port is meaningful only after start() has succeeded.
    return QUrl(QStringLiteral("http://localhost:%1/auth-callback").arg(serverPort()));
}

void OAuthLoopbackServer::shutdown()
{
    close();
    // Null entries are skipped; the rest are flushed, aborted and queued for deletion.
    for (const auto &socket : std::as_const(sockets_)) {
        if (socket) {
            socket->flush();
            socket->abort();
            socket->deleteLater();
        }
    }
    sockets_.clear();
}

void OAuthLoopbackServer::serve(QTcpSocket *socket)
{
    // Tracked so that shutdown() can abort connections that are still open.
    sockets_.append(socket);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        // The whole head is read before answering; a body is never expected.
        if (socket->property("answered").toBool())
            return;
        // The head collects across readyRead calls in a dynamic property on the socket.
        const QByteArray buffered = socket->property("head").toByteArray() + socket->readAll();
        if (!buffered.contains("\r\n\r\n")) {
            // More than 16 KiB without a blank line ends the connection without an answer.
            if (buffered.size() > kMaxHead)
                socket->abort();
            else
                socket->setProperty("head", buffered);
            return;
        }
        socket->setProperty("answered", true);
        // The target is the request line's second word: "GET /auth-callback?code=x HTTP/1.1" gives
        // "/auth-callback?code=x".
        const QList<QByteArray> requestLine = buffered.left(buffered.indexOf("\r\n")).split(' ');
        const QByteArray target = requestLine.value(1);
        // Joined to a base URL so that the path and the query can be read from it.
        const QUrl url = QUrl(QStringLiteral("http://localhost:%1").arg(serverPort()) + QString::fromLatin1(target));

        QByteArray body;
        QByteArray head;
        // Only the path is matched; the query string does not affect the choice.
        const bool isCallback = url.isValid() && url.path() == u"/auth-callback";
        if (isCallback) {
            body = answerPage();
            head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n";
        } else {
            body = "Not found";
            head = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n";
        }
        // The length lets the browser end the page without waiting for the connection to close.
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
        socket->write(head + body);
        // Out before the sign-in goes on: it may close the server at once.
        socket->flush();
        socket->disconnectFromHost();
        // Only the first callback is kept and emitted; later ones still get the page but emit
        // nothing.
        if (isCallback && !callback_) {
            callback_ = url;
            emit callbackReceived(url);
        }
    });
}

QByteArray OAuthLoopbackServer::answerPage()
{
    // The page closes its own tab after 800 ms where the browser allows it.
    return QByteArrayLiteral(R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Quorvel</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
  html, body { margin: 0; height: 100%; background: #000; color: #fff;
               font-family: system-ui, -apple-system, "Segoe UI", sans-serif; }
  body { display: flex; align-items: center; justify-content: center; }
  .card { text-align: center; }
  .badge { width: 88px; height: 88px; margin: 0 auto 24px; border-radius: 50%;
           background: #22c55e; display: flex; align-items: center; justify-content: center;
           animation: pop 0.45s cubic-bezier(.2,1.4,.4,1) both; }
  .badge svg { width: 48px; height: 48px; }
  h1 { font-size: 24px; margin: 0 0 8px; animation: fade 0.5s 0.2s ease-out both; }
  p { color: #9ca3af; margin: 0; animation: fade 0.5s 0.35s ease-out both; }
  @keyframes pop { from { transform: scale(0); } to { transform: scale(1); } }
  @keyframes fade { from { opacity: 0; transform: translateY(6px); } to { opacity: 1; transform: none; } }
</style>
</head>
<body>
<div class="card">
  <div class="badge"><svg viewBox="0 0 24 24" fill="none" stroke="#fff" stroke-width="3"
       stroke-linecap="round" stroke-linejoin="round"><polyline points="20 6 9 17 4 12"/></svg></div>
  <h1>Signed in successfully</h1>
  <p>You can close this tab and return to Quorvel</p>
</div>
<script>
  setTimeout(function () { try { window.close(); } catch (e) {} }, 800);
</script>
</body>
</html>
)");
}

} // namespace quorvel
