#include "ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

std::optional<QJsonValue> firstMemberValue(const QByteArray &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject() || document.object().isEmpty())
        return std::nullopt;
    // The text is a valid object, so its first member's key is the first
    // string after the opening brace; its end is the first quote that no
    // backslash escapes.
    const qsizetype open = text.indexOf('{');
    const qsizetype keyStart = text.indexOf('"', open);
    qsizetype keyEnd = keyStart + 1;
    while (keyEnd < text.size() && text[keyEnd] != '"')
        keyEnd += text[keyEnd] == '\\' ? 2 : 1;
    // The key's escapes are undone by reading it back as a JSON string.
    const QJsonDocument key = QJsonDocument::fromJson("[" + text.mid(keyStart, keyEnd - keyStart + 1) + "]");
    return document.object().value(key.array().at(0).toString());
}

} // namespace quorvel
