/*
 * Starts a local backend server for one test run and wraps it. The constructor throws if the
 * server fails to start. client() builds supabase clients aimed at the server's base URL and anon
 * key. Every seeding, inspection, fault and reset helper goes through control(), which sends a
 * request under /__test carrying the server's test token. control() blocks on the reply through
 * await and throws on any non-2xx answer, so a failed setup step stops the test instead of handing
 * back empty data. The server lives exactly as long as the StandIn that owns it.
 */
#pragma once

// The stand-in server in the test process, its /__test/ controls, and a
// client pointed at it.

#include "await_task.h"

#include "local_backend_server.h"

#include "supabase/client.h"
#include "supabase/secret_store.h"
#include "supabase/transport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <memory>
#include <stdexcept>

namespace testsupport {

// Owns the server through a unique_ptr, so a StandIn can be moved but not copied.
class StandIn
{
public:
    explicit StandIn(localbackend::ServerOptions options = defaultOptions())
        : m_server(std::make_unique<localbackend::Server>(options))
    {
        // A failed start is raised as an exception rather than returned as a flag, so a fixture
        // can never carry on against a server that is not listening.
        if (!m_server->start())
            throw std::runtime_error("stand-in server did not start");
    }

    static localbackend::ServerOptions defaultOptions()
    {
        localbackend::ServerOptions options;
        options.passwordHashIterations = 1000;  // tests sign in a lot
        return options;
    }

    localbackend::Server &server() { return *m_server; }
    QUrl baseUrl() const { return m_server->baseUrl(); }
    // Builds a fresh Config from the server's current base URL and anon key on each call, so
    // clients always match the running server.
    supabase::Config config() const { return supabase::Config(m_server->baseUrl(), m_server->anonKey()); }

    // A client with its own store (or the given one) and a short time-out.
    std::unique_ptr<supabase::Client> client(supabase::SecretStore *store = nullptr,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) const
    {
        supabase::ClientOptions options;
        options.secretStore = store;
        options.requestTimeout = timeout;
        return std::make_unique<supabase::Client>(config(), options);
    }

    // One /__test/ request; throws unless it answers 2xx.
    QJsonValue control(const QByteArray &method, const QString &path, const QJsonValue &body = QJsonValue::Undefined)
    {
        supabase::HttpRequest request;
        request.method = method;
        // The path is appended to the string form of the base URL, so it must begin with '/'.
        // table() and journal() put their query strings inside this path.
        request.url = QUrl(m_server->baseUrl().toString() + QStringLiteral("/__test") + path);
        request.headers.emplaceBack("X-Test-Token", m_server->testToken().toUtf8());
        // A body is sent only when one is given. GET controls and reset go out with neither a body
        // nor a Content-Type header.
        if (!body.isUndefined()) {
            request.headers.emplaceBack("Content-Type", "application/json");
            request.body = supabase::toJson(body);
        }
        // Uses the shared network manager with its own 10 s limit, independent of any client's
        // request time-out.
        const supabase::HttpResponse response =
            await(supabase::sendRequest(supabase::sharedNetworkAccessManager(), request, std::chrono::seconds(10)));
        // The exception message carries the method, path, status and body, so a failed control
        // call explains itself in the test log.
        if (!response.ok())
            throw std::runtime_error(("test control " + method + " " + path.toUtf8() + " answered "
                                      + QByteArray::number(response.status) + " " + response.body)
                                         .toStdString());
        // An empty or unparseable body becomes a null QJsonValue. Callers' toObject() or toArray()
        // then give empty results instead of throwing.
        return supabase::parseJson(response.body).value_or(QJsonValue());
    }

    // Seeds a confirmed user; answers its id.
    QString seedUser(const QString &email, const QString &password = QStringLiteral("secret123"),
                     const QJsonObject &extra = {})
    {
        // The extra fields are copied in first, so email and password always replace any keys of
        // the same name in extra.
        QJsonObject body = extra;
        body.insert(QStringLiteral("email"), email);
        body.insert(QStringLiteral("password"), password);
        return control("POST", QStringLiteral("/seed/user"), body).toObject().value(QStringLiteral("id")).toString();
    }

    QJsonArray seed(const QString &table, const QJsonValue &rows)
    {
        // Rows go to the server as given, whether a single object or an array, and the answer is
        // read as an array.
        return control("POST", QStringLiteral("/seed/") + table, rows).toArray();
    }

    QJsonArray table(const QString &name, const QUrlQuery &where = {})
    {
        QString path = QStringLiteral("/table/") + name;
        // An empty filter adds no '?', so the request asks for the whole table.
        if (!where.isEmpty())
            path += QLatin1Char('?') + where.query(QUrl::FullyEncoded);
        return control("GET", path).toArray();
    }

    QString addFault(const QJsonObject &fault)
    {
        return control("POST", QStringLiteral("/faults"), fault).toObject().value(QStringLiteral("id")).toString();
    }

    QJsonArray journal(const QString &path, const QString &method = {})
    {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("path"), path);
        // Without a method, the journal is filtered by path alone.
        if (!method.isEmpty())
            query.addQueryItem(QStringLiteral("method"), method);
        return control("GET", QStringLiteral("/journal?") + query.query(QUrl::FullyEncoded)).toArray();
    }

    // Clears the server's state. The server object and its base URL stay the same, so clients
    // built earlier still point at it.
    void reset() { control("POST", QStringLiteral("/reset")); }

private:
    std::unique_ptr<localbackend::Server> m_server;
};

} // namespace testsupport
