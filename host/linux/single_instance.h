// One running host per user: a lock file decides who is first, and a
// user-only local socket carries the hand-off from later processes.
#pragma once

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "handoff.h"

namespace quorvel::host {

// $XDG_RUNTIME_DIR/quorvel, or a private folder under the temporary
// folder. Created 0700; empty when it cannot be made safe (not ours, or
// open to others).
QString RuntimeDirectory();

class InstanceLock {
public:
    explicit InstanceLock(const QString &runtimeDirectory);
    // True when this process is the first; a lock that cannot be taken for
    // any reason counts as another instance running. A lock left by a
    // process that died is taken over.
    bool TryAcquire();
    QString SocketPath() const { return socketPath_; }

private:
    QString socketPath_;
    std::unique_ptr<QLockFile> lock_;
};

// The first instance's receiver.
class HandoffServer : public QObject {
    Q_OBJECT
public:
    using PathHandler = std::function<std::uint32_t(const std::u16string &path)>;
    using ActivateHandler = std::function<void()>;

    HandoffServer(PathHandler onPath, ActivateHandler onActivate, QObject *parent = nullptr);
    bool Listen(const QString &socketPath);

private:
    void acceptConnections();

    PathHandler onPath_;
    ActivateHandler onActivate_;
    QLocalServer server_;
};

// The second instance's sender. Blocking, since a second instance does
// nothing else; every wait is bounded.
class HandoffClient {
public:
    explicit HandoffClient(QString socketPath) : socketPath_(std::move(socketPath)) {}
    ~HandoffClient();

    // Retries for a while: the first instance may not be listening yet.
    bool Connect(int timeoutMs = 2000);
    // The answer of the first instance, or nothing when it did not answer.
    std::optional<std::uint32_t> Send(const hostcore::HandoffFrame &frame, int timeoutMs = 5000);

private:
    QString socketPath_;
    std::unique_ptr<QLocalSocket> socket_;
};

} // namespace quorvel::host
