/*
 * Runs a local test server for core tests and lets each test drive both that server and the app's
 * session services against it. The constructor starts the server and the destructor resets the
 * session and device singletons, so each fixture begins and ends with fresh services. `control`
 * sends a JSON request carrying the server's test token, and `seedUser`, `fault` and `journal` are
 * thin wrappers that post users or faults and read back recorded requests. `startSessionService`
 * must run before `signIn`, since it is what points the session service at this server and its
 * in-memory secret store.
 */
#include "backend_fixture.h"

#include "test_support.h"

#include "services/auth_refresh.h"
#include "services/device_service.h"
#include "services/supabase_service.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>

namespace coretest {

BackendFixture::BackendFixture(localbackend::ServerOptions options)
    : server_(std::make_unique<localbackend::Server>(options)), secrets_(std::make_unique<supabase::MemorySecretStore>())
{
    // Without a listening server no test in the fixture can run, so a failed start ends the
    // process at once instead of failing later requests one by one.
    if (!server_->start())
        qFatal("the stand-in could not listen");
}

// Both singletons outlive the fixture, so they are reset here; otherwise the next test would
// inherit a session pointed at a server that has already stopped.
BackendFixture::~BackendFixture()
{
    quorvel::SupabaseService::instance().resetForTest();
    quorvel::DeviceService::instance().resetForTest();
}

ControlAnswer BackendFixture::control(const QByteArray &method, const QString &path, const QJsonValue &body)
{
    // The path is resolved against the server's base URL, and every control call carries the
    // server's test token in its header.
    QNetworkRequest request(server_->baseUrl().resolved(QUrl(path)));
    request.setRawHeader("X-Test-Token", server_->testToken().toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QByteArray payload;
    // Only objects and arrays are serialised; any other value, including the default, sends an
    // empty body.
    if (body.isObject())
        payload = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        payload = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    QNetworkReply *reply = network_.sendCustomRequest(request, method, payload);
    // After 10 s the reply is aborted so that it finishes, and the answer is then read from
    // whatever it holds.
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
        reply->abort();
    ControlAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    // A body that is not an array is read as an object, so an empty or unparseable reply yields an
    // empty object.
    answer.json = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    reply->deleteLater();
    return answer;
}

QString BackendFixture::seedUser(const QString &email, const QString &password)
{
    // Returns the "id" field of the seeded user, or an empty string if the reply has none.
    return control("POST", "/__test/seed/user", QJsonObject{{"email", email}, {"password", password}})
        .json.toObject()
        .value("id")
        .toString();
}

void BackendFixture::fault(const QJsonObject &fault) { control("POST", "/__test/faults", fault); }

QJsonArray BackendFixture::journal(const QString &path)
{
    QUrlQuery query;
    query.addQueryItem("path", path);
    // The journal filter goes into a percent-encoded query item, so paths containing "?" or "&"
    // reach the server intact.
    return control("GET", "/__test/journal?" + query.toString(QUrl::FullyEncoded)).json.toArray();
}

bool BackendFixture::startSessionService()
{
    auto &service = quorvel::SupabaseService::instance();
    // Both singletons are reset before the config is set, so a second call in the same test starts
    // over instead of stacking on an earlier session.
    service.resetForTest();
    quorvel::DeviceService::instance().resetForTest();
    service.setBackendConfig({server_->baseUrl(), server_->anonKey(), secrets_.get()});
    auto init = start(service.initialize());
    // True only if initialisation finished within 10 s and recorded no error; a timeout and a
    // failure look the same to the caller.
    return QTest::qWaitFor([&] { return init->done; }, 10000) && !init->error;
}

bool BackendFixture::signIn(const QString &email, const QString &password)
{
    auto result = start(quorvel::SupabaseService::instance().signInWithEmail(email, password));
    // Same rule as the start-up: finished within 10 s and no error, otherwise false.
    return QTest::qWaitFor([&] { return result->done; }, 10000) && !result->error;
}

} // namespace coretest
