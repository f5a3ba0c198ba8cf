// The host executable on Linux: the first process for this user runs the
// window and the library; every later one hands its paths to the first and
// ends.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "display_guard.h"
#include "handoff.h"
#include "host_log.h"
#include "host_window.h"
#include "path_filter.h"
#include "single_instance.h"
#include "utf.h"

using hostcore::WriteMainLog;
using namespace quorvel::host;

namespace {

std::string currentDirectory()
{
    std::vector<char> buffer(4096);
    if (!::getcwd(buffer.data(), buffer.size()))
        return {};
    return buffer.data();
}

void makeDirectories(const std::string &path)
{
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/')
            ::mkdir(path.substr(0, i).c_str(), 0700);
    }
}

// The per-user data folder, the counterpart of %LOCALAPPDATA%\Quorvel.
void moveWorkingDirectory()
{
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (dataHome && dataHome[0] == '/') {
        base = dataHome;
    } else if (const char *home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.local/share";
    } else {
        return;
    }
    const std::string folder = base + "/Quorvel";
    makeDirectories(folder);
    if (::chdir(folder.c_str()) != 0)
        return;
}

void startLog()
{
    const std::string path = hostcore::DefaultLinuxLogPath();
    if (!path.empty())
        makeDirectories(path.substr(0, path.rfind('/')));
    hostcore::SetLogFilePath(path);
}

std::string joinArguments(int argc, char **argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i)
            line += ' ';
        line += argv[i];
    }
    return line;
}

void logArguments(const std::vector<std::string> &arguments, const char *countFormat)
{
    WriteMainLog(countFormat, arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i)
        WriteMainLog("[MAIN] 📊   Arg[%zu]: '%s'", i, arguments[i].c_str());
}

// Arguments are the file system's bytes. A name that is not valid UTF-8 is
// decoded the way the file system names it for the rest of the program
// (replacement characters where the bytes are no text), so the path still
// arrives, instead of failing the strict conversion and arriving empty.
QString decodeFileName(const std::string &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

bool activateRunningWindow(HandoffClient &client, bool connected)
{
    if (!connected)
        return false;
    auto answer = client.Send({hostcore::kHandoffActivate, {}});
    return answer && *answer != 0;
}

bool sendFilePathToRunningInstance(HandoffClient &client, bool &connected, const std::string &path)
{
    WriteMainLog("[MAIN] 🔍 Looking for existing window...");
    if (!connected)
        connected = client.Connect();
    if (!connected) {
        WriteMainLog("[MAIN] ❌ Existing window not found");
        return false;
    }
    WriteMainLog("[MAIN] ✅ Found existing window, sending file path: %s", path.c_str());
    const std::u16string wide = decodeFileName(path).toStdU16String();
    if (wide.empty()) {
        WriteMainLog("[MAIN] ❌ Failed to send file path to existing instance");
        return false;
    }
    auto answer = client.Send({hostcore::kHandoffSharedPath, hostcore::EncodeHandoffPath(wide)});
    if (answer && *answer != 0) {
        WriteMainLog("[MAIN] ✅ File path sent successfully to existing instance");
        activateRunningWindow(client, connected);
        return true;
    }
    WriteMainLog("[MAIN] ❌ Failed to send file path to existing instance");
    return false;
}

// SIGTERM and SIGINT end the message loop like a destroyed window, so the
// shutdown steps still run. The handlers are in place from the process's
// first instruction on: a session that logs out while the program is still
// starting (start at login) would otherwise kill it half-way. A signal that
// comes before the loop runs waits in the pipe and ends the loop at once.
int signalPipe[2] = {-1, -1};
void onTerminationSignal(int)
{
    char byte = 1;
    ssize_t ignored = ::write(signalPipe[1], &byte, 1);
    (void)ignored;
}

void catchTerminationSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// A later process only hands over and ends; a signal ends it as usual.
void releaseTerminationSignals()
{
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

int runSecondInstance(int argc, char **argv, const std::vector<std::string> &arguments,
                      const std::string &startDirectory, const QString &socketPath)
{
    releaseTerminationSignals();
    QCoreApplication app(argc, argv);
    WriteMainLog("[MAIN] ⚠️ Another instance is already running");
    WriteMainLog("[MAIN] 📋 Raw command line (existing instance): %s", joinArguments(argc, argv).c_str());
    logArguments(arguments, "[MAIN] 📊 Command line arguments count: %zu");

    HandoffClient client(socketPath);
    bool connected = false;
    auto bringToFront = [&] {
        if (!connected)
            connected = client.Connect();
        activateRunningWindow(client, connected);
        WriteMainLog("[MAIN] ✅ Exiting (existing instance)");
        return 0;
    };

    if (arguments.empty()) {
        WriteMainLog("[MAIN] ℹ️ No file path provided, just bringing window to front");
        return bringToFront();
    }
    hostcore::PathFilterOptions options;
    options.role = hostcore::InstanceRole::Second;
    options.startDirectory = startDirectory;
    const auto paths = hostcore::FilterSharedPaths(arguments, options);
    if (paths.empty()) {
        WriteMainLog("[MAIN] ⚠️ No valid file path found in arguments, just bringing window to front");
        return bringToFront();
    }
    bool anySent = false;
    for (const std::string &path : paths) {
        WriteMainLog("[MAIN] 📁 Sending file to existing instance: %s", path.c_str());
        anySent = sendFilePathToRunningInstance(client, connected, path) || anySent;
    }
    if (anySent)
        WriteMainLog("[MAIN] ✅ Exiting (handed off %zu file(s) to existing instance)", paths.size());
    else
        WriteMainLog("[MAIN] ✅ Exiting (existing instance)");
    return 0;
}

int runFirstInstance(int argc, char **argv, const std::vector<std::string> &arguments,
                     const std::string &startDirectory, InstanceLock &lock)
{
    WriteMainLog("[MAIN] ✅ First instance - proceeding with initialization");
    WriteMainLog("[MAIN] 📋 Raw command line: %s", joinArguments(argc, argv).c_str());
    logArguments(arguments, "[MAIN] 📊 Parsed command line arguments count: %zu");

    std::vector<std::string> paths;
    if (arguments.empty()) {
        WriteMainLog("[MAIN] ⚠️ No file path in command line arguments (count: %zu)", arguments.size());
    } else {
        hostcore::PathFilterOptions options;
        options.role = hostcore::InstanceRole::First;
        options.startDirectory = startDirectory;
        paths = hostcore::FilterSharedPaths(arguments, options);
        for (std::string &path : paths)
            path = decodeFileName(path).toStdString();
    }

    // Until the library watches for the display going away, a display lost
    // under Qt's own start-up ends the process instead of crashing it.
    auto startupGuard = std::make_unique<StartupDisplayGuard>();
    // The tray menu is a widget, hence QApplication.
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    if (signalPipe[0] >= 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    }

    EngineProject project;
    project.libraryPath = QCoreApplication::applicationDirPath() + QStringLiteral("/data/app.so");
    for (const std::string &argument : arguments)
        project.startArguments << QString::fromUtf8(argument.c_str(), static_cast<qsizetype>(argument.size()));

    int exitCode = 0;
    {
        HostWindow window(project, paths);
        HandoffServer server([&window](const std::u16string &path) { return window.HandleHandoffPath(path); },
                             [&window] { window.BringToFront(); });
        if (!server.Listen(lock.SocketPath()))
            WriteMainLog("[MAIN] ⚠️ Could not listen for other instances: %s", lock.SocketPath().toUtf8().constData());

        if (!window.Create())
            return 1;
        startupGuard.reset();

        QObject::connect(&window, &HostWindow::windowClosed, &app, &QCoreApplication::quit);

        app.exec();
        WriteMainLog("[MAIN] ✅ Application shutting down");
    }
    return exitCode;
}

} // namespace

int main(int argc, char **argv)
{
    catchTerminationSignals();
    const std::string startDirectory = currentDirectory();
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);

    moveWorkingDirectory();
    startLog();
    WriteMainLog("[MAIN] ========== APPLICATION START ==========");
    WriteMainLog("[MAIN] 📍 Log file: %s", hostcore::LogFilePath().c_str());
    if (::isatty(STDERR_FILENO))
        WriteMainLog("[MAIN] ✅ Console attached");
    else
        WriteMainLog("[MAIN] ℹ️ No console available (running standalone)");

    InstanceLock lock(RuntimeDirectory());
    if (!lock.TryAcquire())
        return runSecondInstance(argc, argv, arguments, startDirectory, lock.SocketPath());
    return runFirstInstance(argc, argv, arguments, startDirectory, lock);
}
