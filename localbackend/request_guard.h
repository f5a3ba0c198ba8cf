#pragma once

#include <QByteArray>
#include <QTcpServer>

#include <functional>

namespace localbackend {

// The main port's listener. QtHttpServer 6.4 keeps a whole request body in
// memory (twice: in the socket's read transaction and in the parsed request)
// before a handler sees it, so a size limit checked in the handler comes too
// late. Each connection accepted here gets a watcher that reads the framing
// of every request as it arrives (before the HTTP server's own reader, which
// is connected later) and answers an oversized one with 413 from its
// headers: the refused body is read and dropped as it comes, never kept.
class GuardedTcpServer : public QTcpServer {
public:
    struct Hooks {
        // The largest body a request may carry, from its method and target
        // (the path and query as sent).
        std::function<qint64(const QByteArray &method, const QByteArray &target)> bodyLimit;
        // Told of every request refused here.
        std::function<void(const QByteArray &method, const QByteArray &target, int status)> refused;
    };

    explicit GuardedTcpServer(Hooks hooks, QObject *parent = nullptr) : QTcpServer(parent), hooks_(std::move(hooks)) {}

    // Longest request head (request line and headers) accepted.
    static constexpr qsizetype kMaxHeadBytes = 80 * 1024;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    Hooks hooks_;
};

} // namespace localbackend
