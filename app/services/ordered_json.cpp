/*
 * Writes and reads JSON objects without losing member order. Writing joins each key and value as
 * compact text in the order given. Reading first lets QJsonDocument reject anything that is not a
 * valid object, then walks the raw bytes token by token, storing each member's value as compact
 * text under its decoded key. Lookups re-parse that stored text on demand, so callers get an
 * ordinary QJsonValue while the object itself never passes through QJsonObject's key sorting.
 */
#include "ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace quorvel {

namespace {
// A lone value as JSON text: written inside an array, the brackets dropped.
QByteArray valueText(const QJsonValue &value)
{
    // QJsonDocument writes only arrays and objects, so the value goes into a one-element array.
    // For the string "a" the output is ["a"], and slicing from 1 to size-2 leaves "a" with its
    // quotes and escapes intact.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the string token that opens at `pos` (one past its closing quote).
qsizetype stringEnd(const QByteArray &text, qsizetype pos)
{
    // A backslash skips the character after it, so an escaped quote as in "a\"b" does not end the
    // token. With no closing quote the end of the text is answered.
    for (qsizetype i = pos + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return text.size();
}

// Copies the value that starts at `pos` without the blanks between tokens
// and answers where it ends. The text is known to be valid JSON.
qsizetype compactValue(const QByteArray &text, qsizetype pos, QByteArray &out)
{
    // depth counts open brackets, so commas and closers inside the value are copied. At depth 0 a
    // comma or closer belongs to the enclosing object and ends the value without being consumed.
    // For [1, 2] , the output is [1,2] and the answer is the index just past ']'.
    int depth = 0;
    qsizetype i = pos;
    while (i < text.size()) {
        const char c = text[i];
        if (isJsonSpace(c)) {
            ++i;
            continue;
        }
        if (depth == 0 && (c == ',' || c == '}' || c == ']'))
            return i;
        // Strings are copied whole, so their inner blanks and brackets are neither dropped nor
        // counted.
        if (c == '"') {
            const qsizetype end = stringEnd(text, i);
            out += text.mid(i, end - i);
            i = end;
        } else {
            if (c == '{' || c == '[')
                ++depth;
            else if (c == '}' || c == ']')
                --depth;
            out += c;
            ++i;
        }
        // A closer that brings depth back to 0 ends a nested value. Scalars such as 12 or true end
        // instead at the next comma or closer.
        if (depth == 0 && (c == '}' || c == ']'))
            return i;
    }
    return i;
}

qsizetype skipSpace(const QByteArray &text, qsizetype i)
{
    while (i < text.size() && isJsonSpace(text[i]))
        ++i;
    return i;
}
} // namespace

// Members are written in the order given and duplicate keys are not merged, so a repeated key is
// written twice.
QByteArray orderedJsonObject(const QList<QPair<QString, QJsonValue>> &members)
{
    QByteArray out = "{";
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i > 0)
            out += ',';
        // Keys go through valueText as JSON strings, which quotes and escapes them.
        out += valueText(members[i].first) + ':' + valueText(members[i].second);
    }
    return out + '}';
}

std::optional<OrderedJsonObject> OrderedJsonObject::parse(const QByteArray &text)
{
    // Validity first; the scan below then only has to find token bounds.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    OrderedJsonObject object;
    // Valid text that is an object starts, after blanks, with "{".
    qsizetype i = skipSpace(text, 0) + 1; // past "{"
    while (true) {
        i = skipSpace(text, i);
        if (i >= text.size() || text[i] == '}')
            break;
        // Commas between members are skipped here rather than by compactValue, which stops before
        // them.
        if (text[i] == ',') {
            ++i;
            continue;
        }
        const qsizetype keyEnd = stringEnd(text, i);
        const QString key = QJsonDocument::fromJson("[" + text.mid(i, keyEnd - i) + "]").array().at(0).toString();
        // Only blanks may sit between the key and ":", which the +1 steps over.
        i = skipSpace(text, keyEnd) + 1; // past ":"
        QByteArray value;
        i = compactValue(text, skipSpace(text, i), value);
        // A repeated key: the reader keeps the last value, at the first place.
        bool replaced = false;
        // At most one stored member can match, since a repeat is never appended. For example,
        // {"a":1,"b":2,"a":3} yields a:3, b:2.
        for (auto &member : object.members_) {
            if (member.first == key) {
                member.second = value;
                replaced = true;
            }
        }
        if (!replaced)
            object.members_.append({key, value});
    }
    return object;
}

bool OrderedJsonObject::contains(const QString &key) const
{
    for (const auto &member : members_)
        if (member.first == key)
            return true;
    return false;
}

// The stored text is re-parsed on every call, wrapped in brackets so that scalars parse too.
QJsonValue OrderedJsonObject::value(const QString &key) const
{
    for (const auto &member : members_)
        if (member.first == key)
            return QJsonDocument::fromJson("[" + member.second + "]").array().at(0);
    return QJsonValue(QJsonValue::Undefined);
}

void OrderedJsonObject::set(const QString &key, const QJsonValue &value)
{
    // The value is stored as the same compact text parse produces, so toJson writes set and parsed
    // members alike.
    const QByteArray text = valueText(value);
    for (auto &member : members_) {
        if (member.first == key) {
            member.second = text;
            return;
        }
    }
    members_.append({key, text});
}

QStringList OrderedJsonObject::keys() const
{
    QStringList keys;
    for (const auto &member : members_)
        keys << member.first;
    return keys;
}

QByteArray OrderedJsonObject::toJson() const
{
    QByteArray out = "{";
    for (qsizetype i = 0; i < members_.size(); ++i) {
        if (i > 0)
            out += ',';
        // Keys are re-encoded from their decoded form, so an escaped key in the input may come out
        // with different escapes.
        out += valueText(members_[i].first) + ':' + members_[i].second;
    }
    return out + '}';
}

std::optional<QJsonValue> firstMemberValue(const QByteArray &text)
{
    const std::optional<OrderedJsonObject> object = OrderedJsonObject::parse(text);
    if (!object || object->size() == 0)
        return std::nullopt;
    return object->value(object->keys().first());
}

} // namespace quorvel
