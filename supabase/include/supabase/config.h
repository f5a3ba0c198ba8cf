#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class QNetworkAccessManager;

namespace supabase {

class SecretStore;

// The two build settings everything else derives from.
class Config
{
public:
    Config() = default;
    Config(QUrl baseUrl, QString anonKey);

    const QUrl &baseUrl() const { return m_baseUrl; }
    const QString &anonKey() const { return m_anonKey; }
    bool isValid() const;

    QUrl authUrl(const QString &path = {}) const;       // <base>/auth/v1<path>
    QUrl restUrl(const QString &table = {}) const;      // <base>/rest/v1/<table>
    QUrl rpcUrl(const QString &name) const;             // <base>/rest/v1/rpc/<name>
    QUrl functionUrl(const QString &name) const;        // <base>/functions/v1/<name>
    QUrl storageUrl(const QString &path = {}) const;    // <base>/storage/v1<path>
    QUrl realtimeUrl() const;                           // ws(s)://<host>/realtime/v1/websocket

    // "sb-" + first label of the host + "-auth-token": where the session is kept.
    QString sessionStorageKey() const;

private:
    QUrl withPath(const QString &suffix) const;

    QUrl m_baseUrl;
    QString m_anonKey;
};

struct RealtimeOptions
{
    std::chrono::milliseconds heartbeatInterval{std::chrono::seconds(25)};
    std::chrono::milliseconds joinTimeout{std::chrono::seconds(10)};
    // Delay before reconnect or rejoin attempt n (1-based); default 1, 2, 5, 10 s.
    std::function<std::chrono::milliseconds(int attempt)> backoff;
};

struct ClientOptions
{
    // Silence on a request for this long (no byte moved either way) fails it.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(30)};
    // The largest answer read into memory (JSON answers, small public
    // objects); a larger one fails the request instead of filling memory.
    // Files go through the streaming transfers, which have no such limit.
    qint64 maxAnswerBytes = 32 * 1024 * 1024;
    // Refresh the session by itself shortly before the access token expires.
    bool autoRefreshToken = true;
    // Where the browser sign-in verifier is kept between the authorize
    // address and the code exchange.
    QString verifierStorageKey = QStringLiteral("supabase.auth.token-code-verifier");
    // Empty: derived from the configuration.
    QString sessionStorageKey;
    // Not owned. Null: the process-wide manager.
    QNetworkAccessManager *networkAccessManager = nullptr;
    RealtimeOptions realtime;
    // Not owned. Null: an in-memory store private to the client.
    SecretStore *secretStore = nullptr;
};

// The one QNetworkAccessManager of the process, created on first use and
// parented to the application object.
QNetworkAccessManager *sharedNetworkAccessManager();

// Percent-encodes every byte outside the unreserved set, so values with
// '&', ',', '(', ')', '%', '+' or blanks reach the server unchanged.
QByteArray encodeComponent(const QString &value);

} // namespace supabase
