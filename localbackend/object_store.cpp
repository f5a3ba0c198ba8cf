/*
 * Serves object reads and writes on a separate loopback listener whose URLs carry an HMAC over
 * operation, key, expiry and upload part. ObjectStore owns the listener and the blob directory,
 * and gives each new connection an ObjectConnection. That connection handles one request at a
 * time: it journals the request, applies any injected fault, checks signature and method, then
 * either streams a stored file out or writes the body to a new blob or to its offset in a
 * multipart upload file before recording it in the database. Free functions check keys and content
 * types, build response headers, and list, find or sweep blob files.
 */
#include "object_store.h"

#include "backend.h"
#include "crypto.h"
#include "transfer_area.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QSet>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

namespace localbackend {

namespace {

// A head with no blank line within this many bytes is refused with 431 and the connection is
// closed.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
// Bounds what the socket keeps in memory on either side of a transfer.
constexpr qint64 kSocketBuffer = 512 * 1024;
constexpr qint64 kChunk = 256 * 1024;
// How long a paced body waits before trying to read again when it is ahead of its allowed rate.
constexpr int kPaceMs = 20;
const QString kBucket = QStringLiteral("quorvel");
// Request paths must start with this; the rest of the path is the object key.
const QString kPathPrefix = QStringLiteral("/objects/quorvel/");

// Builds an XML Error document from its arguments as given; callers here pass fixed literals.
QByteArray s3Error(const QByteArray &code, const QByteArray &message)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code + "</Code><Message>" + message
        + "</Message></Error>";
}

// One client connection of the object listener: HTTP/1.1 with keep-alive,
// request bodies with Content-Length only.
class ObjectConnection : public QObject {
public:
    // Parented to the socket, so the connection object dies when the socket is deleted on
    // disconnect. The bounded read buffer leaves unread body bytes in the kernel, so a paced or
    // busy reader slows the sender.
    ObjectConnection(ObjectStore &store, QTcpSocket *socket)
        : QObject(socket), store_(store), b_(store.backend()), socket_(socket)
    {
        socket_->setReadBufferSize(kSocketBuffer);
        pace_.setSingleShot(true);
        pace_.setInterval(kPaceMs);
        connect(&pace_, &QTimer::timeout, this, &ObjectConnection::onReadable);
        connect(socket_, &QTcpSocket::readyRead, this, &ObjectConnection::onReadable);
        connect(socket_, &QTcpSocket::bytesWritten, this, &ObjectConnection::pump);
        connect(socket_, &QTcpSocket::disconnected, this, [this] {
            // A body cut off by the disconnect is abandoned, which removes a half-written
            // single-object file.
            abandonBody();
            socket_->deleteLater();
        });
    }

private:
    // Headers: collecting a head. Body: storing a body. Draining: reading and discarding a body
    // before a refusal. Sending: an answer is going out and nothing is read. Closing: waiting for
    // the disconnect.
    enum class State { Headers, Body, Draining, Sending, Closing };

    // Everything about the request in progress. It is created when a head is parsed and reset once
    // its answer is written.
    struct Pending {
        QString method;
        QString key;
        QHash<QByteArray, QByteArray> headers;
        // The Content-Length; a missing header counts as 0.
        qint64 length = -1;
        bool expectContinue = false;
        SignedOperation op;
        qint64 journalId = 0;
        // Body sink.
        std::unique_ptr<QFile> file;
        QString tempPath;
        qint64 received = 0;
        QCryptographicHash md5{QCryptographicHash::Md5};
        // Byte offset of this part in the shared upload file: (partNumber - 1) times the upload's
        // part size.
        qint64 partOffset = 0;
        // A refusal decided before the body: sent once the body is read.
        std::optional<std::pair<int, QByteArray>> refusal;
        // A slow-body fault: the body is read at most this fast, from the
        // moment its headers were read.
        qint64 bytesPerSecond = 0;
        QElapsedTimer sinceHeaders;
    };

    void onReadable()
    {
        // Loops while there are unread socket bytes or leftovers in buffer_, since one read can
        // hold a head, the start of its body, or a whole pipelined request.
        while (socket_->bytesAvailable() > 0 || !buffer_.isEmpty()) {
            if (state_ == State::Headers) {
                // Reads at most 64 KiB per pass; a head split across several packets is assembled
                // over several readyRead calls.
                buffer_ += socket_->read(kMaxHeaderBytes);
                const qsizetype end = buffer_.indexOf("\r\n\r\n");
                if (end < 0) {
                    if (buffer_.size() > kMaxHeaderBytes)
                        closeWith(431, s3Error("RequestHeaderFieldsTooLarge", "headers too large"));
                    return;
                }
                const QByteArray head = buffer_.left(end);
                // Bytes after the blank line stay in buffer_ as the start of the body or of the
                // next request.
                buffer_.remove(0, end + 4);
                startRequest(head);
                continue;
            }
            if (state_ == State::Body || state_ == State::Draining) {
                QByteArray chunk;
                // Trace: with length 1000 and 400 received, 600 more are wanted. A socket read is
                // capped at 256 KiB, and a read from buffer_ never takes more than this request's
                // body.
                qint64 wanted = pending_->length - pending_->received;
                if (pending_->bytesPerSecond > 0) {
                    wanted = std::min(wanted, paced());
                    if (wanted <= 0)
                        return;
                }
                if (!buffer_.isEmpty()) {
                    chunk = buffer_.left(wanted);
                    buffer_.remove(0, chunk.size());
                } else {
                    chunk = socket_->read(std::min(wanted, kChunk));
                }
                // No data yet: wait for the next readyRead or pace timeout.
                if (chunk.isEmpty())
                    return;
                consumeBody(chunk);
                continue;
            }
            // Sending or closing: the next request waits until the answer is out.
            return;
        }
    }

    // What a slow body may still read now; when nothing, the read resumes
    // a little later, and the sender waits on a full socket meanwhile.
    qint64 paced()
    {
        // Trace: at 1000 B/s after 2500 ms with 2000 received, 500 bytes are due. At 0 or below,
        // the 20 ms timer is started once and calls onReadable again.
        const Pending &p = *pending_;
        const qint64 due = p.bytesPerSecond * p.sinceHeaders.elapsed() / 1000 - p.received;
        if (due <= 0 && !pace_.isActive())
            pace_.start();
        return due;
    }

    // Parses the head, journals the request, applies a matching fault, then checks path,
    // signature, expiry and method. GET and HEAD go to serveObject, and PUT goes to openSink.
    void startRequest(const QByteArray &head)
    {
        pending_ = std::make_unique<Pending>();
        Pending &p = *pending_;
        const QList<QByteArray> lines = head.split('\n');
        // The line must split into exactly three parts with an HTTP/1.x version; anything else
        // gets 400 and the connection is closed.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            closeWith(400, s3Error("BadRequest", "malformed request line"));
            return;
        }
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Trimming drops the '\r' of each line. Lines without a colon, or starting with one,
            // are skipped, and a repeated header name keeps its last value.
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            p.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        p.method = QString::fromLatin1(requestLine[0]).toUpper();
        const QUrl url(QString::fromLatin1(requestLine[1]));
        const QString path = url.path(QUrl::FullyDecoded);
        const QUrlQuery query(url);
        p.expectContinue = p.headers.value("expect").compare("100-continue", Qt::CaseInsensitive) == 0;
        // Only Content-Length framing is supported. With Transfer-Encoding the body's end cannot
        // be found, so the connection is closed after the 411.
        if (p.headers.contains("transfer-encoding")) {
            closeWith(411, s3Error("MissingContentLength", "send the body with a Content-Length"));
            return;
        }
        bool lengthOk = true;
        // Trace: "abc" fails to parse and "-5" is negative; both get 400 with close, since the
        // body's length is unknown.
        p.length = p.headers.contains("content-length") ? p.headers.value("content-length").toLongLong(&lengthOk) : 0;
        if (!lengthOk || p.length < 0) {
            closeWith(400, s3Error("BadRequest", "bad Content-Length"));
            return;
        }

        // The request goes into the stand-in's journal (without its body) and
        // may be hit by an injected fault, as every other request.
        Request journalView;
        journalView.method = p.method;
        journalView.path = path;
        journalView.rawQuery = url.query(QUrl::FullyEncoded);
        journalView.headers = p.headers;
        Backend::JournalEntry entry;
        // Each request is journalled before any check, so refused and dropped requests appear too;
        // setJournalStatus fills in the outcome later.
        entry.id = b_.nextJournalId++;
        entry.at = b_.nowIso();
        entry.method = p.method;
        entry.path = path;
        entry.query = journalView.rawQuery;
        entry.headers = p.headers;
        entry.bodySize = p.length;
        p.journalId = entry.id;
        b_.addToJournal(std::move(entry));
        int delayMs = 0;
        if (const auto fault = b_.takeFault(journalView)) {
            if (fault->drop) {
                // A dropped request is journalled with status 0 and the socket aborted without any
                // answer.
                b_.setJournalStatus(p.journalId, 0);
                socket_->abort();
                return;
            }
            if (fault->bodyBytesPerSecond > 0) {
                p.bytesPerSecond = fault->bodyBytesPerSecond;
                p.sinceHeaders.start();
            }
            if (fault->status > 0) {
                refuse(fault->status, fault->body);
                return;
            }
            // The delay is applied only in the GET and HEAD branch below; a PUT proceeds at once.
            delayMs = fault->delayMs;
        }

        if (!path.startsWith(kPathPrefix)) {
            refuse(404, s3Error("NoSuchBucket", "The specified bucket does not exist"));
            return;
        }
        p.key = path.mid(kPathPrefix.size());
        // Each parameter is read from the URL query; verify rebuilds the signature from them and
        // rejects unsafe keys.
        const auto op = store_.verify(query.queryItemValue(QStringLiteral("op")), p.key,
                                      query.queryItemValue(QStringLiteral("exp")),
                                      query.queryItemValue(QStringLiteral("uploadId")),
                                      query.queryItemValue(QStringLiteral("partNumber")),
                                      query.queryItemValue(QStringLiteral("sig")));
        if (!op) {
            refuse(403, s3Error("SignatureDoesNotMatch", "The request signature we calculated does not match"));
            return;
        }
        // The expiry is in seconds since the epoch and is checked here, not in verify.
        if (op->expires < b_.nowSecs()) {
            refuse(403, s3Error("AccessDenied", "Request has expired"));
            return;
        }
        p.op = *op;
        const bool isGet = p.method == QLatin1String("GET") || p.method == QLatin1String("HEAD");
        // GET and HEAD need op "get". PUT needs "put" or "part". Any other method, such as POST or
        // DELETE, is refused.
        if ((isGet && p.op.op != QLatin1String("get")) || (p.method == QLatin1String("PUT") && p.op.op == QLatin1String("get"))
            || (!isGet && p.method != QLatin1String("PUT"))) {
            refuse(403, s3Error("AccessDenied", "The address does not allow this method"));
            return;
        }
        if (isGet) {
            if (delayMs > 0) {
                // An answer held back: nothing more is read meanwhile, as
                // while an answer is being sent.
                state_ = State::Sending;
                // Stays in Sending while held back, so pipelined bytes wait until this answer is
                // out.
                QTimer::singleShot(delayMs, this, [this] { serveObject(); });
                return;
            }
            serveObject();
            return;
        }
        openSink();
    }

    void openSink()
    {
        Pending &p = *pending_;
        // Too large: the body is not drained, so the 413 closes the connection.
        if (p.length > b_.transferArea->settings.maxObjectBytes) {
            closeWith(413, s3Error("EntityTooLarge", "Your proposed upload exceeds the maximum allowed size"));
            return;
        }
        // A Content-Type is optional, but one that is sent must pass isAcceptableContentType.
        if (p.headers.contains("content-type") && !isAcceptableContentType(p.headers.value("content-type"))) {
            refuse(400, s3Error("InvalidArgument", "Invalid Content-Type"));
            return;
        }
        if (p.op.op == QLatin1String("part")) {
            // Expired uploads are swept first, so a part of an expired upload finds no row and
            // gets 404.
            sweepExpiredUploads(b_);
            const auto upload = b_.db->row(
                QStringLiteral("SELECT * FROM multipart_uploads WHERE upload_id = ? AND object_key = ?"),
                {p.op.uploadId, p.op.key});
            if (!upload || upload->value(QStringLiteral("completed")).toInt() != 0) {
                refuse(404, s3Error("NoSuchUpload", "The specified upload does not exist"));
                return;
            }
            const qint64 size = upload->value(QStringLiteral("size_bytes")).toLongLong();
            const qint64 partSize = upload->value(QStringLiteral("part_size")).toLongLong();
            p.partOffset = qint64(p.op.partNumber - 1) * partSize;
            // Trace: part size 5 MiB and upload size 12 MiB. Part 3 starts at 10 MiB and must be
            // min(5, 2) = 2 MiB long; part 4 starts at 15 MiB, at or past the size, and is
            // refused.
            const qint64 expected = std::min(partSize, size - p.partOffset);
            if (p.partOffset >= size || p.length != expected) {
                refuse(400, s3Error("InvalidPart", "part size does not match the upload"));
                return;
            }
            p.tempPath = store_.uploadPath(p.op.uploadId);
            p.file = std::make_unique<QFile>(p.tempPath);
            // ReadWrite does not truncate, so parts written earlier into the same file are kept;
            // the seek places this part at its offset.
            if (!p.file->open(QIODevice::ReadWrite, kPrivateFile) || !p.file->seek(p.partOffset)) {
                refuse(500, s3Error("InternalError", "cannot open the upload"));
                return;
            }
        } else {
            // A single object goes to a fresh blob file and replaces the old one only in
            // finishBody, after the whole body is written.
            p.tempPath = store_.newBlobPath();
            p.file = std::make_unique<QFile>(p.tempPath);
            if (!p.file->open(QIODevice::WriteOnly, kPrivateFile)) {
                refuse(500, s3Error("InternalError", "cannot store the object"));
                return;
            }
        }
        // 100 Continue is sent only after every check has passed, so a waiting client sends its
        // body only when it will be stored.
        if (p.expectContinue)
            socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
        state_ = State::Body;
        // An empty body has nothing to read and is finished at once.
        if (p.length == 0)
            finishBody();
    }

    // A refusal decided from the headers. A client that waits for "100
    // Continue" never sends its body, so it gets the answer at once and the
    // connection ends; any other client's body is read and dropped first, so
    // it sees the answer rather than a reset.
    void refuse(int status, const QByteArray &body)
    {
        Pending &p = *pending_;
        // With length 0 nothing is pending on the wire, so the connection stays open for the next
        // request.
        if (p.expectContinue || p.length == 0) {
            // Closing keeps any body the client sends later from being parsed as the next request.
            if (p.expectContinue)
                closeWith(status, body);
            else
                respond(status, body, {});
            return;
        }
        p.refusal = std::make_pair(status, body);
        state_ = State::Draining;
    }

    void consumeBody(const QByteArray &chunk)
    {
        Pending &p = *pending_;
        p.received += chunk.size();
        if (state_ == State::Body) {
            // MD5 is kept over the whole body and becomes the ETag.
            p.md5.addData(chunk);
            // After a failed write the rest of the body is still read but discarded, and then
            // answered with 500.
            if (p.file->write(chunk) != chunk.size()) {
                abandonBody();
                p.refusal = std::make_pair(500, s3Error("InternalError", "cannot write the body"));
                state_ = State::Draining;
            }
        }
        if (p.received >= p.length) {
            if (state_ == State::Draining) {
                const auto [status, body] = *p.refusal;
                respond(status, body, {});
            } else {
                finishBody();
            }
        }
    }

    void finishBody()
    {
        Pending &p = *pending_;
        // The ETag is the quoted hex MD5 of the body.
        const QByteArray etag = '"' + p.md5.result().toHex() + '"';
        if (!p.file->flush()) {
            abandonBody();
            respond(500, s3Error("InternalError", "cannot write the body"), {});
            return;
        }
        p.file->close();
        if (p.op.op == QLatin1String("part")) {
            // INSERT OR REPLACE: sending a part number again replaces its row, etag and size.
            b_.db->exec(QStringLiteral("INSERT OR REPLACE INTO multipart_parts(upload_id, part_number, etag, size, blob_path) "
                                       "VALUES(?,?,?,?,?)"),
                        {p.op.uploadId, p.op.partNumber, QString::fromLatin1(etag), p.length, p.tempPath});
        } else {
            const auto old = b_.db->row(QStringLiteral("SELECT blob_path FROM storage_objects WHERE bucket = ? AND key = ?"),
                                        {kBucket, p.key});
            // The owner is the key's second segment: "users/abc/photo.png" gives "abc".
            const QString owner = p.key.section(QLatin1Char('/'), 1, 1);
            b_.db->exec(QStringLiteral("INSERT OR REPLACE INTO storage_objects(bucket, key, owner, content_type, size, etag, "
                                       "blob_path, created_at) VALUES(?,?,?,?,?,?,?,?)"),
                        {kBucket, p.key, owner,
                         QString::fromLatin1(p.headers.value("content-type", "application/octet-stream")), p.length,
                         QString::fromLatin1(etag), p.tempPath, b_.nowIso()});
            // The old blob is deleted only after the row points at the new one.
            if (old)
                QFile::remove(old->value(QStringLiteral("blob_path")).toString());
        }
        // Clearing the file and path means a later disconnect's abandonBody leaves the kept blob
        // alone.
        p.file.reset();
        p.tempPath.clear();
        respond(200, {}, {{"ETag", etag}});
    }

    // A body that will not be kept: a single object's temporary file goes;
    // a part's shared upload file stays for the other parts.
    void abandonBody()
    {
        // Does nothing when no body sink is open.
        if (!pending_ || !pending_->file)
            return;
        pending_->file->close();
        if (pending_->op.op != QLatin1String("part"))
            QFile::remove(pending_->tempPath);
        pending_->file.reset();
    }

    void serveObject()
    {
        Pending &p = *pending_;
        const auto row = b_.db->row(QStringLiteral("SELECT * FROM storage_objects WHERE bucket = ? AND key = ?"),
                                    {kBucket, p.key});
        if (!row) {
            respond(404, s3Error("NoSuchKey", "The specified key does not exist."), {});
            return;
        }
        // A row whose file cannot be opened is answered like a missing key.
        auto file = std::make_unique<QFile>(row->value(QStringLiteral("blob_path")).toString());
        if (!file->open(QIODevice::ReadOnly)) {
            respond(404, s3Error("NoSuchKey", "The specified key does not exist."), {});
            return;
        }
        QList<std::pair<QByteArray, QByteArray>> headers =
            storedObjectHeaders(row->value(QStringLiteral("content_type")).toString().toUtf8());
        headers.append({QByteArray("ETag"), row->value(QStringLiteral("etag")).toString().toUtf8()});
        const qint64 size = file->size();
        // Content-Length is the current file size, taken after opening.
        writeHead(200, headers, size);
        b_.setJournalStatus(p.journalId, 200);
        // HEAD gets headers only and leaves the connection ready for the next request.
        if (p.method == QLatin1String("HEAD")) {
            afterResponse();
            return;
        }
        source_ = std::move(file);
        state_ = State::Sending;
        pump();
    }

    void pump()
    {
        // Called on every bytesWritten; it does nothing unless a download is in progress.
        if (state_ != State::Sending || !source_)
            return;
        // Keeps at most 512 KiB queued in the socket, topped up in reads of 256 KiB.
        while (socket_->bytesToWrite() < kSocketBuffer && !source_->atEnd()) {
            const QByteArray chunk = source_->read(kChunk);
            if (chunk.isEmpty())
                break;
            socket_->write(chunk);
        }
        if (source_->atEnd()) {
            source_.reset();
            afterResponse();
        }
    }

    void writeHead(int status, const QList<std::pair<QByteArray, QByteArray>> &headers, qint64 length)
    {
        Response head;
        head.status = status;
        head.headers = headers;
        // With an empty body and a status other than 204 or 304, serialize() writes
        // "Content-Length: 0".
        QByteArray out = head.serialize(false);
        // serialize() counts its own (empty) body; this answer's length is the file's.
        out.replace("Content-Length: 0\r\n", "");
        // Inserted before the final "\r\n" of the head, so it stays a header line. For 204 and
        // 304, which serialize() gives no length, one is still added here.
        out.insert(out.size() - 2, "Content-Length: " + QByteArray::number(length) + "\r\n");
        if (closeAfter_)
            out.insert(out.size() - 2, "Connection: close\r\n");
        socket_->write(out);
    }

    void respond(int status, const QByteArray &body, QList<std::pair<QByteArray, QByteArray>> headers)
    {
        if (!body.isEmpty())
            headers.append({QByteArray("Content-Type"), body.startsWith("<?xml") ? QByteArray("application/xml") : QByteArray("application/json")});
        writeHead(status, headers, body.size());
        // HEAD gets the length of the body but not the body itself.
        if (pending_ && pending_->method != QLatin1String("HEAD"))
            socket_->write(body);
        if (pending_)
            b_.setJournalStatus(pending_->journalId, status);
        afterResponse();
    }

    void closeWith(int status, const QByteArray &body)
    {
        // closeAfter_ is never reset, so the connection ends after this answer.
        closeAfter_ = true;
        respond(status, body, {});
    }

    void afterResponse()
    {
        pending_.reset();
        if (closeAfter_ || !socket_->isOpen()) {
            state_ = State::Closing;
            // disconnectFromHost sends what is still queued before closing.
            socket_->disconnectFromHost();
            return;
        }
        state_ = State::Headers;
        // A pipelined request may already wait in the buffer.
        if (!buffer_.isEmpty() || socket_->bytesAvailable() > 0)
            QTimer::singleShot(0, this, &ObjectConnection::onReadable);
    }

    ObjectStore &store_;
    Backend &b_;
    QTcpSocket *socket_;
    State state_ = State::Headers;
    // Bytes read but not yet used: a partial head, body bytes that followed a head, or a pipelined
    // request.
    QByteArray buffer_;
    std::unique_ptr<Pending> pending_;
    std::unique_ptr<QFile> source_;
    bool closeAfter_ = false;
    // Single-shot retry timer for a paced body.
    QTimer pace_;
};

} // namespace

bool isAcceptableContentType(const QByteArray &type)
{
    // Only 1 to 255 printable ASCII bytes are allowed, so no CR, LF or other control byte can
    // enter a header. "text/plain; charset=utf-8" passes; a tab fails.
    if (type.isEmpty() || type.size() > 255)
        return false;
    for (const char c : type)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            return false;
    return true;
}

QList<std::pair<QByteArray, QByteArray>> storedObjectHeaders(const QByteArray &contentType)
{
    // The base type is lower-cased and its parameters dropped: "Image/PNG; x=y" gives "image/png".
    const QByteArray base = contentType.split(';').first().trimmed().toLower();
    // SVG is an image that runs scripts when opened on its own.
    const bool inlineSafe = (base.startsWith("image/") && base != "image/svg+xml") || base == "application/pdf"
        || base == "text/plain" || base == "application/octet-stream";
    // A stored type that fails the check is sent as application/octet-stream; nosniff tells
    // browsers to keep the stated type.
    QList<std::pair<QByteArray, QByteArray>> headers = {
        {"Content-Type", isAcceptableContentType(contentType) ? contentType : QByteArray("application/octet-stream")},
        {"X-Content-Type-Options", "nosniff"},
    };
    // Any other type, such as text/html or image/svg+xml, is sent as a download rather than shown.
    if (!inlineSafe)
        headers.append({QByteArray("Content-Disposition"), QByteArray("attachment")});
    return headers;
}

QStringList blobFiles(const ObjectStore &store)
{
    // Full paths of the files in the store directory named blob-... or upload-...; other files are
    // ignored.
    QStringList out;
    const QDir dir(store.directory());
    for (const QString &name : dir.entryList(QDir::Files))
        if (name.startsWith(QLatin1String("blob-")) || name.startsWith(QLatin1String("upload-")))
            out << dir.filePath(name);
    return out;
}

QStringList userBlobFiles(Backend &b, const QString &userId)
{
    // The user's stored objects plus the upload files of their multipart uploads, without
    // duplicates and only those that exist on disk.
    QStringList out;
    for (const QVariantMap &row :
         b.db->rows(QStringLiteral("SELECT blob_path FROM storage_objects WHERE owner = ?"), {userId}))
        out << row.value(QStringLiteral("blob_path")).toString();
    for (const QVariantMap &row : b.db->rows(QStringLiteral("SELECT upload_id FROM multipart_uploads WHERE user_id = ?"), {userId}))
        out << b.transferArea->objects->uploadPath(row.value(QStringLiteral("upload_id")).toString());
    out.removeDuplicates();
    out.removeIf([](const QString &path) { return !QFileInfo::exists(path); });
    return out;
}

QStringList unreferencedBlobFiles(Backend &b)
{
    // Paths in use: every object's blob and the file of every unfinished upload. Every other
    // blob-/upload- file is returned.
    QSet<QString> named;
    for (const QVariantMap &row : b.db->rows(QStringLiteral("SELECT blob_path FROM storage_objects")))
        named.insert(row.value(QStringLiteral("blob_path")).toString());
    for (const QVariantMap &row : b.db->rows(QStringLiteral("SELECT upload_id FROM multipart_uploads WHERE completed = 0")))
        named.insert(b.transferArea->objects->uploadPath(row.value(QStringLiteral("upload_id")).toString()));
    QStringList out;
    for (const QString &path : blobFiles(*b.transferArea->objects))
        if (!named.contains(path))
            out << path;
    return out;
}

void sweepExpiredUploads(Backend &b)
{
    // Trace: with a one-day expiry, uploads created before now minus 86400 seconds are swept;
    // created_at is compared as text.
    const QString cutoff = Backend::iso(b.now().addSecs(-b.transferArea->settings.multipartExpirySeconds));
    const auto expired = b.db->rows(
        QStringLiteral("SELECT upload_id FROM multipart_uploads WHERE completed = 0 AND created_at < ?"), {cutoff});
    for (const QVariantMap &row : expired) {
        const QString id = row.value(QStringLiteral("upload_id")).toString();
        Transaction tx(*b.db);
        b.db->exec(QStringLiteral("DELETE FROM multipart_parts WHERE upload_id = ?"), {id});
        b.db->exec(QStringLiteral("DELETE FROM multipart_uploads WHERE upload_id = ?"), {id});
        // Each upload's rows are deleted in their own transaction, and the file is removed after
        // the commit.
        tx.commit();
        QFile::remove(b.transferArea->objects->uploadPath(id));
    }
}

bool isSafeObjectKey(const QString &key)
{
    // Trace: "u/1/x.png" passes. "/x", "x/", "u//x", "a\b" and "u/./x" fail, as does any ".."
    // substring, so "a..b" fails too.
    if (key.isEmpty() || key.startsWith(QLatin1Char('/')) || key.endsWith(QLatin1Char('/')))
        return false;
    if (key.contains(QLatin1Char('\\')))
        return false;
    for (const QChar c : key)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    const QStringList segments = key.split(QLatin1Char('/'));
    for (const QString &s : segments)
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
            return false;
    return !key.contains(QLatin1String(".."));
}

ObjectStore::ObjectStore(Backend &backend, const QString &directory) : b_(backend)
{
    // With no directory given, a temporary one is created and kept for the store's lifetime.
    if (directory.isEmpty()) {
        ownedDir_ = std::make_unique<QTemporaryDir>();
        directory_ = ownedDir_->path();
    } else {
        directory_ = directory;
        // Blobs are transferred files and texts: the folder and every file in
        // it user-only, also when an older run left them wider.
        QDir().mkpath(directory_);
        // The folder is owner-only and every existing file, hidden ones included, gets
        // kPrivateFile permissions.
        QFile::setPermissions(directory_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QDir dir(directory_);
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
            QFile::setPermissions(dir.filePath(name), kPrivateFile);
    }
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // Takes every queued connection, since one newConnection signal may stand for several.
        while (QTcpSocket *socket = server_.nextPendingConnection())
            new ObjectConnection(*this, socket);
    });
}

ObjectStore::~ObjectStore() = default;

bool ObjectStore::listen()
{
    if (!server_.listen(QHostAddress::LocalHost, 0))
        return false;
    port_ = server_.serverPort();
    return true;
}

QString ObjectStore::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

QString ObjectStore::newBlobPath() const
{
    // A fresh UUID name, so a new upload never writes over a blob that is still referenced.
    return directory_ + QStringLiteral("/blob-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString ObjectStore::uploadPath(const QString &uploadId) const
{
    // Upload ids are ours (UUIDs), checked before they get here.
    return directory_ + QStringLiteral("/upload-") + uploadId;
}

QByteArray ObjectStore::signature(const SignedOperation &o) const
{
    // Fields joined by newlines in a fixed order. For get and put, uploadId is empty.
    const QByteArray message = o.op.toUtf8() + '\n' + o.key.toUtf8() + '\n' + QByteArray::number(o.expires) + '\n'
        + o.uploadId.toUtf8() + '\n' + QByteArray::number(o.partNumber);
    // The key is jwtSecret with "/objects" appended, so it differs from the bare secret.
    return QMessageAuthenticationCode::hash(message, b_.jwtSecret + "/objects", QCryptographicHash::Sha256).toHex();
}

QUrl ObjectStore::sign(const SignedOperation &o) const
{
    QUrl url(baseUrl());
    url.setPath(kPathPrefix + o.key);
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("op"), o.op);
    q.addQueryItem(QStringLiteral("exp"), QString::number(o.expires));
    // uploadId and partNumber appear only for parts; verify reads them only when op is "part".
    if (!o.uploadId.isEmpty()) {
        q.addQueryItem(QStringLiteral("uploadId"), o.uploadId);
        q.addQueryItem(QStringLiteral("partNumber"), QString::number(o.partNumber));
    }
    q.addQueryItem(QStringLiteral("sig"), QString::fromLatin1(signature(o)));
    url.setQuery(q);
    return url;
}

std::optional<SignedOperation> ObjectStore::verify(const QString &op, const QString &key, const QString &expires,
                                                   const QString &uploadId, const QString &partNumber,
                                                   const QString &sig) const
{
    SignedOperation o;
    bool ok = false;
    o.op = op;
    o.key = key;
    // A non-numeric exp or an unsafe key is rejected before any signature is computed.
    o.expires = expires.toLongLong(&ok);
    if (!ok || !isSafeObjectKey(key))
        return std::nullopt;
    if (op == QLatin1String("part")) {
        o.uploadId = uploadId;
        o.partNumber = partNumber.toInt(&ok);
        // Part numbers start at 1; the upload's part size turns them into offsets in openSink.
        if (!ok || o.partNumber < 1)
            return std::nullopt;
    } else if (op != QLatin1String("put") && op != QLatin1String("get")) {
        return std::nullopt;
    }
    // The expected signature is recomputed from the parsed values and compared in constant time;
    // expiry is left to the caller.
    if (!crypto::constantTimeEquals(signature(o), sig.toLatin1()))
        return std::nullopt;
    return o;
}

void ObjectStore::wipe()
{
    QDir dir(directory_);
    // Removes only the blob-... and upload-... files; the directory and any other files stay.
    const QStringList names = dir.entryList(QDir::Files);
    for (const QString &name : names)
        if (name.startsWith(QLatin1String("blob-")) || name.startsWith(QLatin1String("upload-")))
            dir.remove(name);
}

} // namespace localbackend
