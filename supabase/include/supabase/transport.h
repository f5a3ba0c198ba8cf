#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace supabase {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    HeaderList headers;
    QByteArray body;
    // An answer body beyond this many bytes is not read: the request fails
    // with HttpResponse::tooLarge set.
    qint64 maxAnswerBytes = 32 * 1024 * 1024;
};

struct HttpResponse
{
    // 0 when no HTTP answer arrived (refused, dropped, timed out).
    int status = 0;
    QString reasonPhrase;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    QString networkErrorText;
    bool timedOut = false;
    // The answer was larger than the request's maxAnswerBytes (then also
    // not answered(): what arrived is dropped).
    bool tooLarge = false;
    qint64 maxAnswerBytes = 0;

    bool answered() const { return status != 0; }
    bool ok() const { return status >= 200 && status < 300; }
    QByteArray header(const QByteArray &name) const;
    // The English text for a request that got no answer.
    QString failureText() const;
};

// One request on the shared manager. The request fails (status 0,
// timedOut set) when no byte moves either way for `inactivity`; progress in
// either direction restarts the clock, so a slow but live body is not cut.
QCoro::Task<HttpResponse> sendRequest(QPointer<QNetworkAccessManager> manager, HttpRequest request,
                                      std::chrono::milliseconds inactivity);

// When the inactivity clock of a request starts.
enum class InactivityStart {
    // When the request is made.
    AtOnce,
    // When the request leaves the manager's queue: its connection starts, or
    // it (or its body, or an answer) moves. The manager sends at most six
    // requests to one host at a time; the others wait, without a byte
    // moving, for a connection. For uploads with a body, whose bytes always
    // show as progress once they go.
    OnTheWire,
};

// Aborts `reply` once no byte has moved either way for `inactivity`, and
// sets `*timedOut`. Progress in either direction restarts the clock. The
// watcher lives as long as the returned object (or the reply).
std::unique_ptr<QObject> watchInactivity(QNetworkReply *reply, std::chrono::milliseconds inactivity,
                                         std::shared_ptr<bool> timedOut,
                                         InactivityStart start = InactivityStart::AtOnce);

// JSON text to a value, scalars included ("true", "3", "\"x\"", "null").
// Empty input is null. Returns nullopt when the text is not JSON.
std::optional<QJsonValue> parseJson(const QByteArray &text);
QByteArray toJson(const QJsonValue &value);

} // namespace supabase
