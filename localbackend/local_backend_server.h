#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace localbackend {

struct ServerOptions {
    QString databasePath;                 // empty: in-memory SQLite
    quint16 port = 0;                     // 0: chosen by the system; always 127.0.0.1
    QString anonKey = QStringLiteral("local-anon-key");
    QString jwtSecret;                    // empty: random per start
    int accessTokenLifetimeSeconds = 3600;
    QString testToken;                    // empty: random per start
    bool autoConfirmSignups = true;

    // A refresh token presented again within this many seconds of its first
    // use answers the session's current token (concurrent refreshes of one
    // client); later reuse is refused and ends the session.
    int refreshTokenReuseIntervalSeconds = 10;
    int challengeExpirySeconds = 300;
    int passwordHashIterations = 100000;
    // Minimum gap between two mails of one kind to one address.
    int mailIntervalSeconds = 60;
    // Password, e-mail address and account deletion need a sign-in this recent.
    int reauthenticationWindowSeconds = 300;
};

class Backend;

class Server : public QObject {
    Q_OBJECT
public:
    explicit Server(ServerOptions options = {}, QObject *parent = nullptr);
    ~Server() override;

    bool start();                         // false when it cannot listen
    quint16 port() const;
    QUrl baseUrl() const;                 // http://127.0.0.1:<port>
    QString anonKey() const;
    QString testToken() const;            // send as header "X-Test-Token" to /__test/...

private:
    std::unique_ptr<Backend> d;
};

} // namespace localbackend
