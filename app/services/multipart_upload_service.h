// One large file into the object store in parts sent side by side. The
// backend opens the upload and chooses the part size and how many parts may
// be in flight; each part is read from disk as it is sent, so memory stays
// near concurrency × part size whatever the file's size.
#pragma once

#include "upload_service.h"

#include <QJsonArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace quorvel {

struct MultipartUpload {
    QString objectKey; // as "multipart-init" answered it, without "quorvel/"
    QString uploadId;
    QJsonArray parts;  // [{PartNumber, ETag}] in part order
};

class MultipartUploadService {
public:
    static MultipartUploadService &instance();

    // Fails with the first failed part's message only after every worker
    // has ended; a failed upload is never completed.
    QCoro::Task<MultipartUpload> uploadLargeFile(PickedFile file, QString contentType, UploadProgressCallback progress);

    // More parts than this are refused, as object stores do.
    static constexpr qint64 kMaxParts = 10'000;

private:
    MultipartUploadService() = default;
};

} // namespace quorvel
