// The Windows entry point's work: working directory, log, console, COM,
// the machine-wide single-instance rule, and the hand-off of shared paths
// from a later process to the first one.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "engine.h"

namespace quorvel::win32 {

inline constexpr wchar_t kSingleInstanceMutexName[] = L"Global\\QuorvelSingleInstanceMutex";
inline constexpr char kLogFileName[] = "Explanation.txt";
inline constexpr char kLogFallbackPath[] = "C:\\temp\\quorvel_log.txt";
// How long a later process waits for a first instance that is stuck.
inline constexpr UINT kHandoffTimeoutMs = 5000;
// A first instance owns the mutex a moment before its window exists; a
// process started in that gap waits this long for the window.
inline constexpr DWORD kFindWindowWaitMs = 3000;

// Runs the whole start-up and answers the process exit code.
int HostMain(const Engine &engine);

// The arguments after the program name, UTF-8; empty when the command line
// cannot be split.
std::vector<std::string> ReadCommandLineArgs();

// Allocates a console and points the standard streams at it.
void OpenDebugConsole(const Engine &engine);

// %LOCALAPPDATA%\Quorvel, or empty when the folder is unknown.
std::wstring LocalDataFolder();

// The engine project on "data" beside the executable.
EngineProject MakeEngineProject(const std::vector<std::string> &startArguments);

// Sends one path to the first instance's window; true when it took it.
bool SendFilePathToRunningInstance(const std::wstring &path);

} // namespace quorvel::win32
