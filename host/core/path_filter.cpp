#include "path_filter.h"

#include "file_query.h"
#include "host_log.h"

namespace hostcore {

bool IsShellPlaceholder(std::string_view argument)
{
    return argument == "%1" || argument == "\"%1\"" || argument == "'%1'";
}

bool IsRelativePath(std::string_view argument)
{
    if (argument.empty())
        return false;
#ifdef _WIN32
    // "C:\x", "C:/x", "\\server\share" and "\x" (root of the current drive)
    // are all anchored; "C:x" is drive-relative, which we leave alone too.
    if (argument.size() >= 2 && argument[1] == ':')
        return false;
    if (argument[0] == '\\' || argument[0] == '/')
        return false;
    return true;
#else
    return argument[0] != '/';
#endif
}

std::string ResolveAgainst(const std::string &startDirectory, const std::string &argument)
{
    if (startDirectory.empty() || !IsRelativePath(argument))
        return argument;
#ifdef _WIN32
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    std::string joined = startDirectory;
    if (joined.back() != '/' && joined.back() != '\\')
        joined += separator;
    return joined + argument;
}

std::vector<std::string> FilterSharedPaths(const std::vector<std::string> &arguments, const PathFilterOptions &options)
{
    std::vector<std::string> valid;
    const bool first = options.role == InstanceRole::First;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (first)
            WriteMainLog("[MAIN] 📊 Checking argument[%zu] for file path: '%s'", i, argument.c_str());
        else
            WriteMainLog("[MAIN] 📊 Checking argument[%zu]: '%s'", i, argument.c_str());

        if (IsShellPlaceholder(argument)) {
            WriteMainLog("[MAIN] ⚠️ Skipping literal %%1 placeholder at index %zu", i);
            continue;
        }
        if (argument.size() < 4)
            continue;
        if (argument.find('\\') == std::string::npos && argument.find('/') == std::string::npos)
            continue;

        const std::string path = ResolveAgainst(options.startDirectory, argument);
        const bool exists = options.exists ? options.exists(path) : QueryFileAttributes(path).exists;
        if (exists) {
            valid.push_back(path);
            WriteMainLog("[MAIN] ✅ Found valid file path at argument[%zu]: %s", i, path.c_str());
        } else {
            WriteMainLog("[MAIN] ⚠️ Argument[%zu] looks like a path but file doesn't exist: %s", i, path.c_str());
        }
    }
    if (first) {
        WriteMainLog("[MAIN] 📊 Total valid file paths collected: %zu", valid.size());
        if (valid.empty())
            WriteMainLog("[MAIN] ⚠️ No valid file paths found in command line arguments (count: %zu)",
                         arguments.size());
    } else {
        WriteMainLog("[MAIN] 📊 Total valid file paths found: %zu", valid.size());
    }
    return valid;
}

} // namespace hostcore
