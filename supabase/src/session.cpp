/*
 * Wraps the JSON of a signed-in user and session: User reads named fields on demand from its
 * stored object, and Session converts to and from the token response JSON, filling expires_at when
 * only expires_in is given. decodeJwtPayload extracts the claims object from the middle part of a
 * three-part token without checking its signature.
 */
#include "supabase/session.h"

#include <QJsonDocument>
#include <QStringList>

namespace supabase {

QString User::id() const
{
    return m_json.value(QStringLiteral("id")).toString();
}

QString User::email() const
{
    return m_json.value(QStringLiteral("email")).toString();
}

QString User::emailConfirmedAt() const
{
    return m_json.value(QStringLiteral("email_confirmed_at")).toString();
}

QJsonObject User::userMetadata() const
{
    return m_json.value(QStringLiteral("user_metadata")).toObject();
}

QJsonObject User::appMetadata() const
{
    return m_json.value(QStringLiteral("app_metadata")).toObject();
}

// Returns nullopt unless both tokens are non-empty and a non-null user is present. The time is
// passed in so the expiry can be computed against a given clock.
std::optional<Session> Session::fromJson(const QJsonObject &json, qint64 nowSeconds)
{
    Session session;
    session.accessToken = json.value(QStringLiteral("access_token")).toString();
    session.refreshToken = json.value(QStringLiteral("refresh_token")).toString();
    const QString type = json.value(QStringLiteral("token_type")).toString();
    // An absent or empty token_type keeps the default tokenType of Session.
    if (!type.isEmpty())
        session.tokenType = type;
    session.expiresIn = json.value(QStringLiteral("expires_in")).toInteger();
    session.expiresAt = json.value(QStringLiteral("expires_at")).toInteger();
    // Only when the response carries no absolute expiry: e.g. now 1000 and expires_in 3600 give
    // expires_at 4600.
    if (session.expiresAt == 0 && session.expiresIn > 0)
        session.expiresAt = nowSeconds + session.expiresIn;
    session.user = User(json.value(QStringLiteral("user")).toObject());
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty() || session.user.isNull())
        return std::nullopt;
    return session;
}

// Writes back the same keys fromJson reads, including the computed expires_at, so a stored session
// can be parsed again.
QJsonObject Session::toJson() const
{
    return QJsonObject{
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("token_type"), tokenType},
        {QStringLiteral("expires_in"), expiresIn},
        {QStringLiteral("expires_at"), expiresAt},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("user"), user.json()},
    };
}

std::optional<QJsonObject> decodeJwtPayload(const QString &token)
{
    // A token must have exactly three dot-separated parts; only the middle one is decoded.
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    QByteArray payload = parts.at(1).toLatin1();
    // Restores the padding that URL-safe tokens omit: a 22-character segment gains two '=' to
    // reach 24.
    while (payload.size() % 4 != 0)
        payload.append('=');
    // Either alphabet: '-'/'_' and '+'/'/' never mix in one token.
    payload.replace('-', '+').replace('_', '/');
    // Any character outside the alphabet makes decoding fail rather than being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded, &error);
    // Valid JSON that is not an object, such as an array, is rejected too.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace supabase
