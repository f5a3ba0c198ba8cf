/*
 * Reads one named string from a module's version resource, by default this executable's, using the
 * first language and code page listed in the resource's translation table.
 */
#include "version_info.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace quorvel::win32 {

std::wstring ReadVersionString(const std::wstring &modulePath, const std::wstring &name)
{
    std::wstring path = modulePath;
    if (path.empty()) {
        path.resize(MAX_PATH * 4);
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // An answer equal to the buffer size, 4 * MAX_PATH or 1040 characters, means the path was
        // cut off.
        if (length == 0 || length >= path.size())
            return {};
        path.resize(length);
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        return {};
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
        return {};

    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation *translations = nullptr;
    UINT translationBytes = 0;
    // Each entry is two WORDs; fewer bytes than one entry leave nothing to index.
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translations),
                        &translationBytes)
        || translationBytes < sizeof(Translation))
        return {};

    wchar_t key[96];
    // Language 0x0409, code page 0x04b0 and name "ProductVersion" build
    // "\StringFileInfo\040904b0\ProductVersion".
    std::swprintf(key, sizeof key / sizeof key[0], L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language,
                  translations[0].codePage, name.c_str());
    wchar_t *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), key, reinterpret_cast<void **>(&value), &length) || !value || length == 0)
        return {};
    // The length counts the terminator when there is one.
    std::wstring result(value, length);
    // Every trailing null is removed, so the result carries no terminator whether or not the
    // length counted one.
    while (!result.empty() && result.back() == L'\0')
        result.pop_back();
    return result;
}

} // namespace quorvel::win32
