#pragma once

#include "supabase/auth_client.h"
#include "supabase/config.h"
#include "supabase/functions.h"
#include "supabase/postgrest.h"
#include "supabase/realtime.h"
#include "supabase/storage.h"
#include "supabase/transport.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace supabase {

class SecretStore;

// The hosted backend's client: auth, tables, procedures and functions over
// one configuration. Every request carries the anonymous key as `apikey`
// and the session's access token (or the anonymous key) as the bearer.
class Client : public QObject
{
    Q_OBJECT
public:
    explicit Client(Config config, ClientOptions options = {}, QObject *parent = nullptr);
    ~Client() override;

    const Config &config() const { return m_config; }
    const ClientOptions &options() const { return m_options; }
    QNetworkAccessManager *networkAccessManager() const;
    SecretStore &secretStore() const { return *m_store; }

    AuthClient &auth() { return *m_auth; }
    const AuthClient &auth() const { return *m_auth; }

    QueryBuilder from(const QString &table);
    // The realtime client, created on first use. It carries the session's
    // access token and receives the new one after every refresh or sign-in
    // (the anonymous key after sign-out).
    RealtimeClient &realtime();
    StorageClient storage() { return StorageClient(this); }
    // A procedure with named parameters; the answer is whatever JSON value
    // it returns, a bare scalar included.
    QCoro::Task<QJsonValue> rpc(QString name, QJsonObject params = {});
    // The same call answering the JSON text as received, for readers that
    // need an object's members in the order the server wrote them.
    QCoro::Task<QByteArray> rpcText(QString name, QJsonObject params = {});
    // A server function. 2xx answers; anything else throws FunctionException.
    QCoro::Task<FunctionResponse> invoke(QString name, std::optional<QJsonValue> body = std::nullopt,
                                         HeaderList extraHeaders = {});

    // Sends with the client's auth headers (unless the request sets its own)
    // and its time-out. Never throws; the caller reads the status.
    QCoro::Task<HttpResponse> send(HttpRequest request);

private:
    Config m_config;
    ClientOptions m_options;
    std::unique_ptr<SecretStore> m_ownedStore;
    SecretStore *m_store;
    AuthClient *m_auth;
    RealtimeClient *m_realtime = nullptr;
};

} // namespace supabase
