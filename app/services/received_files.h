// Where a received file goes on disk and which stored object it is. Every
// name here comes from the network (the sender wrote it), so it is cleaned
// before it becomes a path, the path must stay inside the save folder, and a
// free name is claimed atomically so two downloads never share one.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

class ReceivedFiles {
public:
    enum class KeyMatch {
        // The exact name, then a listed name containing it or contained in it.
        NameOrContainment,
        // The exact name, else the transfer's only key.
        NameOrOnlyKey,
    };

    // The object key of a requested name among the transfer's keys (joined
    // with ",") and names (joined with " | "), paired by position; none when
    // nothing pairs with it. With NameOrContainment, keys without "," are
    // that one key whatever was asked.
    static std::optional<QString> keyFor(const QString &joinedKeys, const QString &joinedNames, const QString &requested,
                                         KeyMatch match);
    // The sender derives every key's last segment from the file's name, so a
    // key whose last segment is another name belongs to another file (the
    // name list shifted, or a containment match went wrong).
    static bool keyNamesFile(const QString &key, const QString &requested);
    // The key when it is paired with the name and names that file; else none.
    static std::optional<QString> matchingKey(const QString &joinedKeys, const QString &joinedNames,
                                              const QString &requested, KeyMatch match);

    // The final component of a received name (after its last "/" or "\"),
    // cleaned to a single safe name: no control characters, never "", "."
    // or "..", and short enough for the file system with its extension kept.
    static QString savedName(const QString &requested);
    // An image's name: as savedName, but a name without "." becomes
    // "image_<epoch ms>.jpg".
    static QString savedImageName(const QString &requested, qint64 nowMs);

    // The name with " (n)" before its extension (n = 0: unchanged), cut to
    // the file system's name length with the extension kept. The extension
    // starts at the last "." unless that is the first character.
    static QString numberedName(const QString &name, int n);
    // The longest name a saved file gets, in UTF-8 bytes: the file system
    // takes 255, and the download's temporary file beside it (the name and a
    // short suffix) must fit too.
    static constexpr int kMaxNameBytes = 240;

    // Creates the folder's first free name for `fileName` (name, "name (1)",
    // "name (2)", ...) as an empty file, opened exclusively, so no other
    // download takes it; answers its path. The path is checked to lie in the
    // folder. Throws ServiceError when no name can be created.
    static QString claimFreePath(const QString &folder, const QString &fileName);
    // True when a new file can be created in the folder (tried with a
    // uniquely named temporary file, so no file of the user is touched).
    static bool folderWritable(const QString &folder);

    // A failure's text as the details dialog shows it: every "Exception: " removed.
    static QString withoutExceptionPrefix(QString text);
};

} // namespace quorvel
