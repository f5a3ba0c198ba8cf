// Remote procedures: POST /rest/v1/rpc/<name>. Each runs as the caller.
#include "backend.h"
#include "crypto.h"
#include "rest_tables.h"
#include "transfer_area.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace localbackend {

namespace {

// 403 with SQLSTATE 42501, for a call naming something that is not the caller's.
[[noreturn]] void forbidden(const QString &message)
{
    fail(403, pgError(QStringLiteral("42501"), message));
}

// 400 with P0001, the code an exception raised in a database function carries; used for input a
// procedure rejects.
[[noreturn]] void raise(const QString &message)
{
    fail(400, pgError(QStringLiteral("P0001"), message));
}

// The per-call view handed to each procedure: references to handleRpc's backend, resolved caller
// and parsed arguments, valid only for that call.
struct Call {
    Backend &b;
    const Caller &caller;
    const QJsonObject &args;

    QJsonValue arg(const char *name) const { return args.value(QLatin1String(name)); }
    // Absent or null reads as an empty string. Any non-string JSON value, including numbers and
    // booleans, is a 400 22P02 rather than being converted.
    QString text(const char *name) const
    {
        const QJsonValue v = arg(name);
        if (v.isNull() || v.isUndefined())
            return {};
        if (!v.isString())
            fail(400, pgError(QStringLiteral("22P02"), QStringLiteral("invalid input syntax for parameter %1")
                                                           .arg(QLatin1String(name))));
        return v.toString();
    }
    // A parameter that names a user must name the caller.
    void requireSelf(const char *name) const
    {
        // Compares the parameter as text with the caller's id, so any other account's id gives
        // 403. The procedures then use the caller's id, not the parameter.
        if (text(name) != caller.userId)
            forbidden(QStringLiteral("%1 must be the caller's own id").arg(QLatin1String(name)));
    }
    void requireOwnTicket(const QString &ticketId) const
    {
        // A nonexistent ticket and another user's ticket give the same 403.
        if (b.db->scalar(QStringLiteral("SELECT COUNT(*) FROM support_tickets WHERE id = ? AND user_id = ?"),
                         {ticketId, caller.userId}).toInt() == 0)
            forbidden(QStringLiteral("ticket is not the caller's"));
    }
};

using Fn = std::function<Response(const Call &)>;

// params lists every argument name the procedure accepts, and required the names that must be
// present; handleRpc answers 404 when either rule fails. A required name may still hold null.
struct Procedure {
    QStringList params;
    QStringList required;
    Fn fn;
};

// Success bodies: 200 with the JSON value here, or 204 with no body from done for procedures that
// return nothing.
Response value(const QJsonValue &v)
{
    return Response::json(200, v);
}

Response done()
{
    return Response::empty(204);
}

// SQL NULL becomes JSON null and anything else its text form, so numbers come back as strings.
QJsonValue str(const QVariant &v)
{
    return v.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(v.toString());
}

// Profile fields come from the users row and are all null if the caller has none. email is the
// account's, and totp_enabled reflects whether a verified factor exists.
QJsonObject sudAnswer(Backend &b, const Caller &c)
{
    const auto u = b.db->row(QStringLiteral("SELECT first_name, last_name, hear_about, country FROM users WHERE id = ?"),
                             {c.userId});
    auto field = [&](const char *k) { return u ? str(u->value(QLatin1String(k))) : QJsonValue(QJsonValue::Null); };
    return QJsonObject{
        {QStringLiteral("user_data"), QJsonObject{{QStringLiteral("first_name"), field("first_name")},
                                                  {QStringLiteral("last_name"), field("last_name")},
                                                  {QStringLiteral("email"), c.email},
                                                  {QStringLiteral("hear_about"), field("hear_about")},
                                                  {QStringLiteral("country"), field("country")}}},
        {QStringLiteral("security_data"), QJsonObject{{QStringLiteral("totp_enabled"), b.hasVerifiedFactor(c.userId)}}},
    };
}

bool validEmail(const QString &email)
{
    static const QRegularExpression re(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
    return re.match(email).hasMatch();
}

void requireRecentSignIn(const Call &c)
{
    // Both address-change routes require a recent sign-in by this session; the test itself belongs
    // to Backend.
    if (!c.b.recentlySignedIn(c.caller.sessionId))
        forbidden(QStringLiteral("Reauthentication needed: sign in again before changing the address"));
}

// Opens a pending change to an address nobody else uses; earlier pending
// changes of the caller are cancelled.
QString openEmailChange(const Call &c, const QString &newEmailRaw, bool viaTotp)
{
    const QString newEmail = newEmailRaw.trimmed().toLower();
    if (!validEmail(newEmail))
        raise(QStringLiteral("Invalid email address"));
    if (newEmail.compare(c.caller.email, Qt::CaseInsensitive) == 0)
        raise(QStringLiteral("New email must be different from the current one"));
    if (c.b.db->scalar(QStringLiteral("SELECT COUNT(*) FROM auth_users WHERE email = ? AND id <> ?"),
                       {newEmail, c.caller.userId}).toInt() > 0)
        raise(QStringLiteral("Email address already in use"));
    const QString id = crypto::newUuid();
    // Earlier pending changes are cancelled before the insert, so the row this call adds is the
    // caller's only pending one. Both callers run this inside a Transaction they commit
    // afterwards.
    c.b.db->exec(QStringLiteral("UPDATE email_changes SET status = 'cancelled' WHERE user_id = ? AND status = 'pending'"),
                 {c.caller.userId});
    c.b.db->exec(QStringLiteral("INSERT INTO email_changes(id, user_id, old_email, new_email, status, via_totp, created_at) "
                                "VALUES(?,?,?,?,'pending',?,?)"),
                 {id, c.caller.userId, c.caller.email, newEmail, viaTotp ? 1 : 0, c.b.nowIso()});
    return id;
}

// The newest pending change, or nothing; the created_at ordering picks the latest if several are
// pending.
std::optional<QVariantMap> pendingChange(const Call &c)
{
    return c.b.db->row(QStringLiteral("SELECT id, old_email, new_email, status, created_at FROM email_changes "
                                      "WHERE user_id = ? AND status = 'pending' ORDER BY created_at DESC LIMIT 1"),
                       {c.caller.userId});
}

QJsonObject personFields(Backend &b, const QString &userId, const QString &prefix)
{
    // The LEFT JOIN keeps accounts without a profile row, giving their email with null profile
    // fields; an unknown id gives all nulls.
    const auto u = b.db->row(QStringLiteral("SELECT u.first_name, u.last_name, a.email, u.avatar_url, u.color, "
                                            "u.is_online, u.last_seen FROM auth_users a LEFT JOIN users u ON u.id = a.id "
                                            "WHERE a.id = ?"),
                             {userId});
    QJsonObject o;
    // Every key gets the prefix, e.g. "sender_first_name".
    auto put = [&](const char *k, const QJsonValue &v) { o.insert(prefix + QLatin1String(k), v); };
    put("first_name", u ? str(u->value(QStringLiteral("first_name"))) : QJsonValue(QJsonValue::Null));
    put("last_name", u ? str(u->value(QStringLiteral("last_name"))) : QJsonValue(QJsonValue::Null));
    put("email", u ? str(u->value(QStringLiteral("email"))) : QJsonValue(QJsonValue::Null));
    put("avatar_url", u ? str(u->value(QStringLiteral("avatar_url"))) : QJsonValue(QJsonValue::Null));
    // color is the one numeric field, returned as an integer rather than through str.
    put("color", u && !u->value(QStringLiteral("color")).isNull() ? QJsonValue(u->value(QStringLiteral("color")).toLongLong())
                                                                  : QJsonValue(QJsonValue::Null));
    // Presence fields appear only in the unprefixed form used for accepted friends; is_online is
    // false, not null, when unknown.
    if (prefix.isEmpty()) {
        o.insert(QStringLiteral("is_online"), u ? u->value(QStringLiteral("is_online")).toLongLong() != 0 : false);
        o.insert(QStringLiteral("last_seen"), u ? str(u->value(QStringLiteral("last_seen"))) : QJsonValue(QJsonValue::Null));
    }
    return o;
}

QJsonArray jsonRows(const TableDef &def, const QList<QVariantMap> &rows)
{
    QJsonArray out;
    for (const QVariantMap &r : rows)
        out.append(rowToJson(def, r));
    return out;
}

// The procedure table, built once on first use. Each entry gives the accepted parameters, the
// required parameters and the body, and every body takes identities from the resolved caller.
const QHash<QString, Procedure> &procedures()
{
    static const QHash<QString, Procedure> p = {
        {QStringLiteral("sud"), {{}, {}, [](const Call &c) { return value(sudAnswer(c.b, c.caller)); }}},
        {QStringLiteral("sud_update"),
         {{QStringLiteral("p_first_name"), QStringLiteral("p_last_name"), QStringLiteral("p_country")},
          {QStringLiteral("p_first_name"), QStringLiteral("p_last_name"), QStringLiteral("p_country")},
          [](const Call &c) {
              // Required parameters may still be null, which text turns into empty strings that
              // are then stored. The profile row and the account metadata are written in one
              // transaction. If no profile row exists, the first UPDATE changes nothing and the
              // metadata is still updated.
              const QString first = c.text("p_first_name"), last = c.text("p_last_name"), country = c.text("p_country");
              Transaction tx(*c.b.db);
              c.b.db->exec(QStringLiteral("UPDATE users SET first_name = ?, last_name = ?, country = ?, updated_at = ? WHERE id = ?"),
                           {first, last, country, c.b.nowIso(), c.caller.userId});
              // Stored metadata that is missing or not a JSON object parses to an empty object, so
              // only these three fields remain after the merge.
              QJsonObject meta = QJsonDocument::fromJson(
                                     c.b.db->scalar(QStringLiteral("SELECT user_metadata FROM auth_users WHERE id = ?"),
                                                    {c.caller.userId}).toString().toUtf8()).object();
              meta.insert(QStringLiteral("first_name"), first);
              meta.insert(QStringLiteral("last_name"), last);
              meta.insert(QStringLiteral("country"), country);
              c.b.db->exec(QStringLiteral("UPDATE auth_users SET user_metadata = ?, updated_at = ? WHERE id = ?"),
                           {QString::fromUtf8(QJsonDocument(meta).toJson(QJsonDocument::Compact)), c.b.nowIso(), c.caller.userId});
              tx.commit();
              return value(sudAnswer(c.b, c.caller));
          }}},
        {QStringLiteral("sud_totp_management"),
         {{QStringLiteral("p_action")}, {QStringLiteral("p_action")}, [](const Call &c) {
              // Only the status action exists; it reports whether a verified factor is present.
              if (c.text("p_action") != QLatin1String("status"))
                  raise(QStringLiteral("Unknown action"));
              return value(QJsonObject{{QStringLiteral("totp_action"),
                                        QJsonObject{{QStringLiteral("enabled"), c.b.hasVerifiedFactor(c.caller.userId)}}}});
          }}},
        {QStringLiteral("user_totp_enabled"),
         {{QStringLiteral("p_user_id")}, {QStringLiteral("p_user_id")}, [](const Call &c) {
              c.requireSelf("p_user_id");
              return value(c.b.hasVerifiedFactor(c.caller.userId));
          }}},
        {QStringLiteral("user_totp_factor_id"),
         {{QStringLiteral("p_user_id")}, {QStringLiteral("p_user_id")}, [](const Call &c) {
              c.requireSelf("p_user_id");
              // The newest verified factor's id, or JSON null when the caller has none.
              const QVariant id = c.b.db->scalar(
                  QStringLiteral("SELECT id FROM auth_factors WHERE user_id = ? AND status = 'verified' "
                                 "ORDER BY created_at DESC LIMIT 1"),
                  {c.caller.userId});
              return value(str(id));
          }}},
        {QStringLiteral("create_pending_email_change"),
         {{QStringLiteral("p_user_id"), QStringLiteral("p_old_email"), QStringLiteral("p_new_email")},
          {QStringLiteral("p_user_id"), QStringLiteral("p_old_email"), QStringLiteral("p_new_email")},
          [](const Call &c) {
              // Checks run in order: own id, current address (case-insensitive), recent sign-in,
              // then a session at level aal2 for accounts with a verified factor. Only after all
              // of them is the change opened and its new id returned.
              c.requireSelf("p_user_id");
              if (c.text("p_old_email").compare(c.caller.email, Qt::CaseInsensitive) != 0)
                  forbidden(QStringLiteral("p_old_email is not the account's address"));
              requireRecentSignIn(c);
              const bool totp = c.b.hasVerifiedFactor(c.caller.userId);
              // The authenticator road: only a session that passed the
              // factor (server-side level) may open the change.
              if (totp && c.b.sessionAal(c.caller.sessionId) != QLatin1String("aal2"))
                  forbidden(QStringLiteral("AAL2 required to change the address of an account with an authenticator"));
              Transaction tx(*c.b.db);
              const QString id = openEmailChange(c, c.text("p_new_email"), totp);
              tx.commit();
              return value(id);
          }}},
        {QStringLiteral("vud"),
         {{QStringLiteral("p_action"), QStringLiteral("p_email")}, {QStringLiteral("p_action")}, [](const Call &c) {
              // initiate_email_change opens the change directly, from p_email, only for accounts
              // without a verified factor. With a factor nothing is written, and the answer only
              // reports totp_enabled true, leaving the change to create_pending_email_change. An
              // absent p_email reads as empty and fails the address check.
              const QString action = c.text("p_action");
              if (action == QLatin1String("initiate_email_change")) {
                  const bool totp = c.b.hasVerifiedFactor(c.caller.userId);
                  if (!totp) {
                      requireRecentSignIn(c);
                      Transaction tx(*c.b.db);
                      openEmailChange(c, c.text("p_email"), false);
                      tx.commit();
                  }
                  return value(QJsonObject{{QStringLiteral("verification_status"),
                                            QJsonObject{{QStringLiteral("totp_enabled"), totp}}}});
              }
              // Opens and sends nothing here: it returns the id of the newest pending change, or
              // raises when there is none.
              if (action == QLatin1String("send_email_confirmation")) {
                  const auto change = pendingChange(c);
                  if (!change)
                      raise(QStringLiteral("No pending email change found"));
                  return value(QJsonObject{{QStringLiteral("action_result"),
                                            QJsonObject{{QStringLiteral("change_id"), change->value(QStringLiteral("id")).toString()}}}});
              }
              // Every column of the newest pending change as a string or null; with none pending,
              // the answer is an empty object.
              if (action == QLatin1String("get_status")) {
                  QJsonObject out;
                  if (const auto change = pendingChange(c)) {
                      QJsonObject pc;
                      for (auto it = change->begin(); it != change->end(); ++it)
                          pc.insert(it.key(), str(it.value()));
                      out.insert(QStringLiteral("pending_changes"), pc);
                  }
                  return value(out);
              }
              // Any other action, including an empty one, is an error.
              raise(QStringLiteral("Unknown action"));
          }}},
        {QStringLiteral("dud"), {{}, {}, [](const Call &c) {
              // All of the caller's devices, newest first with rows lacking created_at last, each
              // converted by the devices column types.
              const TableDef &def = *findTable(QStringLiteral("devices"));
              return value(QJsonObject{{QStringLiteral("devices"),
                                        jsonRows(def, c.b.db->rows(QStringLiteral("SELECT * FROM devices WHERE user_id = ? "
                                                                                  "ORDER BY created_at DESC NULLS LAST"),
                                                                   {c.caller.userId}))}});
          }}},
        {QStringLiteral("dud_update_device"),
         {{QStringLiteral("p_device_id"), QStringLiteral("p_name"), QStringLiteral("p_short_name"), QStringLiteral("p_icon"),
           QStringLiteral("p_color"), QStringLiteral("p_push_enabled")},
          {QStringLiteral("p_device_id")},
          [](const Call &c) {
              // Ownership is checked first: a missing device and another account's device give the
              // same 403.
              const QString id = c.text("p_device_id");
              if (c.b.db->scalar(QStringLiteral("SELECT COUNT(*) FROM devices WHERE id = ? AND user_id = ?"),
                                 {id, c.caller.userId}).toInt() == 0)
                  forbidden(QStringLiteral("device is not the caller's"));
              // A null parameter leaves its column as it is.
              QStringList sets{QStringLiteral("updated_at = ?")};
              QVariantList binds{c.b.nowIso()};
              // Column names come from this fixed list by skipping the "p_" prefix (p + 2 turns
              // "p_name" into "name"), so client input reaches the SQL only as bound values.
              // Example: {p_device_id: X, p_name: "Desk"} runs UPDATE devices SET updated_at = ?,
              // name = ? WHERE id = ? with [now, "Desk", X]. Each value must be a JSON string,
              // p_color included.
              for (const char *p : {"p_name", "p_short_name", "p_icon", "p_color"}) {
                  if (c.arg(p).isNull() || c.arg(p).isUndefined())
                      continue;
                  sets << QStringLiteral("%1 = ?").arg(QLatin1String(p + 2));
                  binds << c.text(p);
              }
              // push must be a real JSON boolean: a string such as "true" is a 400, and null or
              // absent leaves the column unchanged.
              const QJsonValue push = c.arg("p_push_enabled");
              if (push.isBool()) {
                  sets << QStringLiteral("push_enabled = ?");
                  binds << (push.toBool() ? 1 : 0);
              } else if (!push.isNull() && !push.isUndefined()) {
                  fail(400, pgError(QStringLiteral("22P02"), QStringLiteral("invalid input syntax for type boolean")));
              }
              binds << id;
              c.b.db->exec(QStringLiteral("UPDATE devices SET %1 WHERE id = ?").arg(sets.join(QStringLiteral(", "))), binds);
              return value(QJsonObject{{QStringLiteral("success"), true}});
          }}},
        {QStringLiteral("fud"), {{}, {}, [](const Call &c) {
              // Sorts the caller's friendship rows, newest first, into three lists by status and
              // direction; rows with any other status are left out.
              const QString uid = c.caller.userId;
              QJsonArray friends, pending, sent;
              for (const QVariantMap &r : c.b.db->rows(QStringLiteral("SELECT * FROM friends WHERE (requester_id = ? OR addressee_id = ?) "
                                                                      "ORDER BY created_at DESC"),
                                                       {uid, uid})) {
                  const QString requester = r.value(QStringLiteral("requester_id")).toString();
                  const QString addressee = r.value(QStringLiteral("addressee_id")).toString();
                  const QString status = r.value(QStringLiteral("status")).toString();
                  if (status == QLatin1String("accepted")) {
                      // Accepted: the other person's unprefixed fields, with id set to that
                      // person's user id rather than the friendship row's id.
                      QJsonObject f = personFields(c.b, requester == uid ? addressee : requester, QString());
                      f.insert(QStringLiteral("id"), requester == uid ? addressee : requester);
                      friends.append(f);
                  } else if (status == QLatin1String("pending")) {
                      // Pending: incoming requests go to pending_requests with sender_ fields and
                      // outgoing ones to sent_requests with recipient_ fields. Here id is the
                      // friendship row's id, and the prefixed id is the other person's.
                      const bool incoming = addressee == uid;
                      const QString prefix = incoming ? QStringLiteral("sender_") : QStringLiteral("recipient_");
                      QJsonObject o = personFields(c.b, incoming ? requester : addressee, prefix);
                      o.insert(QStringLiteral("id"), r.value(QStringLiteral("id")).toString());
                      o.insert(prefix + QStringLiteral("id"), incoming ? requester : addressee);
                      o.insert(QStringLiteral("created_at"), str(r.value(QStringLiteral("created_at"))));
                      (incoming ? pending : sent).append(o);
                  }
              }
              return value(QJsonObject{{QStringLiteral("friends"), friends},
                                       {QStringLiteral("pending_requests"), pending},
                                       {QStringLiteral("sent_requests"), sent}});
          }}},
        {QStringLiteral("nud"), {{}, {}, [](const Call &c) {
              QJsonArray list;
              int unread = 0;
              // Same visibility as the table's row rule: broadcast rows with a null user_id plus
              // the caller's own. is_read counts the caller's read rows for each notification, so
              // any positive count means read.
              for (const QVariantMap &r : c.b.db->rows(
                       QStringLiteral("SELECT n.*, (SELECT COUNT(*) FROM account_notification_reads r WHERE r.notification_id = n.id "
                                      "AND r.user_id = ?) AS is_read FROM account_notifications n "
                                      "WHERE n.user_id IS NULL OR n.user_id = ? ORDER BY n.created_at DESC"),
                       {c.caller.userId, c.caller.userId})) {
                  const bool read = r.value(QStringLiteral("is_read")).toInt() > 0;
                  unread += read ? 0 : 1;
                  list.append(QJsonObject{{QStringLiteral("id"), str(r.value(QStringLiteral("id")))},
                                          {QStringLiteral("is_read"), read},
                                          {QStringLiteral("icon"), str(r.value(QStringLiteral("icon")))},
                                          {QStringLiteral("color"), str(r.value(QStringLiteral("color")))},
                                          {QStringLiteral("title"), str(r.value(QStringLiteral("title")))},
                                          {QStringLiteral("message"), str(r.value(QStringLiteral("message")))},
                                          {QStringLiteral("created_at"), str(r.value(QStringLiteral("created_at")))}});
              }
              return value(QJsonObject{{QStringLiteral("notifications"), list}, {QStringLiteral("unread_count"), unread}});
          }}},
        {QStringLiteral("mark_notification_read"),
         {{QStringLiteral("p_notification_id")}, {QStringLiteral("p_notification_id")}, [](const Call &c) {
              const QString id = c.text("p_notification_id");
              // The caller may mark only notifications they can see.
              if (c.b.db->scalar(QStringLiteral("SELECT COUNT(*) FROM account_notifications WHERE id = ? "
                                                "AND (user_id IS NULL OR user_id = ?)"),
                                 {id, c.caller.userId}).toInt() == 0)
                  forbidden(QStringLiteral("notification is not the caller's"));
              // INSERT OR IGNORE turns a constraint conflict into a no-op rather than an error, so
              // marking an already-read notification still answers 204.
              c.b.db->exec(QStringLiteral("INSERT OR IGNORE INTO account_notification_reads(notification_id, user_id, read_at) "
                                          "VALUES(?,?,?)"),
                           {id, c.caller.userId, c.b.nowIso()});
              return done();
          }}},
        {QStringLiteral("get_user_support_tickets"),
         {{QStringLiteral("p_user_id")}, {QStringLiteral("p_user_id")}, [](const Call &c) {
              c.requireSelf("p_user_id");
              const TableDef &def = *findTable(QStringLiteral("support_tickets"));
              QJsonArray out;
              // id is aliased as ticket_id, which is not a column of the table, so rowToJson
              // passes it as text, while attached_files is parsed as JSON. user_last_viewed_at is
              // not returned.
              for (const QVariantMap &r : c.b.db->rows(QStringLiteral("SELECT id AS ticket_id, subject, description, priority, "
                                                                      "category, status, attached_files, created_at, updated_at, "
                                                                      "resolved_at FROM support_tickets WHERE user_id = ? "
                                                                      "ORDER BY created_at DESC"),
                                                       {c.caller.userId}))
                  out.append(rowToJson(def, r));
              return value(out);
          }}},
        {QStringLiteral("get_unread_admin_replies_count"),
         {{QStringLiteral("p_ticket_id")}, {QStringLiteral("p_ticket_id")}, [](const Call &c) {
              const QString ticket = c.text("p_ticket_id");
              c.requireOwnTicket(ticket);
              // Counts staff replies newer than the ticket's last view, or all staff replies when
              // it was never viewed.
              const QVariant n = c.b.db->scalar(
                  QStringLiteral("SELECT COUNT(*) FROM support_ticket_replies r JOIN support_tickets t ON t.id = r.ticket_id "
                                 "WHERE r.ticket_id = ? AND r.is_admin = 1 AND (t.user_last_viewed_at IS NULL "
                                 "OR r.created_at > t.user_last_viewed_at)"),
                  {ticket});
              return value(n.toLongLong());
          }}},
        {QStringLiteral("mark_ticket_as_viewed"),
         {{QStringLiteral("p_ticket_id")}, {QStringLiteral("p_ticket_id")}, [](const Call &c) {
              const QString ticket = c.text("p_ticket_id");
              c.requireOwnTicket(ticket);
              // Ownership was checked just above, so the update is keyed by ticket id alone.
              c.b.db->exec(QStringLiteral("UPDATE support_tickets SET user_last_viewed_at = ? WHERE id = ?"), {c.b.nowIso(), ticket});
              return done();
          }}},
        {QStringLiteral("get_ticket_replies"),
         {{QStringLiteral("p_ticket_id")}, {QStringLiteral("p_ticket_id")}, [](const Call &c) {
              const QString ticket = c.text("p_ticket_id");
              c.requireOwnTicket(ticket);
              const TableDef &def = *findTable(QStringLiteral("support_ticket_replies"));
              // Oldest first, unlike the ticket list.
              return value(jsonRows(def, c.b.db->rows(QStringLiteral("SELECT id, ticket_id, user_id, message, is_admin, created_at, "
                                                                     "updated_at, user_email, user_name, attached_files FROM "
                                                                     "support_ticket_replies WHERE ticket_id = ? ORDER BY created_at ASC"),
                                                      {ticket})));
          }}},
    };
    return p;
}

// 404 PGRST202 naming the function and the argument names given; the same answer covers an unknown
// name, an unexpected argument and a missing required one.
[[noreturn]] void noSuchFunction(const QString &name, const QStringList &given)
{
    fail(404, pgError(QStringLiteral("PGRST202"),
                      QStringLiteral("Could not find the function public.%1(%2) in the schema cache").arg(name, given.join(QStringLiteral(", "))),
                      QStringLiteral("Searched for the function public.%1 with parameters %2 or with a single unnamed json/jsonb "
                                     "parameter, but no matches were found in the schema cache.")
                          .arg(name, given.join(QStringLiteral(", ")))));
}

} // namespace

// Arguments come from a JSON object body for POST, where an empty or blank body means none, or
// from the query string for GET; other methods get 405. History procedures are offered the call
// first. The name and argument names are then checked against the table before authentication, so
// an unauthenticated call gets 404 for a wrong signature and 401 for a right one.
Response Backend::handleRpc(const Request &request, const QString &name)
{
    const auto &all = procedures();
    QJsonObject args;
    if (request.method == QLatin1String("POST")) {
        if (!request.body.trimmed().isEmpty()) {
            const QJsonDocument doc = QJsonDocument::fromJson(request.body);
            // A body of valid JSON that is not an object, e.g. [1], fails the same way as invalid
            // JSON.
            if (!doc.isObject())
                fail(400, pgError(QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json")));
            args = doc.object();
        }
    } else if (request.method == QLatin1String("GET")) {
        for (const auto &[k, v] : request.query)
            args.insert(k, v);
    } else {
        fail(405, pgError(QStringLiteral("PGRST101"), QStringLiteral("Only GET or POST requests are allowed for functions")));
    }
    // Any answer it returns is sent as is, and none of the checks below run for it.
    if (auto r = handleHistoryProcedure(*this, request, name, args))
        return *r;
    const QStringList given = args.keys();
    const auto it = all.find(name);
    if (it == all.end())
        noSuchFunction(name, given);
    // Every given name must be accepted and every required one present; any failure gets the same
    // 404.
    for (const QString &k : given)
        if (!it->params.contains(k))
            noSuchFunction(name, given);
    for (const QString &k : it->required)
        if (!args.contains(k))
            noSuchFunction(name, given);
    // The caller is resolved only after the signature matched; without one the answer is 401, and
    // otherwise the procedure runs as that caller.
    const std::optional<Caller> caller = restCaller(request);
    if (!caller)
        fail(401, pgError(QStringLiteral("42501"), QStringLiteral("permission denied for function %1").arg(name)));
    return it->fn(Call{*this, *caller, args});
}

} // namespace localbackend
