// The record a transfer notification carries, the texts it travels as
// through a toast, and the interface of the service that shows them.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace quorvel {

// Which transfer a notification is about. Every field may be absent, which
// is not the same as empty.
struct NotificationPayload {
    std::optional<QString> transferId;
    std::optional<QString> kind;
    std::optional<QString> content;
    std::optional<QString> fileName; // one name, or several joined with " | "
    std::optional<QString> textPayload;
    std::optional<QString> originDeviceId;
    std::optional<QString> deviceId;
    std::optional<QString> senderName;

    // The present fields in the fixed order above.
    QList<QPair<QString, QJsonValue>> toMap() const;
    // Missing keys and nulls give absent fields, unknown keys are ignored;
    // a value of another type than text throws NotificationPayloadError.
    static NotificationPayload fromMap(const QJsonObject &map);
};

class NotificationPayloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The argument of a click on the toast's body: the record's fields
// followed by "quick_open": true, as compact JSON.
QString toastPayload(const NotificationPayload &payload);
// The same from a received text: a JSON object gets "quick_open": true (in
// place when present, last when new); any other text stays as it is.
QString toastPayload(const QString &payloadText);
// The argument of an action button: the toast payload with "action" set to
// `action` when it is a JSON object, else the toast payload unchanged.
QString addActionToPayload(const QString &payload, const QString &action);

// A received text read as the payload's map form, in its key order: a JSON
// object, or the legacy colon form "x:<transfer id>:<kind>[:<text>[:<file
// name>]]" (sender "Someone"). Nothing for anything else.
std::optional<QList<QPair<QString, QJsonValue>>> parseTransferPayload(const QString &payload);

class NotificationServiceInterface {
public:
    virtual ~NotificationServiceInterface() = default;
    virtual QCoro::Task<> initialize() = 0;
    virtual QCoro::Task<> showNotification(QString title, QString body, QString payload,
                                           std::optional<NotificationPayload> notificationData = std::nullopt) = 0;
};

class NotificationServiceFactory {
public:
    // The process-wide desktop service.
    static NotificationServiceInterface &create();
};

// The process-wide notification service, made by the factory on first use.
NotificationServiceInterface &notificationService();

} // namespace quorvel
