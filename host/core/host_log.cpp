/*
 * Appends timestamped lines to a log file whose path is set at run time. When the main log cannot
 * be opened, WriteMainLog notes this in a fallback file or, without one, on stderr. Both paths
 * live in function-local statics, so SetLogFilePath must run before logging, or every line fails
 * on the empty path. Messages are formatted printf-style into a fixed buffer, then prefixed with
 * the local time and ended with the platform's line ending.
 */
#include "host_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include "utf.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace hostcore {
namespace {

#ifdef _WIN32
constexpr const char *kLineEnd = "\r\n";
#else
constexpr const char *kLineEnd = "\n";
#endif

std::string &mainPath()
{
    static std::string path;
    return path;
}

std::string &fallbackPath()
{
    static std::string path;
    return path;
}

// One write call per line, so lines of two processes never interleave
// inside a line.
bool appendToFile(const std::string &path, const std::string &line)
{
    // An unset path counts as a failed write, which sends WriteMainLog to its fallback.
    if (path.empty())
        return false;
#ifdef _WIN32
    auto wide = Utf8ToWide(path);
    if (!wide)
        return false;
    HANDLE file = CreateFileW(reinterpret_cast<const wchar_t *>(wide->c_str()), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    // A line counts as written once the file opened; the byte count WriteFile reports is not
    // checked.
    return true;
#else
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
    ::close(fd);
    return true;
#endif
}

std::tm localNow()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

bool writeLine(const char *format, va_list args)
{
    std::string line = FormatLogLine(localNow(), FormatLogMessage(format, args));
    return appendToFile(mainPath(), line);
}

} // namespace

void SetLogFilePath(const std::string &path) { mainPath() = path; }
const std::string &LogFilePath() { return mainPath(); }
void SetLogFallbackPath(const std::string &path) { fallbackPath() = path; }

std::string FormatLogMessage(const char *format, va_list args)
{
    // vsnprintf cuts a longer message to kLogMessageBuffer minus one bytes, and a formatting error
    // yields an empty message.
    char buffer[kLogMessageBuffer];
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0)
        return {};
    return std::string(buffer, std::strlen(buffer));
}

std::string FormatLogLine(const std::tm &localTime, const std::string &message)
{
    char stamp[32];
    // The stamp is 19 characters, well within the 32-byte buffer.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &localTime);
    std::string line;
    line.reserve(message.size() + 32);
    line += '[';
    line += stamp;
    line += "] ";
    line += message;
    line += kLineEnd;
    return line;
}

void WriteMainLog(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    bool written = writeLine(format, args);
    va_end(args);
    if (written)
        return;
    // The fallback records only that the main log failed and names its path; the message itself is
    // not written anywhere.
    std::string fallback = "[ERROR] Failed to write to main log: " + mainPath() + kLineEnd;
    if (fallbackPath().empty()) {
        std::fwrite(fallback.data(), 1, fallback.size(), stderr);
        return;
    }
    appendToFile(fallbackPath(), fallback);
}

void WriteWindowLog(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // Unlike WriteMainLog, a failed write here is dropped with no fallback.
    writeLine(format, args);
    va_end(args);
}

std::string DefaultLinuxLogPath()
{
    const char *state = std::getenv("XDG_STATE_HOME");
    std::string base;
    // XDG_STATE_HOME is used only when it is absolute. Otherwise, with HOME=/home/u the log is
    // /home/u/.local/state/quorvel/Explanation.txt, and with no HOME there is no path at all.
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char *home = std::getenv("HOME");
        if (!home || !*home)
            return {};
        base = std::string(home) + "/.local/state";
    }
    return base + "/quorvel/Explanation.txt";
}

} // namespace hostcore
