#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace localbackend::crypto {

QByteArray randomBytes(int count);
QString randomToken(int bytes = 32);          // base64url, no padding
QString randomDigits(int count);              // leading zeros allowed
QString newUuid();

QByteArray base64Url(const QByteArray &data);
std::optional<QByteArray> fromBase64Url(const QByteArray &text);
QString base32Encode(const QByteArray &data);
std::optional<QByteArray> base32Decode(const QString &text);

bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

// "pbkdf2-sha256$<iterations>$<salt b64>$<key b64>"
QString hashPassword(const QString &password, int iterations);
bool verifyPassword(const QString &password, const QString &stored);

// HMAC-SHA256 under the server's secret, hex: how short codes are kept.
QString keyedHash(const QByteArray &secret, const QString &value);

QString signJwt(const QJsonObject &claims, const QByteArray &secret);
enum class JwtStatus { Valid, Malformed, BadSignature, Expired };
struct JwtResult {
    JwtStatus status = JwtStatus::Malformed;
    QJsonObject claims;
};
JwtResult verifyJwt(const QString &token, const QByteArray &secret, qint64 nowSeconds);

// RFC 6238: SHA-1, 6 digits, 30 s steps.
QString totpCode(const QByteArray &secret, qint64 unixSeconds, int stepOffset = 0);
bool totpMatches(const QByteArray &secret, const QString &code, qint64 unixSeconds);

// S256 PKCE challenge of a verifier.
QString pkceChallenge(const QString &verifier);

} // namespace localbackend::crypto
