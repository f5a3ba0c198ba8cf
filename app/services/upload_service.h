// One file into the transfer object store with one PUT to a signed address,
// streamed from disk as it is sent (a file is never read whole into
// memory). Also the file's type and size texts and its MIME type.
#pragma once

#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>

namespace quorvel {

// A file chosen for sending: where it is, the name it is sent under and its
// size on disk when it was chosen. Its bytes stay on disk.
struct PickedFile {
    QString path;
    QString name;
    qint64 size = 0;
};

// Progress from 0 to 1 and the speed in MiB per second.
using UploadProgressCallback = std::function<void(double progress, double mibPerSecond)>;

struct UploadedFileInfo {
    QString name;
    qint64 size = 0;
    QString type;
    QString mimeType;
    QString url; // the stored object's address, without query
    QString key; // the stored key, "quorvel/..."
    QString fileName;
};

struct SignedUpload {
    QString signedUrl;
    QString key;
};

class UploadService {
public:
    static UploadService &instance();

    // Reports 0.1, 0.3, then 0.3 + 0.6 × the PUT's share while it streams,
    // then 1.0 with the last speed.
    QCoro::Task<UploadedFileInfo> uploadFile(PickedFile file, UploadProgressCallback progress);
    QCoro::Task<SignedUpload> getSignedUploadUrl(QString fileName, QString contentType);
    // The PUT itself; answers the stored object's address.
    QCoro::Task<QString> uploadFileToR2(PickedFile file, UploadProgressCallback progress, QString signedUrl);

    // "image", "video", "audio", "pdf", "document", "archive" or "file".
    static QString getFileType(const QString &name);
    // "1023 B", "1.0 KB", "100.0 MB", "1.0 GB".
    static QString formatFileSize(qint64 bytes);
    // From the name's extension; "application/octet-stream" when unknown.
    static QString mimeTypeFor(const QString &name);

private:
    UploadService() = default;
};

} // namespace quorvel
