// JSON objects whose key order matters. QJsonObject sorts its keys; a few
// request bodies are specified with a fixed key order, a few answers are read
// by their first member as the server wrote it, and the texts handed to a
// toast must give back a received object's keys in the order they came.
#pragma once

#include <optional>

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace quorvel {

QByteArray orderedJsonObject(const QList<QPair<QString, QJsonValue>> &members);

// The value of the first member of the JSON object in `text`, in the order
// the text gives its members; nothing when the text is no object or an
// empty one.
std::optional<QJsonValue> firstMemberValue(const QByteArray &text);

// A JSON object read with its members in text order. Each member keeps its
// value as compact JSON text, so nested objects keep their order as well.
class OrderedJsonObject {
public:
    // Nothing when `text` is not one JSON object.
    static std::optional<OrderedJsonObject> parse(const QByteArray &text);

    bool contains(const QString &key) const;
    // Undefined when absent.
    QJsonValue value(const QString &key) const;
    // Replaces the value in place, or appends the key when it is new.
    void set(const QString &key, const QJsonValue &value);
    qsizetype size() const { return members_.size(); }
    QStringList keys() const;
    // Compact JSON, members in order.
    QByteArray toJson() const;

private:
    QList<QPair<QString, QByteArray>> members_;
};

} // namespace quorvel
