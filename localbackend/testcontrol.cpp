// The test-only control surface under /__test/, guarded by the start-up token.
#include "backend.h"
#include "crypto.h"
#include "object_store.h"
#include "rest_tables.h"
#include "transfer_area.h"

#include <QJsonDocument>

namespace localbackend {

namespace {

// Test-control errors carry a single error field, and the call never returns to its caller.
[[noreturn]] void bad(int status, const QString &error)
{
    fail(status, QJsonObject{{QStringLiteral("error"), error}});
}

// code and link go through sqlToJson, while the other columns are read as plain text or numbers.
QJsonObject mailJson(const QVariantMap &m)
{
    return QJsonObject{{QStringLiteral("id"), m.value(QStringLiteral("id")).toLongLong()},
                       {QStringLiteral("to"), m.value(QStringLiteral("to_addr")).toString()},
                       {QStringLiteral("kind"), m.value(QStringLiteral("kind")).toString()},
                       {QStringLiteral("subject"), m.value(QStringLiteral("subject")).toString()},
                       {QStringLiteral("body"), m.value(QStringLiteral("body")).toString()},
                       {QStringLiteral("code"), sqlToJson(m.value(QStringLiteral("code")))},
                       {QStringLiteral("link"), sqlToJson(m.value(QStringLiteral("link")))},
                       {QStringLiteral("created_at"), m.value(QStringLiteral("created_at")).toString()}};
}

// Lists every runtime setting under its snake-case key. The settings route answers with this after
// any POST changes, so the answer shows the values then in effect.
QJsonObject settingsJson(const RuntimeSettings &s)
{
    return QJsonObject{{QStringLiteral("access_token_lifetime_seconds"), s.accessTokenLifetimeSeconds},
                       {QStringLiteral("auto_confirm"), s.autoConfirm},
                       {QStringLiteral("challenge_expiry_seconds"), s.challengeExpirySeconds},
                       {QStringLiteral("refresh_token_reuse_interval_seconds"), s.refreshTokenReuseIntervalSeconds},
                       {QStringLiteral("mail_interval_seconds"), s.mailIntervalSeconds},
                       {QStringLiteral("reauthentication_window_seconds"), s.reauthenticationWindowSeconds},
                       {QStringLiteral("max_json_body_bytes"), s.maxJsonBodyBytes},
                       {QStringLiteral("max_upload_body_bytes"), s.maxUploadBodyBytes},
                       {QStringLiteral("max_answer_bytes"), s.maxAnswerBytes},
                       {QStringLiteral("crash_inbox_max_envelopes"), s.crashInboxMaxEnvelopes},
                       {QStringLiteral("crash_inbox_max_bytes"), s.crashInboxMaxBytes},
                       {QStringLiteral("failure_limit"), s.failureLimit},
                       {QStringLiteral("failure_window_seconds"), s.failureWindowSeconds},
                       {QStringLiteral("challenge_attempt_limit"), s.challengeAttemptLimit},
                       {QStringLiteral("lookup_limit"), s.lookupLimit},
                       {QStringLiteral("lookup_window_seconds"), s.lookupWindowSeconds}};
}

// Internal tables the surface may show, with the columns it never shows.
const QHash<QString, QStringList> &internalTables()
{
    // A function-local static, built once on first use. Keys are table names; values are the
    // columns that the table/ route strips from rows and refuses as filters.
    static const QHash<QString, QStringList> t = {
        {QStringLiteral("auth_users"), {QStringLiteral("password_hash")}},
        {QStringLiteral("auth_sessions"), {}},
        {QStringLiteral("auth_factors"), {QStringLiteral("secret")}},
        {QStringLiteral("otp_codes"), {QStringLiteral("code_hash")}},
        {QStringLiteral("email_changes"), {QStringLiteral("code_hash")}},
        {QStringLiteral("mail_outbox"), {}},
        {QStringLiteral("multipart_uploads"), {}},
        {QStringLiteral("multipart_parts"), {}},
        {QStringLiteral("rate_events"), {}},
    };
    return t;
}

// Tables that record what tests look at rather than what an account owns.
const QStringList kInstrumentTables = {QStringLiteral("mail_outbox"), QStringLiteral("crash_envelopes")};

// What the stand-in still holds about an account: in every table (read from
// the schema, so a table added later is counted too) the rows with a column
// naming the id or the address, anywhere in its text; and the files of the
// user's objects. Mail, journal and crash inbox are instruments, counted apart.
QJsonObject footprint(Backend &b, const QString &userId, const QString &email)
{
    // An id is a UUID, found anywhere (keys and JSON embed it); an address
    // is a whole value or a quoted JSON text, so "a@x.test" does not count
    // rows of "aa@x.test".
    const QString id = userId.toLower();
    // Both needles are lowercased, and each column is compared as lowercased text, so matching
    // ignores letter case.
    const QString address = email.toLower();
    QStringList needles;
    if (!id.isEmpty())
        needles << id;
    if (!address.isEmpty())
        needles << address;
    // Builds one OR of tests over every column of the table. When the table has no columns, the
    // count is 0 and no query is run. The route rejects calls where both needles are empty.
    auto countIn = [&](const QString &table) {
        QStringList conditions;
        QVariantList binds;
        for (const QString &column : b.db->columns(table)) {
            // Each column is cast to text, so numeric and JSON columns are searched as well. The
            // column name is placed into the SQL; the needles go in as bound values.
            const QString text = QStringLiteral("lower(CAST(\"%1\" AS TEXT))").arg(column);
            if (!id.isEmpty()) {
                conditions << QStringLiteral("instr(%1, ?) > 0").arg(text);
                binds << id;
            }
            if (!address.isEmpty()) {
                // Two values are bound per column: the bare address, for a whole-value match, and
                // the address in double quotes, for a JSON string inside the column's text.
                conditions << QStringLiteral("%1 = ? OR instr(%1, ?) > 0").arg(text);
                binds << address << QLatin1Char('"') + address + QLatin1Char('"');
            }
        }
        if (conditions.isEmpty())
            return 0;
        // One COUNT per table. A row counts once however many of its columns match.
        return b.db->scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE %2").arg(table, conditions.join(QStringLiteral(" OR "))),
                            binds)
            .toInt();
    };
    QJsonObject tables;
    QJsonObject instruments;
    int rows = 0;
    // Tables come from the live schema. Instrument tables are reported separately and left out of
    // rows, so rows sums only the other tables.
    for (const QString &table : b.db->tables()) {
        const int n = countIn(table);
        if (kInstrumentTables.contains(table)) {
            instruments.insert(table, n);
            continue;
        }
        tables.insert(table, n);
        rows += n;
    }
    int journaled = 0;
    // Each journal entry is matched as path, '?', query, a space and body, lowercased. An entry
    // counts once even when both needles occur in it.
    for (const Backend::JournalEntry &e : b.journal) {
        const QString text = (e.path + QLatin1Char('?') + e.query + QLatin1Char(' ') + QString::fromUtf8(e.body)).toLower();
        if (std::any_of(needles.begin(), needles.end(), [&](const QString &n) { return text.contains(n); }))
            ++journaled;
    }
    instruments.insert(QStringLiteral("journal"), journaled);
    // Files are looked up by user id only, so an email alone reports zero files.
    // unreferenced_files covers the whole store, not just this account.
    const QStringList files = userId.isEmpty() ? QStringList() : userBlobFiles(b, userId);
    return QJsonObject{{QStringLiteral("rows"), rows},
                       {QStringLiteral("tables"), tables},
                       {QStringLiteral("files"), static_cast<int>(files.size())},
                       {QStringLiteral("file_paths"), QJsonArray::fromStringList(files)},
                       {QStringLiteral("unreferenced_files"), QJsonArray::fromStringList(unreferencedBlobFiles(b))},
                       {QStringLiteral("instruments"), instruments}};
}

} // namespace

// Every route first requires x-test-token to equal testToken, compared in constant time; a
// mismatch answers 401. Routes are picked by sub and method, each returning or failing. A sub that
// nothing matches is offered to the transfer-area controls and then answers 404.
Response Backend::handleTest(const Request &req, const QString &sub, std::shared_ptr<ReplyChannel>)
{
    if (!crypto::constantTimeEquals(req.header("x-test-token"), testToken.toUtf8()))
        bad(401, QStringLiteral("test token required"));
    const QString &m = req.method;
    const bool get = m == QLatin1String("GET");
    const bool post = m == QLatin1String("POST");
    const bool del = m == QLatin1String("DELETE");

    // rotatedChildren is cleared right after resetAll, before the ok answer.
    if (sub == QLatin1String("reset") && post) {
        resetAll();
        rotatedChildren.clear();
        return Response::json(200, QJsonObject{{QStringLiteral("ok"), true}});
    }

    // GET only reads the settings. POST applies just the keys present in the body and then answers
    // with the full set.
    if (sub == QLatin1String("settings")) {
        if (post) {
            const QJsonObject b = req.jsonObject();
            // A key whose value is not a JSON number leaves its field as it was. Numbers are
            // stored through toInt, with zero and negatives accepted as given.
            auto setInt = [&](const char *key, int &field) {
                const QJsonValue v = b.value(QLatin1String(key));
                if (v.isDouble())
                    field = v.toInt();
            };
            setInt("access_token_lifetime_seconds", settings.accessTokenLifetimeSeconds);
            setInt("challenge_expiry_seconds", settings.challengeExpirySeconds);
            setInt("refresh_token_reuse_interval_seconds", settings.refreshTokenReuseIntervalSeconds);
            setInt("mail_interval_seconds", settings.mailIntervalSeconds);
            setInt("reauthentication_window_seconds", settings.reauthenticationWindowSeconds);
            setInt("failure_limit", settings.failureLimit);
            setInt("failure_window_seconds", settings.failureWindowSeconds);
            setInt("challenge_attempt_limit", settings.challengeAttemptLimit);
            setInt("lookup_limit", settings.lookupLimit);
            setInt("lookup_window_seconds", settings.lookupWindowSeconds);
            // Byte limits change only for a positive whole number. toInteger(-1) gives -1 for
            // other numbers, so zero, negatives and fractions leave the field unchanged.
            auto setBytes = [&](const char *key, qint64 &field) {
                const QJsonValue v = b.value(QLatin1String(key));
                if (v.isDouble() && v.toInteger(-1) > 0)
                    field = v.toInteger();
            };
            setBytes("max_json_body_bytes", settings.maxJsonBodyBytes);
            setBytes("max_upload_body_bytes", settings.maxUploadBodyBytes);
            setBytes("max_answer_bytes", settings.maxAnswerBytes);
            setBytes("crash_inbox_max_bytes", settings.crashInboxMaxBytes);
            // This limit uses setInt, so 0 is accepted. handleCrashInbox then finds the count of
            // held envelopes, at least 0, at or over the limit, and refuses every envelope as
            // full.
            setInt("crash_inbox_max_envelopes", settings.crashInboxMaxEnvelopes);
            // auto_confirm changes only when the body holds a JSON boolean for it.
            if (b.value(QStringLiteral("auto_confirm")).isBool())
                settings.autoConfirm = b.value(QStringLiteral("auto_confirm")).toBool();
        }
        return Response::json(200, settingsJson(settings));
    }

    if (sub == QLatin1String("clock")) {
        // offset_seconds replaces the offset, and advance_seconds then adds to it. Sending 60 and
        // 5 together leaves an offset of 65 s, kept in milliseconds.
        if (post) {
            const QJsonObject b = req.jsonObject();
            if (b.value(QStringLiteral("offset_seconds")).isDouble())
                clockOffsetMs = static_cast<qint64>(b.value(QStringLiteral("offset_seconds")).toDouble() * 1000);
            if (b.value(QStringLiteral("advance_seconds")).isDouble())
                clockOffsetMs += static_cast<qint64>(b.value(QStringLiteral("advance_seconds")).toDouble() * 1000);
        }
        // nowIso and nowSecs are read after the change, so the answer already shows the shifted
        // time.
        return Response::json(200, QJsonObject{{QStringLiteral("offset_seconds"), static_cast<double>(clockOffsetMs) / 1000.0},
                                               {QStringLiteral("now"), nowIso()},
                                               {QStringLiteral("now_unix"), nowSecs()}});
    }

    if (sub == QLatin1String("footprint") && get) {
        // Either parameter is enough. A value that is blank after trimming counts as absent, so a
        // request with neither answers 400.
        const QString userId = req.queryValue(QStringLiteral("user_id")).trimmed();
        const QString email = req.queryValue(QStringLiteral("email")).trimmed();
        if (userId.isEmpty() && email.isEmpty())
            bad(400, QStringLiteral("user_id or email required"));
        return Response::json(200, footprint(*this, userId, email));
    }

    if (sub == QLatin1String("mail") && get) {
        const QString to = req.queryValue(QStringLiteral("to"));
        const QString kind = req.queryValue(QStringLiteral("kind"));
        // Picks the newest mail to the address, compared without regard to case, optionally
        // limited to one kind. With no match, the route answers 404.
        const auto row = kind.isEmpty()
            ? db->row(QStringLiteral("SELECT * FROM mail_outbox WHERE to_addr = ? COLLATE NOCASE ORDER BY id DESC LIMIT 1"), {to})
            : db->row(QStringLiteral("SELECT * FROM mail_outbox WHERE to_addr = ? COLLATE NOCASE AND kind = ? "
                                     "ORDER BY id DESC LIMIT 1"),
                      {to, kind});
        if (!row)
            bad(404, QStringLiteral("no mail"));
        return Response::json(200, mailJson(*row));
    }
    if (sub == QLatin1String("mails") && get) {
        const QString to = req.queryValue(QStringLiteral("to"));
        QJsonArray out;
        // Without a to parameter, every mail is listed in id order.
        const auto rows = to.isEmpty()
            ? db->rows(QStringLiteral("SELECT * FROM mail_outbox ORDER BY id"))
            : db->rows(QStringLiteral("SELECT * FROM mail_outbox WHERE to_addr = ? COLLATE NOCASE ORDER BY id"), {to});
        for (const QVariantMap &r : rows)
            out.append(mailJson(r));
        return Response::json(200, out);
    }

    if (sub == QLatin1String("totp") && get) {
        // An unknown factor id gives a null secret, and a secret that does not decode as base32
        // gives no key. Both answer 404.
        const QVariant secret = db->scalar(QStringLiteral("SELECT secret FROM auth_factors WHERE id = ?"),
                                           {req.queryValue(QStringLiteral("factor_id"))});
        const auto key = secret.isNull() ? std::nullopt : crypto::base32Decode(secret.toString());
        if (!key)
            bad(404, QStringLiteral("no such factor"));
        // The offsets 1 and -1 give the codes on either side of the current one. remaining_seconds
        // assumes 30-second steps; for example, t = 100 gives 30 - 10 = 20.
        const qint64 t = nowSecs();
        return Response::json(200, QJsonObject{{QStringLiteral("code"), crypto::totpCode(*key, t)},
                                               {QStringLiteral("next_code"), crypto::totpCode(*key, t, 1)},
                                               {QStringLiteral("previous_code"), crypto::totpCode(*key, t, -1)},
                                               {QStringLiteral("period"), 30},
                                               {QStringLiteral("remaining_seconds"), 30 - t % 30}});
    }

    if (sub == QLatin1String("oauth") && post) {
        const QJsonObject b = req.jsonObject();
        const QString mode = jsonString(b, QStringLiteral("mode"));
        static const QStringList modes = {QStringLiteral("approve"), QStringLiteral("deny"), QStringLiteral("hang"),
                                          QStringLiteral("page")};
        if (!modes.contains(mode))
            bad(400, QStringLiteral("mode must be approve, deny, hang or page"));
        // All four fields are assigned on every call, so values from an earlier call never carry
        // over.
        oauth.mode = mode;
        oauth.email = jsonString(b, QStringLiteral("email"));
        oauth.error = jsonString(b, QStringLiteral("error"));
        oauth.errorDescription = jsonString(b, QStringLiteral("error_description"));
        return Response::json(200, QJsonObject{{QStringLiteral("mode"), mode}});
    }

    // POST adds a fault and returns its new id, GET lists all faults, and DELETE removes all of
    // them. One fault is removed through faults/<id>.
    if (sub == QLatin1String("faults")) {
        if (post) {
            const QJsonObject b = req.jsonObject();
            Fault f;
            f.id = crypto::newUuid();
            f.method = jsonString(b, QStringLiteral("method"));
            f.path = jsonString(b, QStringLiteral("path"));
            if (f.path.isEmpty())
                bad(400, QStringLiteral("path required"));
            // A status of 0 means no status is set. Whether the fault has any effect is checked
            // once all fields are read.
            f.status = b.value(QStringLiteral("status")).toInt(0);
            const QJsonValue body = b.value(QStringLiteral("body"));
            // A string body is sent as its UTF-8 bytes, and an object or array is serialized
            // compactly and flagged bodyIsJson. Any other value leaves the body empty.
            if (body.isString())
                f.body = body.toString().toUtf8();
            else if (body.isObject() || body.isArray()) {
                f.bodyIsJson = true;
                f.body = body.isObject() ? QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact)
                                         : QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
            }
            const QJsonObject headers = b.value(QStringLiteral("headers")).toObject();
            // Header values that are not strings become empty byte arrays.
            for (auto it = headers.begin(); it != headers.end(); ++it)
                f.headers.append({it.key().toUtf8(), it.value().toString().toUtf8()});
            f.delayMs = b.value(QStringLiteral("delay_ms")).toInt(0);
            f.drop = b.value(QStringLiteral("drop")).toBool(false);
            f.queryContains = jsonString(b, QStringLiteral("query_contains"));
            f.skip = b.value(QStringLiteral("skip")).toInt(0);
            if (f.skip < 0)
                bad(400, QStringLiteral("skip must not be negative"));
            // times defaults to 1 when absent, and 0 is refused.
            f.remaining = b.value(QStringLiteral("times")).toInt(1);
            if (f.remaining == 0)
                bad(400, QStringLiteral("times must be positive or -1"));
            const QJsonValue rate = b.value(QStringLiteral("body_bytes_per_second"));
            // Checked only when the key is present. toInteger(0) turns a non-number into 0, which
            // is then refused. A throttle is allowed only on /objects/ paths.
            if (!rate.isUndefined()) {
                f.bodyBytesPerSecond = rate.toInteger(0);
                if (f.bodyBytesPerSecond < 1)
                    bad(400, QStringLiteral("body_bytes_per_second must be a positive whole number"));
                // The main port's server reads a body whole before the request is seen.
                if (!f.path.startsWith(QLatin1String("/objects/")))
                    bad(400, QStringLiteral("body_bytes_per_second applies to the object store's paths (/objects/...)"));
            }
            // A fault must change something. For example, a body with only method and path answers
            // 400.
            if (f.status == 0 && !f.drop && f.delayMs <= 0 && f.bodyBytesPerSecond == 0)
                bad(400, QStringLiteral("a fault needs status, drop, delay_ms or body_bytes_per_second"));
            // Faults are appended, so the list keeps the order in which they were added.
            faults.append(f);
            return Response::json(200, QJsonObject{{QStringLiteral("id"), f.id}});
        }
        if (get) {
            QJsonArray out;
            for (const Fault &f : faults)
                out.append(QJsonObject{{QStringLiteral("id"), f.id},
                                       {QStringLiteral("method"), f.method},
                                       {QStringLiteral("path"), f.path},
                                       {QStringLiteral("query_contains"), f.queryContains},
                                       {QStringLiteral("skip"), f.skip},
                                       {QStringLiteral("status"), f.status},
                                       {QStringLiteral("delay_ms"), f.delayMs},
                                       {QStringLiteral("drop"), f.drop},
                                       {QStringLiteral("body_bytes_per_second"), f.bodyBytesPerSecond},
                                       {QStringLiteral("remaining"), f.remaining}});
            return Response::json(200, out);
        }
        if (del) {
            faults.clear();
            return Response::json(200, QJsonObject{{QStringLiteral("ok"), true}});
        }
    }
    // The id is whatever follows "faults/". Every fault with that id is dropped, and the route
    // answers 404 when the count is unchanged.
    if (sub.startsWith(QLatin1String("faults/")) && del) {
        const QString id = sub.mid(7);
        const qsizetype before = faults.size();
        faults.removeIf([&](const Fault &f) { return f.id == id; });
        if (faults.size() == before)
            bad(404, QStringLiteral("no such fault"));
        return Response::json(200, QJsonObject{{QStringLiteral("ok"), true}});
    }

    // DELETE empties the journal; GET lists it with optional filters.
    if (sub == QLatin1String("journal")) {
        if (del) {
            journal.clear();
            return Response::json(200, QJsonObject{{QStringLiteral("ok"), true}});
        }
        if (get) {
            const QString path = req.queryValue(QStringLiteral("path"));
            const QString method = req.queryValue(QStringLiteral("method"));
            // since is an entry id, and only entries with a larger id are listed. A missing or
            // non-numeric value gives 0.
            const qint64 since = req.queryValue(QStringLiteral("since")).toLongLong();
            QJsonArray out;
            for (const JournalEntry &e : journal) {
                if (e.id <= since)
                    continue;
                if (!method.isEmpty() && method.compare(e.method, Qt::CaseInsensitive) != 0)
                    continue;
                if (!path.isEmpty()
                    && !(path.endsWith(u'*') ? e.path.startsWith(path.chopped(1)) : e.path == path))
                    continue;
                QJsonObject headers;
                for (auto it = e.headers.begin(); it != e.headers.end(); ++it)
                    headers.insert(QString::fromLatin1(it.key()), QString::fromUtf8(it.value()));
                // json holds the parsed body only when that body is a JSON object or array, and
                // null otherwise. The raw body is always sent as text as well.
                const QJsonDocument doc = QJsonDocument::fromJson(e.body);
                QJsonValue parsed = QJsonValue::Null;
                if (doc.isObject())
                    parsed = doc.object();
                else if (doc.isArray())
                    parsed = doc.array();
                // body_truncated is true when body_size exceeds the bytes kept in the entry.
                out.append(QJsonObject{{QStringLiteral("id"), e.id},
                                       {QStringLiteral("at"), e.at},
                                       {QStringLiteral("method"), e.method},
                                       {QStringLiteral("path"), e.path},
                                       {QStringLiteral("query"), e.query},
                                       {QStringLiteral("headers"), headers},
                                       {QStringLiteral("body"), QString::fromUtf8(e.body)},
                                       {QStringLiteral("body_size"), e.bodySize},
                                       {QStringLiteral("body_truncated"), e.bodySize > e.body.size()},
                                       {QStringLiteral("json"), parsed},
                                       {QStringLiteral("status"), e.status}});
            }
            return Response::json(200, out);
        }
    }

    // The email is trimmed and lowercased before createUser. confirmed defaults to true, and the
    // sign-up method is recorded as "email".
    if (sub == QLatin1String("seed/user") && post) {
        const QJsonObject b = req.jsonObject();
        const QString email = jsonString(b, QStringLiteral("email")).trimmed().toLower();
        if (email.isEmpty())
            bad(400, QStringLiteral("email required"));
        const bool confirmed = b.value(QStringLiteral("confirmed")).toBool(true);
        const QString uid = createUser(email, jsonString(b, QStringLiteral("password")), confirmed,
                                       b.value(QStringLiteral("metadata")).toObject(), QStringLiteral("email"));
        QJsonValue factorId = QJsonValue::Null;
        const QString secret = jsonString(b, QStringLiteral("totp_secret"));
        // An optional totp_secret adds a verified factor. The secret must decode as base32 and is
        // stored uppercase. factor_id is that factor's id, or null when no secret was given.
        if (!secret.isEmpty()) {
            if (!crypto::base32Decode(secret))
                bad(400, QStringLiteral("totp_secret must be base32"));
            const QString id = crypto::newUuid();
            db->exec(QStringLiteral("INSERT INTO auth_factors(id, user_id, friendly_name, factor_type, status, secret, "
                                    "created_at, updated_at) VALUES(?,?,?,'totp','verified',?,?,?)"),
                     {id, uid, QStringLiteral("Seeded authenticator"), secret.toUpper(), nowIso(), nowIso()});
            factorId = id;
        }
        return Response::json(200, QJsonObject{{QStringLiteral("id"), uid}, {QStringLiteral("factor_id"), factorId}});
    }

    // The support side moves a ticket on: status, priority and the time it
    // was resolved. An UPDATE, so the change triggers fire as for any write.
    if (sub == QLatin1String("support/ticket") && post) {
        // A body that is not a JSON object gives an empty object, so id is missing and the route
        // answers 400.
        const QJsonObject b = QJsonDocument::fromJson(req.body).object();
        const QString id = jsonString(b, QStringLiteral("id"));
        if (id.isEmpty())
            bad(400, QStringLiteral("id is required"));
        const auto old = db->row(QStringLiteral("SELECT status, priority FROM support_tickets WHERE id = ?"), {id});
        if (!old)
            bad(404, QStringLiteral("no such ticket"));
        // Fields absent from the body keep the ticket's current values. For example, a body with
        // only priority leaves the status as it was.
        const QString status = b.contains(QStringLiteral("status")) ? jsonString(b, QStringLiteral("status"))
                                                                    : old->value(QStringLiteral("status")).toString();
        const QString priority = b.contains(QStringLiteral("priority")) ? jsonString(b, QStringLiteral("priority"))
                                                                        : old->value(QStringLiteral("priority")).toString();
        const bool done = status == QLatin1String("resolved") || status == QLatin1String("closed");
        // resolved_at is set to now when the status becomes resolved or closed, and COALESCE keeps
        // its first value while the status stays in either. Any other status clears it to NULL. So
        // resolved, then closed, keeps the original resolution time.
        db->exec(QStringLiteral("UPDATE support_tickets SET status = ?, priority = ?, updated_at = ?, "
                                "resolved_at = CASE WHEN ? THEN COALESCE(resolved_at, ?) ELSE NULL END WHERE id = ?"),
                 {status, priority, nowIso(), done ? 1 : 0, nowIso(), id});
        // Reads the row back so the answer shows what was stored, with NULL values as JSON null.
        const auto row = db->row(QStringLiteral("SELECT id, status, priority, resolved_at, updated_at FROM support_tickets WHERE id = ?"), {id});
        QJsonObject out;
        for (auto it = row->begin(); it != row->end(); ++it)
            out.insert(it.key(), it.value().isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue::fromVariant(it.value()));
        return Response::json(200, out);
    }

    // Comes after seed/user and support/ticket, which return earlier, so those two never reach
    // this generic seeding. user_lookup answers 404 like an unknown table.
    if (sub.startsWith(QLatin1String("seed/")) && post) {
        const TableDef *def = findTable(sub.mid(5));
        if (!def || def->sqlName == QLatin1String("user_lookup"))
            bad(404, QStringLiteral("no such table"));
        const QJsonDocument doc = QJsonDocument::fromJson(req.body);
        // Takes one object or an array of objects. All inserts run inside one Transaction, which
        // commits only after every row has gone in.
        QJsonArray input = doc.isArray() ? doc.array() : QJsonArray{doc.object()};
        QJsonArray out;
        Transaction tx(*db);
        for (const QJsonValue &v : input) {
            QJsonObject row = v.toObject();
            // A generated id and created_at are filled in only when missing, and the filled-in
            // values also appear in the answer.
            if (def->generatedId && !row.contains(def->primaryKey))
                row.insert(def->primaryKey, crypto::newUuid());
            if (def->column(QStringLiteral("created_at")) && !row.contains(QStringLiteral("created_at")))
                row.insert(QStringLiteral("created_at"), nowIso());
            QStringList cols, marks;
            QVariantList binds;
            for (auto it = row.begin(); it != row.end(); ++it) {
                const ColumnDef *col = def->column(it.key());
                if (!col)
                    bad(400, QStringLiteral("unknown column %1").arg(it.key()));
                cols << QLatin1Char('"') + it.key() + QLatin1Char('"');
                marks << QStringLiteral("?");
                // Each value is converted by jsonToSql according to the table's column definition.
                // A key that is not a column answers 400.
                binds << jsonToSql(*def, *col, it.value());
            }
            db->exec(QStringLiteral("INSERT INTO \"%1\"(%2) VALUES(%3)")
                         .arg(def->sqlName, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                     binds);
            out.append(row);
        }
        tx.commit();
        return Response::json(200, out);
    }

    // Registered tables, except user_lookup, expose their defined columns. Tables in
    // internalTables expose their schema columns minus the hidden ones. Any other name answers
    // 404.
    if (sub.startsWith(QLatin1String("table/")) && get) {
        const QString name = sub.mid(6);
        const TableDef *def = findTable(name);
        QStringList hidden;
        QStringList columns;
        if (def && def->sqlName != QLatin1String("user_lookup")) {
            for (const ColumnDef &c : def->columns)
                columns << c.name;
        } else if (internalTables().contains(name)) {
            hidden = internalTables().value(name);
            columns = db->columns(name);
        } else {
            bad(404, QStringLiteral("no such table"));
        }
        // def is null only for internal tables, so a name taken from the path reaches this SQL
        // only after matching internalTables.
        QString sql = QStringLiteral("SELECT * FROM \"%1\" WHERE 1 = 1").arg(def ? def->sqlName : name);
        QVariantList binds;
        // Each query parameter becomes an equality filter on a listed column that is not hidden;
        // any other key answers 400. Values are converted by the column definition for registered
        // tables and bound as plain text otherwise.
        for (const auto &[k, v] : req.query) {
            if (!columns.contains(k) || hidden.contains(k))
                bad(400, QStringLiteral("unknown column %1").arg(k));
            sql += QStringLiteral(" AND \"%1\" = ?").arg(k);
            const ColumnDef *col = def ? def->column(k) : nullptr;
            binds << (col ? jsonToSql(*def, *col, QJsonValue(v)) : QVariant(v));
        }
        sql += QStringLiteral(" ORDER BY rowid");
        QJsonArray out;
        for (QVariantMap row : db->rows(sql, binds)) {
            // Hidden columns are removed from each row before it is turned into JSON.
            for (const QString &h : hidden)
                row.remove(h);
            if (def) {
                out.append(rowToJson(*def, row));
            } else {
                QJsonObject o;
                for (auto it = row.begin(); it != row.end(); ++it)
                    o.insert(it.key(), sqlToJson(it.value()));
                out.append(o);
            }
        }
        return Response::json(200, out);
    }

    // A sub that none of the routes above matched is offered to the transfer area's controls. Only
    // if they decline does the route answer 404.
    if (auto r = handleTransferTestControl(*this, req, sub))
        return *r;
    bad(404, QStringLiteral("no such test control"));
}

} // namespace localbackend
