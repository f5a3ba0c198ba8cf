// The transfer details dialog's state: what the header, details and expiry
// cards show of one transfer record (a history row or a clicked
// notification's record), and the retention period they count with.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "services/download_runs.h"

namespace quorvel {

class TransactionDetailsDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap transaction READ transaction WRITE setTransaction NOTIFY changed)
    Q_PROPERTY(int historyDays READ historyDays NOTIFY changed)
    Q_PROPERTY(bool showAllItems READ showAllItems WRITE setShowAllItems NOTIFY changed)
    Q_PROPERTY(bool downloadingAll READ downloadingAll NOTIFY changed)
    // False when a key holds a value of another type than a record has.
    Q_PROPERTY(bool readable READ readable NOTIFY changed)
    Q_PROPERTY(bool deviceTransfer READ deviceTransfer NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString fromText READ fromText NOTIFY changed)
    Q_PROPERTY(QString toText READ toText NOTIFY changed)
    Q_PROPERTY(int recipients READ recipients NOTIFY changed)
    // {label, value} for the details card.
    Q_PROPERTY(QVariantList detailRows READ detailRows NOTIFY changed)
    // "expired", "days", "hours" or "soon", and the fixed English state text.
    Q_PROPERTY(QString expiryKind READ expiryKind NOTIFY changed)
    Q_PROPERTY(QString expiryText READ expiryText NOTIFY changed)
    Q_PROPERTY(QString expiresAt READ expiresAt NOTIFY changed)
    // The files card: {text, kind} items ("text", "image" or "file"), all of
    // them (the view shows ten until showAllItems), how the card is laid
    // out ("items"; "text": the transfer's text first, the items under it;
    // "none"), and the files "download all" takes (offered from two on).
    Q_PROPERTY(QVariantList contentItems READ contentItems NOTIFY changed)
    Q_PROPERTY(QString filesLayout READ filesLayout NOTIFY changed)
    Q_PROPERTY(QString textPayload READ textPayload NOTIFY changed)
    Q_PROPERTY(QStringList downloadAllNames READ downloadAllNames NOTIFY changed)

public:
    explicit TransactionDetailsDialogState(QObject *parent = nullptr);

    QVariantMap transaction() const { return row_; }
    void setTransaction(const QVariantMap &row);
    int historyDays() const { return historyDays_; }
    bool showAllItems() const { return showAllItems_; }
    void setShowAllItems(bool show);
    bool downloadingAll() const { return downloadingAll_; }
    void setDownloadingAll(bool downloading);

    bool readable() const;
    bool deviceTransfer() const;
    QString status() const;
    QString fromText() const;
    QString toText() const;
    int recipients() const;
    QVariantList detailRows() const;
    QString expiryKind() const;
    QString expiryText() const;
    QString expiresAt() const;
    QVariantList contentItems() const;
    QString filesLayout() const;
    QString textPayload() const;
    QStringList downloadAllNames() const;

    // The files card's actions. Each starts a run of its own that outlives
    // the dialog; results and failures go to message bars while it is shown.
    Q_INVOKABLE void downloadFile(const QString &name);
    Q_INVOKABLE void saveImage(const QString &name);
    Q_INVOKABLE void copyText(const QString &text);
    // Ignored while a download of all files runs.
    Q_INVOKABLE void downloadAllFiles(const QStringList &names);

    // A content item reads as a line of text rather than a file name.
    static bool isTextContent(const QString &text);
    static bool isImageFile(const QString &name);

    // Reads the retention period from the shared history; never fails.
    QCoro::Task<> loadHistoryDays();
    // "Mar 05, 2025 09:07".
    static QString formatDate(const QDateTime &time);
    // Two lower-case first names fixed with the build: a notification from a
    // sender whose name holds one of them is a friend's transfer.
    static const QStringList &friendFirstNames();

signals:
    void changed();

private:
    QString text(const char *key, const QString &fallback) const;
    QDateTime expiry() const;
    // The card's items and whether one of them is a text line.
    QStringList items(bool *textFlag = nullptr) const;

    QVariantMap row_;
    int historyDays_ = 3;
    bool showAllItems_ = false;
    bool downloadingAll_ = false;
};

// The files card's downloads as the dialog shows them: a run keeps only a
// QPointer to the dialog's state, so a dialog closed mid-run still gets its
// files saved, and only the message bars and the dialog's flags are left
// alone. Both return what the download did; everything a user sees went
// into message bars already.
class FileDownloadRun {
public:
    using Kind = DownloadKind;
    static QCoro::Task<DownloadOutcome> run(QPointer<TransactionDetailsDialogState> dialog, QString transferId,
                                            QString name, Kind kind);
};

class DownloadAllRun {
public:
    // Sets the dialog's downloadingAll while it runs (a run already going on
    // makes this return at once).
    static QCoro::Task<DownloadOutcome> run(QPointer<TransactionDetailsDialogState> dialog, QString transferId,
                                            QStringList names);
};

} // namespace quorvel
