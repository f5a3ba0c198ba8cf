// JSON objects with their keys in a given order. QJsonObject sorts its keys;
// a few request bodies are specified with a fixed key order, and a few
// answers are read by their first member as the server wrote it.
#pragma once

#include <optional>

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

namespace quorvel {

QByteArray orderedJsonObject(const QList<QPair<QString, QJsonValue>> &members);

// The value of the first member of the JSON object in `text`, in the order
// the text gives its members; nothing when the text is no object or an
// empty one.
std::optional<QJsonValue> firstMemberValue(const QByteArray &text);

} // namespace quorvel
