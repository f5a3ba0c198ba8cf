// The realtime client's handling of server frames: lines of the input are
// text frames as the socket delivers them, to a client with one channel
// whose join went out as ref "1" (object and array frame forms, replies,
// closes, errors and change events); a line "^" is a new connection, "~" a
// lost one. Nothing may crash, and the channel ends in one of its states.
#include <QCoreApplication>
#include <QJsonObject>
#include <QWebSocket>

#include "fuzz_support.h"
#include "supabase/config.h"
#include "supabase/realtime.h"

namespace supabase {
// Reaches what only the client's socket calls: frames, connects, losses.
struct RealtimeFrameFeed {
    static void text(RealtimeClient &client, const QString &frame) { client.onText(frame); }
    // A socket that is never opened: what goes out is dropped, and no
    // connection attempt slows each run down.
    static void attachSocket(RealtimeClient &client)
    {
        if (!client.m_socket)
            client.m_socket = std::make_unique<QWebSocket>();
    }
    static void connected(RealtimeClient &client)
    {
        attachSocket(client);
        client.onConnected();
    }
    // Only a socket can be lost, and only once.
    static void lost(RealtimeClient &client)
    {
        if (client.m_socket)
            client.onDisconnected();
    }
};
} // namespace supabase

using namespace supabase;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

namespace {
void feed(const std::uint8_t *data, std::size_t size)
{
    Config config(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon"));
    RealtimeClient client(config);
    RealtimeChannel *channel = client.channel(QStringLiteral("fuzz"));
    QObject context;
    int changes = 0;
    PostgresChangesFilter filter;
    filter.table = QStringLiteral("notifications");
    channel->onPostgresChanges(filter, &context, [&changes](const PostgresChange &) { ++changes; });
    RealtimeFrameFeed::attachSocket(client);
    channel->subscribe();
    RealtimeFrameFeed::connected(client);

    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const QByteArray &line : input.split('\n')) {
        if (line == "^")
            RealtimeFrameFeed::connected(client);
        else if (line == "~")
            RealtimeFrameFeed::lost(client);
        else
            RealtimeFrameFeed::text(client, QString::fromUtf8(line));
    }
    fuzz::check(channel->state() <= RealtimeChannel::State::Leaving);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    feed(data, size);
    // The client is gone: what it posted (the lost socket's deletion among
    // it) is handled now, so no memory outlives the input.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
