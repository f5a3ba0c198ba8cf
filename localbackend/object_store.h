#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>

namespace localbackend {

class Backend;

// Every blob and unfinished upload: readable by the user only.
inline constexpr QFileDevice::Permissions kPrivateFile{QFileDevice::ReadOwner | QFileDevice::WriteOwner};

// What a signed object address allows: one operation on one key until a
// time, bound by an HMAC under the server's secret.
struct SignedOperation {
    QString op;          // "put", "part" or "get"
    QString key;         // "uploads/<uid>/..." inside the bucket "quorvel"
    qint64 expires = 0;  // unix seconds
    QString uploadId;    // parts only
    int partNumber = 0;  // parts only
};

// The S3-like store behind signed addresses, on a listener of its own.
// QtHttpServer 6.4 collects a whole request body in memory before a handler
// sees it, so a 2 GiB PUT would cost gigabytes; this listener writes request
// bodies to disk as they arrive and streams answers from disk, so a transfer
// costs no more than the socket's buffers.
//
// Blobs live under generated names in one folder: an object key never
// becomes a path.
class ObjectStore : public QObject {
    Q_OBJECT
public:
    ObjectStore(Backend &backend, const QString &directory);
    ~ObjectStore() override;

    bool listen();
    quint16 port() const { return port_; }
    QString baseUrl() const;
    QString directory() const { return directory_; }
    // A fresh path in the blob folder; nothing is created.
    QString newBlobPath() const;
    // The file a multipart upload's parts are written into, each at its offset.
    QString uploadPath(const QString &uploadId) const;

    QUrl sign(const SignedOperation &operation) const;
    // The operation the address grants, if its signature holds (expiry is
    // the caller's check, against the server clock).
    std::optional<SignedOperation> verify(const QString &op, const QString &key, const QString &expires,
                                          const QString &uploadId, const QString &partNumber,
                                          const QString &signature) const;

    // Removes every blob (the database rows go with the stand-in's reset).
    void wipe();
    Backend &backend() { return b_; }

private:
    QByteArray signature(const SignedOperation &operation) const;

    Backend &b_;
    std::unique_ptr<QTemporaryDir> ownedDir_;
    QString directory_;
    QTcpServer server_;
    quint16 port_ = 0;
};

// A key a client may name: relative, no "..", no backslash, no control
// characters, no empty segment.
bool isSafeObjectKey(const QString &key);

// A content type a client may store: printable ASCII only (a CR or LF would
// end up inside the answer's headers), at most 255 characters.
bool isAcceptableContentType(const QByteArray &type);

// The headers a stored object is served with besides its length and ETag.
// Stored objects come from users and are served from the stand-in's own
// addresses, which also serve its sign-in and recovery pages: the browser
// must not guess a type, and anything but an image, a PDF, plain text or
// bytes is a download, never a page.
QList<std::pair<QByteArray, QByteArray>> storedObjectHeaders(const QByteArray &contentType);

// Every file in the blob folder, and the files a user's rows name there
// (objects and unfinished multipart uploads).
QStringList blobFiles(const ObjectStore &store);
QStringList userBlobFiles(Backend &b, const QString &userId);
// Files of the blob folder no row names any more.
QStringList unreferencedBlobFiles(Backend &b);
// Unfinished multipart uploads older than the expiry go, with their parts
// and their file.
void sweepExpiredUploads(Backend &b);

} // namespace localbackend
