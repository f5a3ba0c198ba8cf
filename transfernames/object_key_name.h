// How a file's name travels in a transfer and how the name part of its
// object key is derived from it. The receiver pairs the names (split at "|"
// and ",") with the keys (split at ",") by position and checks that each
// key's name matches its file's name, so both sides must apply these rules
// exactly alike.
#pragma once

#include <QString>

namespace transfernames {

// Removes every character from U+0000 to U+001F (NUL included).
QString withoutControlCharacters(QString text);

// The name as it is sent for a base name (never a path): control
// characters removed, surrounding blanks trimmed, "," and "|" (the
// separators of the joined name list) replaced by "_"; a name left blank
// becomes "file".
QString nameAsSent(const QString &baseName);

// The name part of an object key for a name as sent: the base name and the
// extension (from the last ".", unless that is the first character) keep
// ASCII letters, digits, "_", "-" and "." and turn everything else into
// "_"; in the base name runs of "_" become one and one leading and one
// trailing "_" go, an empty base becoming "file"; then runs of "." become
// one. A result of dots only becomes "file".
QString objectKeyName(const QString &name);

} // namespace transfernames
