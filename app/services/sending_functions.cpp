/*
 * Sends JSON POSTs to the backend's server functions and reads their answers, keeping process-wide
 * settings for time-outs and the network manager. post() turns ordered members into a body and
 * hands it to postBody(), which reads the current access token, builds the request and awaits it
 * through network() with the function inactivity limit. Only a missing answer throws; callers then
 * apply refusal() or answerObject() to the returned response. The test setters overwrite the same
 * static Settings that every later call reads, and resetForTest() restores the defaults.
 */
#include "sending_functions.h"

#include "ordered_json.h"
#include "service_error.h"
#include "supabase_service.h"

#include <supabase/errors.h>

#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QPointer>

namespace quorvel {

namespace {

// Defaults are 30 s for function calls and 60 s for bodies. manager is a QPointer, so a test
// manager that has been destroyed reads as null and network() falls back to the client's manager.
struct Settings {
    std::chrono::milliseconds functions{std::chrono::seconds(30)};
    std::chrono::milliseconds bodies{std::chrono::seconds(60)};
    QPointer<QNetworkAccessManager> manager;
};

Settings &settings()
{
    static Settings s;
    return s;
}

} // namespace

QCoro::Task<supabase::HttpResponse> SendingFunctions::post(QString name, JsonMembers members, QString noSession)
{
    // orderedJsonObject keeps the members in list order, so the server sees the keys in the order
    // the caller listed them.
    return postBody(std::move(name), orderedJsonObject(members), std::move(noSession));
}

QCoro::Task<supabase::HttpResponse> SendingFunctions::postBody(QString name, QByteArray body, QString noSession)
{
    SupabaseService &service = SupabaseService::instance();
    // Read at every call: during a long upload the refresh timer replaces it.
    const std::optional<QString> token = service.accessToken();
    // The token is checked before any request is built, so without a session nothing reaches the
    // network and the caller's own text is thrown.
    if (!token)
        throw ServiceError(noSession);
    supabase::HttpRequest request;
    request.method = "POST";
    request.url = service.client().config().functionUrl(name);
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token->toUtf8()}};
    request.body = body;
    supabase::HttpResponse response = co_await supabase::sendRequest(network(), request, functionInactivity());
    // sendRequest hands back a response even when the connection is refused or goes silent;
    // answered() separates those cases from any HTTP status, error statuses included.
    if (!response.answered())
        throw supabase::SocketException(response.failureText(), response.timedOut);
    co_return response;
}

QString SendingFunctions::refusal(const supabase::HttpResponse &response, const RefusalTexts &texts)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &error);
    // A body that fails to parse, or parses to an array or scalar, gets the status-based text; for
    // example, an HTML page sent with status 502 yields unreadable(502).
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return texts.unreadable(response.status);
    const QJsonObject body = doc.object();
    if (!body.contains(QLatin1String("error")))
        return texts.withoutError;
    const QJsonValue text = body.value(QLatin1String("error"));
    // An `error` that is a number or an object is treated like unreadable JSON, not like a missing
    // key.
    return text.isString() ? text.toString() : texts.unreadable(response.status);
}

QJsonObject SendingFunctions::answerObject(const supabase::HttpResponse &response)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw ServiceError(QStringLiteral("Invalid response format"));
    return doc.object();
}

std::chrono::milliseconds SendingFunctions::functionInactivity() { return settings().functions; }

std::chrono::milliseconds SendingFunctions::bodyInactivity() { return settings().bodies; }

QNetworkAccessManager *SendingFunctions::network()
{
    if (settings().manager)
        return settings().manager;
    return SupabaseService::instance().client().networkAccessManager();
}

void SendingFunctions::setInactivityForTest(std::chrono::milliseconds functions, std::chrono::milliseconds bodies)
{
    settings().functions = functions;
    settings().bodies = bodies;
}

void SendingFunctions::setNetworkForTest(QNetworkAccessManager *manager) { settings().manager = manager; }

// Assigning a fresh Settings restores both limits and drops the test manager in one step.
void SendingFunctions::resetForTest() { settings() = Settings{}; }

} // namespace quorvel
