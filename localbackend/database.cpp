/*
 * Wraps one named Qt SQLite connection. The constructor opens a file, or an in-memory database for
 * an empty path, switches to WAL journaling and runs the schema. Every statement then passes
 * through exec, which prepares it, binds values by position and hands any driver error to fail, so
 * the error leaves as an exception. rows, row, scalar, changes and eachRow are built on exec.
 * Transaction nests through Db's depth counter, so only the outermost one issues BEGIN and then
 * COMMIT or ROLLBACK. wipe empties every table inside one transaction and leaves the schema in
 * place.
 */
#include "database.h"

#include "http.h"

#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>
#include <QUuid>

namespace localbackend {

namespace {

// Every statement uses IF NOT EXISTS, so running the list against an existing file adds only what
// is missing. For the same reason, a column added to a CREATE TABLE here never reaches a table
// that already exists. Each index comes after the table it indexes. Times are stored as TEXT and
// flags as INTEGER.
const char *const kSchema[] = {
    // auth
    R"(CREATE TABLE IF NOT EXISTS auth_users(id TEXT PRIMARY KEY, email TEXT UNIQUE COLLATE NOCASE,
        password_hash TEXT, email_confirmed_at TEXT, provider TEXT DEFAULT 'email',
        user_metadata TEXT DEFAULT '{}', created_at TEXT, updated_at TEXT, last_sign_in_at TEXT,
        deleted INTEGER DEFAULT 0))",
    R"(CREATE TABLE IF NOT EXISTS auth_sessions(id TEXT PRIMARY KEY, user_id TEXT, aal TEXT DEFAULT 'aal1',
        amr TEXT DEFAULT '[]', created_at TEXT, refreshed_at TEXT, revoked INTEGER DEFAULT 0))",
    R"(CREATE TABLE IF NOT EXISTS auth_refresh_tokens(token TEXT PRIMARY KEY, session_id TEXT, user_id TEXT,
        parent TEXT, created_at TEXT, used_at TEXT, revoked INTEGER DEFAULT 0))",
    R"(CREATE TABLE IF NOT EXISTS auth_factors(id TEXT PRIMARY KEY, user_id TEXT, friendly_name TEXT,
        factor_type TEXT, status TEXT CHECK(status IN('unverified','verified')), secret TEXT,
        created_at TEXT, updated_at TEXT))",
    R"(CREATE TABLE IF NOT EXISTS auth_challenges(id TEXT PRIMARY KEY, factor_id TEXT, created_at TEXT,
        verified_at TEXT, failed_attempts INTEGER DEFAULT 0))",
    R"(CREATE TABLE IF NOT EXISTS auth_flow_state(auth_code TEXT PRIMARY KEY, user_id TEXT,
        code_challenge TEXT, method TEXT, provider TEXT, redirect_to TEXT, created_at TEXT,
        used INTEGER DEFAULT 0))",
    // app tables
    R"(CREATE TABLE IF NOT EXISTS users(id TEXT PRIMARY KEY, email TEXT, first_name TEXT, last_name TEXT,
        country TEXT, hear_about TEXT, hear_about_details TEXT, is_online INTEGER,
        email_confirmed INTEGER DEFAULT 0, avatar_url TEXT, color INTEGER, last_seen TEXT,
        created_at TEXT, updated_at TEXT))",
    R"(CREATE VIEW IF NOT EXISTS user_lookup AS SELECT id, email FROM auth_users WHERE deleted=0)",
    R"(CREATE TABLE IF NOT EXISTS devices(id TEXT PRIMARY KEY, user_id TEXT NOT NULL, device_id TEXT NOT NULL,
        name TEXT, short_name TEXT, icon TEXT, color TEXT, platform TEXT, device_fingerprint TEXT,
        device_model TEXT, device_brand TEXT, device_name TEXT, system_version TEXT, is_online INTEGER,
        push_enabled INTEGER, fcm_token TEXT, created_at TEXT, updated_at TEXT,
        CONSTRAINT devices_user_id_device_id_key UNIQUE(user_id, device_id)))",
    R"(CREATE TABLE IF NOT EXISTS transfers(id TEXT PRIMARY KEY, sender_id TEXT NOT NULL, kind TEXT,
        text_payload TEXT, file_name TEXT, file_url TEXT, file_size INTEGER, mime_type TEXT, r2_key TEXT,
        origin_device_id TEXT, created_at TEXT, expires_at TEXT))",
    R"(CREATE TABLE IF NOT EXISTS transfer_targets(transfer_id TEXT, target_device_id TEXT,
        status TEXT DEFAULT 'pending', updated_at TEXT, PRIMARY KEY(transfer_id, target_device_id)))",
    R"(CREATE TABLE IF NOT EXISTS realtime_notifications(id TEXT PRIMARY KEY, device_id TEXT NOT NULL,
        user_id TEXT, title TEXT, body TEXT, data TEXT, seen_at TEXT, created_at TEXT))",
    R"(CREATE TABLE IF NOT EXISTS account_notifications(id TEXT PRIMARY KEY, user_id TEXT, title TEXT,
        message TEXT, icon TEXT, color TEXT, created_at TEXT))",
    R"(CREATE TABLE IF NOT EXISTS account_notification_reads(notification_id TEXT, user_id TEXT,
        read_at TEXT, PRIMARY KEY(notification_id, user_id)))",
    R"(CREATE TABLE IF NOT EXISTS friends(id TEXT PRIMARY KEY, requester_id TEXT, addressee_id TEXT,
        status TEXT, is_pinned INTEGER DEFAULT 0, created_at TEXT, accepted_at TEXT))",
    // One row per unordered pair: of two requests sent at once, the second is refused.
    R"(CREATE UNIQUE INDEX IF NOT EXISTS friends_pair_key ON friends(min(requester_id, addressee_id),
        max(requester_id, addressee_id)))",
    R"(CREATE TABLE IF NOT EXISTS support_tickets(id TEXT PRIMARY KEY, user_id TEXT, subject TEXT,
        description TEXT, priority TEXT, category TEXT, status TEXT, attached_files TEXT DEFAULT '[]',
        created_at TEXT, updated_at TEXT, resolved_at TEXT, user_last_viewed_at TEXT))",
    R"(CREATE TABLE IF NOT EXISTS support_ticket_replies(id TEXT PRIMARY KEY, ticket_id TEXT, user_id TEXT,
        message TEXT, is_admin INTEGER DEFAULT 0, attached_files TEXT DEFAULT '[]', user_email TEXT,
        user_name TEXT, created_at TEXT, updated_at TEXT))",
    R"(CREATE TABLE IF NOT EXISTS bug_reports(id TEXT PRIMARY KEY, user_id TEXT, title TEXT,
        description TEXT, image_paths TEXT DEFAULT '[]', status TEXT, created_at TEXT))",
    // backend-internal
    R"(CREATE TABLE IF NOT EXISTS otp_codes(id TEXT PRIMARY KEY, user_id TEXT, email TEXT, type TEXT,
        code_hash TEXT, created_at TEXT, expires_at TEXT, attempts INTEGER DEFAULT 0, consumed_at TEXT))",
    R"(CREATE TABLE IF NOT EXISTS email_changes(id TEXT PRIMARY KEY, user_id TEXT, old_email TEXT,
        new_email TEXT, status TEXT, via_totp INTEGER, code_hash TEXT, code_expires_at TEXT,
        attempts INTEGER DEFAULT 0, created_at TEXT))",
    R"(CREATE TABLE IF NOT EXISTS storage_objects(bucket TEXT, key TEXT, owner TEXT, content_type TEXT,
        size INTEGER, etag TEXT, blob_path TEXT, created_at TEXT, PRIMARY KEY(bucket, key)))",
    R"(CREATE TABLE IF NOT EXISTS multipart_uploads(upload_id TEXT PRIMARY KEY, user_id TEXT,
        object_key TEXT, content_type TEXT, size_bytes INTEGER, part_size INTEGER, created_at TEXT,
        completed INTEGER DEFAULT 0))",
    R"(CREATE TABLE IF NOT EXISTS multipart_parts(upload_id TEXT, part_number INTEGER, etag TEXT,
        size INTEGER, blob_path TEXT, PRIMARY KEY(upload_id, part_number)))",
    // Failed sign-ins, wrong codes and look-ups, counted per address or
    // user within a window (server clock, unix seconds).
    R"(CREATE TABLE IF NOT EXISTS rate_events(kind TEXT, subject TEXT, at INTEGER))",
    R"(CREATE INDEX IF NOT EXISTS rate_events_subject ON rate_events(kind, subject, at))",
    R"(CREATE TABLE IF NOT EXISTS mail_outbox(id INTEGER PRIMARY KEY, to_addr TEXT, kind TEXT,
        subject TEXT, body TEXT, code TEXT, link TEXT, created_at TEXT))",
    R"(CREATE TABLE IF NOT EXISTS crash_envelopes(id INTEGER PRIMARY KEY, received_at TEXT,
        headers TEXT, body BLOB))",
};

// Passing false looks up the connection registered in the constructor without trying to open it
// again.
QSqlDatabase handle(const QString &name)
{
    return QSqlDatabase::database(name, false);
}

// Prefers the driver's own text. A unique violation becomes 409 with code 23505, and the column
// list after "failed: " goes into the details. For example, "UNIQUE constraint failed:
// devices.user_id, devices.device_id" gives "Key (devices.user_id, devices.device_id) already
// exists." Every other error becomes a generic 500.
[[noreturn]] void throwSqlError(const QSqlError &error)
{
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    if (text.contains(QLatin1String("UNIQUE constraint failed"))) {
        const QString cols = text.section(QLatin1String("failed: "), 1);
        fail(409, QJsonObject{
                      {QStringLiteral("code"), QStringLiteral("23505")},
                      {QStringLiteral("details"), QStringLiteral("Key (%1) already exists.").arg(cols)},
                      {QStringLiteral("hint"), QJsonValue::Null},
                      {QStringLiteral("message"),
                       QStringLiteral("duplicate key value violates unique constraint")},
                  });
    }
    // The engine's own words stay in the server's log: they describe its
    // internals, not the request, and a client must not learn to read them.
    qWarning("localbackend: database error: %s", qPrintable(text));
    fail(500, QJsonObject{{QStringLiteral("code"), QStringLiteral("XX000")},
                          {QStringLiteral("details"), QJsonValue::Null},
                          {QStringLiteral("hint"), QJsonValue::Null},
                          {QStringLiteral("message"), QStringLiteral("internal database error")}});
}

} // namespace

// The UUID suffix gives each instance its own connection name, so several Db objects can exist
// side by side. An in-memory database lives only as long as this connection does.
Db::Db(const QString &path)
    : connection_(QStringLiteral("localbackend-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(path.isEmpty() ? QStringLiteral(":memory:") : path);
    // On failure the error text is kept, isOpen stays false and no schema is created.
    if (!db.open()) {
        openError_ = db.lastError().text();
        return;
    }
    open_ = true;
    exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    createSchema();
}

// The inner scope destroys the local QSqlDatabase copy before removeDatabase runs, because Qt
// warns when a connection is removed while a handle to it still exists.
Db::~Db()
{
    {
        QSqlDatabase db = handle(connection_);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

void Db::createSchema()
{
    for (const char *stmt : kSchema)
        exec(QString::fromUtf8(stmt));
}

// Values bind to '?' placeholders in list order. An error from either prepare or exec is thrown,
// so a returned query has always run successfully.
QSqlQuery Db::exec(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(handle(connection_));
    if (!q.prepare(sql))
        throwSqlError(q.lastError());
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec())
        throwSqlError(q.lastError());
    return q;
}

QList<QVariantMap> Db::rows(const QString &sql, const QVariantList &binds)
{
    QList<QVariantMap> out;
    eachRow(sql, binds, [&out](const QVariantMap &row) { out.append(row); });
    return out;
}

// Each row becomes a map from column name to value. When two columns share a name, as in a join,
// the later one replaces the earlier one in the map.
void Db::eachRow(const QString &sql, const QVariantList &binds, const std::function<void(const QVariantMap &)> &visit)
{
    QSqlQuery q = exec(sql, binds);
    while (q.next()) {
        const QSqlRecord rec = q.record();
        QVariantMap row;
        for (int i = 0; i < rec.count(); ++i)
            row.insert(rec.fieldName(i), q.value(i));
        visit(row);
    }
}

// Fetches every matching row before keeping the first, so the cost grows with the whole result. An
// empty result gives nullopt.
std::optional<QVariantMap> Db::row(const QString &sql, const QVariantList &binds)
{
    const auto all = rows(sql, binds);
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}

// Returns the first column of the first row, or a default QVariant when the result has no rows.
QVariant Db::scalar(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q = exec(sql, binds);
    return q.next() ? q.value(0) : QVariant();
}

int Db::changes(const QString &sql, const QVariantList &binds)
{
    return exec(sql, binds).numRowsAffected();
}

void Db::begin()
{
    exec(QStringLiteral("BEGIN"));
}

void Db::commit()
{
    exec(QStringLiteral("COMMIT"));
}

// Bypasses exec, so an error, including having no transaction open, is ignored instead of thrown.
// This lets the Transaction destructor call it while an exception from fail is already unwinding.
void Db::rollback()
{
    QSqlQuery q(handle(connection_));
    q.exec(QStringLiteral("ROLLBACK"));
}

// Lists only objects of type 'table' and leaves out SQLite's internal ones, so the user_lookup
// view is never returned. A query error gives an empty list.
QStringList Db::tables() const
{
    QStringList out;
    QSqlQuery q(handle(connection_));
    q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// An unknown table gives an empty record, and so an empty list.
QStringList Db::columns(const QString &table) const
{
    QStringList out;
    const QSqlRecord rec = handle(connection_).record(table);
    for (int i = 0; i < rec.count(); ++i)
        out << rec.fieldName(i);
    return out;
}

// If any DELETE throws, the Transaction destructor rolls back, so no table is left half emptied.
void Db::wipe()
{
    Transaction tx(*this);
    for (const QString &t : tables())
        exec(QStringLiteral("DELETE FROM \"%1\"").arg(t));
    tx.commit();
}

// Only a Transaction created at depth 0 owns the work and issues BEGIN. Example: the outer one
// moves the depth from 0 to 1 and begins, while an inner one moves it from 1 to 2, and both its
// commit and its destructor do nothing. If begin throws, the depth was never raised and no
// destructor runs, so the counter stays correct.
Transaction::Transaction(Db &db) : db_(db), owner_(db.txDepth_ == 0)
{
    if (owner_)
        db_.begin();
    ++db_.txDepth_;
}

// Rolls back only when this is the owning Transaction and it was not committed. A failure inside a
// nested scope therefore undoes the whole outer transaction once the exception reaches the owner.
Transaction::~Transaction()
{
    --db_.txDepth_;
    if (owner_ && !done_)
        db_.rollback();
}

// If COMMIT throws, done_ stays false and the destructor rolls back. A second call to commit
// issues nothing.
void Transaction::commit()
{
    if (owner_ && !done_)
        db_.commit();
    done_ = true;
}

} // namespace localbackend
