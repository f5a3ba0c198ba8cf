#include "path_filter.h"

#include "file_query.h"
#include "host_log.h"

#include <algorithm>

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
    auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
#else
    const char separator = '/';
    auto isSeparator = [](char c) { return c == '/'; };
#endif
    // The start folder comes from the system and is already clean; the
    // argument's "." and ".." steps and doubled separators are taken out
    // by name (as full-path resolution does on Windows), so what is
    // checked, stored and shown is ".../dir/file", not ".../dir/./file".
    std::string joined = startDirectory;
    while (joined.size() > 1 && isSeparator(joined.back()))
        joined.pop_back();
    // The root stays: ".." cannot climb above the first separator.
    std::size_t rootEnd = 0;
    while (rootEnd < joined.size() && !isSeparator(joined[rootEnd]))
        ++rootEnd;
    rootEnd = std::min(rootEnd + 1, joined.size());
    std::size_t begin = 0;
    while (begin <= argument.size()) {
        std::size_t end = begin;
        while (end < argument.size() && !isSeparator(argument[end]))
            ++end;
        const std::string_view step(argument.data() + begin, end - begin);
        if (step == "..") {
            std::size_t cut = joined.size();
            while (cut > rootEnd && !isSeparator(joined[cut - 1]))
                --cut;
            joined.resize(cut > rootEnd ? cut - 1 : rootEnd);
        } else if (!step.empty() && step != ".") {
            if (!isSeparator(joined.back()))
                joined += separator;
            joined += step;
        }
        begin = end + 1;
    }
    // A trailing separator of the argument names a folder; keep it.
    if (isSeparator(argument.back()) && !isSeparator(joined.back()))
        joined += separator;
    return joined;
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
        // A name typed in a terminal ("quorvel report.pdf") means a file in
        // the folder the user is in: it is joined to that folder before the
        // tests below, which only tell paths from options. Options ("-x",
        // "--minimized") are never taken for file names.
        const bool option = !argument.empty() && argument[0] == '-';
        const std::string path = option ? argument : ResolveAgainst(options.startDirectory, argument);
        if (path.size() < 4)
            continue;
        if (path.find('\\') == std::string::npos && path.find('/') == std::string::npos)
            continue;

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
