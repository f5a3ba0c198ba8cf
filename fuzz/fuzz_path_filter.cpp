// The host's filter of command-line arguments: arguments separated by NUL
// bytes, the first one the start folder. A relative path is resolved clean
// (no "." or empty steps) and inside the start folder's root; what is kept
// is what the existence test accepted.
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host_log.h"
#include "path_filter.h"

using fuzz::check;
using namespace hostcore;

namespace {
bool hasEmptyOrDotStep(const std::string &path, std::size_t from)
{
    for (std::size_t at = from; at < path.size();) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        const std::string step = path.substr(at, end - at);
        if ((step.empty() && end != path.size()) || step == "." || step == "..")
            return true;
        at = end + 1;
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SetLogFilePath("/dev/null");
    SetLogFallbackPath("/dev/null");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::string> parts;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            parts.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    parts.push_back(current);

    // A start folder as the system gives one: absolute and clean.
    std::string start = "/" + parts.front();
    if (hasEmptyOrDotStep(start, 1) || (start.size() > 1 && start.back() == '/'))
        start = "/start";
    const std::vector<std::string> arguments(parts.begin() + 1, parts.end());

    for (const std::string &argument : arguments) {
        if (argument.empty())
            continue;
        const std::string resolved = ResolveAgainst(start, argument);
        if (IsRelativePath(argument)) {
            check(!resolved.empty() && resolved[0] == '/');
            std::string withoutFolderMark = resolved;
            if (withoutFolderMark.size() > 1 && withoutFolderMark.back() == '/')
                withoutFolderMark.pop_back();
            check(!hasEmptyOrDotStep(withoutFolderMark, 1));
        } else {
            check(resolved == argument);
        }
    }

    std::set<std::string> accepted;
    PathFilterOptions options;
    options.startDirectory = start;
    options.role = size % 2 ? InstanceRole::First : InstanceRole::Second;
    options.exists = [&accepted](const std::string &path) {
        const bool exists = path.size() % 3 != 0;
        if (exists)
            accepted.insert(path);
        return exists;
    };
    const auto kept = FilterSharedPaths(arguments, options);
    check(kept.size() <= arguments.size());
    for (const std::string &path : kept)
        check(accepted.count(path) == 1);
    return 0;
}
