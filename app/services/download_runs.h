// Downloading received files from the transfer details dialog: one file (or
// image), or all files of a transfer. A run is not tied to the dialog: it
// keeps only a QPointer to the dialog's state, so a dialog closed mid-run
// still gets its file saved, and only the message bars and the dialog's
// flags are left alone.
//
// Bodies never sit in memory: each GET streams into a temporary file in the
// target folder, and only a complete, length-checked file takes its name.
// A file's name is claimed as an empty placeholder created exclusively, so
// no two downloads (nor a file already there) share one.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace quorvel {

class TransactionDetailsDialogState;

// What a run did, for its caller and tests; everything a user sees went
// into message bars already.
struct DownloadOutcome {
    QStringList saved;   // saved paths, in order
    int failed = 0;      // files that failed (download all)
    QString failure;     // the run's failure text, "Exception: " removed
    bool cancelled = false;
};

class FileDownloadRun {
public:
    enum class Kind { File, Image };
    // Downloads the file of that name from the transfer `transferId` and
    // saves it; never throws.
    static QCoro::Task<DownloadOutcome> run(QPointer<TransactionDetailsDialogState> dialog, QString transferId,
                                            QString name, Kind kind);

private:
    FileDownloadRun(QPointer<TransactionDetailsDialogState> dialog, QString transferId, QString name, Kind kind);
    QCoro::Task<DownloadOutcome> go();
    QCoro::Task<QString> download(const QString &url);
    void showResult(const DownloadOutcome &outcome);

    QPointer<TransactionDetailsDialogState> dialog_;
    QString transferId_;
    QString name_;
    Kind kind_;
    bool cancelled_ = false;
};

class DownloadAllRun {
public:
    // Downloads every named file; sets the dialog's downloadingAll while it
    // runs (a run already going on makes this return at once). Never throws.
    static QCoro::Task<DownloadOutcome> run(QPointer<TransactionDetailsDialogState> dialog, QString transferId,
                                            QStringList names);
};

} // namespace quorvel
