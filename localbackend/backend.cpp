/*
 * Runs the local backend: an HTTP front end hands each request to Backend::handle, which journals
 * it, may apply an injected fault, and otherwise routes it by path prefix to the auth, REST, RPC,
 * function, storage or crash-inbox handlers. Thrown HttpError values become responses, and other
 * exceptions become a 500. start() must run before any request, since it creates the database, the
 * listener and the transfer area that handle and route use. The shared state is the database, the
 * bounded request journal, the fault list, the clock offset and settings rebuilt from the options.
 * The file also holds helpers for mail throttling, rate events and deleting a user's data.
 */
#include "backend.h"

#include "crypto.h"
#include "object_store.h"
#include "realtime.h"
#include "request_guard.h"
#include "transfer_area.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>

namespace localbackend {

namespace {

// Maps the Qt enum to upper-case names; any method not listed reaches routing as UNKNOWN.
QString methodName(QHttpServerRequest::Method m)
{
    using M = QHttpServerRequest::Method;
    switch (m) {
    case M::Get: return QStringLiteral("GET");
    case M::Put: return QStringLiteral("PUT");
    case M::Delete: return QStringLiteral("DELETE");
    case M::Post: return QStringLiteral("POST");
    case M::Head: return QStringLiteral("HEAD");
    case M::Options: return QStringLiteral("OPTIONS");
    case M::Patch: return QStringLiteral("PATCH");
    case M::Connect: return QStringLiteral("CONNECT");
    case M::Trace: return QStringLiteral("TRACE");
    default: return QStringLiteral("UNKNOWN");
    }
}

// The journal keeps at most this many entries; addToJournal drops the oldest beyond it.
constexpr std::size_t kJournalLimit = 5000;

} // namespace

// Always throws, so code after a call runs only when the check passed.
void authFail(int status, const QString &code, const QString &message, const QJsonObject &extra)
{
    throw AuthFailure{status, code, message, extra};
}

// Null or invalid values become JSON null and integer types become numbers via long long. Every
// other type, such as text, dates or blobs, is sent as its string form.
QJsonValue sqlToJson(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return QJsonValue::Null;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QJsonValue(v.toLongLong());
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::Bool:
        return v.toBool();
    default:
        return v.toString();
    }
}

// A missing key and a non-string value both give an empty string, so callers cannot tell them
// apart from an empty string.
QString jsonString(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString() : QString();
}

// Header names are lower-cased and repeats are joined with ", ": "Accept: a" and "accept: b" give
// accept = "a, b". Returning true tells the server the request is taken.
bool HttpFrontEnd::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Request r;
    r.method = methodName(request.method());
    const QUrl url = request.url();
    r.path = url.path(QUrl::FullyDecoded);
    r.rawQuery = url.query(QUrl::FullyEncoded);
    r.query = parseQueryString(r.rawQuery);
    for (const auto &[name, value] : request.headers()) {
        const QByteArray key = name.toLower();
        if (r.headers.contains(key))
            r.headers[key] += ", " + value;
        else
            r.headers.insert(key, value);
    }
    r.body = request.body();
    // A websocket upgrade is answered by the websocket server, which takes
    // the socket once this returns true without writing.
    if (isRealtimePath(r.path) && r.header("upgrade").compare("websocket", Qt::CaseInsensitive) == 0)
        return true;
    handler_(r, std::make_shared<ReplyChannel>(socket));
    return true;
}

// Without configured values the signing secret and test token are random for this process; start()
// may replace the secret with one kept beside an on-disk database.
Backend::Backend(ServerOptions opts) : options(std::move(opts))
{
    jwtSecret = options.jwtSecret.isEmpty() ? crypto::randomBytes(32) : options.jwtSecret.toUtf8();
    testToken = options.testToken.isEmpty() ? crypto::randomToken(24) : options.testToken;
    resetSettings();
}

Backend::~Backend() = default;

// Called by the constructor and resetAll, so settings changed at run time go back to the option
// values.
void Backend::resetSettings()
{
    settings = RuntimeSettings{};
    settings.accessTokenLifetimeSeconds = options.accessTokenLifetimeSeconds;
    settings.autoConfirm = options.autoConfirmSignups;
    settings.challengeExpirySeconds = options.challengeExpirySeconds;
    settings.refreshTokenReuseIntervalSeconds = options.refreshTokenReuseIntervalSeconds;
    settings.mailIntervalSeconds = options.mailIntervalSeconds;
    settings.reauthenticationWindowSeconds = options.reauthenticationWindowSeconds;
}

// The signing secret of a database kept on disk lives beside it, so the
// sessions it issued survive a restart of the server, as they do on a real
// backend, whose keys outlive its processes. Readable by the user only.
static std::optional<QByteArray> persistentSecret(const QString &databasePath)
{
    // Stored hex-encoded with a trailing newline, hence the trim before decoding.
    const QString path = databasePath + QStringLiteral(".jwt-secret");
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray secret = QByteArray::fromHex(file.readAll().trimmed());
        // Re-tightened on each read in case the file was widened.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // A secret shorter than 32 bytes is an error, not replaced, so start() fails instead of
        // silently invalidating sessions.
        if (secret.size() < 32)
            return std::nullopt;
        return secret;
    }
    const QByteArray secret = crypto::randomBytes(32);
    // NewOnly never overwrites an existing file; a partly written file is removed so the next
    // start creates it afresh.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(secret.toHex() + '\n') <= 0 || !file.flush()) {
        file.remove();
        return std::nullopt;
    }
    return secret;
}

// The database holds every account's transfers, password hashes and
// authenticator secrets: user-only whatever the umask, and tightened at
// start when an older run left it wider. SQLite gives its -wal and -shm
// files the mode of the database file.
static bool keepDatabasePrivate(const QString &databasePath)
{
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(databasePath);
    // Creating the empty file with owner-only mode first means the database is never created under
    // the umask.
    if (!file.exists() && !file.open(QIODevice::WriteOnly | QIODevice::NewOnly, owner))
        return false;
    file.close();
    // The empty suffix is the database file itself.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        QFile part(databasePath + QLatin1String(suffix));
        if (part.exists() && !part.setPermissions(owner))
            return false;
    }
    return true;
}

// The order matters: permissions before the database opens, the database before the signing
// secret, and the listener before the transfer area, since the bound port is only known then.
// Listening is on localhost only; with port 0 the system picks one and it is read back. Any
// failure returns false.
bool Backend::start()
{
    if (!options.databasePath.isEmpty() && !keepDatabasePrivate(options.databasePath)) {
        qWarning("localbackend: cannot make the database %s readable by the user only", qPrintable(options.databasePath));
        return false;
    }
    db = std::make_unique<Db>(options.databasePath);
    if (!db->isOpen()) {
        qWarning("localbackend: cannot open the database: %s", qPrintable(db->lastOpenError()));
        return false;
    }
    if (options.jwtSecret.isEmpty() && !options.databasePath.isEmpty()) {
        const auto secret = persistentSecret(options.databasePath);
        if (!secret) {
            qWarning("localbackend: cannot read or create the signing secret beside %s", qPrintable(options.databasePath));
            return false;
        }
        jwtSecret = *secret;
    }
    http = std::make_unique<HttpFrontEnd>(
        [this](const Request &r, std::shared_ptr<ReplyChannel> ch) { handle(r, std::move(ch)); });
    GuardedTcpServer::Hooks hooks;
    hooks.bodyLimit = [this](const QByteArray &, const QByteArray &target) { return bodyLimit(target); };
    // Requests the guarded server refuses before handling are still journaled, with method, path,
    // query and status but no headers or body.
    hooks.refused = [this](const QByteArray &method, const QByteArray &target, int status) {
        const QUrl url(QString::fromLatin1(target));
        JournalEntry entry;
        entry.id = nextJournalId++;
        entry.at = nowIso();
        entry.method = QString::fromLatin1(method).toUpper();
        entry.path = url.path(QUrl::FullyDecoded);
        entry.query = url.query(QUrl::FullyEncoded);
        entry.status = status;
        addToJournal(std::move(entry));
    };
    auto *tcp = new GuardedTcpServer(std::move(hooks));
    if (!tcp->listen(QHostAddress::LocalHost, options.port)) {
        delete tcp;
        return false;
    }
    http->bind(tcp);
    port = tcp->serverPort();
    transferArea = std::make_unique<TransferArea>(
        *this, options.databasePath.isEmpty() ? QString() : options.databasePath + QStringLiteral(".objects"));
    // Drains every pending websocket connection on each signal and hands it to realtime.
    QObject::connect(http.get(), &QAbstractHttpServer::newWebSocketConnection, http.get(), [this] {
        while (http->hasPendingWebSocketConnections())
            transferArea->realtime->accept(http->nextPendingWebSocketConnection().release());
    });
    return port != 0 && transferArea->start();
}

// Every timestamp, expiry and rate window goes through this, so the test clock offset shifts all
// of them at once.
QDateTime Backend::now() const
{
    return QDateTime::currentDateTimeUtc().addMSecs(clockOffsetMs);
}

QString Backend::iso(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

QString Backend::nowIso() const
{
    return iso(now());
}

QString Backend::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Paths under /__test/ bypass the journal, faults and routing; mid(8) strips the eight characters
// of "/__test/". Other requests are journaled on arrival, and the status is filled in once
// answered.
void Backend::handle(const Request &request, std::shared_ptr<ReplyChannel> channel)
{
    // Rows this request writes reach realtime subscribers once it is answered.
    transferArea->realtime->scheduleFlush();
    const bool headOnly = request.method == QLatin1String("HEAD");
    if (request.path.startsWith(QLatin1String("/__test/"))) {
        Response r;
        try {
            r = handleTest(request, request.path.mid(8), channel);
        } catch (const HttpError &e) {
            r = e.response;
        }
        channel->send(r, headOnly);
        return;
    }

    JournalEntry entry;
    entry.id = nextJournalId++;
    entry.at = nowIso();
    entry.method = request.method;
    entry.path = request.path;
    entry.query = request.rawQuery;
    entry.headers = request.headers;
    // Only a prefix of the body is kept, with the full size recorded beside it.
    entry.body = request.body.left(kJournalBodyPrefix);
    entry.bodySize = request.body.size();
    const qint64 journalId = entry.id;
    addToJournal(std::move(entry));

    // A fault is taken when the request arrives, so a delayed request still uses the fault matched
    // then.
    const std::optional<Fault> fault = takeFault(request);
    auto proceed = [this, request, channel, journalId, fault, headOnly]() {
        // A dropped connection is journaled with status 0.
        if (fault && fault->drop) {
            setJournalStatus(journalId, 0);
            channel->drop();
            return;
        }
        Response r;
        // A fault with a status replaces the handler entirely; the route never runs.
        if (fault && fault->status > 0) {
            r.status = fault->status;
            r.body = fault->body;
            if (!fault->body.isEmpty())
                r.headers.append({"Content-Type", fault->bodyIsJson ? QByteArray("application/json; charset=utf-8")
                                                                     : QByteArray("text/plain; charset=utf-8")});
            for (const auto &h : fault->headers)
                r.withHeader(h.first, h.second);
        } else {
            try {
                r = route(request);
            } catch (const HttpError &e) {
                r = e.response;
            } catch (const std::exception &e) {
                qWarning("localbackend: %s %s failed: %s", qPrintable(request.method), qPrintable(request.path), e.what());
                r = Response::json(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("internal error")}});
            }
        }
        // A negative status leaves the request unanswered and its journal status unset.
        if (r.status < 0)
            return;  // deliberately never answered
        setJournalStatus(journalId, r.status);
        channel->send(r, headOnly);
    };
    // The timer uses http as context, so the delayed reply is skipped if the front end is gone.
    if (fault && fault->delayMs > 0)
        QTimer::singleShot(fault->delayMs, http.get(), proceed);
    else
        proceed();
}

// Takes the token after a case-insensitive "Bearer "; a header of just "Bearer " is too short. An
// empty token or the anon key gives no caller and no status. The JWT is checked against the
// signing secret at the offset clock, and a caller is set only when its user exists and is not
// deleted.
Backend::Bearer Backend::bearer(const Request &request)
{
    Bearer b;
    const QByteArray h = request.header("authorization");
    if (h.size() > 7 && h.left(7).compare("bearer ", Qt::CaseInsensitive) == 0)
        b.token = QString::fromLatin1(h.mid(7).trimmed());
    if (b.token.isEmpty() || b.token == options.anonKey)
        return b;
    const auto result = crypto::verifyJwt(b.token, jwtSecret, nowSecs());
    b.status = static_cast<int>(result.status);
    if (result.status != crypto::JwtStatus::Valid)
        return b;
    Caller c;
    c.claims = result.claims;
    c.userId = jsonString(result.claims, QStringLiteral("sub"));
    c.sessionId = jsonString(result.claims, QStringLiteral("session_id"));
    const auto user = db->row(QStringLiteral("SELECT email FROM auth_users WHERE id = ? AND deleted = 0"), {c.userId});
    if (!user)
        return b;
    c.email = user->value(QStringLiteral("email")).toString();
    b.caller = c;
    return b;
}

void Backend::addToJournal(JournalEntry entry)
{
    // Frees spare capacity so thousands of entries hold only their body prefixes.
    entry.body.squeeze();
    journal.push_back(std::move(entry));
    while (journal.size() > kJournalLimit)
        journal.pop_front();
}

// Matches the raw request target by prefix, before routing, so the query string does not affect
// the choice.
qint64 Backend::bodyLimit(const QByteArray &target) const
{
    // Bodies that are files (bucket uploads, crash envelopes with their
    // attachments, objects published by tests) get the upload limit; every
    // other route takes JSON or a form.
    static const QByteArray uploads[] = {"/storage/v1/object/", "/api/", "/__test/storage/"};
    for (const QByteArray &prefix : uploads)
        if (target.startsWith(prefix))
            return settings.maxUploadBodyBytes;
    return settings.maxJsonBodyBytes;
}

void Backend::setJournalStatus(qint64 id, int status)
{
    // Searched from the newest end because ids only grow; an entry already evicted is silently not
    // updated.
    for (auto it = journal.rbegin(); it != journal.rend(); ++it) {
        if (it->id == id) {
            it->status = status;
            return;
        }
    }
}

// Returns the first fault in list order that matches. An empty method matches any method, a path
// ending in '*' matches by prefix, and queryContains may appear in the raw or the decoded query.
// remaining 0 never expires; remaining 2 fires twice and is then removed. The copy is taken before
// the count drops, so the caller sees the fault as it matched.
std::optional<Backend::Fault> Backend::takeFault(const Request &request)
{
    for (qsizetype i = 0; i < faults.size(); ++i) {
        Fault &f = faults[i];
        if (!f.method.isEmpty() && f.method.compare(request.method, Qt::CaseInsensitive) != 0)
            continue;
        const bool match = f.path.endsWith(QLatin1Char('*'))
            ? request.path.startsWith(f.path.chopped(1))
            : request.path == f.path;
        if (!match)
            continue;
        if (!f.queryContains.isEmpty() && !request.rawQuery.contains(f.queryContains)
            && !QUrl::fromPercentEncoding(request.rawQuery.toUtf8()).contains(f.queryContains))
            continue;
        // A skipped request is not this fault's; a later fault may still take it.
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        Fault hit = f;
        if (f.remaining > 0 && --f.remaining == 0)
            faults.removeAt(i);
        return hit;
    }
    return std::nullopt;
}

// Dispatches by path prefix. /rest/v1/rpc/ is tested before /rest/v1/, which would otherwise take
// it. The API key comes from the apikey header or query parameter and is compared in constant time
// with the anon key only. A storage path the storage handler does not take falls through to the
// crash inbox and then the 404.
Response Backend::route(const Request &request)
{
    const QString &path = request.path;
    auto requireApiKey = [&] {
        QByteArray key = request.header("apikey");
        if (key.isEmpty())
            key = request.queryValue(QStringLiteral("apikey")).toUtf8();
        if (key.isEmpty())
            fail(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("No API key found in request")},
                                  {QStringLiteral("hint"),
                                   QStringLiteral("No `apikey` request header or url param was found.")}});
        if (!crypto::constantTimeEquals(key, options.anonKey.toUtf8()))
            fail(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("Invalid API key")},
                                  {QStringLiteral("hint"),
                                   QStringLiteral("Double check your `anon` or `service_role` API key.")}});
    };

    if (path.startsWith(QLatin1String("/auth/v1/"))) {
        // Strips the nine characters of "/auth/v1/", leaving the endpoint name the open list is
        // checked against.
        const QString sub = path.mid(9);
        // Pages a browser opens straight from a link carry no key.
        static const QStringList open = {QStringLiteral("authorize"), QStringLiteral("authorize/decision"),
                                         QStringLiteral("verify")};
        if (!open.contains(sub))
            requireApiKey();
        return handleAuth(request, sub);
    }
    if (path.startsWith(QLatin1String("/rest/v1/rpc/"))) {
        requireApiKey();
        return handleRpc(request, path.mid(13));
    }
    if (path.startsWith(QLatin1String("/rest/v1/"))) {
        requireApiKey();
        return handleRest(request, path.mid(9));
    }
    if (path.startsWith(QLatin1String("/functions/v1/")))
        return handleFunction(request, path.mid(14));
    if (path.startsWith(QLatin1String("/storage/v1/"))) {
        // Public reads carry no key, like every other public address of the service.
        if (!path.startsWith(QLatin1String("/storage/v1/object/public/")))
            requireApiKey();
        if (auto r = handleStorage(*this, request))
            return *r;
    }
    if (auto r = handleCrashInbox(*this, request))
        return *r;
    if (isRealtimePath(path))
        fail(426, QJsonObject{{QStringLiteral("message"), QStringLiteral("websocket upgrade required")}});
    fail(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("no Route matched with those values")}});
}

// Returns the whole backend to a fresh state: data, journal, faults, clock offset, settings, OAuth
// control and transfer area.
void Backend::resetAll()
{
    db->wipe();
    journal.clear();
    faults.clear();
    clockOffsetMs = 0;
    resetSettings();
    oauth = OAuthControl{};
    transferArea->reset();
}

// Compares the latest mail of this kind to the address, case-insensitive, with the interval. With
// 60 seconds and a mail sent 45 seconds ago it returns false with a wait of 15. A negative gap, as
// when the clock offset moved back, allows sending.
bool Backend::mailAllowed(const QString &to, const QString &kind, int *waitSeconds)
{
    const QVariant last = db->scalar(
        QStringLiteral("SELECT created_at FROM mail_outbox WHERE to_addr = ? COLLATE NOCASE AND kind = ? "
                       "ORDER BY id DESC LIMIT 1"),
        {to, kind});
    if (last.isNull())
        return true;
    const QDateTime then = QDateTime::fromString(last.toString(), Qt::ISODateWithMs);
    const qint64 elapsed = then.secsTo(now());
    if (elapsed >= settings.mailIntervalSeconds || elapsed < 0)
        return true;
    if (waitSeconds)
        *waitSeconds = static_cast<int>(settings.mailIntervalSeconds - elapsed);
    return false;
}

// Empty code or link is stored as NULL, not as an empty string.
void Backend::sendMail(const QString &to, const QString &kind, const QString &subject, const QString &body,
                       const QString &code, const QString &link)
{
    db->exec(QStringLiteral("INSERT INTO mail_outbox(to_addr, kind, subject, body, code, link, created_at) "
                            "VALUES(?,?,?,?,?,?,?)"),
             {to, kind, subject, body, code.isEmpty() ? QVariant() : QVariant(code),
              link.isEmpty() ? QVariant() : QVariant(link), nowIso()});
}

// Counts events strictly newer than now minus the window, on the offset clock.
int Backend::recentEvents(const QString &kind, const QString &subject, int windowSeconds)
{
    return db->scalar(QStringLiteral("SELECT COUNT(*) FROM rate_events WHERE kind = ? AND subject = ? AND at > ?"),
                      {kind, subject, nowSecs() - windowSeconds})
        .toInt();
}

void Backend::recordEvent(const QString &kind, const QString &subject)
{
    // Events older than a day count for nothing any more.
    db->exec(QStringLiteral("DELETE FROM rate_events WHERE at < ?"), {nowSecs() - 86400});
    db->exec(QStringLiteral("INSERT INTO rate_events(kind, subject, at) VALUES(?,?,?)"), {kind, subject, nowSecs()});
}

void Backend::clearEvents(const QString &kind, const QString &subject)
{
    db->exec(QStringLiteral("DELETE FROM rate_events WHERE kind = ? AND subject = ?"), {kind, subject});
}

// Deletes everything tied to a user in one transaction, children before the rows they refer to.
// Rate events go by user id or lower-cased email. Files are removed only after the commit, so a
// failed transaction leaves them in place.
void Backend::deleteUserEverywhere(const QString &uid)
{
    // The files behind the user's objects and unfinished uploads go with the
    // rows that name them; read before the rows are gone.
    const QStringList files = userBlobFiles(*this, uid);
    const QString email = db->scalar(QStringLiteral("SELECT email FROM auth_users WHERE id = ?"), {uid}).toString().toLower();
    Transaction tx(*db);
    const QVariantList u{uid};
    db->exec(QStringLiteral("DELETE FROM rate_events WHERE subject = ? OR subject = ?"), {uid, email});
    db->exec(QStringLiteral("DELETE FROM auth_challenges WHERE factor_id IN (SELECT id FROM auth_factors WHERE user_id = ?)"), u);
    db->exec(QStringLiteral("DELETE FROM auth_factors WHERE user_id = ?"), u);
    db->exec(QStringLiteral("DELETE FROM auth_refresh_tokens WHERE user_id = ?"), u);
    db->exec(QStringLiteral("DELETE FROM auth_sessions WHERE user_id = ?"), u);
    db->exec(QStringLiteral("DELETE FROM auth_flow_state WHERE user_id = ?"), u);
    db->exec(QStringLiteral("DELETE FROM realtime_notifications WHERE user_id = ? OR device_id IN (SELECT id FROM devices WHERE user_id = ?)"), {uid, uid});
    db->exec(QStringLiteral("DELETE FROM transfer_targets WHERE transfer_id IN (SELECT id FROM transfers WHERE sender_id = ?) "
                            "OR target_device_id IN (SELECT id FROM devices WHERE user_id = ?)"), {uid, uid});
    db->exec(QStringLiteral("DELETE FROM transfers WHERE sender_id = ?"), u);
    db->exec(QStringLiteral("DELETE FROM devices WHERE user_id = ?"), u);
    db->exec(QStringLiteral("DELETE FROM friends WHERE requester_id = ? OR addressee_id = ?"), {uid, uid});
    db->exec(QStringLiteral("DELETE FROM account_notification_reads WHERE user_id = ?"), u);
    db->exec(QStringLiteral("DELETE FROM account_notifications WHERE user_id = ?"), u);
    db->exec(QStringLiteral("DELETE FROM otp_codes WHERE user_id = ?"), u);
    db->exec(QStringLiteral("DELETE FROM email_changes WHERE user_id = ?"), u);
    db->exec(QStringLiteral("DELETE FROM support_ticket_replies WHERE ticket_id IN (SELECT id FROM support_tickets WHERE user_id = ?) OR user_id = ?"), {uid, uid});
    db->exec(QStringLiteral("DELETE FROM support_tickets WHERE user_id = ?"), u);
    db->exec(QStringLiteral("DELETE FROM bug_reports WHERE user_id = ?"), u);
    db->exec(QStringLiteral("DELETE FROM multipart_parts WHERE upload_id IN (SELECT upload_id FROM multipart_uploads WHERE user_id = ?)"), u);
    db->exec(QStringLiteral("DELETE FROM multipart_uploads WHERE user_id = ?"), u);
    db->exec(QStringLiteral("DELETE FROM storage_objects WHERE owner = ?"), u);
    db->exec(QStringLiteral("DELETE FROM users WHERE id = ?"), u);
    db->exec(QStringLiteral("DELETE FROM auth_users WHERE id = ?"), u);
    tx.commit();
    for (const QString &file : files)
        QFile::remove(file);
}

} // namespace localbackend
