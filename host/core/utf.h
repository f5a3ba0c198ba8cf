// UTF-8 / UTF-16 conversions used wherever the host crosses between its
// byte strings and the system's wide strings.
#pragma once

#include <optional>
#include <string>

namespace hostcore {

// Strict: an unpaired surrogate makes the whole result empty.
std::string WideToUtf8(const std::u16string &text);
// Lenient: invalid sequences become U+FFFD.
std::string WideToUtf8Lenient(const std::u16string &text);
// Strict: malformed UTF-8 gives no result.
std::optional<std::u16string> Utf8ToWide(const std::string &text);

} // namespace hostcore
