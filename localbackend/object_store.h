#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>

namespace localbackend {

class Backend;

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

} // namespace localbackend
