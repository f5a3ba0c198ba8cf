/*
 * Decides at start-up whether this process becomes the running instance or passes its work to one.
 * HostMain records the start folder, moves into the per-user data folder, starts the log and
 * console and initialises COM, then takes a named mutex. The process that creates the mutex builds
 * the engine project and runs the host window with the filtered paths. Any other process filters
 * its arguments against the start folder and sends each path to the running window as WM_COPYDATA,
 * or only brings that window forward; the filtering and the payload encoding come from hostcore
 * calls.
 */
#include "startup.h"

#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <iostream>

#include "handoff.h"
#include "host_log.h"
#include "host_window.h"
#include "path_filter.h"
#include "wide.h"
#include "win32_window.h"

using hostcore::WriteMainLog;

namespace quorvel::win32 {
namespace {

std::wstring currentDirectory()
{
    // With a zero-sized buffer the call answers the size needed including the terminator, 5 for
    // "C:\a".
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0)
        return {};
    std::wstring buffer(needed, L'\0');
    const DWORD length = GetCurrentDirectoryW(needed, buffer.data());
    // The second call answers the length without the terminator, 4 in that example; an answer not
    // below needed means the directory changed between the calls, and the result is then empty.
    buffer.resize(length < needed ? length : 0);
    return buffer;
}

std::wstring executableFolder()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // An answer equal to the buffer size means the path was cut off, so the loop doubles the
        // buffer, 260 to 520 and so on, until the answer is shorter than it.
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    // "C:\app\q.exe" yields "C:\app"; a path with no separator yields an empty folder.
    const auto slash = buffer.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : buffer.substr(0, slash);
}

void moveWorkingDirectory(const std::wstring &folder)
{
    if (folder.empty())
        return;
    // Creation fails harmlessly when the folder already exists; the move is tried either way.
    CreateDirectoryW(folder.c_str(), nullptr);
    SetCurrentDirectoryW(folder.c_str());
}

void startLog(const std::wstring &folder)
{
    // Per user and resolved now, so no other account reads or plants it.
    hostcore::SetLogFilePath(folder.empty() ? std::string() : WideToUtf8(folder) + "\\" + kLogFileName);
    hostcore::SetLogFallbackPath(kLogFallbackPath);
}

void attachConsole(const Engine &engine)
{
    // A process started from a console writes there; under a debugger without one a console is
    // created; otherwise output goes only to the log.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        WriteMainLog("[MAIN] ✅ Console attached");
    } else if (IsDebuggerPresent()) {
        OpenDebugConsole(engine);
        WriteMainLog("[MAIN] ✅ Console attached");
    } else {
        WriteMainLog("[MAIN] ℹ️ No console available (running standalone)");
    }
}

void logArguments(const std::vector<std::string> &arguments, const char *countFormat)
{
    // countFormat is a printf format that must take exactly one %zu.
    WriteMainLog(countFormat, arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i)
        WriteMainLog("[MAIN] 📊   Arg[%zu]: '%s'", i, arguments[i].c_str());
}

HWND findRunningWindow()
{
    // Waits once per process: when no window came, later paths of the same
    // process are not delayed again.
    static bool gaveUp = false;
    // GetTickCount wraps around, but the unsigned subtraction below still gives the elapsed
    // milliseconds across the wrap.
    const DWORD start = GetTickCount();
    for (;;) {
        if (HWND window = FindWindowW(kWindowClassName, nullptr))
            return window;
        // With the 3000 ms limit and 50 ms sleeps that is about 60 tries; once gaveUp is set, each
        // later call tries FindWindowW once and returns.
        if (gaveUp || GetTickCount() - start >= kFindWindowWaitMs) {
            gaveUp = true;
            return nullptr;
        }
        Sleep(50);
    }
}

void showRunningWindow(HWND window)
{
    SetForegroundWindow(window);
    ShowWindow(window, SW_RESTORE);
}

void releaseSecondInstance(HANDLE mutex)
{
    // The handle is null when CreateMutexW failed; COM was initialised by HostMain in either case
    // and is balanced here.
    if (mutex)
        CloseHandle(mutex);
    CoUninitialize();
}

int bringRunningWindowToFront(HANDLE mutex)
{
    if (HWND window = findRunningWindow())
        showRunningWindow(window);
    releaseSecondInstance(mutex);
    WriteMainLog("[MAIN] ✅ Exiting (existing instance)");
    return 0;
}

int runSecondInstance(HANDLE mutex, const std::wstring &startDirectory)
{
    WriteMainLog("[MAIN] ⚠️ Another instance is already running");
    WriteMainLog("[MAIN] 📋 Raw command line (existing instance): %s", WideToUtf8(GetCommandLineW()).c_str());
    const std::vector<std::string> arguments = ReadCommandLineArgs();
    logArguments(arguments, "[MAIN] 📊 Command line arguments count: %zu");

    // With no arguments there is nothing to hand over, only the window to raise.
    if (arguments.empty()) {
        WriteMainLog("[MAIN] ℹ️ No file path provided, just bringing window to front");
        return bringRunningWindowToFront(mutex);
    }

    hostcore::PathFilterOptions options;
    options.role = hostcore::InstanceRole::Second;
    options.startDirectory = WideToUtf8(startDirectory);
    // Relative arguments are resolved against the folder the user started from, not the data
    // folder the process has moved into.
    const std::vector<std::string> paths = hostcore::FilterSharedPaths(arguments, options);
    if (paths.empty()) {
        WriteMainLog("[MAIN] ⚠️ No valid file path found in arguments, just bringing window to front");
        return bringRunningWindowToFront(mutex);
    }

    // Each path is sent on its own; the log reports a hand-off when at least one was accepted, and
    // the exit code is 0 in every case.
    bool anySent = false;
    for (const std::string &path : paths) {
        WriteMainLog("[MAIN] 📁 Sending file to existing instance: %s", path.c_str());
        if (SendFilePathToRunningInstance(Utf8ToWide(path)))
            anySent = true;
    }
    releaseSecondInstance(mutex);
    if (anySent)
        WriteMainLog("[MAIN] ✅ Exiting (handed off %zu file(s) to existing instance)", paths.size());
    else
        WriteMainLog("[MAIN] ✅ Exiting (existing instance)");
    return 0;
}

int runFirstInstance(const Engine &engine, const std::wstring &startDirectory)
{
    WriteMainLog("[MAIN] ✅ First instance - proceeding with initialization");
    WriteMainLog("[MAIN] 📋 Raw command line: %s", WideToUtf8(GetCommandLineW()).c_str());
    std::vector<std::string> arguments = ReadCommandLineArgs();
    logArguments(arguments, "[MAIN] 📊 Parsed command line arguments count: %zu");

    std::vector<std::string> paths;
    if (arguments.empty()) {
        WriteMainLog("[MAIN] ⚠️ No file path in command line arguments (count: %zu)", arguments.size());
    } else {
        hostcore::PathFilterOptions options;
        options.role = hostcore::InstanceRole::First;
        options.startDirectory = WideToUtf8(startDirectory);
        // Only the filtered paths go to the store; the engine project below still gets every
        // argument.
        paths = hostcore::FilterSharedPaths(arguments, options);
    }
    const EngineProject project = MakeEngineProject(std::move(arguments));
    return RunHostWindow(project, paths, engine);
}

} // namespace

std::vector<std::string> ReadCommandLineArgs()
{
    int count = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv)
        return {};
    std::vector<std::string> arguments;
    // Index 0 is the program name and is skipped; an argument that is not valid UTF-16 becomes an
    // empty string.
    for (int i = 1; i < count; ++i)
        arguments.push_back(WideToUtf8(argv[i]));
    // CommandLineToArgvW returns the whole array as one allocation, which LocalFree releases.
    LocalFree(argv);
    return arguments;
}

void OpenDebugConsole(const Engine &engine)
{
    if (!AllocConsole())
        return;
    FILE *unused = nullptr;
    // Points stdout and stderr at the new console; when reopening fails, the stdout descriptor is
    // duplicated onto 1 or 2 instead.
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    // Resynchronises the C++ streams with the reopened C streams; the optional engine hook lets
    // the engine's own output follow.
    std::ios::sync_with_stdio();
    if (engine.resyncOutputStreams)
        engine.resyncOutputStreams();
}

std::wstring LocalDataFolder()
{
    PWSTR known = nullptr;
    std::wstring folder;
    // The folder is used only when the call succeeds and gives a non-null path, which then gets
    // "\Quorvel" appended.
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)) && known)
        folder = std::wstring(known) + L"\\Quorvel";
    // Called on both paths: CoTaskMemFree accepts null, and the call can allocate even when it
    // fails.
    CoTaskMemFree(known);
    return folder;
}

EngineProject MakeEngineProject(const std::vector<std::string> &startArguments)
{
    // The working directory has moved by now: anchor "data" at the
    // executable's own folder.
    const std::wstring data = executableFolder() + L"\\data";
    EngineProject project;
    // With the executable in "C:\app" this gives "C:\app\data\vantrell_assets"; an empty folder
    // leaves every path starting with "\data".
    project.assetsPath = data + L"\\vantrell_assets";
    project.icuDataPath = data + L"\\icudtl.dat";
    project.libraryPath = data + L"\\app.so";
    project.startArguments = startArguments;
    return project;
}

bool SendFilePathToRunningInstance(const std::wstring &path)
{
    WriteMainLog("[MAIN] 🔍 Looking for existing window...");
    HWND window = findRunningWindow();
    if (!window) {
        WriteMainLog("[MAIN] ❌ Existing window not found");
        return false;
    }
    const std::string utf8 = WideToUtf8(path);
    WriteMainLog("[MAIN] ✅ Found existing window, sending file path: %s", utf8.c_str());

    // The UTF-16 path becomes a byte payload that HandleCopyData in the receiving process decodes
    // within its byte count.
    const std::vector<std::uint8_t> payload = hostcore::EncodeHandoffPath(ToU16(path));
    COPYDATASTRUCT data{};
    data.dwData = hostcore::kHandoffSharedPath;
    data.cbData = static_cast<DWORD>(payload.size());
    // The const_cast only fits the structure's field type; WM_COPYDATA copies the bytes to the
    // receiver, and payload outlives the synchronous send.
    data.lpData = const_cast<std::uint8_t *>(payload.data());
    // A bounded wait: a hung first instance must not hang every later start.
    DWORD_PTR answer = 0;
    const LRESULT sent = SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                             SMTO_ABORTIFHUNG | SMTO_BLOCK, kHandoffTimeoutMs, &answer);
    // sent is 0 on timeout, a hung window or failure; answer is the receiving window procedure's
    // result, which is 1 only when the first instance took the path.
    if (sent != 0 && answer != 0) {
        WriteMainLog("[MAIN] ✅ File path sent successfully to existing instance");
        showRunningWindow(window);
        return true;
    }
    WriteMainLog("[MAIN] ❌ Failed to send file path to existing instance");
    return false;
}

int HostMain(const Engine &engine)
{
    // Relative path arguments mean the folder the user started from, so
    // remember it before moving.
    const std::wstring startDirectory = currentDirectory();
    // The data folder is both working directory and log folder; when it is unknown, the working
    // directory stays where it is and the log file path is set empty.
    const std::wstring dataFolder = LocalDataFolder();
    moveWorkingDirectory(dataFolder);
    startLog(dataFolder);

    WriteMainLog("[MAIN] ========== APPLICATION START ==========");
    WriteMainLog("[MAIN] 📍 Log file: %s", hostcore::LogFilePath().c_str());
    attachConsole(engine);
    // Done before the instance check so both branches have COM, and each balances it: the second
    // through releaseSecondInstance, the first at the end of RunHostWindow.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    WriteMainLog("[MAIN] ✅ COM initialized");

    // Created owned and never released by the first instance: it lives
    // until the process ends.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kSingleInstanceMutexName);
    // GetLastError is read right after CreateMutexW, before another call can overwrite it; a null
    // handle also takes the second-instance branch.
    const bool first = mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
    if (!first)
        return runSecondInstance(mutex, startDirectory);
    return runFirstInstance(engine, startDirectory);
}

} // namespace quorvel::win32
