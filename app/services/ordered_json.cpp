#include "ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quorvel {

namespace {
// A lone value as JSON text: written inside an array, the brackets dropped.
QByteArray valueText(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}
} // namespace

QByteArray orderedJsonObject(const QList<QPair<QString, QJsonValue>> &members)
{
    QByteArray out = "{";
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i > 0)
            out += ',';
        out += valueText(members[i].first) + ':' + valueText(members[i].second);
    }
    return out + '}';
}

} // namespace quorvel
