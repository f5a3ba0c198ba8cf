// Downloading received files of a transfer: one file (or image), or all
// files of a transfer. A run reports how far it has got through a
// DownloadProgress the caller hands in, and what it did in its outcome; it
// shows nothing itself, so it serves a dialog that closes mid-run as well
// as one that stays.
//
// Bodies never sit in memory: each GET streams into a temporary file in the
// target folder, and only a complete, length-checked file takes its name.
// A file's name is claimed as an empty placeholder created exclusively, so
// no two downloads (nor a file already there) share one.
#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace quorvel {

// What a run did.
struct DownloadOutcome {
    QStringList saved;   // saved paths, in order
    int failed = 0;      // files that failed (download all)
    QString failure;     // the run's failure text, "Exception: " removed
    bool cancelled = false;
    // Download all: the run failed as a whole (no file was tried); `failure` says why.
    bool wholeRunFailed = false;
};

enum class DownloadKind { File, Image };

// How far a run has got, for whoever shows it. Fractions are of the whole
// run, 0 to 1; a negative one means not known yet.
class DownloadProgress {
public:
    enum class Stage { Preparing, Downloading, Saving };
    virtual ~DownloadProgress() = default;
    // Download all: the run entered `stage`, `fraction` of the way through.
    virtual void stage(Stage stage, qreal fraction) = 0;
    virtual void progress(qreal fraction) = 0;
};

class ReceivedDownloads {
public:
    // Downloads the file of that name from the transfer `transferId` and
    // saves it; never throws. `progress` may be null, and must outlive the run.
    static QCoro::Task<DownloadOutcome> downloadFile(QString transferId, QString name, DownloadKind kind,
                                                     DownloadProgress *progress);
    // Downloads every named file; never throws. As above for `progress`.
    static QCoro::Task<DownloadOutcome> downloadAll(QString transferId, QStringList names, DownloadProgress *progress);
};

} // namespace quorvel
