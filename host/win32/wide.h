// wchar_t is 16 bits on Windows, so the system's wide strings and the host
// core's UTF-16 strings share one representation.
#pragma once

#include <string>

#include "utf.h"

namespace quorvel::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline std::u16string ToU16(const std::wstring &text) { return std::u16string(text.begin(), text.end()); }
inline std::wstring ToWide(const std::u16string &text) { return std::wstring(text.begin(), text.end()); }

// Strict: a null text, an empty text and invalid UTF-16 all give "".
inline std::string WideToUtf8(const wchar_t *text)
{
    return text ? hostcore::WideToUtf8(ToU16(text)) : std::string();
}
inline std::string WideToUtf8(const std::wstring &text) { return hostcore::WideToUtf8(ToU16(text)); }

// Empty when the UTF-8 is malformed.
inline std::wstring Utf8ToWide(const std::string &text)
{
    auto wide = hostcore::Utf8ToWide(text);
    return wide ? ToWide(*wide) : std::wstring();
}

} // namespace quorvel::win32
