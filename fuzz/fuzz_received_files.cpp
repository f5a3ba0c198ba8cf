// The receiving side's names: a name from the network becomes the name of
// a file in the save folder, and a requested name is paired with one of the
// transfer's keys. Input: the requested name, then (after a NUL byte) the
// joined names and (after another) the joined keys.
// A saved name is never "", "." or "..", holds no separator and no control
// character, fits the length limit and keeps its extension; numbered names
// of one file are all different; a key is answered only for its own file.
#include <QStringList>

#include "fuzz_support.h"
#include "services/received_files.h"
#include "services/transfer_names.h"

using fuzz::check;
using namespace quorvel;

namespace {
// The extension as the saved name keeps it: from the last "." unless first.
QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot) : QString();
}

void checkSafe(const QString &name)
{
    check(!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String(".."));
    check(!name.contains(u'/') && !name.contains(u'\\'));
    for (const QChar c : name)
        check(c.unicode() >= 0x20 && c.unicode() != 0x7f);
    check(name.toUtf8().size() <= ReceivedFiles::kMaxNameBytes);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QList<QByteArray> parts = input.split('\0');
    const QString requested = QString::fromUtf8(parts.value(0));

    const QString saved = ReceivedFiles::savedName(requested);
    checkSafe(saved);
    checkSafe(ReceivedFiles::savedImageName(requested, 1'700'000'000'000));
    // A clean name that fits is kept whole; a long one keeps its extension.
    const QString last = requested.mid(std::max(requested.lastIndexOf(u'/'), requested.lastIndexOf(u'\\')) + 1);
    bool clean = !last.isEmpty() && last == last.trimmed() && last != QLatin1String(".") && last != QLatin1String("..");
    for (const QChar c : last)
        clean = clean && c.unicode() >= 0x20 && c.unicode() != 0x7f;
    if (clean && last.toUtf8().size() <= ReceivedFiles::kMaxNameBytes)
        check(saved == last);
    const QString extension = extensionOf(last);
    if (clean && extension.toUtf8().size() <= ReceivedFiles::kMaxNameBytes / 2 - 16)
        check(saved.endsWith(extension));

    // "name", "name (1)", ... up to the last number tried: each safe and different.
    QString previous = saved;
    for (const int n : {1, 2, 10, 11, 99999}) {
        const QString numbered = ReceivedFiles::numberedName(saved, n);
        checkSafe(numbered);
        check(numbered != previous && numbered != saved);
        if (extensionOf(saved).toUtf8().size() <= ReceivedFiles::kMaxNameBytes / 2 - 16)
            check(numbered.endsWith(extensionOf(saved)));
        previous = numbered;
    }

    const QString joinedNames = QString::fromUtf8(parts.value(1));
    const QString joinedKeys = QString::fromUtf8(parts.value(2));
    const QStringList keys = TransferNames::splitKeys(joinedKeys);
    for (const auto match : {ReceivedFiles::KeyMatch::NameOrContainment, ReceivedFiles::KeyMatch::NameOrOnlyKey}) {
        const std::optional<QString> any = ReceivedFiles::keyFor(joinedKeys, joinedNames, requested, match);
        check(!any || keys.contains(*any) || *any == joinedKeys);
        const std::optional<QString> key = ReceivedFiles::matchingKey(joinedKeys, joinedNames, requested, match);
        check(!key || (key == any && ReceivedFiles::keyNamesFile(*key, requested)));
    }
    return 0;
}
