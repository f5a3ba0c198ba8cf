/*
 * Builds, once, the fixed list of table definitions the REST layer consults for each table. Each
 * definition gives the columns and their types, the SQL row conditions for reading, updating and
 * deleting with {uid} standing for the caller, and the columns that get the server's time. Its
 * insert and update checks force, default or refuse column values and fail with the hosted
 * service's 403 or 409 bodies. allTables builds the list on first call, findTable looks entries up
 * by name, and the check lambdas call findTable themselves. rowToJson and jsonToSql convert single
 * cells between stored SQL values and JSON by the column's declared type, and pgError,
 * rlsViolation and permissionDenied produce the error bodies.
 */
#include "rest_tables.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace localbackend {

namespace {

// Shorthands for a column definition: a Latin-1 name paired with the stored type that rowToJson
// and jsonToSql convert by.
ColumnDef text(const char *n) { return {QString::fromLatin1(n), ColType::Text}; }
ColumnDef integer(const char *n) { return {QString::fromLatin1(n), ColType::Int}; }
ColumnDef boolean(const char *n) { return {QString::fromLatin1(n), ColType::Bool}; }
ColumnDef json(const char *n) { return {QString::fromLatin1(n), ColType::Json}; }

// A column naming the owner must name the caller.
void requireCaller(const TableDef &def, const QJsonObject &row, const char *column, const Caller &c)
{
    // A missing, null or non-string value fails the same way as a different id, so the owner
    // column is in effect required on insert; the failure is the 403 row-security answer, not a
    // permission error.
    const QJsonValue v = row.value(QLatin1String(column));
    if (!v.isString() || v.toString() != c.userId)
        rlsViolation(def.name);
}

// A privileged column may only be absent or hold the one allowed value.
void onlyValue(const TableDef &def, QJsonObject &row, const char *column, const QJsonValue &allowed)
{
    // Present with another value gives 403 permission-denied; absent or equal, the allowed value
    // is written back. For example, a new ticket without status gets "open", while status "closed"
    // is refused.
    const QString key = QString::fromLatin1(column);
    if (row.contains(key) && row.value(key) != allowed)
        permissionDenied(def.name);
    row.insert(key, allowed);
}

// Addresses others open (support staff, the bug triage, the app's
// thumbnails) must each be the public address of a stored object of
// `bucket` in the caller's own folder, on this server: another host would be
// fetched from wherever the sender chose. Clients reach this server by any
// loopback name, so each of those is its own.
bool isOwnOrigin(const Backend &b, const QUrl &url)
{
    // Only plain http on one of three loopback hosts counts, compared case-insensitively. The port
    // defaults to 80 when the address has none and must equal b.port, and any user or password
    // part disqualifies; https, another port or another host all give false.
    const QString host = url.host().toLower();
    const bool loopback = host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
    return url.scheme() == QLatin1String("http") && loopback && url.port(80) == b.port && url.userInfo().isEmpty();
}

void requireOwnPublicObjects(Backend &b, const TableDef &def, const QJsonObject &row, const char *column,
                             const QString &bucket, const Caller &c)
{
    // A column that is absent or not an array is left alone here; callers default it before or
    // after. Every entry must be a string, else the row-security failure.
    const QJsonValue entries = row.value(QLatin1String(column));
    if (!entries.isArray())
        return;
    const QString prefix = QStringLiteral("/storage/v1/object/public/") + bucket + QLatin1Char('/');
    for (const QJsonValue &entry : entries.toArray()) {
        if (!entry.isString())
            rlsViolation(def.name);
        // StrictMode parse and FullyDecoded path: percent-encoded characters are decoded before
        // the segment checks below, so '%2e%2e' is caught as '..'. A query or fragment is refused
        // outright.
        const QUrl url(entry.toString(), QUrl::StrictMode);
        const QString path = url.path(QUrl::FullyDecoded);
        if (!url.isValid() || !isOwnOrigin(b, url) || !path.startsWith(prefix) || url.hasQuery() || url.hasFragment())
            rlsViolation(def.name);
        // Example: with bucket bug-reports, path /storage/v1/object/public/bug-reports/U/shot.png
        // gives key U/shot.png and segments [U, shot.png], which passes only if U is the caller's
        // id. Fewer than two segments (a bare folder), '.', '..' or an empty segment from a
        // doubled or trailing slash fail.
        const QString key = path.mid(prefix.size());
        const QStringList segments = key.split(QLatin1Char('/'));
        if (segments.size() < 2 || segments.first() != c.userId || segments.contains(QStringLiteral(".."))
            || segments.contains(QStringLiteral(".")) || segments.contains(QString()))
            rlsViolation(def.name);
        // Last, the key must name a stored object in that bucket; an address to a file that was
        // never uploaded fails like a foreign one.
        if (b.db->scalar(QStringLiteral("SELECT COUNT(*) FROM storage_objects WHERE bucket = ? AND key = ?"), {bucket, key})
                .toInt() == 0)
            rlsViolation(def.name);
    }
}

// Fixes the column and bucket used for support ticket and reply inserts.
void requireOwnSupportAttachments(Backend &b, const TableDef &def, const QJsonObject &row, const Caller &c)
{
    requireOwnPublicObjects(b, def, row, "attached_files", QStringLiteral("support-attachments"), c);
}

// For each listed column the patch carries, the old stored value is first passed through rowToJson
// so it compares as JSON with the patch value. Sending the unchanged value is therefore accepted,
// e.g. a patch repeating the row's own id. Any difference, or a listed column the table does not
// define, gives 403 permission-denied; columns absent from the patch are not checked.
void forbidChange(const TableDef &def, const QVariantMap &old, const QJsonObject &patch, const QStringList &columns)
{
    for (const QString &col : columns) {
        if (!patch.contains(col))
            continue;
        const ColumnDef *cd = def.column(col);
        if (rowToJson(def, QVariantMap{{col, old.value(col)}}).value(col) != patch.value(col) || !cd)
            permissionDenied(def.name);
    }
}

// Each block fills one TableDef and appends a copy. A table left with empty selectUsing,
// updateUsing or deleteUsing, or with insertable false, is closed to that operation. The check
// lambdas do not capture d; they find their table by name through findTable, which resolves into
// the finished static list, so a table's name here and in its lambdas must match.
QList<TableDef> buildTables()
{
    QList<TableDef> t;

    {
        TableDef d;
        d.name = d.sqlName = QStringLiteral("devices");
        d.columns = {text("id"), text("user_id"), text("device_id"), text("name"), text("short_name"), text("icon"),
                     text("color"), text("platform"), text("device_fingerprint"), text("device_model"),
                     text("device_brand"), text("device_name"), text("system_version"), boolean("is_online"),
                     boolean("push_enabled"), text("fcm_token"), text("created_at"), text("updated_at")};
        // Devices are readable, changeable and deletable only where user_id is the caller; inserts
        // stamp both times, and updates refresh updated_at.
        d.selectUsing = d.updateUsing = d.deleteUsing = QStringLiteral("user_id = {uid}");
        d.insertable = true;
        d.stampedOnInsert = {QStringLiteral("created_at"), QStringLiteral("updated_at")};
        d.stampedOnUpdate = {QStringLiteral("updated_at")};
        d.checkInsert = [](Backend &, const Caller &c, QJsonObject &row) {
            requireCaller(*findTable(QStringLiteral("devices")), row, "user_id", c);
        };
        // An update may leave user_id out of the patch; if it names one, it must be the caller, so
        // a device cannot be handed to another account.
        d.checkUpdate = [](Backend &, const Caller &c, const QVariantMap &, QJsonObject &patch) {
            if (patch.contains(QStringLiteral("user_id")))
                requireCaller(*findTable(QStringLiteral("devices")), patch, "user_id", c);
        };
        t.append(d);
    }
    {
        TableDef d;
        d.name = d.sqlName = QStringLiteral("users");
        // No generated id: the row's id is the account id, which checkInsert requires to be the
        // caller's. There is no deleteUsing, so profiles cannot be deleted here.
        d.generatedId = false;
        d.columns = {text("id"), text("email"), text("first_name"), text("last_name"), text("country"),
                     text("hear_about"), text("hear_about_details"), boolean("is_online"), boolean("email_confirmed"),
                     text("avatar_url"), integer("color"), text("last_seen"), text("created_at"), text("updated_at")};
        d.selectUsing = d.updateUsing = QStringLiteral("id = {uid}");
        d.insertable = true;
        d.stampedOnInsert = {QStringLiteral("created_at"), QStringLiteral("updated_at")};
        d.stampedOnUpdate = {QStringLiteral("updated_at")};
        // The address is the account's, never the client's word; the
        // confirmation flag only moves through a verified code.
        d.checkInsert = [](Backend &, const Caller &c, QJsonObject &row) {
            const TableDef &def = *findTable(QStringLiteral("users"));
            requireCaller(def, row, "id", c);
            // Refused when present at all, even as false.
            if (row.contains(QStringLiteral("email_confirmed")))
                permissionDenied(def.name);
            row.insert(QStringLiteral("email"), c.email);
        };
        // id and email_confirmed may be resent unchanged but not altered. An email in the patch is
        // overwritten with the caller's rather than refused, so such a patch succeeds yet never
        // changes the address.
        d.checkUpdate = [](Backend &, const Caller &c, const QVariantMap &old, QJsonObject &patch) {
            const TableDef &def = *findTable(QStringLiteral("users"));
            forbidChange(def, old, patch, {QStringLiteral("id"), QStringLiteral("email_confirmed")});
            if (patch.contains(QStringLiteral("email")))
                patch.insert(QStringLiteral("email"), c.email);
        };
        t.append(d);
    }
    {
        TableDef d;
        d.name = d.sqlName = QStringLiteral("user_lookup");
        d.columns = {text("id"), text("email")};
        // Every row passes the row condition, but with exactFilterRequired set on email a read
        // must name one address with an equality filter; no insert, update or delete is defined.
        d.selectUsing = QStringLiteral("1 = 1");
        d.exactFilterRequired = QStringLiteral("email");
        t.append(d);
    }
    {
        TableDef d;
        d.name = d.sqlName = QStringLiteral("transfers");
        d.columns = {text("id"), text("sender_id"), text("kind"), text("text_payload"), text("file_name"),
                     text("file_url"), integer("file_size"), text("mime_type"), text("r2_key"),
                     text("origin_device_id"), text("created_at"), text("expires_at")};
        // Read-only for their sender; nothing here allows writes.
        d.selectUsing = QStringLiteral("sender_id = {uid}");
        t.append(d);
    }
    {
        TableDef d;
        d.name = d.sqlName = QStringLiteral("transfer_targets");
        // Empty primaryKey and no row conditions: no reads or writes through this layer at all.
        d.primaryKey = QString();
        d.generatedId = false;
        d.columns = {text("transfer_id"), text("target_device_id"), text("status"), text("updated_at")};
        // Internal: reached through the procedures only.
        t.append(d);
    }
    {
        TableDef d;
        d.name = d.sqlName = QStringLiteral("realtime_notifications");
        d.columns = {text("id"), text("device_id"), text("user_id"), text("title"), text("body"), json("data"),
                     text("seen_at"), text("created_at")};
        // A notification is visible when it is addressed to any device the caller owns.
        d.selectUsing = QStringLiteral("device_id IN (SELECT id FROM devices WHERE user_id = {uid})");
        t.append(d);
    }
    {
        TableDef d;
        d.name = d.sqlName = QStringLiteral("account_notifications");
        d.columns = {text("id"), text("user_id"), text("title"), text("message"), text("icon"), text("color"),
                     text("created_at")};
        // Rows with a null user_id are shown to every caller; others only to their user.
        d.selectUsing = QStringLiteral("(user_id IS NULL OR user_id = {uid})");
        t.append(d);
    }
    {
        TableDef d;
        d.name = d.sqlName = QStringLiteral("account_notification_reads");
        d.primaryKey = QString();
        d.generatedId = false;
        d.columns = {text("notification_id"), text("user_id"), text("read_at")};
        d.selectUsing = QStringLiteral("user_id = {uid}");
        t.append(d);
    }
    {
        TableDef d;
        d.name = d.sqlName = QStringLiteral("friends");
        d.columns = {text("id"), text("requester_id"), text("addressee_id"), text("status"), boolean("is_pinned"),
                     text("created_at"), text("accepted_at")};
        d.selectUsing = d.updateUsing = d.deleteUsing = QStringLiteral("(requester_id = {uid} OR addressee_id = {uid})");
        d.insertable = true;
        d.stampedOnInsert = {QStringLiteral("created_at")};
        // Only the requester creates the row, and only as a request; only the
        // addressee accepts it; either party pins.
        d.checkInsert = [](Backend &b, const Caller &c, QJsonObject &row) {
            const TableDef &def = *findTable(QStringLiteral("friends"));
            // Order matters: requester, addressee and status are checked before the addressee's
            // existence. A malformed row therefore gets 403, while a well-formed one naming an
            // unknown or deleted account gets the 409 foreign-key answer.
            requireCaller(def, row, "requester_id", c);
            const QString addressee = row.value(QStringLiteral("addressee_id")).toString();
            // A missing addressee reads as empty and fails; self-requests are refused.
            if (addressee.isEmpty() || addressee == c.userId)
                rlsViolation(def.name);
            if (row.contains(QStringLiteral("status")) && row.value(QStringLiteral("status")) != QJsonValue(QStringLiteral("pending")))
                rlsViolation(def.name);
            // status and accepted_at are forced whatever was sent, since only "pending" passes the
            // check above; is_pinned defaults to false, but a sent value is kept.
            row.insert(QStringLiteral("status"), QStringLiteral("pending"));
            row.insert(QStringLiteral("accepted_at"), QJsonValue::Null);
            if (!row.contains(QStringLiteral("is_pinned")))
                row.insert(QStringLiteral("is_pinned"), false);
            if (b.db->scalar(QStringLiteral("SELECT COUNT(*) FROM auth_users WHERE id = ? AND deleted = 0"), {addressee}).toInt() == 0)
                fail(409, pgError(QStringLiteral("23503"),
                                  QStringLiteral("insert or update on table \"friends\" violates foreign key constraint \"friends_addressee_id_fkey\"")));
        };
        // The identifying columns and created_at are fixed. A status change is allowed only to
        // "accepted" and only by the addressee, and it stamps accepted_at with the server's time.
        // Example: on a pending row, the addressee sending {status: accepted} sets accepted_at to
        // now; the requester sending the same gets 403; resending the current status counts as no
        // change and passes.
        d.checkUpdate = [](Backend &b, const Caller &c, const QVariantMap &old, QJsonObject &patch) {
            const TableDef &def = *findTable(QStringLiteral("friends"));
            forbidChange(def, old, patch, {QStringLiteral("id"), QStringLiteral("requester_id"),
                                           QStringLiteral("addressee_id"), QStringLiteral("created_at")});
            const bool isAddressee = old.value(QStringLiteral("addressee_id")).toString() == c.userId;
            const QString oldStatus = old.value(QStringLiteral("status")).toString();
            if (patch.contains(QStringLiteral("status"))) {
                const QJsonValue s = patch.value(QStringLiteral("status"));
                if (s != QJsonValue(oldStatus)) {
                    if (!isAddressee || s != QJsonValue(QStringLiteral("accepted")))
                        rlsViolation(def.name);
                    patch.insert(QStringLiteral("accepted_at"), b.nowIso());
                }
            }
            // accepted_at is writable only during an acceptance, and then always with the server's
            // time, overriding any client value; otherwise it must equal the stored value. Pinning
            // alone, {is_pinned: true}, touches neither block.
            if (patch.contains(QStringLiteral("accepted_at"))) {
                const bool accepting = patch.value(QStringLiteral("status")) == QJsonValue(QStringLiteral("accepted"))
                    && oldStatus != QLatin1String("accepted");
                if (!accepting)
                    forbidChange(def, old, patch, {QStringLiteral("accepted_at")});
                else
                    patch.insert(QStringLiteral("accepted_at"), b.nowIso());
            }
        };
        t.append(d);
    }
    {
        TableDef d;
        d.name = d.sqlName = QStringLiteral("support_tickets");
        d.columns = {text("id"), text("user_id"), text("subject"), text("description"), text("priority"),
                     text("category"), text("status"), json("attached_files"), text("created_at"),
                     text("updated_at"), text("resolved_at"), text("user_last_viewed_at")};
        // Readable by the owner and insertable, but there is no update or delete condition.
        // checkInsert forces status, priority and the two timestamps to their opening values. It
        // defaults attached_files to an empty array after the attachment check, which skips
        // non-arrays.
        d.selectUsing = QStringLiteral("user_id = {uid}");
        d.insertable = true;
        d.stampedOnInsert = {QStringLiteral("created_at"), QStringLiteral("updated_at")};
        d.checkInsert = [](Backend &b, const Caller &c, QJsonObject &row) {
            const TableDef &def = *findTable(QStringLiteral("support_tickets"));
            requireCaller(def, row, "user_id", c);
            requireOwnSupportAttachments(b, def, row, c);
            onlyValue(def, row, "status", QStringLiteral("open"));
            onlyValue(def, row, "priority", QStringLiteral("medium"));
            onlyValue(def, row, "resolved_at", QJsonValue::Null);
            onlyValue(def, row, "user_last_viewed_at", QJsonValue::Null);
            if (!row.value(QStringLiteral("attached_files")).isArray())
                row.insert(QStringLiteral("attached_files"), QJsonArray());
        };
        t.append(d);
    }
    {
        TableDef d;
        d.name = d.sqlName = QStringLiteral("support_ticket_replies");
        d.columns = {text("id"), text("ticket_id"), text("user_id"), text("message"), boolean("is_admin"),
                     json("attached_files"), text("user_email"), text("user_name"), text("created_at"),
                     text("updated_at")};
        // Replies are readable when they belong to one of the caller's tickets, including replies
        // written by staff.
        d.selectUsing = QStringLiteral("ticket_id IN (SELECT id FROM support_tickets WHERE user_id = {uid})");
        d.insertable = true;
        d.stampedOnInsert = {QStringLiteral("created_at"), QStringLiteral("updated_at")};
        // Replies from the support team are written by the support side only.
        d.checkInsert = [](Backend &b, const Caller &c, QJsonObject &row) {
            const TableDef &def = *findTable(QStringLiteral("support_ticket_replies"));
            requireCaller(def, row, "user_id", c);
            onlyValue(def, row, "is_admin", false);
            requireOwnSupportAttachments(b, def, row, c);
            // The target ticket must be the caller's own; a missing ticket_id reads as empty and
            // fails here.
            const QString ticket = row.value(QStringLiteral("ticket_id")).toString();
            if (b.db->scalar(QStringLiteral("SELECT COUNT(*) FROM support_tickets WHERE id = ? AND user_id = ?"),
                             {ticket, c.userId}).toInt() == 0)
                rlsViolation(def.name);
            // user_email and user_name are filled from the account and profile, replacing any sent
            // values. Example: first name 'Ann' with an empty last name gives 'Ann' after
            // trimming; no profile row, or both names empty, gives null.
            const auto profile = b.db->row(QStringLiteral("SELECT first_name, last_name FROM users WHERE id = ?"), {c.userId});
            QString name;
            if (profile)
                name = (profile->value(QStringLiteral("first_name")).toString() + QLatin1Char(' ')
                        + profile->value(QStringLiteral("last_name")).toString()).trimmed();
            row.insert(QStringLiteral("user_email"), c.email);
            row.insert(QStringLiteral("user_name"), name.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(name));
            if (!row.value(QStringLiteral("attached_files")).isArray())
                row.insert(QStringLiteral("attached_files"), QJsonArray());
        };
        t.append(d);
    }
    {
        TableDef d;
        d.name = d.sqlName = QStringLiteral("bug_reports");
        d.columns = {text("id"), text("user_id"), text("title"), text("description"), json("image_paths"),
                     text("status"), text("created_at")};
        // No selectUsing: reports can be filed but not read back here.
        d.insertable = true;
        d.stampedOnInsert = {QStringLiteral("created_at")};
        d.checkInsert = [](Backend &b, const Caller &c, QJsonObject &row) {
            const TableDef &def = *findTable(QStringLiteral("bug_reports"));
            requireCaller(def, row, "user_id", c);
            onlyValue(def, row, "status", QStringLiteral("pending"));
            // image_paths is defaulted before the storage check, which then tests each entry
            // against the bug-reports bucket.
            if (!row.value(QStringLiteral("image_paths")).isArray())
                row.insert(QStringLiteral("image_paths"), QJsonArray());
            requireOwnPublicObjects(b, def, row, "image_paths", QStringLiteral("bug-reports"), c);
        };
        t.append(d);
    }
    return t;
}

} // namespace

// Linear search by exact name. It returns a pointer into columns, valid as long as the TableDef
// lives, or nullptr for an unknown name.
const ColumnDef *TableDef::column(const QString &n) const
{
    for (const ColumnDef &c : columns)
        if (c.name == n)
            return &c;
    return nullptr;
}

const QList<TableDef> &allTables()
{
    // Function-local static: built once on the first call and shared afterwards, so pointers from
    // findTable and column stay valid for the program's life.
    static const QList<TableDef> tables = buildTables();
    return tables;
}

// Matches the client-facing name, not sqlName, and returns nullptr for unknown tables. The check
// lambdas dereference the result directly for their own names.
const TableDef *findTable(const QString &name)
{
    for (const TableDef &t : allTables())
        if (t.name == name)
            return &t;
    return nullptr;
}

QJsonObject pgError(const QString &code, const QString &message, const QJsonValue &details)
{
    // Always these four keys; hint is always null and details defaults to null.
    return QJsonObject{{QStringLiteral("code"), code},
                       {QStringLiteral("details"), details},
                       {QStringLiteral("hint"), QJsonValue::Null},
                       {QStringLiteral("message"), message}};
}

void rlsViolation(const QString &table)
{
    // 403 with SQLSTATE 42501 and the table's name in quotes, for rows a policy rejects.
    fail(403, pgError(QStringLiteral("42501"),
                      QStringLiteral("new row violates row-level security policy for table \"%1\"").arg(table)));
}

void permissionDenied(const QString &table, int status)
{
    // Same code 42501 but the unquoted 'permission denied' message, for refused columns; status
    // defaults to 403 and can be chosen by the caller.
    fail(status, pgError(QStringLiteral("42501"), QStringLiteral("permission denied for table %1").arg(table)));
}

// Converts one stored row by each column's declared type. Null or invalid cells become JSON null
// whatever the type, and columns not in def, such as an alias like ticket_id, are treated as Text.
QJsonObject rowToJson(const TableDef &def, const QVariantMap &row)
{
    QJsonObject out;
    for (auto it = row.begin(); it != row.end(); ++it) {
        const ColumnDef *col = def.column(it.key());
        const QVariant &v = it.value();
        if (v.isNull() || !v.isValid()) {
            out.insert(it.key(), QJsonValue::Null);
            continue;
        }
        switch (col ? col->type : ColType::Text) {
        case ColType::Bool:
            // Booleans are stored as integers: any nonzero value is true.
            out.insert(it.key(), v.toLongLong() != 0);
            break;
        case ColType::Int:
            out.insert(it.key(), v.toLongLong());
            break;
        case ColType::Json: {
            const QByteArray raw = v.toString().toUtf8();
            // QJsonDocument parses only an object or an array at the top level, so a stored scalar
            // such as 5 is retried inside brackets: "[5]" gives 5. Text that is not JSON at all
            // falls back to the raw string.
            const QJsonDocument doc = QJsonDocument::fromJson(raw);
            if (doc.isObject())
                out.insert(it.key(), doc.object());
            else if (doc.isArray())
                out.insert(it.key(), doc.array());
            else {
                // Scalars are kept wrapped so that any JSON value round-trips.
                const QJsonDocument wrapped = QJsonDocument::fromJson("[" + raw + "]");
                out.insert(it.key(), wrapped.isArray() && !wrapped.array().isEmpty() ? wrapped.array().first()
                                                                                     : QJsonValue(v.toString()));
            }
            break;
        }
        case ColType::Text:
            // Uses sqlToJson's result when it is a JSON string, else the variant's text form, so a
            // number stored in a text column still comes out as a string.
            out.insert(it.key(), sqlToJson(v).isString() ? sqlToJson(v) : QJsonValue(v.toString()));
            break;
        }
    }
    return out;
}

// Converts one JSON value for binding to a column of the given type, failing with 400 and SQLSTATE
// 22P02 on a value the type cannot take. null and absent bind as SQL NULL for every type.
QVariant jsonToSql(const TableDef &def, const ColumnDef &col, const QJsonValue &value)
{
    auto bad = [&](const QString &type) {
        // The message quotes strings as sent and shows other values as compact JSON inside an
        // array, e.g. [1,2] appears as [[1,2]].
        fail(400, pgError(QStringLiteral("22P02"),
                          QStringLiteral("invalid input syntax for type %1: \"%2\"")
                              .arg(type, value.isString() ? value.toString()
                                                          : QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)))));
    };
    if (value.isNull() || value.isUndefined())
        return QVariant();
    switch (col.type) {
    case ColType::Bool:
        // Accepts JSON booleans and the exact strings "true" and "false"; 1, "1" or "TRUE" fail.
        if (value.isBool())
            return value.toBool() ? 1 : 0;
        if (value.isString() && (value.toString() == QLatin1String("true") || value.toString() == QLatin1String("false")))
            return value.toString() == QLatin1String("true") ? 1 : 0;
        bad(QStringLiteral("boolean"));
    case ColType::Int:
        // A number counts only if it equals its integer conversion: 3.0 binds as 3, while 3.5
        // fails. A string must parse as a 64-bit integer: "42" passes, "4.2" fails.
        if (value.isDouble() && value.toDouble() == static_cast<double>(value.toInteger()))
            return value.toInteger();
        if (value.isString()) {
            bool ok = false;
            const qlonglong n = value.toString().toLongLong(&ok);
            if (ok)
                return n;
        }
        bad(QStringLiteral("bigint"));
    case ColType::Json: {
        // Any JSON value is stored as its compact text. It is serialised inside a one-element
        // array and the brackets are cut off, because a bare scalar cannot be a document; {"a":1}
        // is stored as {"a":1}, and the string x is stored with its quotes.
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
    }
    case ColType::Text:
        if (value.isString())
            return value.toString();
        // Numbers are written with 17 significant digits so the double round-trips: 0.1 is stored
        // as 0.10000000000000001. Booleans become "true" or "false", and arrays and objects fail.
        if (value.isDouble())
            return QString::number(value.toDouble(), 'g', 17);
        if (value.isBool())
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        Q_UNUSED(def);
        bad(QStringLiteral("text"));
    }
    return QVariant();
}

} // namespace localbackend
