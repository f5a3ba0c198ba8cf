#pragma once

// The stand-in's transfer side: public buckets, the object store behind
// signed addresses, the sending functions, the history procedures, realtime
// and the crash-report inbox. The dispatcher hands requests here through the
// handle* functions; each answers nullopt for what is not its own.

#include "http.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

class QWebSocket;

namespace localbackend {

class Backend;
class ObjectStore;
class RealtimeHub;

struct TransferSettings {
    int historyDays = 3;
    qint64 partSize = 8 * 1024 * 1024;
    int maxConcurrency = 4;
    int uploadTtlSeconds = 3600;
    int maxDownloadTtlSeconds = 3600;
    // The largest object one upload may announce or send (multipart or single).
    qint64 maxObjectBytes = qint64(64) << 30;
    // Unfinished multipart uploads and their parts are removed after this long.
    int multipartExpirySeconds = 24 * 3600;
};

class TransferArea {
public:
    TransferArea(Backend &backend, const QString &blobDirectory);
    ~TransferArea();

    bool start();
    void reset();

    Backend &backend;
    std::unique_ptr<ObjectStore> objects;
    std::unique_ptr<RealtimeHub> realtime;
    TransferSettings settings;
};

// "/storage/v1/..." on the main port.
std::optional<Response> handleStorage(Backend &b, const Request &request);
// "/api/<project>/envelope/" and "/api/<project>/store/".
std::optional<Response> handleCrashInbox(Backend &b, const Request &request);
// create-transfer, update-status, notifications, download-url, signed-url, multipart-*.
std::optional<Response> handleSendingFunction(Backend &b, const Request &request, const QString &name);
// tud, get_unseen_notifications, mark_notifications_seen.
std::optional<Response> handleHistoryProcedure(Backend &b, const Request &request, const QString &name,
                                               const QJsonObject &args);
// The transfer side's own /__test/ controls.
std::optional<Response> handleTransferTestControl(Backend &b, const Request &request, const QString &sub);

// The realtime websocket's path; an upgrade there is handed to the hub.
bool isRealtimePath(const QString &path);

} // namespace localbackend
