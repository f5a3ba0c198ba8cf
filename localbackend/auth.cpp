// The auth server: /auth/v1. Passwords, sessions and e-mail links here;
// factors in auth_factors.cpp, browser sign-in in auth_browser.cpp.
#include "auth_support.h"
#include "backend.h"
#include "crypto.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

namespace localbackend {

namespace {

// Refresh tokens are stored only as the hex SHA-256 of their UTF-8 bytes. Lookups hash the
// presented token, and rotatedChildren is keyed by this same hash.
QString tokenHash(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Malformed JSON, or JSON that is not an object, gives an empty object rather than an error.
// parseArray below behaves the same way for arrays.
QJsonObject parseObject(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QJsonArray parseArray(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).array();
}

} // namespace

namespace auth_support {

bool validEmail(const QString &email)
{
    static const QRegularExpression re(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
    return re.match(email).hasMatch();
}

QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString compact(const QJsonArray &a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

QString withQuery(const QString &base, const QList<std::pair<QString, QString>> &items)
{
    // Each value is percent-encoded before being added, so characters such as & or = inside a
    // token cannot split or add query items. Keys are added as they are.
    QUrl url(base);
    QUrlQuery q(url);
    for (const auto &[k, v] : items)
        q.addQueryItem(k, QString::fromLatin1(QUrl::toPercentEncoding(v)));
    url.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

QString htmlEscape(const QString &s)
{
    return s.toHtmlEscaped();
}

Response htmlPage(int status, const QString &title, const QString &inner)
{
    // Both %1 placeholders receive the escaped title. inner is inserted as raw HTML, so callers
    // escape anything user-supplied in it themselves, as the recovery form does with the token.
    const QString page = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>"
                                        "</head><body style=\"font-family:sans-serif;max-width:28em;margin:3em auto\">"
                                        "<h1>%1</h1>%2</body></html>")
                             .arg(htmlEscape(title), inner);
    return Response::text(status, "text/html; charset=utf-8", page.toUtf8());
}

// Plain texts of a browser form body.
QHash<QString, QString> formFields(const Request &r)
{
    // QHash::insert replaces an existing key, so when a field repeats in the body the last
    // occurrence wins.
    QHash<QString, QString> out;
    for (const auto &[k, v] : parseQueryString(QString::fromUtf8(r.body)))
        out.insert(k, v);
    return out;
}

} // namespace auth_support

using namespace auth_support;

// ---------------------------------------------------------------- shared pieces

QString Backend::createUser(const QString &email, const QString &password, bool confirmed,
                            const QJsonObject &metadata, const QString &provider)
{
    // Both the auth_users row and the users row are written in one transaction under the same new
    // id. An empty password stores a NULL hash, which checkPassword then never accepts. A
    // confirmed user gets email_confirmed_at set to the creation time.
    const QString uid = crypto::newUuid();
    const QString at = nowIso();
    Transaction tx(*db);
    db->exec(QStringLiteral("INSERT INTO auth_users(id, email, password_hash, email_confirmed_at, provider, "
                            "user_metadata, created_at, updated_at) VALUES(?,?,?,?,?,?,?,?)"),
             {uid, email, password.isEmpty() ? QVariant() : QVariant(crypto::hashPassword(password, options.passwordHashIterations)),
              confirmed ? QVariant(at) : QVariant(), provider, compact(metadata), at, at});
    // Only string metadata values reach the users columns; a missing key or any other JSON type
    // becomes NULL.
    auto meta = [&](const char *k) {
        const QJsonValue v = metadata.value(QLatin1String(k));
        return v.isString() ? QVariant(v.toString()) : QVariant();
    };
    db->exec(QStringLiteral("INSERT INTO users(id, email, first_name, last_name, country, hear_about, "
                            "hear_about_details, is_online, email_confirmed, created_at, updated_at) "
                            "VALUES(?,?,?,?,?,?,?,0,?,?,?)"),
             {uid, email, meta("first_name"), meta("last_name"), meta("country"), meta("hear_about"),
              meta("hear_about_details"), confirmed ? 1 : 0, at, at});
    tx.commit();
    return uid;
}

bool Backend::checkPassword(const QString &userId, const QString &password)
{
    // Deleted users and users without a password hash yield a null value, so the check fails
    // without calling verifyPassword.
    const QVariant stored = db->scalar(
        QStringLiteral("SELECT password_hash FROM auth_users WHERE id = ? AND deleted = 0"), {userId});
    return !stored.isNull() && crypto::verifyPassword(password, stored.toString());
}

bool Backend::checkTotp(const QString &userId, const QString &code)
{
    const auto factors = db->rows(
        QStringLiteral("SELECT secret FROM auth_factors WHERE user_id = ? AND status = 'verified'"), {userId});
    // Tries every verified factor and returns true on the first match. A secret that fails base32
    // decoding is skipped rather than failing the check.
    for (const auto &f : factors) {
        const auto secret = crypto::base32Decode(f.value(QStringLiteral("secret")).toString());
        if (secret && crypto::totpMatches(*secret, code, nowSecs()))
            return true;
    }
    return false;
}

bool Backend::hasVerifiedFactor(const QString &userId)
{
    return db->scalar(QStringLiteral("SELECT COUNT(*) FROM auth_factors WHERE user_id = ? AND status = 'verified'"),
                      {userId}).toInt() > 0;
}

QString Backend::sessionAal(const QString &sessionId)
{
    const QVariant aal = db->scalar(QStringLiteral("SELECT aal FROM auth_sessions WHERE id = ?"), {sessionId});
    // An unknown session and a NULL column both read as "aal1".
    return aal.isNull() ? QStringLiteral("aal1") : aal.toString();
}

bool Backend::recentlySignedIn(const QString &sessionId)
{
    // A window of zero or less turns the check off, so every session counts as recent.
    if (settings.reauthenticationWindowSeconds <= 0)
        return true;
    const QVariant created = db->scalar(QStringLiteral("SELECT created_at FROM auth_sessions WHERE id = ?"), {sessionId});
    if (created.isNull())
        return false;
    // Age is measured from the session's creation, not its last refresh. Example: with a
    // 300-second window, a session created 400 seconds ago gets false.
    const qint64 age = QDateTime::fromString(created.toString(), Qt::ISODateWithMs).secsTo(now());
    return age <= settings.reauthenticationWindowSeconds;
}

QJsonObject Backend::userObject(const QString &userId)
{
    // An unknown id gives an empty object. The row is fetched without a deleted filter.
    const auto u = db->row(QStringLiteral("SELECT * FROM auth_users WHERE id = ?"), {userId});
    if (!u)
        return {};
    const QString provider = u->value(QStringLiteral("provider")).toString();
    const QJsonValue confirmedAt = sqlToJson(u->value(QStringLiteral("email_confirmed_at")));
    const QString email = u->value(QStringLiteral("email")).toString();
    QJsonObject user{
        {QStringLiteral("id"), userId},
        {QStringLiteral("aud"), QStringLiteral("authenticated")},
        {QStringLiteral("role"), QStringLiteral("authenticated")},
        {QStringLiteral("email"), email},
        {QStringLiteral("email_confirmed_at"), confirmedAt},
        {QStringLiteral("confirmed_at"), confirmedAt},
        {QStringLiteral("phone"), QString()},
        {QStringLiteral("last_sign_in_at"), sqlToJson(u->value(QStringLiteral("last_sign_in_at")))},
        {QStringLiteral("created_at"), sqlToJson(u->value(QStringLiteral("created_at")))},
        {QStringLiteral("updated_at"), sqlToJson(u->value(QStringLiteral("updated_at")))},
        {QStringLiteral("is_anonymous"), false},
        {QStringLiteral("app_metadata"), QJsonObject{{QStringLiteral("provider"), provider},
                                                     {QStringLiteral("providers"), QJsonArray{provider}}}},
        {QStringLiteral("user_metadata"), parseObject(u->value(QStringLiteral("user_metadata")).toString())},
    };
    // Each user gets exactly one identity, built from its own id and provider. email_verified
    // follows whether email_confirmed_at is set.
    user.insert(QStringLiteral("identities"),
                QJsonArray{QJsonObject{
                    {QStringLiteral("identity_id"), userId},
                    {QStringLiteral("id"), userId},
                    {QStringLiteral("user_id"), userId},
                    {QStringLiteral("identity_data"),
                     QJsonObject{{QStringLiteral("email"), email},
                                 {QStringLiteral("sub"), userId},
                                 {QStringLiteral("email_verified"), !confirmedAt.isNull()},
                                 {QStringLiteral("phone_verified"), false}}},
                    {QStringLiteral("provider"), provider},
                    {QStringLiteral("email"), email},
                    {QStringLiteral("last_sign_in_at"), sqlToJson(u->value(QStringLiteral("last_sign_in_at")))},
                    {QStringLiteral("created_at"), sqlToJson(u->value(QStringLiteral("created_at")))},
                    {QStringLiteral("updated_at"), sqlToJson(u->value(QStringLiteral("updated_at")))},
                }});
    QJsonArray factors;
    for (const auto &f : db->rows(QStringLiteral("SELECT id, friendly_name, factor_type, status, created_at, "
                                                 "updated_at FROM auth_factors WHERE user_id = ? ORDER BY created_at"),
                                  {userId})) {
        QJsonObject fo;
        for (auto it = f.begin(); it != f.end(); ++it)
            fo.insert(it.key(), sqlToJson(it.value()));
        factors.append(fo);
    }
    // The "factors" key appears only when the user has at least one factor row of any status.
    // Every selected column is converted through sqlToJson.
    if (!factors.isEmpty())
        user.insert(QStringLiteral("factors"), factors);
    return user;
}

QString Backend::issueRefreshToken(const QString &sessionId, const QString &userId, const QString &parentHash)
{
    // Only the hash reaches the database, so the raw token exists only in the answer and in
    // rotatedChildren. That in-memory map links a parent hash to its raw child token, which lets
    // refreshGrant hand a racing client the token that replaced the one it reused.
    const QString token = crypto::randomToken(24);
    db->exec(QStringLiteral("INSERT INTO auth_refresh_tokens(token, session_id, user_id, parent, created_at) "
                            "VALUES(?,?,?,?,?)"),
             {tokenHash(token), sessionId, userId, parentHash.isEmpty() ? QVariant() : QVariant(parentHash), nowIso()});
    if (!parentHash.isEmpty())
        rotatedChildren.insert(parentHash, token);
    return token;
}

QJsonObject Backend::newSession(const QString &userId, const QString &amrMethod)
{
    // Every new session starts at aal1 with a single amr entry naming how the user signed in. The
    // session row, last_sign_in_at and the first refresh token share one transaction. The answer
    // is built after the commit.
    const QString sid = crypto::newUuid();
    const QString at = nowIso();
    const QJsonArray amr{QJsonObject{{QStringLiteral("method"), amrMethod},
                                     {QStringLiteral("timestamp"), nowSecs()}}};
    Transaction tx(*db);
    db->exec(QStringLiteral("INSERT INTO auth_sessions(id, user_id, aal, amr, created_at, refreshed_at) "
                            "VALUES(?,?,'aal1',?,?,?)"),
             {sid, userId, compact(amr), at, at});
    db->exec(QStringLiteral("UPDATE auth_users SET last_sign_in_at = ? WHERE id = ?"), {at, userId});
    const QString refresh = issueRefreshToken(sid, userId, {});
    tx.commit();
    return sessionAnswer(userId, sid, refresh);
}

QJsonObject Backend::sessionAnswer(const QString &userId, const QString &sessionId, const QString &refreshToken)
{
    const QJsonObject user = userObject(userId);
    const auto session = db->row(QStringLiteral("SELECT aal, amr FROM auth_sessions WHERE id = ?"), {sessionId});
    // Example: with a lifetime of 3600 and iat 1000, exp is 4600. The same lifetime is reported as
    // expires_in. If the session row is missing, aal falls back to "aal1" and amr to an empty
    // array.
    const qint64 iat = nowSecs();
    const qint64 exp = iat + settings.accessTokenLifetimeSeconds;
    const QJsonObject claims{
        {QStringLiteral("iss"), baseUrl() + QStringLiteral("/auth/v1")},
        {QStringLiteral("sub"), userId},
        {QStringLiteral("aud"), QStringLiteral("authenticated")},
        {QStringLiteral("exp"), exp},
        {QStringLiteral("iat"), iat},
        {QStringLiteral("email"), user.value(QStringLiteral("email"))},
        {QStringLiteral("phone"), QString()},
        {QStringLiteral("app_metadata"), user.value(QStringLiteral("app_metadata"))},
        {QStringLiteral("user_metadata"), user.value(QStringLiteral("user_metadata"))},
        {QStringLiteral("role"), QStringLiteral("authenticated")},
        {QStringLiteral("aal"), session ? session->value(QStringLiteral("aal")).toString() : QStringLiteral("aal1")},
        {QStringLiteral("amr"), session ? parseArray(session->value(QStringLiteral("amr")).toString()) : QJsonArray()},
        {QStringLiteral("session_id"), sessionId},
        {QStringLiteral("is_anonymous"), false},
    };
    return QJsonObject{
        {QStringLiteral("access_token"), crypto::signJwt(claims, jwtSecret)},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_in"), settings.accessTokenLifetimeSeconds},
        {QStringLiteral("expires_at"), exp},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("user"), user},
    };
}

Caller Backend::requireAuthCaller(const Request &request)
{
    // Checks run in this order: missing token (401), the anon key used as a user token, expired,
    // any other invalid JWT, unknown user, then a session that is missing, revoked or owned by
    // someone else. The code after each authFail relies on that call not returning.
    const Bearer b = bearer(request);
    if (b.token.isEmpty())
        authFail(401, QStringLiteral("no_authorization"), QStringLiteral("This endpoint requires a Bearer token"));
    if (b.token == options.anonKey)
        authFail(403, QStringLiteral("bad_jwt"), QStringLiteral("invalid claim: missing sub claim"));
    if (b.status == static_cast<int>(crypto::JwtStatus::Expired))
        authFail(403, QStringLiteral("bad_jwt"),
                 QStringLiteral("invalid JWT: unable to parse or verify signature, token has invalid claims: token is expired"));
    if (b.status != static_cast<int>(crypto::JwtStatus::Valid))
        authFail(403, QStringLiteral("bad_jwt"),
                 QStringLiteral("invalid JWT: unable to parse or verify signature, token signature is invalid"));
    if (!b.caller)
        authFail(403, QStringLiteral("user_not_found"), QStringLiteral("User from sub claim in JWT does not exist"));
    const Caller &c = *b.caller;
    if (c.sessionId.isEmpty()
        || db->scalar(QStringLiteral("SELECT COUNT(*) FROM auth_sessions WHERE id = ? AND user_id = ? AND revoked = 0"),
                      {c.sessionId, c.userId}).toInt() == 0)
        authFail(403, QStringLiteral("session_not_found"),
                 QStringLiteral("Session from session_id claim in JWT does not exist"));
    return c;
}

// ---------------------------------------------------------------- endpoints

namespace {

struct AuthContext {
    Backend &b;
    const Request &req;
    QJsonObject body() const { return req.jsonObject(); }
};

QString rateLimitText(int wait)
{
    return QStringLiteral("For security purposes, you can only request this after %1 seconds.").arg(wait);
}

Response signup(Backend &b, const Request &req)
{
    // The address is trimmed and lowercased before validation, the duplicate check and storage.
    // The duplicate count has no deleted filter, so a deleted user's address stays taken.
    const QJsonObject body = req.jsonObject();
    const QString email = jsonString(body, QStringLiteral("email")).trimmed().toLower();
    const QString password = jsonString(body, QStringLiteral("password"));
    if (!validEmail(email))
        authFail(400, QStringLiteral("validation_failed"), QStringLiteral("Unable to validate email address: invalid format"));
    if (password.isEmpty())
        authFail(400, QStringLiteral("validation_failed"), QStringLiteral("Signup requires a valid password"));
    if (password.size() < 6)
        authFail(422, QStringLiteral("weak_password"), QStringLiteral("Password should be at least 6 characters."),
                 QJsonObject{{QStringLiteral("weak_password"),
                              QJsonObject{{QStringLiteral("reasons"), QJsonArray{QStringLiteral("length")}}}}});
    if (b.db->scalar(QStringLiteral("SELECT COUNT(*) FROM auth_users WHERE email = ?"), {email}).toInt() > 0)
        authFail(422, QStringLiteral("user_already_exists"), QStringLiteral("User already registered"));
    const QJsonObject metadata = body.value(QStringLiteral("data")).toObject();
    const bool confirmed = b.settings.autoConfirm;
    const QString uid = b.createUser(email, password, confirmed, metadata, QStringLiteral("email"));
    // An unconfirmed signup stores a keyed hash of a fresh token, valid for 24 hours, and mails
    // the verify link. A session is returned either way.
    if (!confirmed) {
        const QString token = crypto::randomToken(24);
        b.db->exec(QStringLiteral("INSERT INTO otp_codes(id, user_id, email, type, code_hash, created_at, expires_at) "
                                  "VALUES(?,?,?,'signup',?,?,?)"),
                   {crypto::newUuid(), uid, email, crypto::keyedHash(b.jwtSecret, token), b.nowIso(),
                    Backend::iso(b.now().addSecs(24 * 3600))});
        const QString link = withQuery(b.baseUrl() + QStringLiteral("/auth/v1/verify"),
                                       {{QStringLiteral("type"), QStringLiteral("signup")}, {QStringLiteral("token"), token}});
        b.sendMail(email, QStringLiteral("signup"), QStringLiteral("Confirm your signup"),
                   QStringLiteral("Follow this link to confirm your address: %1").arg(link), {}, link);
    }
    return Response::json(200, b.newSession(uid, QStringLiteral("password")));
}

Response passwordGrant(Backend &b, const Request &req)
{
    const QJsonObject body = req.jsonObject();
    const QString email = jsonString(body, QStringLiteral("email")).trimmed();
    const QString password = jsonString(body, QStringLiteral("password"));
    if (email.isEmpty() || password.isEmpty())
        authFail(400, QStringLiteral("validation_failed"), QStringLiteral("missing email or phone"));
    // Counted per address, known or not, and checked before the password:
    // once over the limit even the right password waits for the window.
    const QString subject = email.toLower();
    if (b.recentEvents(QStringLiteral("sign-in"), subject, b.settings.failureWindowSeconds) >= b.settings.failureLimit)
        authFail(429, QStringLiteral("over_request_rate_limit"),
                 QStringLiteral("Too many requests: too many failed sign-in attempts, please try again later"));
    // The lookup uses the address as typed, only trimmed.
    const auto user = b.db->row(QStringLiteral("SELECT id FROM auth_users WHERE email = ? AND deleted = 0"), {email});
    // An unknown address and a wrong password fail with the same message, and both add to the
    // counter.
    if (!user || !b.checkPassword(user->value(QStringLiteral("id")).toString(), password)) {
        b.recordEvent(QStringLiteral("sign-in"), subject);
        authFail(400, QStringLiteral("invalid_credentials"), QStringLiteral("Invalid login credentials"));
    }
    // A successful sign-in resets the address's failure count.
    b.clearEvents(QStringLiteral("sign-in"), subject);
    return Response::json(200, b.newSession(user->value(QStringLiteral("id")).toString(), QStringLiteral("password")));
}

Response refreshGrant(Backend &b, const Request &req)
{
    const QString token = jsonString(req.jsonObject(), QStringLiteral("refresh_token"));
    if (token.isEmpty())
        authFail(400, QStringLiteral("validation_failed"), QStringLiteral("refresh_token required"));
    const auto notFound = [] {
        authFail(400, QStringLiteral("refresh_token_not_found"),
                 QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
    };
    const QString hash = tokenHash(token);
    // An unknown token and a token whose session is revoked, or whose user is deleted, both fail
    // as not found.
    const auto row = b.db->row(QStringLiteral("SELECT * FROM auth_refresh_tokens WHERE token = ?"), {hash});
    if (!row)
        notFound();
    const QString sid = row->value(QStringLiteral("session_id")).toString();
    const QString uid = row->value(QStringLiteral("user_id")).toString();
    if (b.db->scalar(QStringLiteral("SELECT COUNT(*) FROM auth_sessions s JOIN auth_users u ON u.id = s.user_id "
                                    "WHERE s.id = ? AND s.revoked = 0 AND u.deleted = 0"), {sid}).toInt() == 0)
        notFound();

    Transaction tx(*b.db);
    if (row->value(QStringLiteral("revoked")).toInt() != 0) {
        // Used before. Within the reuse interval a client that raced itself
        // gets the session's current token; later, reuse means the token was
        // copied, so the whole session ends.
        const QDateTime usedAt = QDateTime::fromString(row->value(QStringLiteral("used_at")).toString(), Qt::ISODateWithMs);
        // Time is measured from the token's first use. A negative span falls outside the reuse
        // interval.
        const qint64 since = usedAt.secsTo(b.now());
        if (b.settings.refreshTokenReuseIntervalSeconds > 0 && since >= 0
            && since < b.settings.refreshTokenReuseIntervalSeconds) {
            QString child = b.rotatedChildren.value(hash);
            // Walks the rotation chain through rotatedChildren, at most 32 links, to the first
            // descendant that is still live. Example: A was rotated to B and B to C. Reusing A
            // inside the interval finds B revoked and C live, so C is returned. If the chain is
            // not in the map, the reuse is treated as outside the interval.
            for (int guard = 0; !child.isEmpty() && guard < 32; ++guard) {
                const auto childRow = b.db->row(QStringLiteral("SELECT revoked FROM auth_refresh_tokens WHERE token = ?"),
                                                {tokenHash(child)});
                if (!childRow)
                    break;
                if (childRow->value(QStringLiteral("revoked")).toInt() == 0) {
                    tx.commit();
                    return Response::json(200, b.sessionAnswer(uid, sid, child));
                }
                child = b.rotatedChildren.value(tokenHash(child));
            }
        }
        // All of the session's tokens and the session itself are deleted and committed before
        // authFail, so the revocation stands even though the request fails.
        b.db->exec(QStringLiteral("DELETE FROM auth_refresh_tokens WHERE session_id = ?"), {sid});
        b.db->exec(QStringLiteral("DELETE FROM auth_sessions WHERE id = ?"), {sid});
        tx.commit();
        authFail(400, QStringLiteral("refresh_token_already_used"), QStringLiteral("Invalid Refresh Token: Already Used"));
    }
    // A normal refresh marks the presented token used, stamps the session, then issues a child
    // token that records this token's hash as its parent.
    b.db->exec(QStringLiteral("UPDATE auth_refresh_tokens SET revoked = 1, used_at = ? WHERE token = ?"), {b.nowIso(), hash});
    b.db->exec(QStringLiteral("UPDATE auth_sessions SET refreshed_at = ? WHERE id = ?"), {b.nowIso(), sid});
    const QString next = b.issueRefreshToken(sid, uid, hash);
    tx.commit();
    return Response::json(200, b.sessionAnswer(uid, sid, next));
}

Response pkceGrant(Backend &b, const Request &req)
{
    const QJsonObject body = req.jsonObject();
    const QString code = jsonString(body, QStringLiteral("auth_code"));
    const QString verifier = jsonString(body, QStringLiteral("code_verifier"));
    if (code.isEmpty() || verifier.isEmpty())
        authFail(400, QStringLiteral("validation_failed"), QStringLiteral("invalid request: both auth code and code verifier should be non-empty"));
    const auto flow = b.db->row(QStringLiteral("SELECT * FROM auth_flow_state WHERE auth_code = ? AND used = 0"), {code});
    if (!flow)
        authFail(404, QStringLiteral("flow_state_not_found"), QStringLiteral("invalid flow state, no valid flow state found"));
    const QDateTime created = QDateTime::fromString(flow->value(QStringLiteral("created_at")).toString(), Qt::ISODateWithMs);
    // A flow state older than 300 seconds is refused even if unused.
    if (created.secsTo(b.now()) > 300)
        authFail(404, QStringLiteral("flow_state_expired"), QStringLiteral("invalid flow state, flow state has expired"));
    const QString challenge = flow->value(QStringLiteral("code_challenge")).toString();
    const QString method = flow->value(QStringLiteral("method")).toString();
    // "plain" compares the verifier directly, and every other method goes through pkceChallenge.
    // The comparison runs in constant time.
    const QString computed = method == QLatin1String("plain") ? verifier : crypto::pkceChallenge(verifier);
    if (!crypto::constantTimeEquals(computed.toUtf8(), challenge.toUtf8()))
        authFail(400, QStringLiteral("bad_code_verifier"),
                 QStringLiteral("code challenge does not match previously saved code verifier"));
    // Marking the code used makes a second exchange of the same code fail as flow_state_not_found.
    b.db->exec(QStringLiteral("UPDATE auth_flow_state SET used = 1 WHERE auth_code = ?"), {code});
    return Response::json(200, b.newSession(flow->value(QStringLiteral("user_id")).toString(), QStringLiteral("oauth")));
}

Response logout(Backend &b, const Request &req)
{
    const Caller c = b.requireAuthCaller(req);
    // Without a scope parameter every session of the user ends. "local" ends only the caller's
    // session, and "others" keeps it and ends the rest. Any other scope fails before the commit is
    // reached.
    const QString scope = req.hasQuery(QStringLiteral("scope")) ? req.queryValue(QStringLiteral("scope"))
                                                                : QStringLiteral("global");
    Transaction tx(*b.db);
    if (scope == QLatin1String("local")) {
        b.db->exec(QStringLiteral("DELETE FROM auth_refresh_tokens WHERE session_id = ?"), {c.sessionId});
        b.db->exec(QStringLiteral("DELETE FROM auth_sessions WHERE id = ?"), {c.sessionId});
    } else if (scope == QLatin1String("others")) {
        b.db->exec(QStringLiteral("DELETE FROM auth_refresh_tokens WHERE user_id = ? AND session_id <> ?"), {c.userId, c.sessionId});
        b.db->exec(QStringLiteral("DELETE FROM auth_sessions WHERE user_id = ? AND id <> ?"), {c.userId, c.sessionId});
    } else if (scope == QLatin1String("global")) {
        b.db->exec(QStringLiteral("DELETE FROM auth_refresh_tokens WHERE user_id = ?"), {c.userId});
        b.db->exec(QStringLiteral("DELETE FROM auth_sessions WHERE user_id = ?"), {c.userId});
    } else {
        authFail(400, QStringLiteral("validation_failed"), QStringLiteral("Unsupported logout scope \"%1\"").arg(scope));
    }
    tx.commit();
    return Response::empty(204);
}

Response updateUser(Backend &b, const Request &req)
{
    const Caller c = b.requireAuthCaller(req);
    const QJsonObject body = req.jsonObject();
    Transaction tx(*b.db);
    // An email key is accepted only if it equals the current address ignoring case, so it never
    // changes the address.
    if (body.contains(QStringLiteral("email"))) {
        const QString email = jsonString(body, QStringLiteral("email")).trimmed();
        if (email.compare(c.email, Qt::CaseInsensitive) != 0)
            authFail(422, QStringLiteral("validation_failed"),
                     QStringLiteral("Email address changes go through the e-mail change confirmation"));
    }
    if (body.contains(QStringLiteral("password"))) {
        const QString password = jsonString(body, QStringLiteral("password"));
        // A password change needs a recent sign-in (see recentlySignedIn), at least 6 characters
        // and a value different from the current password, checked in that order.
        if (!b.recentlySignedIn(c.sessionId))
            authFail(400, QStringLiteral("reauthentication_needed"),
                     QStringLiteral("Password update requires reauthentication"));
        if (password.size() < 6)
            authFail(422, QStringLiteral("weak_password"), QStringLiteral("Password should be at least 6 characters."),
                     QJsonObject{{QStringLiteral("weak_password"),
                                  QJsonObject{{QStringLiteral("reasons"), QJsonArray{QStringLiteral("length")}}}}});
        if (b.checkPassword(c.userId, password))
            authFail(422, QStringLiteral("same_password"),
                     QStringLiteral("New password should be different from the old password."));
        b.db->exec(QStringLiteral("UPDATE auth_users SET password_hash = ? WHERE id = ?"),
                   {crypto::hashPassword(password, b.options.passwordHashIterations), c.userId});
    }
    if (body.value(QStringLiteral("data")).isObject()) {
        QJsonObject meta = parseObject(b.db->scalar(QStringLiteral("SELECT user_metadata FROM auth_users WHERE id = ?"),
                                                    {c.userId}).toString());
        const QJsonObject data = body.value(QStringLiteral("data")).toObject();
        // Merges into the stored metadata: a null value removes the key, and any other value
        // replaces it.
        for (auto it = data.begin(); it != data.end(); ++it) {
            if (it.value().isNull())
                meta.remove(it.key());
            else
                meta.insert(it.key(), it.value());
        }
        b.db->exec(QStringLiteral("UPDATE auth_users SET user_metadata = ? WHERE id = ?"), {compact(meta), c.userId});
    }
    // updated_at is bumped on every call, even when the body changes nothing.
    b.db->exec(QStringLiteral("UPDATE auth_users SET updated_at = ? WHERE id = ?"), {b.nowIso(), c.userId});
    tx.commit();
    return Response::json(200, b.userObject(c.userId));
}

// A recovery or confirmation link: a token kept as an HMAC in otp_codes.
QString mailLinkToken(Backend &b, const QString &uid, const QString &email, const QString &type, int validSeconds)
{
    // Marks every earlier unconsumed code of the same type for this user as consumed, so only the
    // newest link works. Only the keyed hash is stored, and the raw token goes out in the returned
    // link.
    const QString token = crypto::randomToken(24);
    b.db->exec(QStringLiteral("UPDATE otp_codes SET consumed_at = ? WHERE user_id = ? AND type = ? AND consumed_at IS NULL"),
               {b.nowIso(), uid, type});
    b.db->exec(QStringLiteral("INSERT INTO otp_codes(id, user_id, email, type, code_hash, created_at, expires_at) "
                              "VALUES(?,?,?,?,?,?,?)"),
               {crypto::newUuid(), uid, email, type, crypto::keyedHash(b.jwtSecret, token), b.nowIso(),
                Backend::iso(b.now().addSecs(validSeconds))});
    return withQuery(b.baseUrl() + QStringLiteral("/auth/v1/verify"),
                     {{QStringLiteral("type"), type}, {QStringLiteral("token"), token}});
}

Response recover(Backend &b, const Request &req)
{
    // The address is only trimmed, so the lookup matches the stored address as typed.
    const QString email = jsonString(req.jsonObject(), QStringLiteral("email")).trimmed();
    if (!validEmail(email))
        authFail(400, QStringLiteral("validation_failed"), QStringLiteral("Unable to validate email address: invalid format"));
    const auto user = b.db->row(QStringLiteral("SELECT id, email FROM auth_users WHERE email = ? AND deleted = 0"), {email});
    // An unknown address gets the same empty 200 answer with no mail, so the reply does not reveal
    // whether the account exists. The rate limit applies only to existing accounts, and the link
    // is valid for one hour.
    if (user) {
        const QString to = user->value(QStringLiteral("email")).toString();
        int wait = 0;
        if (!b.mailAllowed(to, QStringLiteral("recovery"), &wait))
            authFail(429, QStringLiteral("over_email_send_rate_limit"), rateLimitText(wait));
        const QString link = mailLinkToken(b, user->value(QStringLiteral("id")).toString(), to,
                                           QStringLiteral("recovery"), 3600);
        b.sendMail(to, QStringLiteral("recovery"), QStringLiteral("Reset your password"),
                   QStringLiteral("Follow this link to choose a new password: %1").arg(link), {}, link);
    }
    return Response::json(200, QJsonObject{});
}

Response resend(Backend &b, const Request &req)
{
    const QJsonObject body = req.jsonObject();
    const QString type = jsonString(body, QStringLiteral("type"));
    const QString email = jsonString(body, QStringLiteral("email")).trimmed();
    // Only "signup" can be resent.
    if (type != QLatin1String("signup"))
        authFail(400, QStringLiteral("validation_failed"), QStringLiteral("Invalid resend type"));
    if (!validEmail(email))
        authFail(400, QStringLiteral("validation_failed"), QStringLiteral("Unable to validate email address: invalid format"));
    const auto user = b.db->row(QStringLiteral("SELECT id, email, email_confirmed_at FROM auth_users WHERE email = ? AND deleted = 0"),
                                {email});
    // Only an existing, still unconfirmed user gets a new 24-hour link; confirmed or unknown
    // addresses get the empty 200 answer silently.
    if (user && user->value(QStringLiteral("email_confirmed_at")).isNull()) {
        const QString to = user->value(QStringLiteral("email")).toString();
        int wait = 0;
        if (!b.mailAllowed(to, QStringLiteral("signup"), &wait))
            authFail(429, QStringLiteral("over_email_send_rate_limit"), rateLimitText(wait));
        const QString link = mailLinkToken(b, user->value(QStringLiteral("id")).toString(), to,
                                           QStringLiteral("signup"), 24 * 3600);
        b.sendMail(to, QStringLiteral("signup"), QStringLiteral("Confirm your signup"),
                   QStringLiteral("Follow this link to confirm your address: %1").arg(link), {}, link);
    }
    return Response::json(200, QJsonObject{});
}

std::optional<QVariantMap> liveLinkToken(Backend &b, const QString &type, const QString &token)
{
    // An empty token never matches. Otherwise the row must have the same type and hash, be
    // unconsumed, and have expires_at later than now.
    if (token.isEmpty())
        return std::nullopt;
    return b.db->row(QStringLiteral("SELECT * FROM otp_codes WHERE type = ? AND code_hash = ? AND consumed_at IS NULL "
                                    "AND expires_at > ?"),
                     {type, crypto::keyedHash(b.jwtSecret, token), b.nowIso()});
}

// Browser landing pages of the mailed links.
Response verifyLink(Backend &b, const Request &req)
{
    // A GET takes type and token from the query string, and the recovery form's POST takes them
    // from the body.
    const bool isPost = req.method == QLatin1String("POST");
    QHash<QString, QString> fields;
    if (isPost)
        fields = formFields(req);
    else
        for (const auto &[k, v] : req.query)
            fields.insert(k, v);
    const QString type = fields.value(QStringLiteral("type"));
    const QString token = fields.value(QStringLiteral("token"));
    const auto row = liveLinkToken(b, type, token);
    if (!row)
        return htmlPage(400, QStringLiteral("Link invalid or expired"), QStringLiteral("<p>Ask for a new mail.</p>"));
    const QString uid = row->value(QStringLiteral("user_id")).toString();
    if (type == QLatin1String("signup")) {
        Transaction tx(*b.db);
        b.db->exec(QStringLiteral("UPDATE otp_codes SET consumed_at = ? WHERE id = ?"), {b.nowIso(), row->value(QStringLiteral("id"))});
        // COALESCE keeps the first confirmation time if the address was already confirmed.
        b.db->exec(QStringLiteral("UPDATE auth_users SET email_confirmed_at = COALESCE(email_confirmed_at, ?) WHERE id = ?"),
                   {b.nowIso(), uid});
        b.db->exec(QStringLiteral("UPDATE users SET email_confirmed = 1 WHERE id = ?"), {uid});
        tx.commit();
        return htmlPage(200, QStringLiteral("Address confirmed"), QStringLiteral("<p>You can return to Quorvel.</p>"));
    }
    // A live code of any other type still gets the invalid page, and it is not consumed.
    if (type != QLatin1String("recovery"))
        return htmlPage(400, QStringLiteral("Link invalid or expired"), QString());
    // Showing the form does not consume the link, so it can be opened again until a password is
    // posted. The token is escaped because it comes from the request.
    if (!isPost) {
        const QString form = QStringLiteral(
            "<form method=\"post\" action=\"/auth/v1/verify\">"
            "<input type=\"hidden\" name=\"type\" value=\"recovery\">"
            "<input type=\"hidden\" name=\"token\" value=\"%1\">"
            "<p><label>New password <input type=\"password\" name=\"password\" minlength=\"6\"></label></p>"
            "<p><button type=\"submit\">Set password</button></p></form>")
                                 .arg(htmlEscape(token));
        return htmlPage(200, QStringLiteral("Choose a new password"), form);
    }
    const QString password = fields.value(QStringLiteral("password"));
    // The length check comes before consumption, so a too-short password leaves the link usable
    // for another try.
    if (password.size() < 6)
        return htmlPage(422, QStringLiteral("Password too short"),
                        QStringLiteral("<p>Password should be at least 6 characters.</p>"));
    Transaction tx(*b.db);
    b.db->exec(QStringLiteral("UPDATE otp_codes SET consumed_at = ? WHERE id = ?"), {b.nowIso(), row->value(QStringLiteral("id"))});
    // Setting a password through the mailed link also confirms the address if it was not yet
    // confirmed.
    b.db->exec(QStringLiteral("UPDATE auth_users SET password_hash = ?, updated_at = ?, "
                              "email_confirmed_at = COALESCE(email_confirmed_at, ?) WHERE id = ?"),
               {crypto::hashPassword(password, b.options.passwordHashIterations), b.nowIso(), b.nowIso(), uid});
    // A reset means the old password may be known to someone else.
    b.db->exec(QStringLiteral("DELETE FROM auth_refresh_tokens WHERE user_id = ?"), {uid});
    b.db->exec(QStringLiteral("DELETE FROM auth_sessions WHERE user_id = ?"), {uid});
    tx.commit();
    return htmlPage(200, QStringLiteral("Password updated"), QStringLiteral("<p>Sign in to Quorvel with it.</p>"));
}

} // namespace

Response Backend::handleAuth(const Request &request, const QString &sub)
{
    // Compares the header's raw bytes lexicographically, which orders dates of this fixed form. A
    // missing header is empty and selects the older error shape.
    const bool newShape = request.header("x-supabase-api-version") >= QByteArray("2024-01-01");
    Response r;
    try {
        const QString &m = request.method;
        const bool post = m == QLatin1String("POST");
        if (sub == QLatin1String("signup") && post)
            r = signup(*this, request);
        else if (sub == QLatin1String("token") && post) {
            const QString grant = request.queryValue(QStringLiteral("grant_type"));
            if (grant == QLatin1String("password"))
                r = passwordGrant(*this, request);
            else if (grant == QLatin1String("refresh_token"))
                r = refreshGrant(*this, request);
            else if (grant == QLatin1String("pkce"))
                r = pkceGrant(*this, request);
            else
                authFail(400, QStringLiteral("validation_failed"), QStringLiteral("unsupported_grant_type"));
        } else if (sub == QLatin1String("logout") && post)
            r = logout(*this, request);
        else if (sub == QLatin1String("user") && m == QLatin1String("GET"))
            r = Response::json(200, userObject(requireAuthCaller(request).userId));
        else if (sub == QLatin1String("user") && m == QLatin1String("PUT"))
            r = updateUser(*this, request);
        else if (sub == QLatin1String("recover") && post)
            r = recover(*this, request);
        else if (sub == QLatin1String("resend") && post)
            r = resend(*this, request);
        else if (sub == QLatin1String("authorize") && m == QLatin1String("GET"))
            r = authorizeEndpoint(request);
        else if (sub == QLatin1String("authorize/decision") && post)
            r = authorizeDecision(request);
        else if (sub == QLatin1String("verify") && (post || m == QLatin1String("GET")))
            r = verifyLink(*this, request);
        else if (sub == QLatin1String("factors") && post)
            r = factors::enrol(*this, request);
        else if (sub.startsWith(QLatin1String("factors/"))) {
            // Example: "factors/abc/verify" splits into ["factors", "abc", "verify"], so parts[1]
            // is the factor id.
            const QStringList parts = sub.split(QLatin1Char('/'));
            if (parts.size() == 3 && parts[2] == QLatin1String("challenge") && post)
                r = factors::challenge(*this, request, parts[1]);
            else if (parts.size() == 3 && parts[2] == QLatin1String("verify") && post)
                r = factors::verify(*this, request, parts[1]);
            else if (parts.size() == 2 && m == QLatin1String("DELETE"))
                r = factors::unenrol(*this, request, parts[1]);
            else
                authFail(404, QStringLiteral("not_found"), QStringLiteral("Not found"));
        } else
            authFail(404, QStringLiteral("not_found"), QStringLiteral("Not found"));
    } catch (const AuthFailure &f) {
        // Keys from f.extra go in first, so a same-named extra is overwritten by code, message,
        // error_code or msg. The older shape puts the numeric status in "code" and the text code
        // in "error_code".
        QJsonObject body = f.extra;
        if (newShape) {
            body.insert(QStringLiteral("code"), f.code);
            body.insert(QStringLiteral("message"), f.message);
        } else {
            body.insert(QStringLiteral("code"), f.status);
            body.insert(QStringLiteral("error_code"), f.code);
            body.insert(QStringLiteral("msg"), f.message);
        }
        r = Response::json(f.status, body);
    }
    // The version header is echoed on every response to a new-shape request, successes included.
    if (newShape)
        r.withHeader("X-Supabase-Api-Version", "2024-01-01");
    return r;
}

} // namespace localbackend
