#include "display_guard.h"

#include <QString>
#include <QtGlobal>

#include <atomic>

#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <time.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel::host {

namespace {

// Filled before the guard's handlers can run: they only read it.
char socketPath[sizeof(sockaddr_un::sun_path)] = {};

// ":N", ":N.S" and "unix:N[.S]" name the local server N, listening on
// /tmp/.X11-unix/XN (and the same name in the abstract namespace).
void readDisplay()
{
    socketPath[0] = '\0';
    const char *display = std::getenv("DISPLAY");
    if (!display)
        return;
    std::string name(display);
    if (name.rfind("unix:", 0) == 0)
        name.erase(0, 4);
    if (name.empty() || name[0] != ':')
        return;
    const std::string number = name.substr(1, name.find('.') == std::string::npos ? std::string::npos : name.find('.') - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return;
    const std::string path = "/tmp/.X11-unix/X" + number;
    if (path.size() < sizeof(socketPath))
        std::memcpy(socketPath, path.c_str(), path.size() + 1);
}

// Only calls that are safe in a signal handler.
bool accepts(bool abstract)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(socketPath);
    std::memcpy(address.sun_path + (abstract ? 1 : 0), socketPath, length);
    const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + length + (abstract ? 1 : 0));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), size) == 0;
    ::close(fd);
    return connected;
}

void onCrash(int signal)
{
    // A server that is ending drops its clients before it stops listening:
    // it is given two seconds to be gone.
    for (int wait = 0; wait < 40; ++wait) {
        if (StartupDisplayGuard::displayGone())
            ::_exit(0);
        const timespec step = {0, 50 * 1000 * 1000};
        ::nanosleep(&step, nullptr);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Qt's X11 layer says this before it calls exit(1) on a broken connection;
// during start-up the library's own watch is not in place yet.
std::atomic<bool> guarding{false};
QtMessageHandler previousHandler = nullptr;

void watchMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (previousHandler)
        previousHandler(type, context, message);
    if (guarding && type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke")))
        ::_exit(0);
}

} // namespace

bool StartupDisplayGuard::displayGone()
{
    if (socketPath[0] == '\0')
        return false;
    return !accepts(false) && !accepts(true);
}

StartupDisplayGuard::StartupDisplayGuard()
{
    readDisplay();
    struct sigaction action = {};
    action.sa_handler = onCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(SIGSEGV, &action, &previousSegv_);
    ::sigaction(SIGABRT, &action, &previousAbrt_);
    ::sigaction(SIGBUS, &action, &previousBus_);
    guarding = true;
    previousHandler = qInstallMessageHandler(watchMessages);
}

StartupDisplayGuard::~StartupDisplayGuard()
{
    guarding = false;
    // The library may have put its own handler over this one meanwhile; it
    // stays, and this one passes messages on without acting.
    const QtMessageHandler current = qInstallMessageHandler(previousHandler);
    if (current != watchMessages)
        qInstallMessageHandler(current);
    ::sigaction(SIGSEGV, &previousSegv_, nullptr);
    ::sigaction(SIGABRT, &previousAbrt_, nullptr);
    ::sigaction(SIGBUS, &previousBus_, nullptr);
}

} // namespace quorvel::host
