// Server functions: /functions/v1/<name> (the account functions).
#include "backend.h"
#include "crypto.h"
#include "transfer_area.h"

#include <QJsonDocument>
#include <QUrlQuery>

namespace localbackend {

namespace {

// Lifetime of both kinds of code, 600 seconds, the ten minutes the mail text names; each expiry is
// now() plus this value.
constexpr int kCodeLifetimeSeconds = 600;
// After this many wrong guesses a code stops working. An OTP row is then marked consumed. An email
// change is refused before any comparison.
constexpr int kMaxCodeAttempts = 5;

// Throws through fail(), so nothing after a call runs. The body is always {"error": error}, the
// shape every refusal in these functions shares.
[[noreturn]] void refuse(int status, const QString &error)
{
    fail(status, QJsonObject{{QStringLiteral("error"), error}});
}

Response ok(const QJsonObject &body)
{
    return Response::json(200, body);
}

// The OTP types that both sending and verifying accept. Any other value is refused before a code
// is made or looked up.
const QStringList kOtpTypes = {QStringLiteral("registration"), QStringLiteral("twoFactorSetup"),
                               QStringLiteral("twoFactorDisable")};

// Sends the caller a fresh 6-digit code for one OTP type. The rate limit is checked first. The
// caller's earlier open codes of that type are consumed, and only a keyed hash of the new code is
// stored.
Response sendOtpEmail(Backend &b, const Caller &c, const QJsonObject &body)
{
    const QString email = jsonString(body, QStringLiteral("email")).trimmed();
    const QString type = jsonString(body, QStringLiteral("type"));
    if (!kOtpTypes.contains(type))
        refuse(400, QStringLiteral("Invalid OTP type"));
    // Codes go only to the caller's own address, or the function would mail
    // whoever the caller names.
    if (email.compare(c.email, Qt::CaseInsensitive) != 0)
        refuse(403, QStringLiteral("Codes can only be sent to your own address"));
    // The mail kind includes the type, so mailAllowed keeps its limit per type: "otp:registration"
    // and "otp:twoFactorSetup" are counted apart.
    const QString kind = QStringLiteral("otp:") + type;
    int wait = 0;
    // When mailAllowed refuses, it fills in wait, and the 429 message reports that many seconds.
    if (!b.mailAllowed(c.email, kind, &wait))
        refuse(429, QStringLiteral("Please wait %1 seconds before requesting a new code").arg(wait));
    const QString code = crypto::randomDigits(6);
    Transaction tx(*b.db);
    // Consuming the caller's older open codes of this type leaves at most one live code per user
    // and type: the one inserted next.
    b.db->exec(QStringLiteral("UPDATE otp_codes SET consumed_at = ? WHERE user_id = ? AND type = ? AND consumed_at IS NULL"),
               {b.nowIso(), c.userId, type});
    // Only a hash keyed with jwtSecret is stored, so verifyOtp must hash what it receives the same
    // way before comparing.
    b.db->exec(QStringLiteral("INSERT INTO otp_codes(id, user_id, email, type, code_hash, created_at, expires_at) "
                              "VALUES(?,?,?,?,?,?,?)"),
               {crypto::newUuid(), c.userId, c.email, type, crypto::keyedHash(b.jwtSecret, code), b.nowIso(),
                Backend::iso(b.now().addSecs(kCodeLifetimeSeconds))});
    b.sendMail(c.email, kind, QStringLiteral("Your Quorvel verification code"),
               QStringLiteral("Your verification code is %1. It expires in 10 minutes.").arg(code), code, {});
    // The commit comes after sendMail returns, so the new code row is committed only once the mail
    // has been handed over.
    tx.commit();
    return ok(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("message"), QStringLiteral("OTP sent successfully")}});
}

// Checks the newest live code for the caller and type. A match consumes it, and a registration
// code also marks the address confirmed.
Response verifyOtp(Backend &b, const Caller &c, const QJsonObject &body)
{
    const QString email = jsonString(body, QStringLiteral("email")).trimmed();
    const QString otp = jsonString(body, QStringLiteral("otp")).trimmed();
    const QString type = jsonString(body, QStringLiteral("type"));
    const QString invalid = QStringLiteral("Invalid or expired code");
    // An unknown type or a foreign address gets the same 400 text as a wrong code, so the answer
    // does not reveal which check failed.
    if (!kOtpTypes.contains(type) || email.compare(c.email, Qt::CaseInsensitive) != 0)
        refuse(400, invalid);
    // Only unconsumed, unexpired rows count, newest first. expires_at is compared as text with
    // nowIso().
    const auto row = b.db->row(QStringLiteral("SELECT * FROM otp_codes WHERE user_id = ? AND type = ? AND consumed_at IS NULL "
                                              "AND expires_at > ? ORDER BY created_at DESC LIMIT 1"),
                               {c.userId, type, b.nowIso()});
    if (!row)
        refuse(400, invalid);
    const QString id = row->value(QStringLiteral("id")).toString();
    // The hashes are compared in constant time. Trace: with 3 stored attempts, 4 is written and
    // consumed_at stays NULL. With 4 stored, 5 reaches kMaxCodeAttempts and consumed_at is set, so
    // the next query finds no row.
    if (!crypto::constantTimeEquals(crypto::keyedHash(b.jwtSecret, otp).toLatin1(),
                                    row->value(QStringLiteral("code_hash")).toString().toLatin1())) {
        // Six digits fall to guessing without a limit: the code dies after a
        // few wrong tries.
        const int attempts = row->value(QStringLiteral("attempts")).toInt() + 1;
        b.db->exec(QStringLiteral("UPDATE otp_codes SET attempts = ?, consumed_at = ? WHERE id = ?"),
                   {attempts, attempts >= kMaxCodeAttempts ? QVariant(b.nowIso()) : QVariant(), id});
        refuse(400, invalid);
    }
    Transaction tx(*b.db);
    // Consuming the row makes the code single-use: a second verify with the same digits finds no
    // live row.
    b.db->exec(QStringLiteral("UPDATE otp_codes SET consumed_at = ? WHERE id = ?"), {b.nowIso(), id});
    if (type == QLatin1String("registration")) {
        b.db->exec(QStringLiteral("UPDATE users SET email_confirmed = 1 WHERE id = ?"), {c.userId});
        // COALESCE keeps a confirmation time that is already set, so only the first confirmation
        // is recorded.
        b.db->exec(QStringLiteral("UPDATE auth_users SET email_confirmed_at = COALESCE(email_confirmed_at, ?) WHERE id = ?"),
                   {b.nowIso(), c.userId});
    }
    tx.commit();
    return ok(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("message"), QStringLiteral("OTP verified successfully")}});
}

// Loads a pending change that belongs to the caller. Any other id, whether someone else's or
// already finished, gets the same 404. The function returns only when a row is found.
QVariantMap ownPendingChange(Backend &b, const Caller &c, const QString &changeId)
{
    const auto row = b.db->row(QStringLiteral("SELECT * FROM email_changes WHERE id = ? AND user_id = ? AND status = 'pending'"),
                               {changeId, c.userId});
    if (!row)
        refuse(404, QStringLiteral("No pending email change found"));
    return *row;
}

// Mails a fresh code for the caller's pending change to the new address. The code appears both as
// digits and inside a link to the GET route of finalize-email-change.
Response sendEmailChangeConfirmation(Backend &b, const Caller &c, const QJsonObject &body)
{
    const QVariantMap change = ownPendingChange(b, c, jsonString(body, QStringLiteral("change_id")));
    const QString to = change.value(QStringLiteral("new_email")).toString();
    int wait = 0;
    // The rate limit applies to the new address, not the caller's current one.
    if (!b.mailAllowed(to, QStringLiteral("email_change"), &wait))
        refuse(429, QStringLiteral("Please wait %1 seconds before requesting a new code").arg(wait));
    const QString code = crypto::randomDigits(6);
    const QString id = change.value(QStringLiteral("id")).toString();
    Transaction tx(*b.db);
    // A new code replaces the previous hash and resets attempts to 0. Each mailing therefore gives
    // a full set of tries, and the older code stops matching.
    b.db->exec(QStringLiteral("UPDATE email_changes SET code_hash = ?, code_expires_at = ?, attempts = 0 WHERE id = ?"),
               {crypto::keyedHash(b.jwtSecret, code), Backend::iso(b.now().addSecs(kCodeLifetimeSeconds)), id});
    // The link carries change_id and the plain code in its query; finalizeEmailChangeLink reads
    // exactly these two items.
    QUrl link(b.baseUrl() + QStringLiteral("/functions/v1/finalize-email-change"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("change_id"), id);
    q.addQueryItem(QStringLiteral("otp"), code);
    link.setQuery(q);
    b.sendMail(to, QStringLiteral("email_change"), QStringLiteral("Confirm your new Quorvel address"),
               QStringLiteral("Your confirmation code is %1, or follow %2").arg(code, link.toString()), code, link.toString());
    tx.commit();
    return ok(QJsonObject{{QStringLiteral("success"), true}});
}

// The checks of finalising, shared by the POST of the app and the mailed link.
void finalizeChange(Backend &b, const QVariantMap &change, const QString &otp)
{
    // Checks run in order: code present and unexpired, tries left, hash match, new address still
    // free. Only then does the address move, in one transaction.
    const QString id = change.value(QStringLiteral("id")).toString();
    const QString invalid = QStringLiteral("Invalid or expired code");
    const QVariant hash = change.value(QStringLiteral("code_hash"));
    const QVariant expires = change.value(QStringLiteral("code_expires_at"));
    // A change that was never mailed has a NULL hash and expiry, so it cannot be finalised. The
    // expiry is compared as text with nowIso().
    if (hash.isNull() || expires.isNull() || expires.toString() <= b.nowIso()
        || change.value(QStringLiteral("attempts")).toInt() >= kMaxCodeAttempts)
        refuse(400, invalid);
    if (!crypto::constantTimeEquals(crypto::keyedHash(b.jwtSecret, otp.trimmed()).toLatin1(), hash.toString().toLatin1())) {
        // A wrong code adds one try. Once attempts reach five, the check above refuses even the
        // right code until a new one is sent.
        b.db->exec(QStringLiteral("UPDATE email_changes SET attempts = attempts + 1 WHERE id = ?"), {id});
        refuse(400, invalid);
    }
    const QString uid = change.value(QStringLiteral("user_id")).toString();
    const QString newEmail = change.value(QStringLiteral("new_email")).toString();
    // The address is checked at finalising, not at request time, because another account may take
    // it in between. The changing user's own row is excluded.
    if (b.db->scalar(QStringLiteral("SELECT COUNT(*) FROM auth_users WHERE email = ? AND id <> ?"), {newEmail, uid}).toInt() > 0)
        refuse(409, QStringLiteral("Email address already in use"));
    Transaction tx(*b.db);
    b.db->exec(QStringLiteral("UPDATE auth_users SET email = ?, updated_at = ? WHERE id = ?"), {newEmail, b.nowIso(), uid});
    b.db->exec(QStringLiteral("UPDATE users SET email = ?, updated_at = ? WHERE id = ?"), {newEmail, b.nowIso(), uid});
    // Setting the status to 'completed' and clearing the hash ends the change. ownPendingChange
    // and the link lookup both filter on 'pending', so they no longer find it.
    b.db->exec(QStringLiteral("UPDATE email_changes SET status = 'completed', code_hash = NULL WHERE id = ?"), {id});
    tx.commit();
}

// The app's route. Here the change must belong to the bearer-token caller; the mailed link does
// not check that.
Response finalizeEmailChange(Backend &b, const Caller &c, const QJsonObject &body)
{
    const QVariantMap change = ownPendingChange(b, c, jsonString(body, QStringLiteral("change_id")));
    finalizeChange(b, change, jsonString(body, QStringLiteral("otp")));
    return ok(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("message"), QStringLiteral("Email changed successfully")}});
}

// Deletes the caller's account once three things pass: the confirmation word, the password, and an
// authenticator code when a verified factor exists.
Response deleteAccount(Backend &b, const Caller &c, const QJsonObject &body)
{
    // Case and surrounding spaces are ignored, so " delete " passes.
    if (jsonString(body, QStringLiteral("confirmation")).trimmed().toUpper() != QLatin1String("DELETE"))
        refuse(400, QStringLiteral("Type DELETE to confirm"));
    // A stolen session must not be able to guess its way through: password
    // and code failures count as failed sign-ins do.
    const QString kind = QStringLiteral("delete-account");
    // The limit is checked before the password. Once it is reached, even correct credentials get
    // 429 until older failures leave the window.
    if (b.recentEvents(kind, c.userId, b.settings.failureWindowSeconds) >= b.settings.failureLimit)
        refuse(429, QStringLiteral("Too many failed attempts, please try again later"));
    if (!b.checkPassword(c.userId, jsonString(body, QStringLiteral("password")))) {
        b.recordEvent(kind, c.userId);
        refuse(401, QStringLiteral("Invalid password"));
    }
    // The authenticator code is required only when hasVerifiedFactor is true; without a factor,
    // the password alone suffices.
    if (b.hasVerifiedFactor(c.userId) && !b.checkTotp(c.userId, jsonString(body, QStringLiteral("totp_code")).trimmed())) {
        b.recordEvent(kind, c.userId);
        refuse(403, QStringLiteral("Invalid authenticator code"));
    }
    b.deleteUserEverywhere(c.userId);
    return ok(QJsonObject{{QStringLiteral("success"), true}});
}

} // namespace

// Turns the Authorization header into a Caller or refuses with 401. Each case has its own message:
// missing header, anonymous key, invalid JWT, or no caller.
Caller Backend::functionCaller(const Request &request)
{
    if (request.header("authorization").isEmpty())
        refuse(401, QStringLiteral("Missing authorization header"));
    const Bearer b = bearer(request);
    // The anonymous key is itself a bearer value clients send, but it names no user, so it is
    // refused here.
    if (b.token.isEmpty() || b.token == options.anonKey)
        refuse(401, QStringLiteral("Unauthorized"));
    if (b.status != static_cast<int>(crypto::JwtStatus::Valid))
        refuse(401, QStringLiteral("Invalid JWT"));
    if (!b.caller)
        refuse(401, QStringLiteral("Unauthorized"));
    return *b.caller;
}

// Serves the mailed link as an HTML page. The change is found by id alone; the code in the link is
// the proof.
Response Backend::finalizeEmailChangeLink(const Request &request)
{
    // The text is HTML-escaped before it goes into the page.
    auto page = [](int status, const QString &text) {
        return Response::text(status, "text/html; charset=utf-8",
                              QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Quorvel</title></head>"
                                             "<body><p>%1</p></body></html>")
                                  .arg(text.toHtmlEscaped())
                                  .toUtf8());
    };
    const auto change = db->row(QStringLiteral("SELECT * FROM email_changes WHERE id = ? AND status = 'pending'"),
                                {request.queryValue(QStringLiteral("change_id"))});
    if (!change)
        return page(404, QStringLiteral("This link is no longer valid."));
    // finalizeChange refuses by throwing HttpError. Catching it here gives the visitor a page
    // instead of JSON, with the thrown status but one text for every cause.
    try {
        finalizeChange(*this, *change, request.queryValue(QStringLiteral("otp")));
    } catch (const HttpError &e) {
        return page(e.response.status, QStringLiteral("The address could not be changed: the link is invalid or expired."));
    }
    return page(200, QStringLiteral("Your address is changed. You can return to Quorvel."));
}

// Routing order: the GET of the finalize link comes first and needs no token, then
// handleSendingFunction, then the table. In the table, an unknown name (404) is checked before the
// method (405), and both before authentication.
Response Backend::handleFunction(const Request &request, const QString &name)
{
    if (name == QLatin1String("finalize-email-change") && request.method == QLatin1String("GET"))
        return finalizeEmailChangeLink(request);
    // When handleSendingFunction answers, its response is returned and the table is not consulted.
    if (auto r = handleSendingFunction(*this, request, name))
        return *r;
    using Fn = Response (*)(Backend &, const Caller &, const QJsonObject &);
    // A function-local static, built once on the first call.
    static const QHash<QString, Fn> functions = {
        {QStringLiteral("send-otp-email"), &sendOtpEmail},
        {QStringLiteral("verify-otp"), &verifyOtp},
        {QStringLiteral("send-email-change-confirmation"), &sendEmailChangeConfirmation},
        {QStringLiteral("finalize-email-change"), &finalizeEmailChange},
        {QStringLiteral("delete-account"), &deleteAccount},
    };
    const auto it = functions.find(name);
    if (it == functions.end())
        refuse(404, QStringLiteral("Requested function was not found"));
    if (request.method != QLatin1String("POST"))
        refuse(405, QStringLiteral("Method not allowed"));
    const Caller caller = functionCaller(request);
    QJsonObject body;
    // An empty or whitespace-only body reads as {}. Otherwise only a JSON object is accepted; "[]"
    // gets 400.
    if (!request.body.trimmed().isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(request.body);
        if (!doc.isObject())
            refuse(400, QStringLiteral("Request body must be a JSON object"));
        body = doc.object();
    }
    return (*it)(*this, caller, body);
}

} // namespace localbackend
