#pragma once

#include "database.h"
#include "http.h"
#include "local_backend_server.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include <deque>
#include <optional>
#include <functional>
#include <memory>

namespace localbackend {

class TransferArea;  // transfer_area.h: storage, object store, sending functions, realtime

class HttpFrontEnd : public QAbstractHttpServer {
public:
    using Handler = std::function<void(const Request &, std::shared_ptr<ReplyChannel>)>;
    explicit HttpFrontEnd(Handler handler) : handler_(std::move(handler)) {}

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    Handler handler_;
};

// Settings a test may change while the server runs.
struct RuntimeSettings {
    int accessTokenLifetimeSeconds = 3600;
    bool autoConfirm = true;
    int challengeExpirySeconds = 300;
    int refreshTokenReuseIntervalSeconds = 10;
    int mailIntervalSeconds = 60;
    int reauthenticationWindowSeconds = 300;
    // Request bodies of the main port: JSON routes, and file uploads (public
    // buckets, crash envelopes). Larger ones are answered 413 unread.
    qint64 maxJsonBodyBytes = qint64(4) << 20;
    qint64 maxUploadBodyBytes = qint64(50) << 20;
    // One answer of the REST tables, reckoned from the selected values before
    // any of it is built: past it the request is refused with 400, so that
    // no single request holds the server (it serves one at a time) for
    // seconds or leaves it hundreds of MiB larger.
    qint64 maxAnswerBytes = qint64(16) << 20;
    // The crash inbox keeps what a test run sends, not a flood: past either
    // bound a new envelope is refused and the stored ones stay.
    int crashInboxMaxEnvelopes = 200;
    qint64 crashInboxMaxBytes = qint64(200) << 20;
    // Brute force: failed password sign-ins per address, and failed
    // password or code checks per user (factor verify, account deletion),
    // within a window; wrong codes one authenticator challenge allows;
    // friend look-ups per caller within their own window.
    int failureLimit = 5;
    int failureWindowSeconds = 300;
    int challengeAttemptLimit = 3;
    int lookupLimit = 30;
    int lookupWindowSeconds = 60;
};

// The signed-in user a request acts for, from its bearer token.
struct Caller {
    QString userId;
    QString sessionId;
    QString email;
    QJsonObject claims;
};

// An auth failure, shaped by the request's API version when sent.
struct AuthFailure {
    int status;
    QString code;
    QString message;
    QJsonObject extra;
};
[[noreturn]] void authFail(int status, const QString &code, const QString &message,
                           const QJsonObject &extra = {});

class Backend {
public:
    explicit Backend(ServerOptions options);
    ~Backend();

    bool start();

    ServerOptions options;
    RuntimeSettings settings;
    QByteArray jwtSecret;
    QString testToken;
    std::unique_ptr<Db> db;
    std::unique_ptr<HttpFrontEnd> http;
    std::unique_ptr<TransferArea> transferArea;
    quint16 port = 0;
    qint64 clockOffsetMs = 0;

    // clock
    QDateTime now() const;
    qint64 nowSecs() const { return now().toSecsSinceEpoch(); }
    QString nowIso() const;
    static QString iso(const QDateTime &t);
    QString baseUrl() const;

    // dispatch
    void handle(const Request &request, std::shared_ptr<ReplyChannel> channel);
    Response route(const Request &request);

    // areas
    Response handleAuth(const Request &request, const QString &sub);
    Response handleRest(const Request &request, const QString &table);
    Response handleRpc(const Request &request, const QString &name);
    Response handleFunction(const Request &request, const QString &name);
    Response handleTest(const Request &request, const QString &sub, std::shared_ptr<ReplyChannel> channel);

    // auth pieces shared with the other areas
    struct Bearer {
        QString token;             // empty when the request has none
        int status = 0;            // crypto::JwtStatus of the token
        std::optional<Caller> caller;  // set for a valid token of an existing user
    };
    Bearer bearer(const Request &request);
    Caller requireAuthCaller(const Request &request);         // auth-server errors
    std::optional<Caller> restCaller(const Request &request);  // REST errors; none for the anon key
    Caller functionCaller(const Request &request);             // function-gateway errors
    QJsonObject userObject(const QString &userId);
    QJsonObject newSession(const QString &userId, const QString &amrMethod);
    QJsonObject sessionAnswer(const QString &userId, const QString &sessionId, const QString &refreshToken);
    QString issueRefreshToken(const QString &sessionId, const QString &userId, const QString &parentHash);
    bool hasVerifiedFactor(const QString &userId);
    QString sessionAal(const QString &sessionId);
    bool recentlySignedIn(const QString &sessionId);
    QString createUser(const QString &email, const QString &password, bool confirmed,
                       const QJsonObject &metadata, const QString &provider);
    bool checkPassword(const QString &userId, const QString &password);
    bool checkTotp(const QString &userId, const QString &code);
    void deleteUserEverywhere(const QString &userId);

    // Rate limits: how many events of a kind a subject (an address or a
    // user id) had within the last windowSeconds, and recording one.
    int recentEvents(const QString &kind, const QString &subject, int windowSeconds);
    void recordEvent(const QString &kind, const QString &subject);
    void clearEvents(const QString &kind, const QString &subject);

    // mail
    bool mailAllowed(const QString &to, const QString &kind, int *waitSeconds = nullptr);
    void sendMail(const QString &to, const QString &kind, const QString &subject, const QString &body,
                  const QString &code, const QString &link);

    // OAuth test control
    struct OAuthControl {
        QString mode = QStringLiteral("page");
        QString email;
        QString error;
        QString errorDescription;
    } oauth;

    // fault injection
    struct Fault {
        QString id;
        QString method;
        QString path;
        QString queryContains;  // empty: any query
        int status = 0;
        QByteArray body;
        bool bodyIsJson = false;
        QList<std::pair<QByteArray, QByteArray>> headers;
        int delayMs = 0;
        bool drop = false;
        int remaining = 1;
        int skip = 0;  // matching requests still let through before the fault hits
        // The object store reads the request's body at most this fast (0:
        // as fast as it comes), so the sender sees its upload crawl.
        qint64 bodyBytesPerSecond = 0;
    };
    QList<Fault> faults;
    std::optional<Fault> takeFault(const Request &request);

    // journal
    struct JournalEntry {
        qint64 id;
        QString at;
        QString method;
        QString path;
        QString query;
        QHash<QByteArray, QByteArray> headers;
        QByteArray body;       // at most kJournalBodyPrefix bytes of it
        qint64 bodySize = 0;   // the whole body's size
        int status = 0;
    };
    // The journal keeps the start of each body only: whole bodies of many
    // large requests, unauthenticated ones included, would grow the server
    // without bound.
    static constexpr qsizetype kJournalBodyPrefix = 64 * 1024;
    std::deque<JournalEntry> journal;
    qint64 nextJournalId = 1;
    void addToJournal(JournalEntry entry);
    void setJournalStatus(qint64 id, int status);
    qint64 bodyLimit(const QByteArray &target) const;

    // Plain text of the token a used refresh token was rotated into, kept in
    // memory only, to answer a client that raced itself within the reuse window.
    QHash<QString, QString> rotatedChildren;

    void resetAll();
    void resetSettings();

private:
    Response authorizeEndpoint(const Request &request);
    Response authorizeDecision(const Request &request);
    Response finalizeEmailChangeLink(const Request &request);
    std::optional<Response> oauthAnswer(const QString &redirect, const QString &provider,
                                        const QString &challenge, const QString &method,
                                        const QString &mode, const QString &email,
                                        const QString &error, const QString &description);
};

// helpers shared by the areas
QJsonValue sqlToJson(const QVariant &v);
QString jsonString(const QJsonObject &o, const QString &key);

} // namespace localbackend
