// The loopback server that receives the browser's return from the provider's
// sign-in: 127.0.0.1 on a port the system chooses, answering "/auth-callback"
// with the answer page and everything else with 404.
#pragma once

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <optional>

class QTcpSocket;

namespace quorvel {

class OAuthLoopbackServer : public QTcpServer {
    Q_OBJECT
public:
    explicit OAuthLoopbackServer(QObject *parent = nullptr);
    ~OAuthLoopbackServer() override;

    // Binds 127.0.0.1:0; false when no port could be had.
    bool start();
    // "http://localhost:<port>/auth-callback"
    QUrl redirectUrl() const;
    // The first callback's full address (query included), once it came.
    const std::optional<QUrl> &callback() const { return callback_; }
    // Stops listening and drops every open connection.
    void shutdown();

    static QByteArray answerPage();

signals:
    void callbackReceived(const QUrl &url);

private:
    void serve(QTcpSocket *socket);

    std::optional<QUrl> callback_;
    QList<QPointer<QTcpSocket>> sockets_;
};

} // namespace quorvel
