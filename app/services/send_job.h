// One send of the send page: every file uploaded in turn (one PUT below
// 100 MiB, parts from there on), then one transfer for all files and the
// message. The job outlives the page that started it: it owns its files,
// recipients and message, and the upload dialog binds to it, so a page left
// mid-send changes nothing and the dialog still closes. After success it
// keeps showing what was sent until its dialog closes.
#pragma once

#include "upload_service.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quorvel {

class SendJob : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A send is started by its page")
    Q_PROPERTY(bool sending READ isSending NOTIFY stateChanged)
    Q_PROPERTY(bool dialogOpen READ isDialogOpen NOTIFY stateChanged)
    Q_PROPERTY(bool succeeded READ hasSucceeded NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(int currentFileIndex READ currentFileIndex NOTIFY stateChanged)
    Q_PROPERTY(int totalFiles READ totalFiles NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(double speed READ speed NOTIFY progressChanged)
    Q_PROPERTY(int deviceCount READ deviceCount CONSTANT)
    // [{name, size}] of the files as chosen, for the dialog's list.
    Q_PROPERTY(QVariantList files READ files CONSTANT)

public:
    // Files of at least this size go up in parts.
    static constexpr qint64 kMultipartThreshold = 104'857'600;
    // The dialog closes this long after success (the second step lets its
    // last frame show before it goes).
    static constexpr int kCloseAfterSuccessMs = 2000;
    static constexpr int kCloseStepMs = 50;

    struct Request {
        QList<PickedFile> files;
        QStringList recipients;
        QString message; // trimmed; empty: none
    };

    // Starts a send. The job deletes itself once it has ended and its
    // dialog (if any) has closed; hold it in a QPointer.
    static SendJob *start(Request request);

    bool isSending() const { return sending_; }
    bool isDialogOpen() const { return dialogOpen_; }
    bool hasSucceeded() const { return succeeded_; }
    const QString &status() const { return status_; }
    int currentFileIndex() const { return currentFileIndex_; }
    int totalFiles() const { return totalFiles_; }
    double progress() const { return progress_; }
    double speed() const { return speed_; }
    int deviceCount() const { return int(request_.recipients.size()); }
    QVariantList files() const;

signals:
    void stateChanged();
    // At most about once per frame, and always after the last report.
    void progressChanged();
    // The send ended; `failure` is the full text of what went wrong.
    void finished(bool success, const QString &failure);

private:
    explicit SendJob(Request request);
    QCoro::Task<> run();
    QCoro::Task<> sendFiles();
    void report(double progress, double speed);
    void flushProgress();
    void closeDialog();

    Request request_;
    bool sending_ = false;
    bool dialogOpen_ = false;
    bool succeeded_ = false;
    QString status_;
    int currentFileIndex_ = 0;
    int totalFiles_ = 0;
    double progress_ = 0;
    double speed_ = 0;
    QTimer progressTimer_;
};

} // namespace quorvel
