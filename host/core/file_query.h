// The file system question the host asks of every shared path: does it name
// something that exists, and with which attributes.
#pragma once

#include <cstdint>
#include <string>

namespace hostcore {

inline constexpr std::uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;
inline constexpr std::uint32_t kAttributeDirectory = 0x10u;
inline constexpr std::uint32_t kAttributeNormal = 0x80u;

struct FileAttributes {
    bool exists = false;
    std::uint32_t attributes = kInvalidFileAttributes;
    unsigned long error = 0; // the system's error code when it does not exist
};

// On Windows the attributes are GetFileAttributesW's; elsewhere a directory
// reads as 0x10 and anything else that exists as 0x80.
FileAttributes QueryFileAttributes(const std::string &utf8Path);

} // namespace hostcore
