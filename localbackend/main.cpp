// quorvel-localbackend: the stand-in server as a process, for scripts/run and
// the conformance test.
#include "local_backend_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connected socket pair: the handler writes to [1] and the event loop watches [0]. Both are -1
// until socketpair succeeds.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // One byte is enough, since any readable data on [0] quits the loop. The write's result is
    // ignored because a handler can do nothing about a failure.
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvel-localbackend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in of the hosted backend"));
    parser.addHelpOption();
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free one)."),
                                     QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption dbOpt(QStringLiteral("db"), QStringLiteral("SQLite file (default: in memory)."),
                                   QStringLiteral("FILE"));
    const QCommandLineOption anonOpt(QStringLiteral("anon-key"), QStringLiteral("Public anonymous key."), QStringLiteral("KEY"));
    const QCommandLineOption secretOpt(QStringLiteral("jwt-secret"), QStringLiteral("JWT signing secret (default: random)."),
                                       QStringLiteral("SECRET"));
    const QCommandLineOption lifetimeOpt(QStringLiteral("token-lifetime"), QStringLiteral("Access-token lifetime in seconds."),
                                         QStringLiteral("SECONDS"));
    const QCommandLineOption tokenOpt(QStringLiteral("test-token"), QStringLiteral("Token of the /__test/ surface (default: random)."),
                                      QStringLiteral("TOKEN"));
    const QCommandLineOption unconfirmedOpt(QStringLiteral("unconfirmed"),
                                            QStringLiteral("Sign-up leaves the address unconfirmed."));
    parser.addOptions({portOpt, dbOpt, anonOpt, secretOpt, lifetimeOpt, tokenOpt, unconfirmedOpt});
    parser.process(app);

    localbackend::ServerOptions options;
    bool ok = false;
    // The port must parse as unsigned and fit in 16 bits. "70000" or "abc" exits with status 2,
    // which is distinct from 1 for a failed listen.
    const uint port = parser.value(portOpt).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "invalid --port\n");
        return 2;
    }
    options.port = static_cast<quint16>(port);
    options.databasePath = parser.value(dbOpt);
    // Without --anon-key, the ServerOptions default key stays. The JWT secret and test token are
    // assigned even when unset; empty means random per start.
    if (parser.isSet(anonOpt))
        options.anonKey = parser.value(anonOpt);
    options.jwtSecret = parser.value(secretOpt);
    options.testToken = parser.value(tokenOpt);
    options.autoConfirmSignups = !parser.isSet(unconfirmedOpt);
    if (parser.isSet(lifetimeOpt)) {
        // The lifetime must be a positive integer. If the option is absent, the default of 3600
        // stays.
        const int lifetime = parser.value(lifetimeOpt).toInt(&ok);
        if (!ok || lifetime <= 0) {
            std::fprintf(stderr, "invalid --token-lifetime\n");
            return 2;
        }
        options.accessTokenLifetimeSeconds = lifetime;
    }

    localbackend::Server server(options);
    if (!server.start()) {
        // Prints the port that was requested, which is 0 when any free port was asked for.
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }

    // SIGTERM and SIGINT end the event loop through a pipe, the one thing a
    // signal handler may safely touch.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return 1;
    // The handlers are installed only after start, so a signal arriving earlier ends the process
    // with its default action.
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    // Zero-initialised, so no SA_RESTART or other flags are set.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    // Three KEY=VALUE lines for a parent process to read. They are flushed because stdout to a
    // pipe is block-buffered and app.exec() does not return until quit.
    std::printf("BASE_URL=%s\nANON_KEY=%s\nTEST_TOKEN=%s\n", qPrintable(server.baseUrl().toString()),
                qPrintable(server.anonKey()), qPrintable(server.testToken()));
    std::fflush(stdout);
    return app.exec();
}
