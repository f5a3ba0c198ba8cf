/*
 * Sanitizes names in two stages: nameAsSent cleans a base name for the joined list, and
 * objectKeyName derives a key name by whitelisting characters, then collapsing repeated separators
 * with the local helpers.
 */
#include "object_key_name.h"

#include <algorithm>

namespace transfernames {

namespace {

bool keptInKey(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-'
        || u == u'.';
}

QString whitelisted(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        out += keptInKey(c) ? c : QChar(u'_');
    return out;
}

QString collapsed(const QString &text, QChar c)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        // Drops a character equal to c only when the output already ends in c, so "a___b" becomes
        // "a_b".
        if (ch == c && !out.isEmpty() && out.back() == c)
            continue;
        out += ch;
    }
    return out;
}

} // namespace

QString withoutControlCharacters(QString text)
{
    text.removeIf([](QChar c) { return c.unicode() < 0x20; });
    return text;
}

QString nameAsSent(const QString &baseName)
{
    QString name = withoutControlCharacters(baseName).trimmed();
    name.replace(QLatin1Char(','), QLatin1Char('_'));
    name.replace(QLatin1Char('|'), QLatin1Char('_'));
    return name.isEmpty() ? QStringLiteral("file") : name;
}

QString objectKeyName(const QString &name)
{
    const QString clean = withoutControlCharacters(name);
    const qsizetype dot = clean.lastIndexOf(QLatin1Char('.'));
    // Requiring dot > 0 keeps a leading dot in the base, so ".env" has no extension.
    const bool hasExtension = dot > 0;
    QString base = collapsed(whitelisted(hasExtension ? clean.left(dot) : clean), QChar(u'_'));
    // Collapsing beforehand leaves at most one underscore at each end, so "(x)" becomes "_x_" and
    // then "x".
    if (base.startsWith(QLatin1Char('_')))
        base.remove(0, 1);
    if (base.endsWith(QLatin1Char('_')))
        base.chop(1);
    if (base.isEmpty())
        base = QStringLiteral("file");
    const QString extension = hasExtension ? whitelisted(clean.mid(dot)) : QString();
    // Collapsing after the join merges dots across the seam: "a..txt" splits into "a." and ".txt"
    // and ends as "a.txt".
    const QString joined = collapsed(base + extension, QChar(u'.'));
    const bool dotsOnly = std::all_of(joined.cbegin(), joined.cend(), [](QChar c) { return c == u'.'; });
    return dotsOnly ? QStringLiteral("file") : joined;
}

} // namespace transfernames
