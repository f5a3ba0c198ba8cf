/*
 * Answers whether a UTF-8 path names something that exists. When it does not, attributes keep
 * their invalid default and error holds the system's code.
 */
#include "file_query.h"

#ifdef _WIN32
#include <windows.h>
#include "utf.h"
#else
#include <cerrno>
#include <sys/stat.h>
#endif

namespace hostcore {

FileAttributes QueryFileAttributes(const std::string &utf8Path)
{
    FileAttributes result;
#ifdef _WIN32
    auto wide = Utf8ToWide(utf8Path);
    // A path that does not convert to UTF-16 is reported as an invalid name without asking the
    // file system.
    if (!wide) {
        result.error = ERROR_INVALID_NAME;
        return result;
    }
    DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t *>(wide->c_str()));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        result.error = GetLastError();
        return result;
    }
    result.exists = true;
    result.attributes = attributes;
#else
    struct stat info {};
    if (::stat(utf8Path.c_str(), &info) != 0) {
        result.error = static_cast<unsigned long>(errno);
        return result;
    }
    result.exists = true;
    result.attributes = S_ISDIR(info.st_mode) ? kAttributeDirectory : kAttributeNormal;
#endif
    return result;
}

} // namespace hostcore
