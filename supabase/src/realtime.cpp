/*
 * Runs a realtime client over one WebSocket, the channels multiplexed on it, and a live row list
 * built on top. RealtimeClient owns the socket, the ref counter, heartbeats and reconnects, and
 * sends frames through push. It hands each incoming frame to the channel whose topic matches, and
 * tells every channel when the socket is lost. RealtimeChannel keeps a small state machine
 * (Joining, Joined, Errored, Closed) and a m_wanted flag that decides whether it rejoins. It
 * delivers postgres change events to registered bindings by server-assigned id. RowStream reads
 * the rows once per successful join and patches that list with change events.
 */
#include "supabase/realtime.h"

#include "supabase/client.h"
#include "supabase/errors.h"

#include <QJsonDocument>
#include <QUrlQuery>
#include <QWebSocket>

#include <QCoro/QCoroTask>

namespace supabase {

// Maps each status to the upper-case name a caller can show or log.
QString toString(ChannelStatus status)
{
    switch (status) {
    case ChannelStatus::Subscribed: return QStringLiteral("SUBSCRIBED");
    case ChannelStatus::TimedOut: return QStringLiteral("TIMED_OUT");
    case ChannelStatus::Closed: return QStringLiteral("CLOSED");
    case ChannelStatus::ChannelError: return QStringLiteral("CHANNEL_ERROR");
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

// ---- channel ----

RealtimeChannel::RealtimeChannel(RealtimeClient *client, QString name)
    : QObject(client)
    , m_client(client)
    , m_name(std::move(name))
{
    // Both timers are one-shot: a timed-out join schedules one rejoin, and each rejoin arms its
    // own join timer again.
    m_joinTimer.setSingleShot(true);
    m_rejoinTimer.setSingleShot(true);
    connect(&m_joinTimer, &QTimer::timeout, this, [this] {
        // A reply or a socket loss may already have moved the state on; a late timeout then does
        // nothing.
        if (m_state != State::Joining)
            return;
        m_state = State::Errored;
        // Tell the server to drop the unanswered join before trying again.
        m_client->push(topic(), QStringLiteral("phx_leave"), {}, m_client->nextRef(), m_joinRef);
        report(ChannelStatus::TimedOut, QStringLiteral("The join was not answered in time"));
        // scheduleRejoin does nothing once the caller has unsubscribed.
        scheduleRejoin();
    });
    connect(&m_rejoinTimer, &QTimer::timeout, this, [this] {
        // Rechecked when the timer fires because the connection or subscription may have changed
        // meanwhile; when disconnected, onConnected performs the join instead.
        if (m_wanted && m_client->isConnected() && m_state != State::Joined && m_state != State::Joining)
            sendJoin();
    });
}

// Bindings are sent in the next phx_join only, so register them before subscribe. The id starts at
// 0 until the join reply assigns the server's id. Returns the channel for chaining.
RealtimeChannel &RealtimeChannel::onPostgresChanges(const PostgresChangesFilter &filter, QObject *context,
                                                    std::function<void(const PostgresChange &)> handler)
{
    m_bindings.append(Binding{filter, context, std::move(handler), 0});
    return *this;
}

// Resets the rejoin attempt count so a fresh subscribe starts at the shortest backoff step.
void RealtimeChannel::subscribe()
{
    m_wanted = true;
    m_rejoinAttempts = 0;
    // Without a socket the join is deferred: onConnected joins every wanted channel that is not
    // yet Joined.
    if (!m_client->isConnected()) {
        m_state = State::Joining;
        m_client->connectSocket();
        return;
    }
    sendJoin();
}

// Clearing m_wanted first stops all later rejoins, from timers, replies or reconnects.
void RealtimeChannel::unsubscribe()
{
    m_wanted = false;
    m_joinTimer.stop();
    m_rejoinTimer.stop();
    // phx_leave is sent only if the server may know the channel; Closed is reported in every case.
    const bool wasOpen = m_state == State::Joined || m_state == State::Joining;
    if (wasOpen && m_client->isConnected())
        m_client->push(topic(), QStringLiteral("phx_leave"), {}, m_client->nextRef(), m_joinRef);
    m_state = State::Closed;
    report(ChannelStatus::Closed, {});
}

// Builds the join payload from the bindings in registration order; the reply check in onMessage
// relies on that same order.
void RealtimeChannel::sendJoin()
{
    QJsonArray changes;
    for (const Binding &b : m_bindings) {
        QJsonObject o{{QStringLiteral("event"), b.filter.event}, {QStringLiteral("schema"), b.filter.schema},
                      {QStringLiteral("table"), b.filter.table}};
        if (!b.filter.filter.isEmpty())
            o.insert(QStringLiteral("filter"), b.filter.filter);
        changes.append(o);
    }
    const QJsonObject config{
        {QStringLiteral("broadcast"), QJsonObject{{QStringLiteral("ack"), false}, {QStringLiteral("self"), false}}},
        {QStringLiteral("presence"), QJsonObject{{QStringLiteral("key"), QString()}, {QStringLiteral("enabled"), false}}},
        {QStringLiteral("postgres_changes"), changes},
        {QStringLiteral("private"), false}};
    QJsonObject payload{{QStringLiteral("config"), config}};
    // The token is read at each join, so a rejoin carries the latest token passed to setAuth.
    if (!m_client->accessToken().isEmpty())
        payload.insert(QStringLiteral("access_token"), m_client->accessToken());
    // A fresh join ref per attempt: replies to an earlier, abandoned join fail the ref check in
    // onMessage and are ignored.
    m_joinRef = m_client->nextRef();
    m_state = State::Joining;
    m_client->push(topic(), QStringLiteral("phx_join"), payload, m_joinRef, m_joinRef);
    m_joinTimer.start(m_client->m_options.joinTimeout);
}

void RealtimeChannel::scheduleRejoin()
{
    if (!m_wanted)
        return;
    // Attempt counts from 1; with the default table the waits go 1 s, 2 s, 5 s, then 10 s for
    // every further attempt.
    m_rejoinTimer.start(m_client->backoff(++m_rejoinAttempts));
}

void RealtimeChannel::report(ChannelStatus status, const QString &error)
{
    Q_EMIT statusChanged(status, error);
}

// Only a Joined channel receives the token at once; a channel still joining or waiting picks it up
// in its next sendJoin.
void RealtimeChannel::sendAccessToken()
{
    if (m_state == State::Joined)
        m_client->push(topic(), QStringLiteral("access_token"),
                       QJsonObject{{QStringLiteral("access_token"), m_client->accessToken()}}, m_client->nextRef(), m_joinRef);
}

// Called by the client for every channel when the socket drops; rejoining is left to onConnected
// after the reconnect, not to the rejoin timer.
void RealtimeChannel::onSocketLost(const QString &reason)
{
    m_joinTimer.stop();
    // A channel nobody wants keeps its state and reports nothing.
    if (!m_wanted)
        return;
    m_state = State::Errored;
    report(ChannelStatus::ChannelError, reason);
}

// Handles one server frame for this channel's topic: join replies, closes, errors, system notices
// and data changes.
void RealtimeChannel::onMessage(const QString &event, const QJsonObject &payload, const QString &ref)
{
    if (event == QLatin1String("phx_reply")) {
        // Only the reply to the current join matters; replies to leaves, token pushes or older
        // joins are dropped here.
        if (ref != m_joinRef || m_state != State::Joining)
            return;
        m_joinTimer.stop();
        const QJsonObject response = payload.value(QStringLiteral("response")).toObject();
        if (payload.value(QStringLiteral("status")).toString() != QLatin1String("ok")) {
            m_state = State::Errored;
            // Falls back to the whole response as compact JSON when the server gives no reason
            // text.
            QString reason = response.value(QStringLiteral("reason")).toString();
            if (reason.isEmpty())
                reason = QString::fromUtf8(QJsonDocument(response).toJson(QJsonDocument::Compact));
            report(ChannelStatus::ChannelError, reason);
            scheduleRejoin();
            return;
        }
        // The server echoes our bindings in order; any difference means it
        // would deliver something other than what was asked for.
        const QJsonArray echoed = response.value(QStringLiteral("postgres_changes")).toArray();
        // Walks the bindings with a matching index into the echo, so binding i gets the server id
        // at position i.
        for (qsizetype i = 0; i < m_bindings.size(); ++i) {
            const QJsonObject s = echoed.at(i).toObject();
            const PostgresChangesFilter &f = m_bindings[i].filter;
            if (s.value(QStringLiteral("event")).toString() != f.event || s.value(QStringLiteral("schema")).toString() != f.schema
                || s.value(QStringLiteral("table")).toString() != f.table
                || s.value(QStringLiteral("filter")).toString() != f.filter) {
                // Unlike other failures this one stops wanting the channel, so it is never retried
                // with the same bindings.
                m_wanted = false;
                m_state = State::Errored;
                m_client->push(topic(), QStringLiteral("phx_leave"), {}, m_client->nextRef(), m_joinRef);
                report(ChannelStatus::ChannelError, QStringLiteral("mismatch between server and client bindings for postgres changes"));
                return;
            }
            // This id is what the ids list in a postgres_changes payload refers to.
            m_bindings[i].id = s.value(QStringLiteral("id")).toInteger();
        }
        m_state = State::Joined;
        m_rejoinAttempts = 0;
        report(ChannelStatus::Subscribed, {});
        return;
    }
    if (event == QLatin1String("phx_close")) {
        // An empty ref or the current join ref is accepted; a close tied to an older join is
        // ignored.
        if (!ref.isEmpty() && ref != m_joinRef)
            return;
        // Avoids a second Closed report, e.g. after the caller's own unsubscribe.
        if (m_state == State::Closed)
            return;
        m_joinTimer.stop();
        m_state = State::Closed;
        report(ChannelStatus::Closed, {});
        // The server ended the channel (an expired token, an ended session);
        // while the caller still wants it, try again later with the current token.
        scheduleRejoin();
        return;
    }
    if (event == QLatin1String("phx_error")) {
        m_state = State::Errored;
        report(ChannelStatus::ChannelError, QStringLiteral("The server reported an error on the channel"));
        scheduleRejoin();
        return;
    }
    // A system notice reports an error but leaves the state and any rejoin untouched.
    if (event == QLatin1String("system")) {
        if (payload.value(QStringLiteral("status")).toString() == QLatin1String("error"))
            report(ChannelStatus::ChannelError, payload.value(QStringLiteral("message")).toString());
        return;
    }
    if (event == QLatin1String("postgres_changes")) {
        // The ids name which bindings this change matched; one change may reach several bindings.
        const QJsonArray ids = payload.value(QStringLiteral("ids")).toArray();
        const QJsonObject data = payload.value(QStringLiteral("data")).toObject();
        PostgresChange change;
        change.eventType = data.value(QStringLiteral("type")).toString();
        change.schema = data.value(QStringLiteral("schema")).toString();
        change.table = data.value(QStringLiteral("table")).toString();
        change.commitTimestamp = data.value(QStringLiteral("commit_timestamp")).toString();
        change.newRecord = data.value(QStringLiteral("record")).toObject();
        change.oldRecord = data.value(QStringLiteral("old_record")).toObject();
        change.errors = data.value(QStringLiteral("errors"));
        // Copied first: a handler may unsubscribe or register more bindings.
        const QList<Binding> bindings = m_bindings;
        // Iterates over the copy above, so changes a handler makes to m_bindings take effect from
        // the next event.
        for (const Binding &b : bindings) {
            // A binding is skipped when its id is not listed or its context is null.
            if (!ids.contains(QJsonValue(b.id)) || !b.context)
                continue;
            // A "*" binding takes every event type; otherwise the names compare
            // case-insensitively, so "insert" matches "INSERT".
            if (b.filter.event != QLatin1String("*") && b.filter.event.compare(change.eventType, Qt::CaseInsensitive) != 0)
                continue;
            b.handler(change);
        }
    }
}

// ---- client ----

RealtimeClient::RealtimeClient(Config config, RealtimeOptions options, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_options(std::move(options))
    , m_accessToken(m_config.anonKey())
{
    // The heartbeat timer repeats for as long as the socket is connected.
    m_heartbeatTimer.setInterval(m_options.heartbeatInterval);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &RealtimeClient::heartbeat);
    // One-shot: each reconnect attempt arms the timer once, with the next backoff step.
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &RealtimeClient::connectSocket);
}

// Signals are cut before abort so the disconnected signal does not reach onDisconnected on an
// object being destroyed.
RealtimeClient::~RealtimeClient()
{
    m_wantConnection = false;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

// A backoff function in the options replaces the built-in table completely.
std::chrono::milliseconds RealtimeClient::backoff(int attempt) const
{
    if (m_options.backoff)
        return m_options.backoff(attempt);
    static const std::chrono::milliseconds steps[] = {std::chrono::seconds(1), std::chrono::seconds(2),
                                                      std::chrono::seconds(5), std::chrono::seconds(10)};
    // Attempts below 1 use the first step and those above 4 the last: attempt 0 gives 1 s, attempt
    // 7 gives 10 s.
    return steps[std::clamp(attempt, 1, 4) - 1];
}

// Channels are unique by name: asking twice for the same name returns the same object, bindings
// and state included.
RealtimeChannel *RealtimeClient::channel(const QString &name)
{
    for (RealtimeChannel *c : std::as_const(m_channels))
        if (c->name() == name)
            return c;
    // Parented to the client, so leftover channels are deleted with it.
    auto *channel = new RealtimeChannel(this, name);
    m_channels.append(channel);
    return channel;
}

// A pointer this client does not hold is ignored. Otherwise the channel is unsubscribed if still
// wanted, then deleted once control returns to the event loop.
void RealtimeClient::removeChannel(RealtimeChannel *channel)
{
    if (!m_channels.removeOne(channel))
        return;
    if (channel->m_wanted)
        channel->unsubscribe();
    channel->deleteLater();
}

void RealtimeClient::setAuth(const QString &accessToken)
{
    // An empty token means signing out, which falls back to the anon key the client started with.
    const QString token = accessToken.isEmpty() ? m_config.anonKey() : accessToken;
    // No push when the token is unchanged.
    if (token == m_accessToken)
        return;
    m_accessToken = token;
    for (RealtimeChannel *c : std::as_const(m_channels))
        c->sendAccessToken();
}

bool RealtimeClient::isConnected() const
{
    return m_connected;
}

// Records that a connection is wanted even when a socket already exists; an open or opening socket
// is left alone.
void RealtimeClient::connectSocket()
{
    m_wantConnection = true;
    if (m_socket)
        return;
    QUrl url = m_config.realtimeUrl();
    QUrlQuery query;
    // The anon key and protocol version travel in the URL query.
    query.addQueryItem(QStringLiteral("apikey"), m_config.anonKey());
    query.addQueryItem(QStringLiteral("vsn"), QStringLiteral("1.0.0"));
    url.setQuery(query);
    m_socket = std::make_unique<QWebSocket>();
    connect(m_socket.get(), &QWebSocket::connected, this, &RealtimeClient::onConnected);
    connect(m_socket.get(), &QWebSocket::disconnected, this, &RealtimeClient::onDisconnected);
    connect(m_socket.get(), &QWebSocket::textMessageReceived, this, &RealtimeClient::onText);
    m_socket->open(url);
}

// The close still arrives through onDisconnected, which will not reconnect because
// m_wantConnection is now false.
void RealtimeClient::disconnectSocket()
{
    m_wantConnection = false;
    m_reconnectTimer.stop();
    if (m_socket)
        m_socket->close();
}

void RealtimeClient::onConnected()
{
    m_connected = true;
    m_reconnectAttempts = 0;
    // Clears any heartbeat ref left from the previous socket, so the first tick sends a new
    // heartbeat instead of aborting.
    m_pendingHeartbeat.clear();
    m_heartbeatTimer.start();
    Q_EMIT connectionChanged(true);
    // Joins every wanted, unjoined channel, including those deferred by subscribe, and cancels
    // their pending rejoin timers so no second join is sent.
    for (RealtimeChannel *c : std::as_const(m_channels)) {
        if (c->m_wanted && c->m_state != RealtimeChannel::State::Joined) {
            c->m_rejoinTimer.stop();
            c->sendJoin();
        }
    }
}

void RealtimeClient::onDisconnected()
{
    // Deleted later: this runs inside the socket's own signal.
    QWebSocket *socket = m_socket.release();
    // A close reason from the server is preferred; without one, the socket's error text explains
    // the loss.
    const QString reason = socket->closeReason().isEmpty()
        ? QStringLiteral("The realtime connection was lost: ") + socket->errorString()
        : QStringLiteral("The realtime connection was closed: ") + socket->closeReason();
    socket->disconnect(this);
    socket->deleteLater();
    // connectionChanged(false) is emitted only if connected was reported before, not when an
    // attempt fails to connect.
    const bool wasConnected = m_connected;
    m_connected = false;
    m_heartbeatTimer.stop();
    m_pendingHeartbeat.clear();
    if (wasConnected)
        Q_EMIT connectionChanged(false);
    for (RealtimeChannel *c : std::as_const(m_channels))
        c->onSocketLost(reason);
    // Reconnects only while a connection is still wanted; disconnectSocket and the destructor
    // clear that flag.
    if (m_wantConnection)
        scheduleReconnect();
}

void RealtimeClient::scheduleReconnect()
{
    m_reconnectTimer.start(backoff(++m_reconnectAttempts));
}

// One counter for the whole socket: heartbeats, joins, leaves and token pushes get refs "1", "2",
// "3" and so on, never repeated while the client lives.
QString RealtimeClient::nextRef()
{
    return QString::number(++m_ref);
}

// Encodes one frame as compact JSON text.
void RealtimeClient::push(const QString &topic, const QString &event, const QJsonObject &payload, const QString &ref,
                          const QString &joinRef)
{
    // Frames sent while disconnected are dropped, not queued; channels resend their join after
    // reconnecting.
    if (!m_connected || !m_socket)
        return;
    QJsonObject frame{{QStringLiteral("topic"), topic}, {QStringLiteral("event"), event},
                      {QStringLiteral("payload"), payload}, {QStringLiteral("ref"), ref}};
    // join_ref is left out when empty, as for heartbeats on the phoenix topic.
    if (!joinRef.isEmpty())
        frame.insert(QStringLiteral("join_ref"), joinRef);
    m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

// Each tick either sends a heartbeat or, if the previous one is still unanswered, aborts the
// socket. That abort leads to onDisconnected and a reconnect.
void RealtimeClient::heartbeat()
{
    if (!m_connected)
        return;
    if (!m_pendingHeartbeat.isEmpty()) {
        // The last heartbeat went unanswered: the connection is dead even if
        // the socket does not know it yet.
        m_socket->abort();
        return;
    }
    // The ref is remembered so onText can recognise the matching reply and clear it.
    m_pendingHeartbeat = nextRef();
    push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {}, m_pendingHeartbeat, {});
}

// Parses one text frame and routes it: heartbeat replies clear the pending ref, anything else goes
// to the first channel with the same topic.
void RealtimeClient::onText(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    QString topic, event, ref;
    QJsonObject payload;
    // Numeric fields become their decimal text, so a ref of 5 compares equal to the string "5"
    // this client sent.
    const auto str = [](const QJsonValue &v) { return v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toInteger()) : QString(); };
    if (doc.isObject()) {
        const QJsonObject o = doc.object();
        topic = str(o.value(QStringLiteral("topic")));
        event = str(o.value(QStringLiteral("event")));
        ref = str(o.value(QStringLiteral("ref")));
        payload = o.value(QStringLiteral("payload")).toObject();
    } else if (doc.isArray()) {
        // The array form is [join_ref, ref, topic, event, payload]; the join_ref at index 0 is not
        // read.
        const QJsonArray a = doc.array();
        ref = str(a.at(1));
        topic = str(a.at(2));
        event = str(a.at(3));
        payload = a.at(4).toObject();
    } else {
        return;
    }
    // The phoenix topic carries only heartbeat replies here; any other reply on it is dropped.
    if (topic == QLatin1String("phoenix")) {
        if (event == QLatin1String("phx_reply") && ref == m_pendingHeartbeat)
            m_pendingHeartbeat.clear();
        return;
    }
    for (RealtimeChannel *c : std::as_const(m_channels)) {
        if (c->topic() == topic) {
            c->onMessage(event, payload, event == QLatin1String("phx_close") ? ref : ref);
            break;
        }
    }
}

// ---- live row stream ----

RowStream::RowStream(Client *client, QString table, QString primaryKey, QString filterColumn, QString filterValue,
                     QString orderColumn, bool ascending, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_table(std::move(table))
    , m_primaryKey(std::move(primaryKey))
    , m_filterColumn(std::move(filterColumn))
    , m_filterValue(std::move(filterValue))
    , m_orderColumn(std::move(orderColumn))
    , m_ascending(ascending)
{
}

// Cancelling on destruction removes the channel, whose handlers capture this stream.
RowStream::~RowStream()
{
    cancel();
}

// Binds a channel to this stream and subscribes. Each Subscribed status triggers a full reload,
// and changes that arrive during a reload are queued and applied after it.
void RowStream::start()
{
    // One channel per stream: its name carries the table and filter.
    RealtimeClient &realtime = m_client->realtime();
    m_channel = realtime.channel(QStringLiteral("%1:%2=%3:%4").arg(m_table, m_filterColumn, m_filterValue)
                                     .arg(reinterpret_cast<quintptr>(this)));
    PostgresChangesFilter filter;
    filter.table = m_table;
    if (!m_filterColumn.isEmpty())
        filter.filter = m_filterColumn + QStringLiteral("=eq.") + m_filterValue;
    // While a read is in flight, changes are held back; they are applied after the read lands so
    // they are not overwritten by older rows.
    m_channel->onPostgresChanges(filter, this, [this](const PostgresChange &change) {
        if (m_loading)
            m_queued.append(change);
        else {
            apply(change);
            sortRows();
            Q_EMIT rowsChanged(m_rows);
        }
    });
    // Non-subscribed statuses with an empty error, such as Closed from an unsubscribe, are not
    // forwarded.
    connect(m_channel, &RealtimeChannel::statusChanged, this, [this](ChannelStatus status, const QString &error) {
        if (status == ChannelStatus::Subscribed)
            reload();  // first read, and again after every rejoin: changes may have been missed
        else if (!error.isEmpty())
            Q_EMIT errorOccurred(error);
    });
    m_channel->subscribe();
}

// Calling again after a cancel, as the destructor does, returns early because the pointer is
// cleared below.
void RowStream::cancel()
{
    if (!m_channel)
        return;
    // Cut before removal, so the Closed report from unsubscribe does not reach this stream.
    m_channel->disconnect(this);
    m_client->realtime().removeChannel(m_channel);
    m_channel.clear();
}

// Runs at most one read at a time: a request during a read only sets m_reloadAgain, and all such
// requests collapse into a single follow-up read.
void RowStream::reload()
{
    if (m_loading) {
        m_reloadAgain = true;
        return;
    }
    m_loading = true;
    // The guard lets the coroutine notice if the stream was destroyed while it waited.
    QPointer<RowStream> self(this);
    // A lambda without captures whose inputs are by-value parameters: parameters are copied into
    // the coroutine frame, while captures would die with the temporary lambda object.
    auto task = [](QPointer<RowStream> self, Client *client, QString table, QString column, QString value,
                   QString order, bool ascending) -> QCoro::Task<> {
        QJsonValue rows;
        QString error;
        try {
            FilterBuilder query = client->from(table).select();
            if (!column.isEmpty())
                query.eq(column, value);
            query.order(order, ascending);
            rows = co_await query.execute();
        } catch (const Exception &e) {
            error = e.message();
        } catch (...) {
            error = QStringLiteral("Reading the rows failed");
        }
        // The stream may have been destroyed during the read; nothing of it may be touched then.
        if (!self)
            co_return;
        self->m_loading = false;
        // On a failed read the queued changes are dropped, since there is no base list to apply
        // them to.
        if (!error.isEmpty()) {
            self->m_queued.clear();
            Q_EMIT self->errorOccurred(error);
        } else {
            // The fresh rows replace the list, then changes queued during the read are applied on
            // top in arrival order.
            self->m_rows = rows.toArray();
            const QList<PostgresChange> queued = std::exchange(self->m_queued, {});
            for (const PostgresChange &c : queued)
                self->apply(c);
            self->sortRows();
            Q_EMIT self->rowsChanged(self->m_rows);
        }
        // Clears the flag before the follow-up read, so requests made during that read set it
        // anew.
        if (std::exchange(self->m_reloadAgain, false))
            self->reload();
    };
    task(self, m_client, m_table, m_filterColumn, m_filterValue, m_orderColumn, m_ascending);
}

// Patches the list by primary key. A DELETE takes its key from the old record and removes the row.
// Any other event replaces the row with that key or appends the new record.
void RowStream::apply(const PostgresChange &change)
{
    const bool removal = change.eventType == QLatin1String("DELETE");
    const QJsonObject &row = removal ? change.oldRecord : change.newRecord;
    const QJsonValue key = row.value(m_primaryKey);
    // A linear search for the first row with an equal key; an INSERT for a row already present
    // from a reload replaces it rather than duplicating it.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).toObject().value(m_primaryKey) == key) {
            if (removal)
                m_rows.removeAt(i);
            else
                m_rows.replace(i, row);
            return;
        }
    }
    // A DELETE for a row not in the list changes nothing.
    if (!removal)
        m_rows.append(row);
}

void RowStream::sortRows()
{
    QList<QJsonObject> list;
    for (const QJsonValue &v : std::as_const(m_rows))
        list.append(v.toObject());
    // Compares the text form of each row's order column value; the stable sort keeps rows with
    // equal values in their previous order.
    std::stable_sort(list.begin(), list.end(), [this](const QJsonObject &a, const QJsonObject &b) {
        const QString x = a.value(m_orderColumn).toVariant().toString();
        const QString y = b.value(m_orderColumn).toVariant().toString();
        return m_ascending ? x < y : y < x;
    });
    QJsonArray sorted;
    for (const QJsonObject &o : list)
        sorted.append(o);
    m_rows = sorted;
}

} // namespace supabase
