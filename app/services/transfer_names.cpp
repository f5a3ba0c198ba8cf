/*
 * Builds the names and object keys of one transfer. Base names are cleaned by nameAsSent, repeated
 * names are renamed apart, and names and keys are each joined into one text and split back.
 * generateFileKey and resetForTest share one process-wide last-millisecond value, so the folders
 * of consecutive keys keep rising.
 */
#include "transfer_names.h"

#include "utils/clock.h"

#include <object_key_name.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace quorvel {

namespace {

// The last millisecond given to a key, shared by every generateFileKey call and set back to zero
// by resetForTest.
qint64 &lastKeyMs()
{
    static qint64 last = 0;
    return last;
}

// "a.txt" → ("a", ".txt"); ".env" has no extension.
std::pair<QString, QString> splitExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // dot <= 0 covers both "no dot" (-1) and a leading dot, so ".env" stays whole. "a.tar.gz"
    // splits at the last dot into ("a.tar", ".gz").
    if (dot <= 0)
        return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

} // namespace

QString TransferNames::cleanedBaseName(const QString &path)
{
    return transfernames::nameAsSent(QFileInfo(path).fileName());
}

QString TransferNames::generateFileKey(const QString &name, const QString &userId)
{
    qint64 ms = Clock::nowMs();
    // If the clock has not passed the last key, or went back, the key takes last + 1: two calls
    // both at ms 1000 give folders 1000 and 1001.
    if (ms <= lastKeyMs())
        ms = lastKeyMs() + 1;
    lastKeyMs() = ms;
    return QStringLiteral("uploads/") + userId + QLatin1Char('/') + QString::number(ms) + QLatin1Char('/')
        + transfernames::objectKeyName(name);
}

QStringList TransferNames::uniqueNames(const QStringList &names)
{
    // taken starts with every input name, so a generated name never equals a later original:
    // ["a.txt", "a.txt", "a (2).txt"] gives "a.txt", "a (3).txt", "a (2).txt".
    QSet<QString> taken(names.begin(), names.end());
    QSet<QString> seen;
    QStringList out;
    out.reserve(names.size());
    for (const QString &name : names) {
        if (!seen.contains(name)) {
            seen.insert(name);
            out << name;
            continue;
        }
        const auto [base, extension] = splitExtension(name);
        QString candidate;
        for (int n = 2;; ++n) {
            candidate = base + QStringLiteral(" (%1)").arg(n) + extension;
            if (!taken.contains(candidate))
                break;
        }
        taken.insert(candidate);
        seen.insert(candidate);
        out << candidate;
    }
    return out;
}

QString TransferNames::joinNames(const QStringList &names)
{
    QStringList sent;
    sent.reserve(names.size());
    for (const QString &name : names)
        sent << transfernames::nameAsSent(name);
    return sent.join(QStringLiteral(" | "));
}

QString TransferNames::joinKeys(const QStringList &keys) { return keys.join(QLatin1Char(',')); }

QStringList TransferNames::splitNames(const QString &joined)
{
    static const QRegularExpression separators(QStringLiteral("[|,]"));
    QStringList out;
    for (const QString &piece : joined.split(separators)) {
        const QString name = piece.trimmed();
        if (!name.isEmpty())
            out << name;
    }
    return out;
}

QStringList TransferNames::splitKeys(const QString &joined)
{
    QStringList out;
    // Unlike splitNames, empty pieces are kept, so "" gives one empty key and the count follows
    // the commas.
    for (const QString &piece : joined.split(QLatin1Char(',')))
        out << piece.trimmed();
    return out;
}

void TransferNames::resetForTest() { lastKeyMs() = 0; }

} // namespace quorvel
