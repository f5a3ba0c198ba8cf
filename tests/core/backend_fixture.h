// The in-process stand-in as the peer of the service tests, with its test
// controls (seeding, faults, journal, OAuth mode) and the session service
// pointed at it with an in-memory secret store.
#pragma once

#include <local_backend_server.h>
#include <supabase/secret_store.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>

#include <memory>

namespace coretest {

struct ControlAnswer {
    int status = 0;
    QJsonValue json;
};

class BackendFixture {
public:
    // The stand-in as the app's tests start it: every sign-up and sign-in
    // derives a password key, which at the full work factor costs half a
    // second under the sanitizers, and these tests sign in a lot.
    static localbackend::ServerOptions testOptions()
    {
        localbackend::ServerOptions options;
        options.passwordHashIterations = 1000;
        return options;
    }

    explicit BackendFixture(localbackend::ServerOptions options = testOptions());
    ~BackendFixture();

    localbackend::Server &server() { return *server_; }
    supabase::MemorySecretStore &secrets() { return *secrets_; }

    // A request to the test controls; waits for the answer.
    ControlAnswer control(const QByteArray &method, const QString &path, const QJsonValue &body = QJsonValue::Undefined);
    // A user who can sign in with this password; answers the user id.
    QString seedUser(const QString &email, const QString &password = QStringLiteral("secret123"));
    void fault(const QJsonObject &fault);
    // Journal entries for one path (exact), oldest first.
    QJsonArray journal(const QString &path);
    int calls(const QString &path) { return int(journal(path).size()); }

    // Points the session service at the stand-in and initialises it;
    // false when initialisation failed.
    bool startSessionService();
    // Signs in through the session service; false on failure.
    bool signIn(const QString &email, const QString &password = QStringLiteral("secret123"));

private:
    std::unique_ptr<localbackend::Server> server_;
    std::unique_ptr<supabase::MemorySecretStore> secrets_;
    QNetworkAccessManager network_;
};

} // namespace coretest
