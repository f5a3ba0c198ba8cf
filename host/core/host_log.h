// The host's diagnostic log: one line per step, each written by its own
// open-append-close so a line is on disk when the call returns, even if the
// process is killed right after, and two processes can share the file.
#pragma once

#include <cstdarg>
#include <ctime>
#include <string>

#if defined(__MINGW32__)
#define HOSTCORE_PRINTF(fmt, first) __attribute__((format(gnu_printf, fmt, first)))
#elif defined(__GNUC__)
#define HOSTCORE_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define HOSTCORE_PRINTF(fmt, first)
#endif

namespace hostcore {

// Messages are formatted into a buffer of this size: at most 2047 bytes of
// text survive, the rest is cut.
inline constexpr std::size_t kLogMessageBuffer = 2048;

// The log file, resolved per user at start-up (an absolute path).
void SetLogFilePath(const std::string &path);
const std::string &LogFilePath();

// Where WriteMainLog reports that the main file could not be opened.
// Empty: standard error.
void SetLogFallbackPath(const std::string &path);

// Always pass outside text as a "%s" argument, never as the format.
void WriteMainLog(const char *format, ...) HOSTCORE_PRINTF(1, 2);
// Same, but a line that cannot be written is dropped silently.
void WriteWindowLog(const char *format, ...) HOSTCORE_PRINTF(1, 2);

// Pieces of a line, exposed for tests.
std::string FormatLogMessage(const char *format, va_list args);
std::string FormatLogLine(const std::tm &localTime, const std::string &message);

// The per-user default on Linux: $XDG_STATE_HOME/quorvel/Explanation.txt,
// else ~/.local/state/quorvel/Explanation.txt. Empty when neither is known.
std::string DefaultLinuxLogPath();

} // namespace hostcore
