/*
 * Routes byte messages by channel name between the host and the library, with one handler table
 * per side. Every delivery is posted through a zero-delay timer, so it runs on a later event-loop
 * turn and never inside the sender's own call.
 */
#include "host_messenger.h"

#include <QTimer>

namespace quorvel::host {

void HostMessenger::send(const QString &channel, const QByteArray &message, Reply onReply)
{
    // Channel and message are captured by value. An unknown channel still calls onReply, with an
    // empty array.
    QTimer::singleShot(0, this, [this, channel, message, onReply = std::move(onReply)] {
        QByteArray reply;
        auto handler = hostHandlers_.constFind(channel);
        if (handler != hostHandlers_.constEnd())
            reply = (*handler)(message);
        if (onReply)
            onReply(reply);
    });
}

void HostMessenger::setHandler(const QString &channel, Handler handler)
{
    if (handler)
        libraryHandlers_.insert(channel, std::move(handler));
    else
        libraryHandlers_.remove(channel);
}

void HostMessenger::setHostHandler(const QString &channel, HostHandler handler)
{
    hostHandlers_.insert(channel, std::move(handler));
}

void HostMessenger::sendToLibrary(const QString &channel, const QByteArray &message)
{
    QTimer::singleShot(0, this, [this, channel, message] {
        auto handler = libraryHandlers_.constFind(channel);
        if (handler != libraryHandlers_.constEnd())
            (*handler)(message, [](const QByteArray &) {});
    });
}

} // namespace quorvel::host
