// The auth server's second factors: enrolment of a TOTP factor, challenges
// and their verification, unenrolment.
#include "auth_support.h"
#include "backend.h"
#include "crypto.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <qrencode.h>

namespace localbackend {

using namespace auth_support;

namespace {

// Encodes the text as a QR symbol (version 0 lets the library pick the smallest fitting one, error
// correction level M, 8-bit mode) and draws it as SVG. Each dark module becomes a one-unit square
// in a single path, shifted by a two-module quiet zone, on a white background. Returns an empty
// string when encoding fails, so the caller then sends an empty qr_code.
QString qrSvg(const QString &text)
{
    QRcode *code = QRcode_encodeString(text.toUtf8().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return {};
    // Width is copied before the code is freed, because the size of the SVG is computed after
    // QRcode_free.
    const int width = code->width;
    const int margin = 2;
    QString path;
    // The low bit of each module byte marks a dark module; the library keeps other flags in the
    // higher bits.
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            if (code->data[y * width + x] & 1)
                path += QStringLiteral("M%1 %2h1v1h-1z").arg(x + margin).arg(y + margin);
    QRcode_free(code);
    // Quiet zone on both sides: a 21-module symbol gives a 25 by 25 viewBox.
    const int size = width + 2 * margin;
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %1 %1\" "
                          "shape-rendering=\"crispEdges\"><rect width=\"%1\" height=\"%1\" fill=\"#fff\"/>"
                          "<path fill=\"#000\" d=\"%2\"/></svg>")
        .arg(size)
        .arg(path);
}

// Looks the factor up by id and caller's user together, so another user's factor gives the same
// 404 as a missing one. authFail throws, so *f is only reached when the row exists.
QVariantMap ownFactor(Backend &b, const Caller &c, const QString &factorId)
{
    const auto f = b.db->row(QStringLiteral("SELECT * FROM auth_factors WHERE id = ? AND user_id = ?"), {factorId, c.userId});
    if (!f)
        authFail(404, QStringLiteral("mfa_factor_not_found"), QStringLiteral("Factor not found"));
    return *f;
}

} // namespace

namespace factors {

// Enrols a TOTP factor after checks in a fixed order: the type must be totp, a non-empty friendly
// name must be unused by this user (empty names skip the check, so several unnamed factors can
// coexist), the user must have fewer than 10 factors, and a user who already has a verified factor
// must be on an aal2 session. The new row stays unverified until verify succeeds. The secret is
// returned in this response only; later calls never send it back.
Response enrol(Backend &b, const Request &req)
{
    const Caller c = b.requireAuthCaller(req);
    const QJsonObject body = req.jsonObject();
    if (jsonString(body, QStringLiteral("factor_type")) != QLatin1String("totp"))
        authFail(400, QStringLiteral("validation_failed"), QStringLiteral("factor_type needs to be totp"));
    const QString name = jsonString(body, QStringLiteral("friendly_name"));
    if (!name.isEmpty()
        && b.db->scalar(QStringLiteral("SELECT COUNT(*) FROM auth_factors WHERE user_id = ? AND friendly_name = ?"),
                        {c.userId, name}).toInt() > 0)
        authFail(422, QStringLiteral("mfa_factor_name_conflict"),
                 QStringLiteral("A factor with the friendly name \"%1\" for this user already exists").arg(name));
    // Unverified factors count too, so the 11th factor is refused even if none of the first ten
    // was ever verified.
    if (b.db->scalar(QStringLiteral("SELECT COUNT(*) FROM auth_factors WHERE user_id = ?"), {c.userId}).toInt() >= 10)
        authFail(422, QStringLiteral("too_many_enrolled_mfa_factors"),
                 QStringLiteral("Maximum number of enrolled factors reached, unenroll to continue"));
    // The first factor can be enrolled from an aal1 session; only once one is verified does adding
    // another need aal2.
    if (b.hasVerifiedFactor(c.userId) && b.sessionAal(c.sessionId) != QLatin1String("aal2"))
        authFail(403, QStringLiteral("insufficient_aal"), QStringLiteral("AAL2 required to enroll a new factor"));
    // Falls back to the default issuer when the key is absent, not a string, or empty.
    const QString issuer = body.value(QStringLiteral("issuer")).isString() && !jsonString(body, QStringLiteral("issuer")).isEmpty()
        ? jsonString(body, QStringLiteral("issuer"))
        : QStringLiteral("Quorvel Local");
    // 20 random bytes are 160 bits, exactly 32 base32 characters with no padding.
    const QString secret = crypto::base32Encode(crypto::randomBytes(20));
    // Issuer and email are percent-encoded separately so the colon between them stays the label
    // separator.
    const QString label = QString::fromLatin1(QUrl::toPercentEncoding(issuer)) + QLatin1Char(':')
        + QString::fromLatin1(QUrl::toPercentEncoding(c.email));
    const QString uri = QStringLiteral("otpauth://totp/%1?algorithm=SHA1&digits=6&issuer=%2&period=30&secret=%3")
                            .arg(label, QString::fromLatin1(QUrl::toPercentEncoding(issuer)), secret);
    const QString id = crypto::newUuid();
    b.db->exec(QStringLiteral("INSERT INTO auth_factors(id, user_id, friendly_name, factor_type, status, secret, "
                              "created_at, updated_at) VALUES(?,?,?,'totp','unverified',?,?,?)"),
               {id, c.userId, name, secret, b.nowIso(), b.nowIso()});
    return Response::json(200, QJsonObject{
                                   {QStringLiteral("id"), id},
                                   {QStringLiteral("type"), QStringLiteral("totp")},
                                   {QStringLiteral("friendly_name"), name},
                                   {QStringLiteral("totp"), QJsonObject{{QStringLiteral("qr_code"), qrSvg(uri)},
                                                                       {QStringLiteral("secret"), secret},
                                                                       {QStringLiteral("uri"), uri}}},
                               });
}

// Records a challenge for one of the caller's factors. Only the creation time is stored; verify
// recomputes expiry from it. The answer's expires_at is Unix seconds: created at 1000 with a 300
// second expiry gives 1300.
Response challenge(Backend &b, const Request &req, const QString &factorId)
{
    const Caller c = b.requireAuthCaller(req);
    ownFactor(b, c, factorId);
    const QString id = crypto::newUuid();
    const QDateTime at = b.now();
    b.db->exec(QStringLiteral("INSERT INTO auth_challenges(id, factor_id, created_at) VALUES(?,?,?)"),
               {id, factorId, Backend::iso(at)});
    return Response::json(200, QJsonObject{{QStringLiteral("id"), id},
                                           {QStringLiteral("type"), QStringLiteral("totp")},
                                           {QStringLiteral("expires_at"),
                                            at.toSecsSinceEpoch() + b.settings.challengeExpirySeconds}});
}

// Verifies a code against a challenge. The checks run in order: factor ownership, non-empty code,
// an unverified challenge of this factor, challenge age, the per-user wrong-code limit, then the
// code itself. On success the challenge, factor and session are updated and a new refresh token is
// issued, then the session is answered.
Response verify(Backend &b, const Request &req, const QString &factorId)
{
    const Caller c = b.requireAuthCaller(req);
    const QVariantMap factor = ownFactor(b, c, factorId);
    const QJsonObject body = req.jsonObject();
    const QString challengeId = jsonString(body, QStringLiteral("challenge_id"));
    const QString code = jsonString(body, QStringLiteral("code")).trimmed();
    if (code.isEmpty())
        authFail(400, QStringLiteral("validation_failed"), QStringLiteral("Code needs to be non-empty"));
    // verified_at IS NULL makes a challenge single-use. An empty or unknown challenge_id finds no
    // row and gets the 404.
    const auto ch = b.db->row(QStringLiteral("SELECT * FROM auth_challenges WHERE id = ? AND factor_id = ? AND verified_at IS NULL"),
                              {challengeId, factorId});
    if (!ch)
        authFail(404, QStringLiteral("mfa_factor_not_found"),
                 QStringLiteral("MFA factor with the provided challenge ID not found"));
    const QDateTime created = QDateTime::fromString(ch->value(QStringLiteral("created_at")).toString(), Qt::ISODateWithMs);
    // Strictly greater: with a 300 second expiry a challenge 300 seconds old still verifies, one
    // 301 seconds old is deleted.
    if (created.secsTo(b.now()) > b.settings.challengeExpirySeconds) {
        b.db->exec(QStringLiteral("DELETE FROM auth_challenges WHERE id = ?"), {challengeId});
        authFail(422, QStringLiteral("mfa_challenge_expired"),
                 QStringLiteral("MFA challenge %1 has expired, verify against another challenge or create a new challenge.")
                     .arg(challengeId));
    }
    // Six digits are guessed in minutes without a bound: a challenge takes
    // a few wrong codes and is then used up, and wrong codes of one user
    // within the window end in 429 whatever the challenge.
    if (b.recentEvents(QStringLiteral("code"), c.userId, b.settings.failureWindowSeconds) >= b.settings.failureLimit)
        authFail(429, QStringLiteral("over_request_rate_limit"),
                 QStringLiteral("Too many requests: too many wrong codes, please try again later"));
    // A stored secret that is not valid base32 is handled as a wrong code.
    const auto secret = crypto::base32Decode(factor.value(QStringLiteral("secret")).toString());
    if (!secret || !crypto::totpMatches(*secret, code, b.nowSecs())) {
        // Recorded before the challenge count, so every wrong code counts toward the user-wide 429
        // limit even once the challenge is used up.
        b.recordEvent(QStringLiteral("code"), c.userId);
        // With a limit of 3, wrong codes one and two are stored on the row; the third deletes it,
        // and the next attempt gets the 404.
        const int failed = ch->value(QStringLiteral("failed_attempts")).toInt() + 1;
        if (failed >= b.settings.challengeAttemptLimit)
            b.db->exec(QStringLiteral("DELETE FROM auth_challenges WHERE id = ?"), {challengeId});
        else
            b.db->exec(QStringLiteral("UPDATE auth_challenges SET failed_attempts = ? WHERE id = ?"), {failed, challengeId});
        authFail(422, QStringLiteral("mfa_verification_failed"), QStringLiteral("Invalid TOTP code entered"));
    }

    // Marking the challenge, verifying the factor, raising the session and issuing the refresh
    // token are grouped in one transaction committed only after all of them.
    Transaction tx(*b.db);
    b.db->exec(QStringLiteral("UPDATE auth_challenges SET verified_at = ? WHERE id = ?"), {b.nowIso(), challengeId});
    b.db->exec(QStringLiteral("UPDATE auth_factors SET status = 'verified', updated_at = ? WHERE id = ?"), {b.nowIso(), factorId});
    // A null or non-array amr value parses to an empty array, so the totp entry is then the only
    // one.
    QJsonArray amr = QJsonDocument::fromJson(
                         b.db->scalar(QStringLiteral("SELECT amr FROM auth_sessions WHERE id = ?"), {c.sessionId}).toString().toUtf8())
                         .array();
    // Prepended, so the newest method comes first.
    amr.prepend(QJsonObject{{QStringLiteral("method"), QStringLiteral("totp")}, {QStringLiteral("timestamp"), b.nowSecs()}});
    // The level belongs to the session, so tokens already handed out for it
    // pass aal2 checks from now on, and the next refresh says aal2.
    b.db->exec(QStringLiteral("UPDATE auth_sessions SET aal = 'aal2', amr = ? WHERE id = ?"), {compact(amr), c.sessionId});
    const QString refresh = b.issueRefreshToken(c.sessionId, c.userId, {});
    tx.commit();
    return Response::json(200, b.sessionAnswer(c.userId, c.sessionId, refresh));
}

// Unverified factors can be removed at any level; a verified one needs an aal2 session. Its
// challenges go first, then the factor. If no verified factor is left, every session of the user
// drops to aal1, not just the caller's.
Response unenrol(Backend &b, const Request &req, const QString &factorId)
{
    const Caller c = b.requireAuthCaller(req);
    const QVariantMap factor = ownFactor(b, c, factorId);
    if (factor.value(QStringLiteral("status")).toString() == QLatin1String("verified")
        && b.sessionAal(c.sessionId) != QLatin1String("aal2"))
        authFail(422, QStringLiteral("insufficient_aal"), QStringLiteral("AAL2 required to unenroll verified factor"));
    Transaction tx(*b.db);
    b.db->exec(QStringLiteral("DELETE FROM auth_challenges WHERE factor_id = ?"), {factorId});
    b.db->exec(QStringLiteral("DELETE FROM auth_factors WHERE id = ?"), {factorId});
    // Checked inside the transaction after the delete, so the factor just removed no longer
    // counts.
    if (!b.hasVerifiedFactor(c.userId))
        b.db->exec(QStringLiteral("UPDATE auth_sessions SET aal = 'aal1' WHERE user_id = ?"), {c.userId});
    tx.commit();
    return Response::json(200, QJsonObject{{QStringLiteral("id"), factorId}});
}

} // namespace factors

} // namespace localbackend
