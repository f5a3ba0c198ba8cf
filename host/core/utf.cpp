/*
 * Converts between UTF-16 and UTF-8 by hand, with no platform calls. One internal converter serves
 * both UTF-16 to UTF-8 entry points. Its strict flag decides whether an unpaired surrogate aborts
 * the conversion or becomes U+FFFD. The UTF-8 decoder is strict only and rebuilds surrogate pairs
 * for code points above U+FFFF.
 */
#include "utf.h"

namespace hostcore {
namespace {

// The byte count follows the code point's range: below 0x80 one, below 0x800 two, below 0x10000
// three, else four. Example: U+00E9 gives 0xC0|0x03 = 0xC3, then 0x80|0x29 = 0xA9.
void appendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Returns false at the first unpaired surrogate when strict.
bool convert(const std::u16string &text, std::string &out, bool strict)
{
    out.clear();
    // Reserves one byte per unit, the minimum; longer output grows the string.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                char32_t low = text[++i];
                // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
            if (strict)
                return false;
            appendUtf8(out, 0xFFFD);
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (strict)
                return false;
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return true;
}

} // namespace

std::string WideToUtf8(const std::u16string &text)
{
    std::string out;
    // A strict failure yields an empty string, which callers cannot tell apart from an empty
    // input.
    if (!convert(text, out, true))
        return {};
    return out;
}

std::string WideToUtf8Lenient(const std::u16string &text)
{
    std::string out;
    // The result of convert is ignored because lenient mode never returns false.
    convert(text, out, false);
    return out;
}

std::optional<std::u16string> Utf8ToWide(const std::string &text)
{
    std::u16string out;
    out.reserve(text.size());
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char c = s[i];
        char32_t cp = 0;
        int extra = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            // Stray continuation bytes (10xxxxxx) and lead bytes 0xF8 and above end up here.
            return std::nullopt;
        }
        // Refuses a lead byte whose continuation bytes would run past the end. For a 4-byte lead
        // at i = n-3, i+3 >= n holds and the result is nullopt.
        if (i + static_cast<std::size_t>(extra) >= n && extra > 0)
            return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are malformed.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000)
            || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return std::nullopt;
        // Example: 0x1F600 - 0x10000 = 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
        // 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += 1 + extra;
    }
    return out;
}

} // namespace hostcore
