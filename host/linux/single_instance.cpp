/*
 * Decides which process is first and carries the hand-off between processes of one user.
 * RuntimeDirectory picks and secures a private folder, and InstanceLock keeps a lock file there
 * and names a socket beside it. The first instance's HandoffServer listens on that socket and
 * answers every framed request with a four-byte answer. A later process's HandoffClient connects,
 * sends one frame and blocks for that answer.
 */
#include "single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::host {
namespace {

// A folder that is ours alone, or nothing: a socket in a folder another user
// controls could be swapped for theirs.
bool ensurePrivateDirectory(const QByteArray &path)
{
    // EEXIST is accepted because the folder may already be there; the checks below decide whether
    // it is usable.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    // lstat rather than stat, so a symbolic link at the path fails the directory test instead of
    // being followed.
    if (::lstat(path.constData(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    // Group or other bits are cleared: mode 0755 & 0077 = 0055, nonzero, so chmod narrows it to
    // 0700.
    if ((info.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace

QString RuntimeDirectory()
{
    QByteArray base = qgetenv("XDG_RUNTIME_DIR");
    QByteArray dir;
    if (!base.isEmpty() && base.startsWith('/')) {
        dir = base + "/quorvel";
    } else {
        // The user id keeps different users' folders apart, e.g. uid 1000 gives quorvel-1000.
        dir = QDir::tempPath().toLocal8Bit() + "/quorvel-" + QByteArray::number(::getuid());
    }
    if (!ensurePrivateDirectory(dir))
        return {};
    return QString::fromLocal8Bit(dir);
}

InstanceLock::InstanceLock(const QString &runtimeDirectory)
{
    // With no directory, both the socket path and the lock stay empty, so TryAcquire answers false
    // and Connect fails at once.
    if (runtimeDirectory.isEmpty())
        return;
    socketPath_ = runtimeDirectory + QStringLiteral("/instance.sock");
    lock_ = std::make_unique<QLockFile>(runtimeDirectory + QStringLiteral("/instance.lock"));
    // Only a dead owner makes the lock stale, never its age.
    lock_->setStaleLockTime(0);
}

bool InstanceLock::TryAcquire()
{
    // A zero timeout tries once and never waits for another owner.
    return lock_ && lock_->tryLock(0);
}

HandoffServer::HandoffServer(PathHandler onPath, ActivateHandler onActivate, QObject *parent)
    : QObject(parent), onPath_(std::move(onPath)), onActivate_(std::move(onActivate))
{
    connect(&server_, &QLocalServer::newConnection, this, &HandoffServer::acceptConnections);
}

bool HandoffServer::Listen(const QString &socketPath)
{
    // A socket file left by a first instance that was killed.
    QLocalServer::removeServer(socketPath);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    return server_.listen(socketPath);
}

void HandoffServer::acceptConnections()
{
    while (QLocalSocket *socket = server_.nextPendingConnection()) {
        // Each connection gets its own reader, kept alive by the lambda that uses it.
        auto reader = std::make_shared<hostcore::HandoffFrameReader>();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, reader] {
            // A chunk may hold part of a frame or several frames; the reader buffers the bytes and
            // Next yields only complete frames, each answered in order. An unknown tag or an
            // undecodable path answers 0.
            const QByteArray chunk = socket->readAll();
            reader->Feed(reinterpret_cast<const std::uint8_t *>(chunk.constData()), static_cast<std::size_t>(chunk.size()));
            while (auto frame = reader->Next()) {
                std::uint32_t answer = 0;
                if (frame->tag == hostcore::kHandoffSharedPath) {
                    if (auto path = hostcore::DecodeHandoffPath(frame->data.data(), frame->data.size()))
                        answer = onPath_(*path);
                } else if (frame->tag == hostcore::kHandoffActivate) {
                    onActivate_();
                    answer = 1;
                }
                const auto bytes = hostcore::EncodeHandoffAnswer(answer);
                socket->write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
            }
            // After a malformed stream the client gets a final 0 and the connection is closed.
            if (reader->Failed()) {
                const auto bytes = hostcore::EncodeHandoffAnswer(0);
                socket->write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
                socket->disconnectFromServer();
            }
        });
    }
}

HandoffClient::~HandoffClient() = default;

bool HandoffClient::Connect(int timeoutMs)
{
    if (socketPath_.isEmpty())
        return false;
    socket_ = std::make_unique<QLocalSocket>();
    QElapsedTimer timer;
    timer.start();
    while (true) {
        // Each attempt waits up to 200 ms, and a failure pauses 50 ms, until timeoutMs has passed
        // since the first attempt.
        socket_->connectToServer(socketPath_);
        if (socket_->waitForConnected(200))
            return true;
        socket_->abort();
        if (timer.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(50);
    }
}

std::optional<std::uint32_t> HandoffClient::Send(const hostcore::HandoffFrame &frame, int timeoutMs)
{
    if (!socket_ || socket_->state() != QLocalSocket::ConnectedState)
        return std::nullopt;
    const auto bytes = hostcore::EncodeHandoffFrame(frame);
    socket_->write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
    if (!socket_->waitForBytesWritten(timeoutMs))
        return std::nullopt;
    QElapsedTimer timer;
    timer.start();
    // Loops because one readyRead may bring fewer than four bytes; each wait uses only the time
    // left.
    while (socket_->bytesAvailable() < 4) {
        const int left = timeoutMs - static_cast<int>(timer.elapsed());
        if (left <= 0 || !socket_->waitForReadyRead(left))
            return std::nullopt;
    }
    const QByteArray answer = socket_->read(4);
    const auto *p = reinterpret_cast<const std::uint8_t *>(answer.constData());
    // Little-endian: bytes 01 00 00 00 decode to 1.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
         | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

} // namespace quorvel::host
