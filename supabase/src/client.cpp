/*
 * Client holds the configuration, a secret store and one AuthClient, and sends each request with
 * the auth headers merged in. The store is either the one from the options or a MemorySecretStore
 * the client owns. The realtime client is made on first use and then follows auth state changes.
 * rpcText and rpc go through send, which adds the answer-size cap and the time-out.
 */
#include "supabase/client.h"

#include "supabase/errors.h"
#include "supabase/secret_store.h"

namespace supabase {

Client::Client(Config config, ClientOptions options, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_options(std::move(options))
{
    // A store from the options is used but not owned; otherwise m_ownedStore keeps a memory store
    // alive for the client's lifetime.
    if (m_options.secretStore) {
        m_store = m_options.secretStore;
    } else {
        m_ownedStore = std::make_unique<MemorySecretStore>();
        m_store = m_ownedStore.get();
    }
    m_auth = new AuthClient(m_config, m_options, m_store, this);
}

Client::~Client()
{
    // The auth client's coroutines may still write to the store while it
    // unwinds: end it before the store we own.
    delete m_auth;
}

QNetworkAccessManager *Client::networkAccessManager() const
{
    return m_options.networkAccessManager ? m_options.networkAccessManager : sharedNetworkAccessManager();
}

RealtimeClient &Client::realtime()
{
    if (!m_realtime) {
        m_realtime = new RealtimeClient(m_config, m_options.realtime, this);
        // A present session gives its access token; no session gives an empty token.
        const auto follow = [realtime = m_realtime](const std::optional<Session> &session) {
            realtime->setAuth(session ? session->accessToken : QString());
        };
        // Applied once now, so a session that already exists when realtime() is first called is
        // passed on before any state change.
        follow(m_auth->currentSession());
        connect(m_auth, &AuthClient::authStateChanged, m_realtime, [follow](const AuthState &state) { follow(state.session); });
    }
    return *m_realtime;
}

QueryBuilder Client::from(const QString &table)
{
    return QueryBuilder(this, table);
}

QCoro::Task<HttpResponse> Client::send(HttpRequest request)
{
    for (const auto &header : m_auth->authHeaders()) {
        const QByteArray &name = header.first;
        // Headers the caller set win: an auth header is added only if no header of that name
        // exists, compared without case, so a caller's "authorization" keeps the auth one out.
        const bool present = std::any_of(request.headers.cbegin(), request.headers.cend(), [&name](const auto &h) {
            return h.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!present)
            request.headers.emplaceBack(name, header.second);
    }
    request.maxAnswerBytes = m_options.maxAnswerBytes;
    return sendRequest(networkAccessManager(), std::move(request), m_options.requestTimeout);
}

QCoro::Task<QByteArray> Client::rpcText(QString name, QJsonObject params)
{
    HttpRequest request;
    request.method = "POST";
    request.url = m_config.rpcUrl(name);
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    request.body = toJson(params);
    const HttpResponse response = co_await send(std::move(request));
    if (!response.answered())
        throw SocketException(response.failureText(), response.timedOut);
    if (!response.ok())
        throwRestFailure(response);
    // A 2xx answer that is not JSON becomes a PostgrestException with the first 200 bytes as
    // details.
    if (!parseJson(response.body))
        throw PostgrestException(QStringLiteral("The procedure answered something that is not JSON"), {},
                                 QString::fromUtf8(response.body.left(200)), {}, response.status);
    co_return response.body;
}

QCoro::Task<QJsonValue> Client::rpc(QString name, QJsonObject params)
{
    const QByteArray text = co_await rpcText(std::move(name), std::move(params));
    co_return parseJson(text).value_or(QJsonValue());
}

} // namespace supabase
