// The sending side's names of one transfer: each picked path becomes a name
// as sent, repeats are renumbered, and the names and keys travel joined.
// Input: paths separated by NUL bytes. A name as sent is never blank and
// holds no separator of the joined list, no control character and no "/";
// the unique names are different from one another, survive the join and
// the split unchanged, and the receiver pairs each with its own key.
#include <QSet>
#include <QStringList>

#include "fuzz_support.h"
#include "services/received_files.h"
#include "services/transfer_names.h"

#include <object_key_name.h>

using fuzz::check;
using namespace quorvel;

namespace {
bool hasControl(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20)
            return true;
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QStringList names;
    for (const QByteArray &path : input.split('\0')) {
        if (names.size() == 64)
            break;
        const QString name = TransferNames::cleanedBaseName(QString::fromUtf8(path));
        check(!name.trimmed().isEmpty() && name == name.trimmed());
        check(!name.contains(u',') && !name.contains(u'|') && !name.contains(u'/') && !hasControl(name));
        // Sending it again changes nothing.
        check(transfernames::nameAsSent(name) == name);
        const QString keyName = transfernames::objectKeyName(name);
        check(!keyName.isEmpty() && keyName != QLatin1String(".") && keyName != QLatin1String(".."));
        for (const QChar c : keyName)
            check(c.isDigit() || (c.unicode() < 0x80 && c.isLetter()) || c == u'_' || c == u'-' || c == u'.');
        names << name;
    }

    const QStringList unique = TransferNames::uniqueNames(names);
    check(unique.size() == names.size());
    check(QSet<QString>(unique.begin(), unique.end()).size() == unique.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        check(unique[i] == names[i] || unique.indexOf(names[i]) < i);
    const QString joinedNames = TransferNames::joinNames(unique);
    check(TransferNames::splitNames(joinedNames) == unique);

    QStringList keys;
    for (const QString &name : unique)
        keys << TransferNames::generateFileKey(name, QStringLiteral("u"));
    const QString joinedKeys = TransferNames::joinKeys(keys);
    check(TransferNames::splitKeys(joinedKeys) == keys);
    for (qsizetype i = 0; i < unique.size(); ++i) {
        for (const auto match : {ReceivedFiles::KeyMatch::NameOrContainment, ReceivedFiles::KeyMatch::NameOrOnlyKey}) {
            const std::optional<QString> key = ReceivedFiles::matchingKey(joinedKeys, joinedNames, unique[i], match);
            check(key && *key == keys[i]);
        }
    }
    return 0;
}
