#pragma once

// The realtime websocket client: the hosted service's channel protocol
// (vsn 1.0.0 JSON frames), postgres_changes bindings, heartbeat, token
// updates, and reconnect with back-off and rejoin. Every loss of a
// subscription is reported on the channel's statusChanged; none is silent.

#include "supabase/config.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class QWebSocket;

namespace supabase {

class Client;
class RealtimeClient;

enum class ChannelStatus {
    Subscribed,    // the join was confirmed with matching bindings
    TimedOut,      // no join answer in time (the error text says so); a rejoin follows
    Closed,        // the server or the caller closed the channel
    ChannelError,  // a refused join, a binding mismatch, a server error, a lost connection
};
QString toString(ChannelStatus status);

struct PostgresChangesFilter
{
    QString event = QStringLiteral("*");  // INSERT, UPDATE, DELETE or *
    QString schema = QStringLiteral("public");
    QString table;
    QString filter;  // "column=eq.value", or empty
};

struct PostgresChange
{
    QString eventType;  // INSERT, UPDATE, DELETE
    QString schema;
    QString table;
    QString commitTimestamp;
    QJsonObject newRecord;
    QJsonObject oldRecord;
    QJsonValue errors;
};

class RealtimeChannel : public QObject
{
    Q_OBJECT
public:
    enum class State { Closed, Joining, Joined, Errored, Leaving };

    const QString &name() const { return m_name; }
    QString topic() const { return QStringLiteral("realtime:") + m_name; }
    State state() const { return m_state; }

    // Registers a binding before subscribe(); `handler` runs for each
    // matching change while `context` lives.
    RealtimeChannel &onPostgresChanges(const PostgresChangesFilter &filter, QObject *context,
                                       std::function<void(const PostgresChange &)> handler);
    // Joins now (or once connected) and keeps rejoining after losses until
    // unsubscribe(). The outcome arrives on statusChanged.
    void subscribe();
    // Leaves; statusChanged(Closed) follows.
    void unsubscribe();

Q_SIGNALS:
    void statusChanged(supabase::ChannelStatus status, const QString &error);

private:
    friend class RealtimeClient;
    RealtimeChannel(RealtimeClient *client, QString name);

    struct Binding
    {
        PostgresChangesFilter filter;
        QPointer<QObject> context;
        std::function<void(const PostgresChange &)> handler;
        qint64 id = 0;
    };

    void sendJoin();
    void onMessage(const QString &event, const QJsonObject &payload, const QString &ref);
    void onSocketLost(const QString &reason);
    void scheduleRejoin();
    void report(ChannelStatus status, const QString &error);
    void sendAccessToken();

    RealtimeClient *m_client;
    QString m_name;
    State m_state = State::Closed;
    bool m_wanted = false;  // subscribe() called and not unsubscribed
    QString m_joinRef;
    QList<Binding> m_bindings;
    QTimer m_joinTimer;
    QTimer m_rejoinTimer;
    int m_rejoinAttempts = 0;
};

class RealtimeClient : public QObject
{
    Q_OBJECT
public:
    RealtimeClient(Config config, RealtimeOptions options = {}, QObject *parent = nullptr);
    ~RealtimeClient() override;

    // The channel of that name, created on first use; owned by the client.
    RealtimeChannel *channel(const QString &name);
    // Leaves and deletes the channel.
    void removeChannel(RealtimeChannel *channel);
    const QList<RealtimeChannel *> &channels() const { return m_channels; }

    // The token joins carry; joined channels receive it at once.
    void setAuth(const QString &accessToken);
    const QString &accessToken() const { return m_accessToken; }

    bool isConnected() const;
    void connectSocket();
    // Closes the socket and stops reconnecting until the next subscribe.
    void disconnectSocket();

Q_SIGNALS:
    void connectionChanged(bool connected);

private:
    friend class RealtimeChannel;
    // The fuzz harness feeds server frames as the socket would.
    friend struct RealtimeFrameFeed;
    QString nextRef();
    void push(const QString &topic, const QString &event, const QJsonObject &payload, const QString &ref,
              const QString &joinRef);
    void onConnected();
    void onDisconnected();
    void onText(const QString &text);
    void heartbeat();
    void scheduleReconnect();
    std::chrono::milliseconds backoff(int attempt) const;

    Config m_config;
    RealtimeOptions m_options;
    std::unique_ptr<QWebSocket> m_socket;
    QList<RealtimeChannel *> m_channels;
    QString m_accessToken;
    qint64 m_ref = 0;
    QString m_pendingHeartbeat;
    QTimer m_heartbeatTimer;
    QTimer m_reconnectTimer;
    int m_reconnectAttempts = 0;
    bool m_wantConnection = false;
    bool m_connected = false;
};

// A table kept current: the matching rows read once and again after every
// (re)join, then inserts, updates and deletes applied as they arrive. Each
// change of the list is announced whole on rowsChanged.
class RowStream : public QObject
{
    Q_OBJECT
public:
    RowStream(Client *client, QString table, QString primaryKey, QString filterColumn, QString filterValue,
              QString orderColumn, bool ascending = true, QObject *parent = nullptr);
    ~RowStream() override;

    void start();
    // Ends the stream and its channel.
    void cancel();
    const QJsonArray &rows() const { return m_rows; }

Q_SIGNALS:
    void rowsChanged(const QJsonArray &rows);
    void errorOccurred(const QString &error);

private:
    void reload();
    void apply(const PostgresChange &change);
    void sortRows();

    Client *m_client;
    QString m_table, m_primaryKey, m_filterColumn, m_filterValue, m_orderColumn;
    bool m_ascending;
    QPointer<RealtimeChannel> m_channel;
    QJsonArray m_rows;
    bool m_loading = false;
    bool m_reloadAgain = false;
    QList<PostgresChange> m_queued;
};

} // namespace supabase
