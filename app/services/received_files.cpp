/*
 * Turns the names and keys a transfer lists into a stored object key and a local file. Key lookup
 * pairs a requested name with a key by position in the split lists, and matchingKey accepts that
 * key only if its last segment names the same file. Saving cleans the name's last component and
 * fits it to kMaxNameBytes with numberedName. claimFreePath then tries numbered variants until one
 * is created exclusively inside the folder.
 */
#include "received_files.h"

#include "services/service_error.h"
#include "services/transfer_names.h"

#include <object_key_name.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>

namespace quorvel {

namespace {

qsizetype bytesOf(const QString &text) { return text.toUtf8().size(); }

// Cuts the end of `text` until `limit` bytes remain, never between the two
// halves of a surrogate pair.
QString cutToBytes(QString text, qsizetype limit)
{
    // Chopping a low surrogate leaves its high half at the end, which goes too: "a😀" (5 bytes) cut
    // to 3 gives "a", not a lone half.
    while (!text.isEmpty() && bytesOf(text) > limit) {
        text.chop(1);
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

#ifdef Q_OS_WIN
bool reservedOnWindows(const QString &name)
{
    static const QStringList reserved = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
                                         "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7",
                                         "LPT8", "LPT9"};
    // Only the part before the first dot, trimmed, is compared, so "con.txt" and "Aux .log" are
    // reserved whatever their case.
    return reserved.contains(name.section(QLatin1Char('.'), 0, 0).trimmed(), Qt::CaseInsensitive);
}
#endif

} // namespace

std::optional<QString> ReceivedFiles::keyFor(const QString &joinedKeys, const QString &joinedNames,
                                             const QString &requested, KeyMatch match)
{
    // A single key is answered whatever the names say, even an empty one; matchingKey still checks
    // it against the name.
    if (match == KeyMatch::NameOrContainment && !joinedKeys.contains(QLatin1Char(',')))
        return joinedKeys;
    const QStringList keys = TransferNames::splitKeys(joinedKeys);
    const QStringList names = TransferNames::splitNames(joinedNames);
    // The exact name pairs only with a key at the same position. Past the end of the keys, the
    // search falls through to the fallback.
    const qsizetype exact = names.indexOf(requested);
    if (exact >= 0 && exact < keys.size())
        return keys.at(exact);
    if (match == KeyMatch::NameOrOnlyKey)
        return keys.size() == 1 ? std::optional<QString>(keys.first()) : std::nullopt;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Containment runs both ways, so "report" finds "report.pdf" and the reverse. The first
        // matching name decides; if it has no key the answer is none, and later names are not
        // tried.
        if (names.at(i).contains(requested) || requested.contains(names.at(i)))
            return i < keys.size() ? std::optional<QString>(keys.at(i)) : std::nullopt;
    }
    return std::nullopt;
}

bool ReceivedFiles::keyNamesFile(const QString &key, const QString &requested)
{
    // Only the segment after the last "/" is compared, and an empty one never matches, so a key
    // ending in "/" names no file.
    const QString last = key.trimmed().section(QLatin1Char('/'), -1);
    return !last.isEmpty() && last == transfernames::objectKeyName(transfernames::nameAsSent(requested));
}

std::optional<QString> ReceivedFiles::matchingKey(const QString &joinedKeys, const QString &joinedNames,
                                                  const QString &requested, KeyMatch match)
{
    const std::optional<QString> key = keyFor(joinedKeys, joinedNames, requested, match);
    if (key && keyNamesFile(*key, requested))
        return key;
    return std::nullopt;
}

QString ReceivedFiles::savedName(const QString &requested)
{
    // lastIndexOf answers -1 when a separator is absent, so with neither separator the whole name
    // is kept.
    const qsizetype cut = std::max(requested.lastIndexOf(QLatin1Char('/')), requested.lastIndexOf(QLatin1Char('\\')));
    QString name = transfernames::withoutControlCharacters(requested.mid(cut + 1));
    name.remove(QChar(0x7f));
    name = name.trimmed();
#ifdef Q_OS_WIN
    for (QChar &c : name)
        if (QStringLiteral("<>:\"|?*").contains(c))
            c = QLatin1Char('_');
    // A name made only of dots or spaces ends up empty here and becomes "file" below.
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    // A reserved device name such as "NUL.txt" becomes "_NUL.txt".
    if (reservedOnWindows(name))
        name.prepend(QLatin1Char('_'));
#endif
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("file");
    // Number 0 adds no suffix, so the call only cuts the name to kMaxNameBytes.
    return numberedName(name, 0);
}

QString ReceivedFiles::savedImageName(const QString &requested, qint64 nowMs)
{
    const qsizetype cut = std::max(requested.lastIndexOf(QLatin1Char('/')), requested.lastIndexOf(QLatin1Char('\\')));
    const QString last = requested.mid(cut + 1);
    // Only the last component is checked for a dot, so "dir.v2/photo" still gets the generated
    // name.
    if (last.isEmpty() || !last.contains(QLatin1Char('.')))
        return QStringLiteral("image_") + QString::number(nowMs) + QStringLiteral(".jpg");
    return savedName(last);
}

QString ReceivedFiles::numberedName(const QString &name, int n)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // dot > 0 keeps a leading-dot name such as ".bashrc" whole as its stem. For "photo.jpg" with n
    // = 2 the result is "photo (2).jpg".
    QString stem = dot > 0 ? name.left(dot) : name;
    QString extension = dot > 0 ? name.mid(dot) : QString();
    const QString suffix = n > 0 ? QStringLiteral(" (%1)").arg(n) : QString();
    // An "extension" that leaves the name no room is no extension worth keeping.
    if (bytesOf(extension) + bytesOf(suffix) > kMaxNameBytes / 2) {
        stem += extension;
        extension.clear();
    }
    if (bytesOf(stem) + bytesOf(suffix) + bytesOf(extension) > kMaxNameBytes)
        stem = cutToBytes(stem, kMaxNameBytes - bytesOf(suffix) - bytesOf(extension));
    return stem + suffix + extension;
}

QString ReceivedFiles::claimFreePath(const QString &folder, const QString &fileName)
{
    const QDir dir(folder);
    // Every candidate's parent must equal this cleaned folder path. A name holding "/" or ".."
    // resolves elsewhere and throws instead of creating the file.
    const QString base = QDir::cleanPath(dir.absolutePath());
    for (int n = 0; n < 100000; ++n) {
        const QString path = QDir::cleanPath(dir.absoluteFilePath(numberedName(fileName, n)));
        if (QFileInfo(path).absolutePath() != base)
            throw ServiceError(QStringLiteral("Invalid file name: ") + fileName);
        QFile file(path);
        // Exclusive creation: of two downloads racing for one name, one wins
        // and the other moves on to the next number.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        // A failed open on a path that exists, or is a dangling symlink, means the name is taken,
        // so the next number is tried. Any other failure is not a clash and is raised with the
        // system's reason.
        const QFileInfo taken(path);
        if (!taken.exists() && !taken.isSymLink())
            throw ServiceError(QStringLiteral("Cannot create ") + path + QStringLiteral(": ") + file.errorString());
    }
    // Reached only after all 100000 names, from the plain name to " (99999)", are taken.
    throw ServiceError(QStringLiteral("No free file name for ") + fileName);
}

bool ReceivedFiles::folderWritable(const QString &folder)
{
    // QTemporaryFile removes the probe when it goes out of scope, so only the open is tested.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".quorvel-write-XXXXXX")));
    return probe.open();
}

QString ReceivedFiles::withoutExceptionPrefix(QString text)
{
    // Every occurrence is removed, not only a leading one.
    return text.remove(QStringLiteral("Exception: "));
}

} // namespace quorvel
