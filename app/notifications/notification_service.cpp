// The payload and its texts only (QtCore), so the readers of received
// texts are also built apart from the desktop service; the factory lives
// with the service it makes.
#include "notification_service.h"

#include "services/ordered_json.h"

#include <QJsonDocument>

#include <iterator>

namespace quorvel {

namespace {
// kFieldNames and kFields are parallel tables: entry i of one is the JSON key for the member at
// entry i of the other. A new field must be appended to both at the same index, since toMap and
// fromMap both walk them by that index.
const char *const kFieldNames[] = {"transferId", "kind", "content", "fileName",
                                   "textPayload", "originDeviceId", "deviceId", "senderName"};

std::optional<QString> NotificationPayload::*const kFields[] = {
    &NotificationPayload::transferId, &NotificationPayload::kind,           &NotificationPayload::content,
    &NotificationPayload::fileName,   &NotificationPayload::textPayload,    &NotificationPayload::originDeviceId,
    &NotificationPayload::deviceId,   &NotificationPayload::senderName};
} // namespace

QList<QPair<QString, QJsonValue>> NotificationPayload::toMap() const
{
    QList<QPair<QString, QJsonValue>> map;
    // The table order fixes the key order whichever fields are set. An absent optional is skipped,
    // but a present empty string is kept, so transferId "t1" and kind "file" alone give
    // [("transferId","t1"),("kind","file")].
    for (size_t i = 0; i < std::size(kFields); ++i)
        if (const auto &field = this->*kFields[i])
            map.append({QString::fromLatin1(kFieldNames[i]), *field});
    return map;
}

NotificationPayload NotificationPayload::fromMap(const QJsonObject &map)
{
    NotificationPayload payload;
    for (size_t i = 0; i < std::size(kFields); ++i) {
        // QJsonObject::value gives an undefined value for a missing key, so a missing key and an
        // explicit null both reach the continue and leave the field absent.
        const QJsonValue value = map.value(QLatin1String(kFieldNames[i]));
        if (value.isUndefined() || value.isNull())
            continue;
        if (!value.isString())
            throw NotificationPayloadError(std::string(kFieldNames[i]) + " is not a text");
        payload.*kFields[i] = value.toString();
    }
    return payload;
}

QString toastPayload(const NotificationPayload &payload)
{
    auto map = payload.toMap();
    // Appended after the record's own fields, so "quick_open" follows them and replaces no key of
    // the record.
    map.append({QStringLiteral("quick_open"), true});
    return QString::fromUtf8(orderedJsonObject(map));
}

QString toastPayload(const QString &payloadText)
{
    // Empty text, and text that OrderedJsonObject::parse rejects, come back unchanged instead of
    // gaining "quick_open".
    if (payloadText.isEmpty())
        return payloadText;
    auto object = OrderedJsonObject::parse(payloadText.toUtf8());
    if (!object)
        return payloadText;
    object->set(QStringLiteral("quick_open"), true);
    return QString::fromUtf8(object->toJson());
}

QString addActionToPayload(const QString &payload, const QString &action)
{
    // Only text starting with '{' is parsed, so colon-form and other texts pass through with no
    // action attached.
    if (!payload.startsWith(QLatin1Char('{')))
        return payload;
    auto object = OrderedJsonObject::parse(payload.toUtf8());
    if (!object)
        return payload;
    object->set(QStringLiteral("action"), action);
    return QString::fromUtf8(object->toJson());
}

std::optional<QList<QPair<QString, QJsonValue>>> parseTransferPayload(const QString &payload)
{
    // Text starting with '[' is also handed to the object parser; when that parse fails the result
    // is nothing rather than a colon-form read.
    if (payload.startsWith(QLatin1Char('{')) || payload.startsWith(QLatin1Char('['))) {
        const auto object = OrderedJsonObject::parse(payload.toUtf8());
        if (!object)
            return std::nullopt;
        QList<QPair<QString, QJsonValue>> map;
        for (const QString &key : object->keys())
            map.append({key, object->value(key)});
        return map;
    }
    // parts[0] is ignored, so "x:t1:file" gives transferId "t1", kind "file", and null textPayload
    // and fileName. A text containing ':' is split further, so only its piece before the next
    // colon lands in textPayload.
    const QStringList parts = payload.split(QLatin1Char(':'));
    if (parts.size() < 3)
        return std::nullopt;
    QList<QPair<QString, QJsonValue>> map{{QStringLiteral("transferId"), parts[1]}, {QStringLiteral("kind"), parts[2]}};
    map.append({QStringLiteral("textPayload"), parts.size() > 3 ? QJsonValue(parts[3]) : QJsonValue()});
    map.append({QStringLiteral("fileName"), parts.size() > 4 ? QJsonValue(parts[4]) : QJsonValue()});
    // In the colon form, missing parts become JSON null values rather than absent keys, and
    // senderName is always last.
    map.append({QStringLiteral("senderName"), QStringLiteral("Someone")});
    return map;
}

} // namespace quorvel
