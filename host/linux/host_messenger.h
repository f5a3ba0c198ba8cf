// The byte messenger between the host and the library, in one process.
// Every delivery goes through the event loop, so neither side is ever
// re-entered from inside its own send().
#pragma once

#include <QHash>
#include <QObject>

#include "hostapi.h"

namespace quorvel::host {

class HostMessenger : public QObject, public hostapi::BinaryMessenger {
    Q_OBJECT
public:
    using HostHandler = std::function<QByteArray(const QByteArray &message)>;

    explicit HostMessenger(QObject *parent = nullptr) : QObject(parent) {}

    // hostapi::BinaryMessenger: the library's side.
    void send(const QString &channel, const QByteArray &message, Reply onReply) override;
    void setHandler(const QString &channel, Handler handler) override;

    // The host's side.
    void setHostHandler(const QString &channel, HostHandler handler);
    bool hasHostHandler(const QString &channel) const { return hostHandlers_.contains(channel); }
    // Fire and forget: the library's answer is not read.
    void sendToLibrary(const QString &channel, const QByteArray &message);

private:
    QHash<QString, HostHandler> hostHandlers_;
    QHash<QString, Handler> libraryHandlers_;
};

} // namespace quorvel::host
