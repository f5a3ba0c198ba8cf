#pragma once

// Transfers to and from signed object addresses: plain HTTP, no auth
// headers (the address itself is the permission). Bodies are streamed from
// and to disk, never held whole in memory.

#include "supabase/transport.h"

#include <QByteArray>
#include <QFileDevice>
#include <QIODevice>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace supabase {

struct TransferProgress
{
    qint64 done = 0;
    qint64 total = 0;
    qint64 elapsedMs = 0;

    double fraction() const { return total > 0 ? double(done) / double(total) : 0.0; }
    // Mebibytes per second, the elapsed time counted as at least 1 ms.
    double mibPerSecond() const;
};

struct TransferOptions
{
    // No byte moved either way for this long fails the transfer.
    std::chrono::milliseconds inactivity{std::chrono::seconds(60)};
    // Not owned. Null: the process-wide manager.
    QNetworkAccessManager *manager = nullptr;
    std::function<void(const TransferProgress &)> progress;
    // Downloads: called with the path of the temporary file as soon as it
    // exists, so a caller can remove it should the process end before the
    // download does. The download itself removes or renames it.
    std::function<void(const QString &temporaryPath)> temporaryCreated;
};

struct PutResult
{
    int status = 0;
    QByteArray etag;   // the answer's ETag header, as sent (quotes included)
    QByteArray body;   // the answer's body (an error document on refusal)
    qint64 bytesSent = 0;
    qint64 elapsedMs = 0;
    bool ok() const { return status >= 200 && status < 300; }
};

struct DownloadResult
{
    int status = 0;
    qint64 bytes = 0;  // bytes written to the file (200 only)
    QByteArray body;   // the refusal's body when the status is not 200
    bool ok() const { return status == 200; }
};

// PUT of a whole file, read from disk as it is sent. Throws
// FileTransferException when the file cannot be opened ("File not found: "
// and the path when it does not exist) and SocketException when no answer
// arrives (refused, dropped, silent past the inactivity time-out); any HTTP
// answer is returned, refusals included.
QCoro::Task<PutResult> putFile(QUrl url, QString path, QByteArray contentType, TransferOptions options = {});

// PUT of `length` bytes of the file from `offset`, sent with its
// Content-Length; only that range is read, as it is sent.
QCoro::Task<PutResult> putFileRange(QUrl url, QString path, qint64 offset, qint64 length, QByteArray contentType,
                                    TransferOptions options = {});

// GET into a temporary file beside `finalPath`, readable by the user alone
// while it is written, renamed to `finalPath` (replacing what is there) only
// when the answer is 200, complete, and its length matches Content-Length.
// The file then has the mode of the file it replaces, or else the mode a new
// file gets under the umask. Any other status leaves no file and is
// returned with its body. Throws SocketException when the connection fails
// or goes silent, FileTransferException when the file cannot be written or
// the length does not match ("File size mismatch: expected N, got M").
QCoro::Task<DownloadResult> downloadToFile(QUrl url, QString finalPath, TransferOptions options = {});

// The mode a new file gets under the process's umask (0666 masked).
QFileDevice::Permissions newFilePermissions();

// The building blocks, shared with storage uploads: a file range as a
// device (throws FileTransferException), and one request whose body is
// streamed from a device.
std::unique_ptr<QIODevice> openFileRange(const QString &path, qint64 offset, qint64 length);
QCoro::Task<PutResult> sendDevice(QByteArray method, QUrl url, std::unique_ptr<QIODevice> device,
                                  QByteArray contentType, HeaderList headers, TransferOptions options);

} // namespace supabase
