/*
 * Publishes row changes from two tables to WebSocket clients speaking the Phoenix channel
 * protocol, in both its object frames and its "vsn 2." array frames. SQLite triggers copy each
 * insert, update and delete into realtime_changes, and each session revocation or deletion too.
 * flush() reads that log in id order, hands table changes to deliver() and closes channels of
 * ended sessions. Each connection holds channels. A channel holds its access token, its user and
 * session and the postgres_changes bindings set at join. A row reaches a channel only if a binding
 * matches it and the channel's user owns it. sweep() runs every second; reset() and setJoinMode()
 * steer the hub's behaviour from outside.
 */
#include "realtime.h"

#include "backend.h"
#include "crypto.h"
#include "rest_tables.h"

#include <QJsonDocument>
#include <QPointer>
#include <QUrlQuery>
#include <QWebSocket>

namespace localbackend {

namespace {

// The tables whose changes are published, with the column that ties a row to
// the user allowed to see it.
const QStringList kPublishedTables = {QStringLiteral("realtime_notifications"), QStringLiteral("support_ticket_replies")};

// Postgres-style type names for the "columns" list sent with each change; any column that is not
// Int, Bool or Json is reported as text.
QString typeName(ColType t)
{
    switch (t) {
    case ColType::Int: return QStringLiteral("int8");
    case ColType::Bool: return QStringLiteral("bool");
    case ColType::Json: return QStringLiteral("jsonb");
    case ColType::Text: break;
    }
    return QStringLiteral("text");
}

// Turns a JSON value into the string form used for SQL parameters and filter comparisons. A number
// uses up to 17 significant digits, so 42.0 gives "42" and matches a filter value "42". Null,
// arrays and objects give an empty string.
QString text(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// A change-log row back to the table's JSON form.
QJsonObject typedRow(const TableDef &def, const QByteArray &raw)
{
    // An INSERT has no old row and a DELETE no new row, so those sides of the change become empty
    // objects.
    if (raw.isEmpty())
        return {};
    const QJsonObject flat = QJsonDocument::fromJson(raw).object();
    QVariantMap row;
    for (auto it = flat.begin(); it != flat.end(); ++it)
        row.insert(it.key(), it.value().toVariant());
    return rowToJson(def, row);
}

} // namespace

RealtimeHub::RealtimeHub(Backend &backend) : b_(backend)
{
    // The log table must exist before the MAX(id) query below. Starting lastChange_ at the current
    // maximum means entries already in the log are never published.
    installCapture();
    lastChange_ = b_.db->scalar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM realtime_changes")).toLongLong();
    sweeper_.setInterval(1000);
    connect(&sweeper_, &QTimer::timeout, this, &RealtimeHub::sweep);
    sweeper_.start();
}

RealtimeHub::~RealtimeHub()
{
    // Disconnecting first keeps each socket's disconnected handler from erasing entries of
    // connections_ while this loop walks it.
    for (auto &c : connections_) {
        c->socket->disconnect(this);
        c->socket->abort();
        delete c->socket;
    }
}

void RealtimeHub::installCapture()
{
    Db &db = *b_.db;
    // CREATE ... IF NOT EXISTS lets every start run this again without error. The triggers build
    // each row with json_object over every column the table definition lists.
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS realtime_changes(id INTEGER PRIMARY KEY AUTOINCREMENT, tbl TEXT, type TEXT, "
                           "new_row TEXT, old_row TEXT, at TEXT)"));
    for (const QString &table : kPublishedTables) {
        const TableDef *def = findTable(table);
        QStringList fresh, old;
        for (const ColumnDef &c : def->columns) {
            fresh << QStringLiteral("'%1', NEW.\"%1\"").arg(c.name);
            old << QStringLiteral("'%1', OLD.\"%1\"").arg(c.name);
        }
        const QString newJson = QStringLiteral("json_object(") + fresh.join(QStringLiteral(", ")) + QLatin1Char(')');
        const QString oldJson = QStringLiteral("json_object(") + old.join(QStringLiteral(", ")) + QLatin1Char(')');
        db.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS rt_%1_insert AFTER INSERT ON \"%1\" BEGIN "
                               "INSERT INTO realtime_changes(tbl, type, new_row) VALUES('%1', 'INSERT', %2); END")
                    .arg(table, newJson));
        db.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS rt_%1_update AFTER UPDATE ON \"%1\" BEGIN "
                               "INSERT INTO realtime_changes(tbl, type, new_row, old_row) VALUES('%1', 'UPDATE', %2, %3); END")
                    .arg(table, newJson, oldJson));
        db.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS rt_%1_delete AFTER DELETE ON \"%1\" BEGIN "
                               "INSERT INTO realtime_changes(tbl, type, old_row) VALUES('%1', 'DELETE', %2); END")
                    .arg(table, oldJson));
    }
    // Ended sessions close their channels.
    db.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS rt_session_revoked AFTER UPDATE OF revoked ON auth_sessions "
                           "WHEN NEW.revoked = 1 BEGIN INSERT INTO realtime_changes(tbl, type, old_row) "
                           "VALUES('auth_sessions', 'REVOKE', json_object('id', NEW.id)); END"));
    // Deleting a session row also logs a REVOKE, so a channel cannot outlive its session whether
    // the session is revoked or removed.
    db.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS rt_session_deleted AFTER DELETE ON auth_sessions BEGIN "
                           "INSERT INTO realtime_changes(tbl, type, old_row) VALUES('auth_sessions', 'REVOKE', "
                           "json_object('id', OLD.id)); END"));
}

void RealtimeHub::accept(QWebSocket *socket)
{
    // The hub becomes the parent, so any socket still open is destroyed with the hub.
    socket->setParent(this);
    const QUrlQuery query(socket->requestUrl());
    const QByteArray key = query.queryItemValue(QStringLiteral("apikey")).toUtf8();
    // 6.4 cannot refuse the handshake itself: accept, then close with 1008.
    if (socket->requestUrl().path() != QLatin1String("/realtime/v1/websocket")
        || !crypto::constantTimeEquals(key, b_.options.anonKey.toUtf8())) {
        // A refused socket never enters connections_; it deletes itself once the close completes.
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("invalid apikey"));
        return;
    }
    auto connection = std::make_unique<Connection>();
    connection->socket = socket;
    // A client asking for protocol "2.x" gets array frames; onMessage also switches a connection
    // to arrays when it first sends one.
    connection->arrayFrames = query.queryItemValue(QStringLiteral("vsn")).startsWith(QLatin1String("2."));
    connection->lastHeard = b_.nowSecs();
    Connection *raw = connection.get();
    connections_.push_back(std::move(connection));
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
        if (Connection *c = find(socket))
            onMessage(c, text);
    });
    // Erasing the connection here is the only place connections_ shrinks apart from the
    // destructor. Every later lookup goes through find(), which then returns null.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        std::erase_if(connections_, [socket](const auto &c) { return c->socket == socket; });
        socket->deleteLater();
    });
    Q_UNUSED(raw);
}

// Linear search by socket. It returns null once the disconnected handler has erased the
// connection, e.g. for a delayed join whose socket closed meanwhile.
RealtimeHub::Connection *RealtimeHub::find(QWebSocket *socket)
{
    for (auto &c : connections_)
        if (c->socket == socket)
            return c.get();
    return nullptr;
}

void RealtimeHub::send(Connection *c, const QString &topic, const QString &event, const QJsonValue &payload,
                       const QJsonValue &ref, const QJsonValue &joinRef)
{
    QByteArray frame;
    // Array frames are positional: [join_ref, ref, topic, event, payload]. Object frames drop
    // join_ref when it is null.
    if (c->arrayFrames) {
        frame = QJsonDocument(QJsonArray{joinRef, ref, topic, event, payload}).toJson(QJsonDocument::Compact);
    } else {
        QJsonObject o{{QStringLiteral("topic"), topic}, {QStringLiteral("event"), event},
                      {QStringLiteral("payload"), payload}, {QStringLiteral("ref"), ref}};
        if (!joinRef.isNull())
            o.insert(QStringLiteral("join_ref"), joinRef);
        frame = QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    c->socket->sendTextMessage(QString::fromUtf8(frame));
}

void RealtimeHub::reply(Connection *c, const QString &topic, const QString &ref, const QString &joinRef,
                        const QString &status, const QJsonObject &response)
{
    // Empty refs become JSON null, so an object-frame reply without a join ref carries no join_ref
    // key.
    send(c, topic, QStringLiteral("phx_reply"),
         QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("response"), response}},
         ref.isEmpty() ? QJsonValue() : QJsonValue(ref), joinRef.isEmpty() ? QJsonValue() : QJsonValue(joinRef));
}

void RealtimeHub::onMessage(Connection *c, const QString &text)
{
    // Any frame, even one that fails to parse, counts as proof of life for the heartbeat timeout
    // in sweep().
    c->lastHeard = b_.nowSecs();
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    QString topic, event, ref, joinRef;
    QJsonObject payload;
    // Numeric refs are accepted and turned into decimal text, e.g. 7 gives "7"; any other type
    // gives an empty string.
    const auto str = [](const QJsonValue &v) { return v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toInt()) : QString(); };
    if (doc.isArray()) {
        const QJsonArray a = doc.array();
        c->arrayFrames = true;
        joinRef = str(a.at(0));
        ref = str(a.at(1));
        topic = str(a.at(2));
        event = str(a.at(3));
        payload = a.at(4).toObject();
    } else if (doc.isObject()) {
        const QJsonObject o = doc.object();
        joinRef = str(o.value(QStringLiteral("join_ref")));
        ref = str(o.value(QStringLiteral("ref")));
        topic = str(o.value(QStringLiteral("topic")));
        event = str(o.value(QStringLiteral("event")));
        payload = o.value(QStringLiteral("payload")).toObject();
    } else {
        return;
    }

    if (topic == QLatin1String("phoenix") && event == QLatin1String("heartbeat")) {
        reply(c, topic, ref, {}, QStringLiteral("ok"), {});
        return;
    }
    if (event == QLatin1String("phx_join")) {
        // joinModeTimes_ counts the joins left under the current mode; -1 means no limit. E.g.
        // Refuse with times 2: the first join goes 2→1 and the second 1→0, and both are refused.
        // The third join finds 0 and switches back to Accept.
        if (joinModeTimes_ == 0)
            joinMode_ = JoinMode::Accept;
        if (joinMode_ != JoinMode::Accept && joinModeTimes_ > 0)
            --joinModeTimes_;
        if (joinMode_ == JoinMode::Delay) {
            // The QPointer and the fresh find() below guard against the socket or its connection
            // being gone when the timer fires.
            QPointer<QWebSocket> socket(c->socket);
            QTimer::singleShot(joinDelayMs_, this, [=, this] {
                if (!socket)
                    return;
                Connection *live = find(socket);
                // A client that gave up on this join and joined again since
                // keeps the newer channel.
                if (!live || std::any_of(live->channels.begin(), live->channels.end(),
                                         [&](const Channel &ch) { return ch.topic == topic; }))
                    return;
                join(live, topic, joinRef, ref, payload);
            });
            return;
        }
        join(c, topic, joinRef, ref, payload);
        return;
    }
    qsizetype index = -1;
    // A topic appears at most once, because join() removes any earlier channel with the same
    // topic.
    for (qsizetype i = 0; i < c->channels.size(); ++i)
        if (c->channels[i].topic == topic)
            index = i;
    if (event == QLatin1String("access_token")) {
        if (index < 0)
            return;
        Channel &channel = c->channels[index];
        // A token refresh keeps the channel only if the new token passes. Otherwise the channel is
        // closed with the reason as a system error.
        const QString why = checkToken(payload.value(QStringLiteral("access_token")).toString(), channel);
        if (!why.isEmpty())
            closeChannel(c, index, why);
        return;
    }
    if (event == QLatin1String("phx_leave")) {
        // The reply goes out before phx_close, and it is sent even when the topic has no channel.
        reply(c, topic, ref, joinRef, QStringLiteral("ok"), {});
        if (index >= 0)
            closeChannel(c, index, {});
        return;
    }
    // Broadcast and presence are not served; acknowledge so clients do not wait.
    if (!ref.isEmpty())
        reply(c, topic, ref, joinRef, QStringLiteral("ok"), {});
}

QString RealtimeHub::checkToken(const QString &token, Channel &channel) const
{
    // An empty token or the anon key makes the channel anonymous. With no user id, mayRead()
    // refuses every row and token expiry is never checked.
    if (token.isEmpty() || token == b_.options.anonKey) {
        channel.token = token;
        channel.userId.clear();
        channel.sessionId.clear();
        channel.expires = 0;
        return {};
    }
    const auto result = crypto::verifyJwt(token, b_.jwtSecret, b_.nowSecs());
    if (result.status == crypto::JwtStatus::Expired)
        return QStringLiteral("Token has expired");
    if (result.status != crypto::JwtStatus::Valid)
        return QStringLiteral("Invalid JWT Token");
    const QString sessionId = result.claims.value(QStringLiteral("session_id")).toString();
    const QString userId = result.claims.value(QStringLiteral("sub")).toString();
    // A signature alone is not enough: the session named by session_id must still exist, belong to
    // the token's sub and not be revoked.
    if (b_.db->scalar(QStringLiteral("SELECT COUNT(*) FROM auth_sessions WHERE id = ? AND user_id = ? AND revoked = 0"),
                      {sessionId, userId}).toInt() == 0)
        return QStringLiteral("Session has ended");
    channel.token = token;
    channel.userId = userId;
    channel.sessionId = sessionId;
    // The expiry comes from the "exp" claim; deliver() and sweep() close the channel once the
    // server clock reaches it.
    channel.expires = static_cast<qint64>(result.claims.value(QStringLiteral("exp")).toDouble());
    return {};
}

void RealtimeHub::join(Connection *c, const QString &topic, const QString &joinRef, const QString &ref,
                       const QJsonObject &payload)
{
    // A refused join stores no channel; refuseReason_ defaults to "join refused" when empty.
    if (joinMode_ == JoinMode::Refuse) {
        reply(c, topic, ref, joinRef, QStringLiteral("error"),
              QJsonObject{{QStringLiteral("reason"), refuseReason_.isEmpty() ? QStringLiteral("join refused") : refuseReason_}});
        return;
    }
    Channel channel;
    channel.topic = topic;
    channel.joinRef = joinRef;
    const QString why = checkToken(payload.value(QStringLiteral("access_token")).toString(), channel);
    if (!why.isEmpty()) {
        reply(c, topic, ref, joinRef, QStringLiteral("error"), QJsonObject{{QStringLiteral("reason"), why}});
        return;
    }
    const QJsonObject config = payload.value(QStringLiteral("config")).toObject();
    QJsonArray echoed;
    for (const QJsonValue &v : config.value(QStringLiteral("postgres_changes")).toArray()) {
        const QJsonObject given = v.toObject();
        Binding binding;
        // The event is upper-cased, so "insert" is accepted as "INSERT".
        binding.event = given.value(QStringLiteral("event")).toString().toUpper();
        binding.table = given.value(QStringLiteral("table")).toString();
        const QString schema = given.value(QStringLiteral("schema")).toString();
        const QString filter = given.value(QStringLiteral("filter")).toString();
        static const QStringList events = {QStringLiteral("*"), QStringLiteral("INSERT"), QStringLiteral("UPDATE"),
                                           QStringLiteral("DELETE")};
        bool valid = schema == QLatin1String("public") && kPublishedTables.contains(binding.table) && events.contains(binding.event);
        if (valid && !filter.isEmpty()) {
            // The filter has the form column=eq.value, e.g. "ticket_id=eq.42": eq is 9, the column
            // is "ticket_id" and the value is "42". eq > 0 rejects a filter without "=eq." (-1)
            // and one with an empty column (0). The column must also exist in the table.
            const qsizetype eq = filter.indexOf(QLatin1String("=eq."));
            binding.hasFilter = true;
            binding.filterColumn = filter.left(eq);
            binding.filterValue = filter.mid(eq + 4);
            valid = eq > 0 && findTable(binding.table)->column(binding.filterColumn);
        }
        if (!valid) {
            reply(c, topic, ref, joinRef, QStringLiteral("error"),
                  QJsonObject{{QStringLiteral("reason"),
                               QStringLiteral("Unable to subscribe to changes with given parameters. Please check Realtime "
                                              "is enabled for the given connect parameters: [%1]")
                                   .arg(QString::fromUtf8(QJsonDocument(given).toJson(QJsonDocument::Compact)))}});
            // One bad binding rejects the whole join and stores no channel. Binding ids handed out
            // before it stay used.
            return;
        }
        // Binding ids grow across every connection and are not reset by reset(). deliver() names
        // the matched bindings by these ids.
        binding.id = nextBindingId_++;
        binding.echo = given;
        binding.echo.insert(QStringLiteral("id"), binding.id);
        // Mismatch mode alters only the echoed filter; the stored binding still filters on the
        // real value.
        if (joinMode_ == JoinMode::Mismatch)
            binding.echo.insert(QStringLiteral("filter"), filter + QStringLiteral("-mismatch"));
        echoed.append(binding.echo);
        channel.bindings.append(binding);
    }
    // Joining a topic again replaces the earlier channel and its bindings.
    c->channels.removeIf([&](const Channel &ch) { return ch.topic == topic; });
    c->channels.append(channel);
    reply(c, topic, ref, joinRef, QStringLiteral("ok"), QJsonObject{{QStringLiteral("postgres_changes"), echoed}});
    if (!channel.bindings.isEmpty())
        send(c, topic, QStringLiteral("system"),
             QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                         {QStringLiteral("message"), QStringLiteral("Subscribed to PostgreSQL")},
                         {QStringLiteral("extension"), QStringLiteral("postgres_changes")},
                         {QStringLiteral("channel"), topic.section(QLatin1Char(':'), 1)}},
             QJsonValue(), joinRef);
}

void RealtimeHub::closeChannel(Connection *c, qsizetype index, const QString &systemError)
{
    // The channel is removed before anything is sent. Callers walk channels from the end, so their
    // remaining indexes stay valid.
    const Channel channel = c->channels.takeAt(index);
    if (!systemError.isEmpty())
        send(c, channel.topic, QStringLiteral("system"),
             QJsonObject{{QStringLiteral("status"), QStringLiteral("error")},
                         {QStringLiteral("message"), systemError},
                         {QStringLiteral("extension"), QStringLiteral("system")},
                         {QStringLiteral("channel"), channel.topic.section(QLatin1Char(':'), 1)}},
             QJsonValue(), channel.joinRef);
    // phx_close carries the channel's join ref as both ref and join_ref.
    send(c, channel.topic, QStringLiteral("phx_close"), QJsonObject{}, channel.joinRef, channel.joinRef);
}

bool RealtimeHub::mayRead(const Channel &channel, const QString &table, const QJsonObject &row) const
{
    // Only signed-in channels may read. A notification is visible when its device_id names one of
    // the user's devices, a reply when its ticket_id names one of the user's tickets.
    if (channel.userId.isEmpty())
        return false;
    if (table == QLatin1String("realtime_notifications"))
        return b_.db->scalar(QStringLiteral("SELECT COUNT(*) FROM devices WHERE id = ? AND user_id = ?"),
                             {text(row.value(QStringLiteral("device_id"))), channel.userId}).toInt() > 0;
    if (table == QLatin1String("support_ticket_replies"))
        return b_.db->scalar(QStringLiteral("SELECT COUNT(*) FROM support_tickets WHERE id = ? AND user_id = ?"),
                             {text(row.value(QStringLiteral("ticket_id"))), channel.userId}).toInt() > 0;
    return false;
}

int RealtimeHub::deliver(const QString &table, const QString &type, const QJsonObject &record, const QJsonObject &oldRecord)
{
    const TableDef *def = findTable(table);
    QJsonArray columns;
    if (def)
        for (const ColumnDef &col : def->columns)
            columns.append(QJsonObject{{QStringLiteral("name"), col.name}, {QStringLiteral("type"), typeName(col.type)}});
    // A DELETE has only the old row, so filters and the ownership check look at the old record for
    // deletes and the new one otherwise.
    const QJsonObject &row = type == QLatin1String("DELETE") ? oldRecord : record;
    const qint64 now = b_.nowSecs();
    int delivered = 0;
    for (auto &c : connections_) {
        // Walked from the end because an expired channel is closed, and so removed, inside the
        // loop.
        for (qsizetype i = c->channels.size() - 1; i >= 0; --i) {
            Channel &channel = c->channels[i];
            if (!channel.userId.isEmpty() && channel.expires <= now) {
                closeChannel(c.get(), i, QStringLiteral("Token has expired"));
                continue;
            }
            QJsonArray ids;
            // All matching bindings of a channel are gathered into one message, so a channel gets
            // at most one frame per change.
            for (const Binding &binding : channel.bindings) {
                if (binding.table != table || (binding.event != QLatin1String("*") && binding.event != type))
                    continue;
                if (binding.hasFilter && text(row.value(binding.filterColumn)) != binding.filterValue)
                    continue;
                ids.append(binding.id);
            }
            if (ids.isEmpty() || !mayRead(channel, table, row))
                continue;
            QJsonObject data{{QStringLiteral("schema"), QStringLiteral("public")},
                             {QStringLiteral("table"), table},
                             {QStringLiteral("commit_timestamp"), b_.nowIso()},
                             {QStringLiteral("type"), type},
                             {QStringLiteral("columns"), columns},
                             {QStringLiteral("errors"), QJsonValue::Null}};
            // Deletes carry no "record" and inserts no "old_record"; updates carry both.
            if (type != QLatin1String("DELETE"))
                data.insert(QStringLiteral("record"), record);
            if (type != QLatin1String("INSERT"))
                data.insert(QStringLiteral("old_record"), oldRecord);
            send(c.get(), channel.topic, QStringLiteral("postgres_changes"),
                 QJsonObject{{QStringLiteral("ids"), ids}, {QStringLiteral("data"), data}}, QJsonValue(), QJsonValue());
            // The count is of channels served, not of bindings matched.
            ++delivered;
        }
    }
    return delivered;
}

void RealtimeHub::scheduleFlush()
{
    // Many calls before the event loop runs again produce one flush.
    if (flushQueued_)
        return;
    flushQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        flushQueued_ = false;
        flush();
    });
}

void RealtimeHub::flush()
{
    // Entries are read in id order and lastChange_ advances entry by entry, so each change is
    // published once even if later ones arrive during delivery.
    const auto changes = b_.db->rows(QStringLiteral("SELECT * FROM realtime_changes WHERE id > ? ORDER BY id"), {lastChange_});
    for (const QVariantMap &change : changes) {
        lastChange_ = change.value(QStringLiteral("id")).toLongLong();
        const QString table = change.value(QStringLiteral("tbl")).toString();
        const QString type = change.value(QStringLiteral("type")).toString();
        // Session entries carry only the session id in old_row; every channel on any connection
        // signed in with that session is closed.
        if (table == QLatin1String("auth_sessions")) {
            const QString session = QJsonDocument::fromJson(change.value(QStringLiteral("old_row")).toByteArray())
                                        .object().value(QStringLiteral("id")).toString();
            for (auto &c : connections_)
                for (qsizetype i = c->channels.size() - 1; i >= 0; --i)
                    if (c->channels[i].sessionId == session)
                        closeChannel(c.get(), i, QStringLiteral("Session has ended"));
            continue;
        }
        const TableDef *def = findTable(table);
        deliver(table, type, typedRow(*def, change.value(QStringLiteral("new_row")).toByteArray()),
                typedRow(*def, change.value(QStringLiteral("old_row")).toByteArray()));
    }
    // Ids only grow (AUTOINCREMENT), so emptying the log never reuses one.
    if (!changes.isEmpty())
        b_.db->exec(QStringLiteral("DELETE FROM realtime_changes WHERE id <= ?"), {lastChange_});
}

void RealtimeHub::sweep()
{
    const qint64 now = b_.nowSecs();
    // Closed after the loop: a close may end the connection (and erase it) at once.
    QList<QPointer<QWebSocket>> silent;
    for (auto &c : connections_) {
        // A connection silent for longer than the timeout is only collected here; its channels are
        // not checked for expiry this round.
        if (now - c->lastHeard > heartbeatTimeoutSeconds) {
            silent << c->socket;
            continue;
        }
        for (qsizetype i = c->channels.size() - 1; i >= 0; --i)
            if (!c->channels[i].userId.isEmpty() && c->channels[i].expires <= now)
                closeChannel(c.get(), i, QStringLiteral("Token has expired"));
    }
    for (const QPointer<QWebSocket> &socket : silent)
        if (socket)
            socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("heartbeat timeout"));
}

void RealtimeHub::reset()
{
    // Aborted sockets run their disconnected handlers, which remove the connections. The delay,
    // refuse reason and binding ids are left as they are.
    dropAll();
    b_.db->exec(QStringLiteral("DELETE FROM realtime_changes"));
    lastChange_ = 0;
    joinMode_ = JoinMode::Accept;
    // -1 applies Accept with no limit on the number of joins.
    joinModeTimes_ = -1;
    heartbeatTimeoutSeconds = 60;
}

void RealtimeHub::setJoinMode(JoinMode mode, int delayMs, const QString &reason, int times)
{
    // times counts how many joins the mode applies to before onMessage falls back to Accept; -1
    // keeps it until changed.
    joinMode_ = mode;
    joinDelayMs_ = delayMs;
    refuseReason_ = reason;
    joinModeTimes_ = times;
}

void RealtimeHub::dropAll()
{
    // abort(): the peers see a lost connection, not a polite close.
    const auto sockets = [this] {
        QList<QWebSocket *> out;
        for (auto &c : connections_)
            out << c->socket;
        return out;
    }();
    for (QWebSocket *s : sockets)
        s->abort();
}

int RealtimeHub::push(const QString &table, const QString &type, const QJsonObject &record, const QJsonObject &oldRecord)
{
    // Delivers a change directly, without the change log or its triggers.
    return deliver(table, type, record, oldRecord);
}

int RealtimeHub::closeChannels(bool withSystemError, const QString &message)
{
    int closed = 0;
    // Every channel on every connection is closed, each counted once; an empty message still sends
    // the system frame when withSystemError is set.
    for (auto &c : connections_)
        for (qsizetype i = c->channels.size() - 1; i >= 0; --i, ++closed)
            closeChannel(c.get(), i, withSystemError ? message : QString());
    return closed;
}

QJsonArray RealtimeHub::describe() const
{
    // A snapshot for inspection: the frame style of each connection and, per channel, its topic,
    // user, token expiry and binding count.
    QJsonArray out;
    for (const auto &c : connections_) {
        QJsonArray channels;
        for (const Channel &ch : c->channels)
            channels.append(QJsonObject{{QStringLiteral("topic"), ch.topic},
                                        {QStringLiteral("user_id"), ch.userId},
                                        {QStringLiteral("token_expires"), ch.expires},
                                        {QStringLiteral("bindings"), static_cast<int>(ch.bindings.size())}});
        out.append(QJsonObject{{QStringLiteral("frames"), c->arrayFrames ? QStringLiteral("array") : QStringLiteral("object")},
                               {QStringLiteral("channels"), channels}});
    }
    return out;
}

} // namespace localbackend
