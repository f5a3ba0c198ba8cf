// JSON objects whose key order matters. QJsonObject sorts its keys; a few
// request bodies are specified with a fixed key order, and the texts handed
// to a toast must give back a received object's keys in the order they came.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace quorvel {

QByteArray orderedJsonObject(const QList<QPair<QString, QJsonValue>> &members);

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
