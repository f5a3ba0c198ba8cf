// Which command-line arguments are paths handed over by the shell.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hostcore {

// The shell's unexpanded placeholder: %1 bare, in double quotes or in
// single quotes.
bool IsShellPlaceholder(std::string_view argument);

// True when the argument names a location relative to the current folder.
bool IsRelativePath(std::string_view argument);

// Joins a relative argument to the folder the program was started from, so
// it is checked and later opened where the user meant it; absolute ones are
// returned unchanged.
std::string ResolveAgainst(const std::string &startDirectory, const std::string &argument);

enum class InstanceRole { First, Second };

struct PathFilterOptions {
    InstanceRole role = InstanceRole::First;
    // Folder the process was started from; empty means "do not resolve".
    std::string startDirectory;
    // Existence test; defaults to the file system.
    std::function<bool(const std::string &)> exists;
};

// Runs the filter over every argument in order, writing its log lines, and
// answers the valid paths (resolved, duplicates kept). An argument is a path
// when it is no placeholder and, once a relative one is joined to the start
// folder (options starting with "-" never are), has at least 4 bytes,
// contains "\" or "/" and names an existing file or folder.
std::vector<std::string> FilterSharedPaths(const std::vector<std::string> &arguments,
                                           const PathFilterOptions &options = {});

} // namespace hostcore
