// Transfers on the backend: one send becomes one transfer ("create-transfer"),
// then a push request to the recipients and a status per recipient; download
// addresses; one sent transfer read back; and the shared history answer of
// `tud`, kept for an hour within the same calendar month.
#pragma once

#include <QDate>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {

// The two texts of the push request that become the recipient's notification.
struct PushText {
    QString title;
    QString body;
};

class TransferService {
public:
    static TransferService &instance();

    // Creates the transfer, empties the history cache, sends the push request
    // (its failures are swallowed) and sets each recipient's status
    // ("completed", else once "declined"). Answers the backend's answer
    // object as it is, with or without `transfer_id`.
    QCoro::Task<QJsonObject> createTransfer(std::optional<qint64> fileSize, QString kind, std::optional<QString> mimeType,
                                            QStringList recipients, std::optional<QString> message,
                                            std::optional<QString> fileName, std::optional<QString> r2Key);
    QCoro::Task<> updateTransferStatus(QString status, QString recipientId, QString transferId);
    QCoro::Task<QString> getDownloadUrl(QString objectKey);
    // None on any failure, a missing row included.
    QCoro::Task<std::optional<QJsonObject>> getTransferById(QString transferId);

    // Never fails: "transactions", "usage_data" and (except after a
    // failure) "pagination".
    QCoro::Task<QVariantMap> fetchTransactionsWithUsage(int limit, int offset = 0, std::optional<QDate> month = std::nullopt);
    // The `usage` part of the first 50 rows; none without an answer.
    static QCoro::Task<std::optional<QJsonObject>> getSharedTudUsageData();
    // Empties the history cache; an answer still on its way reaches its
    // callers but is not kept.
    static void clearSharedTudData();

    static QString formatBytes(qint64 bytes);
    // The key "download-url" is asked for: from "uploads/" on, no leading "/".
    static QString downloadKey(const QString &objectKey);
    // At most `units` UTF-16 units of `text`, cut before a surrogate pair
    // rather than through it.
    static QString cutWithoutSplitting(const QString &text, qsizetype units);
    // Title and body of the push request for a kind.
    static PushText pushText(const QString &kind, const QString &sender, const std::optional<QString> &message,
                             const std::optional<QString> &fileNames);

private:
    TransferService() = default;
    QCoro::Task<std::optional<QJsonObject>> tudResponse(int limit, int offset, std::optional<QDate> month);
    QCoro::Task<> sendTransferNotifications(QStringList recipients, QString transferId, QString kind,
                                            std::optional<QString> message, std::optional<QString> fileNames,
                                            QString origin);
};

} // namespace quorvel
