// The executable's version block, read at run time (the library shows the
// product version and compares it in the update check).
#pragma once

#include <string>

namespace quorvel::win32 {

// A string of the version block's first translation ("CompanyName",
// "ProductName", "ProductVersion", ...), or empty. An empty module path
// means this executable.
std::wstring ReadVersionString(const std::wstring &modulePath, const std::wstring &name);

} // namespace quorvel::win32
