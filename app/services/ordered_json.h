// A JSON object written with its keys in the order given. QJsonObject sorts
// its keys; a few request bodies are specified with a fixed key order.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

namespace quorvel {

QByteArray orderedJsonObject(const QList<QPair<QString, QJsonValue>> &members);

} // namespace quorvel
