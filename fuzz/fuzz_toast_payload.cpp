// The texts a toast carries: a received payload text gets "quick_open"
// (and an action button's "action") added; a transfer record travels as its
// fields; key order is kept. A payload that reads as a JSON object stays
// one, with every member it had and the added one; a record read back from
// its text is the same record.
#include <QJsonDocument>
#include <QJsonObject>

#include "fuzz_support.h"
#include "notifications/notification_service.h"
#include "services/ordered_json.h"

using fuzz::check;
using namespace quorvel;

namespace {
QJsonObject objectOf(const QByteArray &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    check(error.error == QJsonParseError::NoError && document.isObject());
    return document.object();
}

// `after` is `before` with `key` set to `value`, members in the same order.
void checkAdded(const OrderedJsonObject &before, const QString &afterText, const QString &key, const QJsonValue &value)
{
    const QJsonObject after = objectOf(afterText.toUtf8());
    check(after.value(key) == value);
    const auto ordered = OrderedJsonObject::parse(afterText.toUtf8());
    check(ordered.has_value());
    QStringList expected = before.keys();
    if (!expected.contains(key))
        expected << key;
    check(ordered->keys() == expected);
    for (const QString &k : before.keys())
        if (k != key)
            check(after.value(k) == before.value(k));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    const QJsonDocument document = QJsonDocument::fromJson(input);
    if (const auto ordered = OrderedJsonObject::parse(input)) {
        // The same members as the reader of the whole document sees, in text order.
        const QJsonObject plain = document.object();
        check(document.isObject() && ordered->size() == plain.size());
        for (const QString &key : ordered->keys())
            check(ordered->value(key) == plain.value(key));
        // Raw bytes, as answers are read: the copy keeps them as they came.
        const QJsonObject again = objectOf(ordered->toJson());
        check(again == plain);
        const auto first = firstMemberValue(input);
        check(first.has_value() == (ordered->size() > 0));
        if (first)
            check(*first == ordered->value(ordered->keys().first()));
    } else {
        check(!document.isObject());
    }

    const QString text = QString::fromUtf8(input);
    if (const auto received = OrderedJsonObject::parse(text.toUtf8())) {
        const QString toast = toastPayload(text);
        checkAdded(*received, toast, QStringLiteral("quick_open"), true);
        const auto toastObject = OrderedJsonObject::parse(toast.toUtf8());
        checkAdded(*toastObject, addActionToPayload(toast, QStringLiteral("copy")), QStringLiteral("action"),
                   QStringLiteral("copy"));
        if (text.startsWith(u'{')) {
            const auto map = parseTransferPayload(text);
            check(map.has_value() && map->size() == received->size());
        }
    } else {
        check(toastPayload(text) == text);
        check(addActionToPayload(text, QStringLiteral("copy")) == text);
    }
    (void)parseTransferPayload(text);

    if (document.isObject()) {
        try {
            const NotificationPayload payload = NotificationPayload::fromMap(document.object());
            const QJsonObject sent = objectOf(toastPayload(payload).toUtf8());
            check(sent.value(QStringLiteral("quick_open")) == QJsonValue(true));
            const NotificationPayload back = NotificationPayload::fromMap(sent);
            check(back.toMap() == payload.toMap());
        } catch (const NotificationPayloadError &) {
        }
    }
    return 0;
}
