#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <optional>

namespace supabase {

// The auth server's user object, kept whole; accessors for what the app reads.
class User
{
public:
    User() = default;
    explicit User(QJsonObject json) : m_json(std::move(json)) {}

    const QJsonObject &json() const { return m_json; }
    bool isNull() const { return id().isEmpty(); }
    QString id() const;
    QString email() const;
    // Empty while the address is unconfirmed.
    QString emailConfirmedAt() const;
    QJsonObject userMetadata() const;
    QJsonObject appMetadata() const;

    bool operator==(const User &other) const { return m_json == other.m_json; }

private:
    QJsonObject m_json;
};

// What every token endpoint answers, and what is persisted between runs.
struct Session
{
    QString accessToken;
    QString tokenType = QStringLiteral("bearer");
    QString refreshToken;
    qint64 expiresIn = 0;  // seconds, as answered
    qint64 expiresAt = 0;  // seconds since the epoch
    User user;

    // Accepts the wire shape; expires_at is derived from expires_in and
    // `nowSeconds` when the answer lacks it. Nullopt unless the tokens and
    // the user id are present.
    static std::optional<Session> fromJson(const QJsonObject &json, qint64 nowSeconds);
    QJsonObject toJson() const;

    bool isExpired(qint64 nowSeconds, qint64 marginSeconds = 0) const
    {
        return expiresAt != 0 && expiresAt - marginSeconds <= nowSeconds;
    }
    bool operator==(const Session &other) const = default;
};

// The payload of a JWT, unverified: the client reads claims, the server
// checks signatures. Nullopt unless the token has three parts and the
// middle one is base64url (or base64) JSON of an object.
std::optional<QJsonObject> decodeJwtPayload(const QString &token);

} // namespace supabase

Q_DECLARE_METATYPE(supabase::Session)
