/*
 * Sends one HTTP request at a time and blocks until it finishes or times out, returning the
 * status, body, lower-cased headers and parsed JSON as an Answer. Peer keeps the base URL, the
 * anon key and the test token, taken either from an in-process Server or from what a separate
 * process printed at start. api adds the apikey and bearer headers, and control sends to the test
 * routes with the test token. signUp and signIn turn the auth answer into a Session.
 */
#pragma once

// A plain HTTP peer for the stand-in's tests: QNetworkAccessManager, waited on
// synchronously, so every case reads as request -> answer.

#include "local_backend_server.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

// On a timeout only timedOut is set and every other field keeps its default; json stays undefined
// when the body is empty or not JSON.
struct Answer {
    int status = 0;
    QByteArray body;
    QJsonValue json;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    bool timedOut = false;
    // Keys are stored lower-cased, so lookups must use lower case, such as "content-range".
    QHash<QByteArray, QByteArray> headers;

    QJsonObject obj() const { return json.toObject(); }
    QJsonArray arr() const { return json.toArray(); }
};

// The stand-in as these tests start it. Every sign-up and sign-in derives a
// password key; at the stand-in's full work factor that is half a second
// under the sanitizers, and these tests sign up several users per case.
// Tests of the hashing itself set their own count.
inline localbackend::ServerOptions quickOptions()
{
    localbackend::ServerOptions options;
    options.passwordHashIterations = 1000;
    return options;
}

struct Session {
    QString userId;
    QString access;
    QString refresh;
    QString email;
};

class Peer {
public:
    explicit Peer(const localbackend::Server &server) : base_(server.baseUrl()), anon_(server.anonKey()), token_(server.testToken()) {}
    // A stand-in in another process, from what it printed at start.
    Peer(const QUrl &base, const QString &anonKey, const QString &testToken) : base_(base), anon_(anonKey), token_(testToken) {}

    Answer send(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body = {},
                const QList<std::pair<QByteArray, QByteArray>> &headers = {}, int timeoutMs = 10000)
    {
        // The path is appended to the base as text, so it must start with '/'.
        return sendTo(method, QUrl(base_.toString() + pathAndQuery, QUrl::StrictMode), body, headers, timeoutMs);
    }

    // Any address, such as a signed object-store one.
    Answer sendTo(const QByteArray &method, const QUrl &url, const QByteArray &body = {},
                  const QList<std::pair<QByteArray, QByteArray>> &headers = {}, int timeoutMs = 10000)
    {
        QNetworkRequest req(url);
        // Redirects come back as answers with their 3xx status rather than being followed.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (!body.isEmpty())
            req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        for (const auto &[k, v] : headers)
            req.setRawHeader(k, v);
        QNetworkReply *reply = nam_.sendCustomRequest(req, method, body);
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The loop ends on whichever comes first, the reply finishing or the timer firing.
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
        loop.exec();
        Answer a;
        // Still unfinished means the timer fired; the reply is aborted and the body is never read.
        if (!reply->isFinished()) {
            a.timedOut = true;
            reply->abort();
            reply->deleteLater();
            return a;
        }
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.error = reply->error();
        a.body = reply->readAll();
        for (const auto &[k, v] : reply->rawHeaderPairs())
            a.headers.insert(k.toLower(), v);
        QJsonParseError err;
        // Wrapping the body in brackets lets a top-level scalar, such as 42, parse as well as an
        // object or array.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + a.body + "]", &err);
        // An empty body would parse as an empty array, whose first() has nothing to return, so it
        // is skipped.
        if (err.error == QJsonParseError::NoError && !a.body.trimmed().isEmpty())
            a.json = doc.array().first();
        reply->deleteLater();
        return a;
    }

    static QByteArray json(const QJsonValue &v)
    {
        // The reverse of the same trick: 5 becomes "[5]", and stripping the brackets leaves "5",
        // so scalars serialize too.
        const QByteArray w = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        return w.mid(1, w.size() - 2);
    }

    // A request as the app makes it: apikey, and the user's bearer (or the anon key).
    Answer api(const QByteArray &method, const QString &path, const QJsonValue &body = QJsonValue::Undefined,
               const QString &access = {}, QList<std::pair<QByteArray, QByteArray>> headers = {}, int timeoutMs = 10000)
    {
        headers.append({"apikey", anon_.toUtf8()});
        // Without a user's token, the anon key serves as the bearer.
        headers.append({"Authorization", "Bearer " + (access.isEmpty() ? anon_ : access).toUtf8()});
        return send(method, path, body.isUndefined() ? QByteArray() : json(body), headers, timeoutMs);
    }

    Answer control(const QByteArray &method, const QString &path, const QJsonValue &body = QJsonValue::Undefined)
    {
        // Only the test token is sent here; no apikey or bearer is added.
        return send(method, QStringLiteral("/__test/") + path, body.isUndefined() ? QByteArray() : json(body),
                    {{"X-Test-Token", token_.toUtf8()}});
    }

    Session signUp(const QString &email, const QString &password = QStringLiteral("secret123"))
    {
        const Answer a = api("POST", QStringLiteral("/auth/v1/signup"),
                             QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
        return sessionOf(a, email);
    }

    Session signIn(const QString &email, const QString &password = QStringLiteral("secret123"))
    {
        const Answer a = api("POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                             QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
        return sessionOf(a, email);
    }

    static Session sessionOf(const Answer &a, const QString &email)
    {
        const QJsonObject o = a.obj();
        // Missing fields become empty strings, so a failed sign-up yields a Session with an empty
        // access token, which callers test for.
        return Session{o.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(),
                       o.value(QStringLiteral("access_token")).toString(), o.value(QStringLiteral("refresh_token")).toString(),
                       email};
    }

    // The payload of a JWT, decoded.
    static QJsonObject claims(const QString &jwt)
    {
        // The payload is decoded but its signature is not checked; anything without three
        // dot-separated parts gives an empty object.
        const QList<QByteArray> parts = jwt.toLatin1().split('.');
        if (parts.size() != 3)
            return {};
        return QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding)).object();
    }

    QNetworkAccessManager &nam() { return nam_; }

private:
    QNetworkAccessManager nam_;
    QUrl base_;
    QString anon_;
    QString token_;
};
