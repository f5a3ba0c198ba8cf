/*
 * Sends HTTP requests through QNetworkAccessManager as coroutines, and converts JSON to and from
 * bytes. sendRequest builds the QNetworkRequest and attaches an inactivity timer from
 * watchInactivity. It also adds a size guard on download progress, then waits for the reply and
 * fills an HttpResponse. The timer and the guard abort the reply and record why in flags held by
 * shared_ptr, so the lambdas and the coroutine read the same value. failureText later turns those
 * flags and the Qt error into a readable message.
 */
#include "supabase/transport.h"

#include "supabase/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace supabase {

// The lookup ignores case and returns the first match. A missing header and an empty one both give
// an empty QByteArray.
QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return {};
}

// A timeout is reported before an oversized answer, which is reported before the Qt network error.
QString HttpResponse::failureText() const
{
    if (timedOut)
        return QStringLiteral("Connection timed out: no data was received or sent for a while");
    if (tooLarge) {
        const qint64 mib = 1024 * 1024;
        // Uses the largest unit that divides the limit evenly. For example, 5242880 gives "5 MiB",
        // 2048 gives "2 KiB" and 1536 gives "1536 bytes".
        const QString limit = maxAnswerBytes % mib == 0 ? QStringLiteral("%1 MiB").arg(maxAnswerBytes / mib)
            : maxAnswerBytes % 1024 == 0                ? QStringLiteral("%1 KiB").arg(maxAnswerBytes / 1024)
                                                        : QStringLiteral("%1 bytes").arg(maxAnswerBytes);
        return QStringLiteral("The server's answer is larger than %1, the most this client reads").arg(limit);
    }
    switch (networkError) {
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("Connection closed before a full answer was received");
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Connection refused");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Network error: host not found");
    default:
        return QStringLiteral("Network error: ") + networkErrorText;
    }
}

// The returned unique_ptr owns the timer, so destroying it stops the watch. The timeout lambda
// sets the shared flag before aborting, which lets the caller tell a timeout from other aborts.
std::unique_ptr<QObject> watchInactivity(QNetworkReply *reply, std::chrono::milliseconds inactivity,
                                         std::shared_ptr<bool> timedOut, InactivityStart start)
{
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setInterval(inactivity);
    QTimer *rawTimer = timer.get();
    QObject::connect(rawTimer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    // start() on a running single-shot timer restarts the full interval, so each sign of traffic
    // grants a fresh inactivity period.
    const auto restart = [rawTimer] { rawTimer->start(); };
    QObject::connect(reply, &QNetworkReply::uploadProgress, rawTimer, restart);
    QObject::connect(reply, &QNetworkReply::downloadProgress, rawTimer, restart);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, rawTimer, restart);
    QObject::connect(reply, &QIODevice::readyRead, rawTimer, restart);
    // A queued request leaves the queue with one of these: a new connection
    // starts for it, or its head goes out on an idle one.
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, rawTimer, restart);
    QObject::connect(reply, &QNetworkReply::requestSent, rawTimer, restart);
    // Without AtOnce, the clock first runs on the first of the signals above. A request still
    // waiting in the manager's queue therefore cannot time out.
    if (start == InactivityStart::AtOnce)
        rawTimer->start();
    return timer;
}

QCoro::Task<HttpResponse> sendRequest(QPointer<QNetworkAccessManager> manager, HttpRequest request,
                                      std::chrono::milliseconds inactivity)
{
    HttpResponse response;
    // Without a manager nothing is sent. The response carries only an error, so answered() code
    // paths see a failure.
    if (!manager) {
        response.networkError = QNetworkReply::UnknownNetworkError;
        response.networkErrorText = QStringLiteral("no network access manager");
        co_return response;
    }

    QNetworkRequest netRequest(request.url);
    for (const auto &[name, value] : request.headers)
        netRequest.setRawHeader(name, value);
    // Our own clock below decides when a request is dead.
    netRequest.setTransferTimeout(0);

    // Only a GET without a body uses get(). Every other method, including a GET with a body, goes
    // through sendCustomRequest.
    QNetworkReply *reply = request.body.isEmpty() && request.method == "GET"
        ? manager->get(netRequest)
        : manager->sendCustomRequest(netRequest, request.method, request.body);
    // deleteLater frees the reply after the coroutine leaves, on every return path after this
    // line.
    std::unique_ptr<QNetworkReply, QScopedPointerDeleteLater> owned(reply);

    auto timedOut = std::make_shared<bool>(false);
    auto watcher = watchInactivity(reply, inactivity, timedOut);
    // The announced length refuses an oversized answer before its body
    // comes; counting what arrived catches one sent without a length.
    auto tooLarge = std::make_shared<bool>(false);
    const qint64 limit = request.maxAnswerBytes;
    // total is -1 when the server gives no length, so only the received count can trip the limit
    // then. For example, with a limit of 1000 and a Content-Length of 5000, the first progress
    // report aborts. The flag stops a second abort.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge, limit](qint64 received, qint64 total) {
        if (!*tooLarge && (received > limit || total > limit)) {
            *tooLarge = true;
            reply->abort();
        }
    });

    co_await reply;
    // Dropped right after the reply finishes, so the timer cannot fire on a finished reply.
    watcher.reset();

    response.timedOut = *timedOut;
    // An abort by the timer can also raise progress, so a timeout wins and tooLarge is reported
    // only without one.
    response.tooLarge = *tooLarge && !response.timedOut;
    response.maxAnswerBytes = limit;
    response.networkError = reply->error();
    response.networkErrorText = reply->errorString();
    // After our own abort, status, headers and body are left at their defaults.
    if (!response.timedOut && !response.tooLarge) {
        response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        response.headers = reply->rawHeaderPairs();
        response.body = reply->readAll();
    }
    co_return response;
}

// Empty or whitespace-only text gives a JSON null, not nullopt.
std::optional<QJsonValue> parseJson(const QByteArray &text)
{
    const QByteArray trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QJsonValue(QJsonValue::Null);
    // QJsonDocument takes only objects and arrays at the top; a procedure
    // may answer a bare scalar, so parse every answer inside an array.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + trimmed + "]", &error);
    // The size check rejects input that the brackets would turn into several values. For example,
    // "1,2" becomes "[1,2]" with two items and yields nullopt, while "42" becomes "[42]" and
    // yields 42.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

QByteArray toJson(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // Scalars are written inside a one-item compact array, and the outer brackets are then cut
    // off. For example, the string abc becomes ["abc"] and then "abc" with its quotes.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace supabase
