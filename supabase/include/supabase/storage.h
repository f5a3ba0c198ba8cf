#pragma once

#include "supabase/signed_transfer.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

namespace supabase {

class Client;

struct PublicObject
{
    int status = 0;        // 200, or 304 when If-None-Match matched
    QByteArray etag;
    QByteArray contentType;
    QByteArray body;       // empty on 304
    bool notModified() const { return status == 304; }
};

// The storage API of one client (`Client::storage()`): uploads with the
// client's auth headers, public addresses, and public reads.
class StorageClient
{
public:
    explicit StorageClient(Client *client) : m_client(client) {}

    // Uploads bytes as bucket/key; never replaces an existing object unless
    // `upsert`. Answers the stored "bucket/key". Throws StorageException on
    // refusal (409 "Duplicate" for an existing key), SocketException when
    // no answer arrives.
    QCoro::Task<QString> upload(QString bucket, QString key, QByteArray bytes, QByteArray contentType,
                                bool upsert = false);
    // The same for a file, streamed from disk.
    QCoro::Task<QString> uploadFile(QString bucket, QString key, QString path, QByteArray contentType,
                                    bool upsert = false);

    // <base>/storage/v1/object/public/<bucket>/<key>, each segment encoded.
    QUrl publicUrl(const QString &bucket, const QString &key) const;
    // GET of a public object; with `ifNoneMatch`, a 304 answer when it still
    // matches. Other statuses throw StorageException.
    QCoro::Task<PublicObject> downloadPublic(QString bucket, QString key, QByteArray ifNoneMatch = {});

private:
    QUrl objectUrl(const QString &bucket, const QString &key) const;
    Client *m_client;
};

} // namespace supabase
