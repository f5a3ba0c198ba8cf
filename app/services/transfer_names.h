// The names and object keys of one transfer, for the send page, quick share
// and the receiving side. Names travel joined with " | ", keys with ",";
// the receiver splits names at "|" and "," and pairs them with the keys by
// position, so no name may hold a separator, be blank, or repeat another.
#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

class TransferNames {
public:
    // The name sent for a file: its base name on this platform (after the
    // last "/", never a path), made safe for the joined list.
    static QString cleanedBaseName(const QString &path);

    // "uploads/<user>/<ms>/<key name>". No two keys of this process share
    // a millisecond folder, so files whose names clean alike never replace
    // each other.
    static QString generateFileKey(const QString &name, const QString &userId);

    // The same names with a repeat renamed " (2)", " (3)", ... before its
    // extension, so every name of one transfer is different.
    static QStringList uniqueNames(const QStringList &names);

    static QString joinNames(const QStringList &names);
    static QString joinKeys(const QStringList &keys);
    // The receiver's reading of the joined forms.
    static QStringList splitNames(const QString &joined);
    static QStringList splitKeys(const QString &joined);

    static void resetForTest();
};

} // namespace quorvel
