/*
 * Supplies the server's cryptographic helpers as stateless free functions: random bytes, tokens,
 * digits and ids from the system generator; base64url and base32 codecs; an equality test that
 * checks every byte once the sizes match; PBKDF2 password hashes stored as a self-describing
 * string; HMAC-SHA256 keyed hashes and HS256 JWTs; TOTP codes; and S256 PKCE challenges. signJwt
 * and verifyJwt agree only under the same secret, verifyPassword reads exactly the string
 * hashPassword writes, and totpMatches is built on totpCode.
 */
#include "crypto.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QUuid>

namespace localbackend::crypto {

// Draws each byte on its own from the operating system's generator; bounded(256) yields 0 to 255.
// A count of 0 gives an empty array.
QByteArray randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    auto *gen = QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<char>(gen->bounded(256));
    return out;
}

// With the default 32 bytes the token is 43 characters long: 256 bits cut into 6-bit symbols, with
// the padding dropped.
QString randomToken(int bytes)
{
    return QString::fromLatin1(base64Url(randomBytes(bytes)));
}

// Each digit is drawn independently, so the result always has exactly count characters and may
// begin with zeros, as in "0042".
QString randomDigits(int count)
{
    QString out;
    auto *gen = QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        out += QChar(u'0' + static_cast<char16_t>(gen->bounded(10)));
    return out;
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QByteArray base64Url(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::optional<QByteArray> fromBase64Url(const QByteArray &text)
{
    auto result = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

// Feeds bytes into a bit buffer and emits a symbol whenever at least five bits wait; any leftover
// bits are padded with zeros on the right, and no '=' is added. Example: the byte 0xFF emits 31
// ('7') and keeps 3 bits, and the tail 11100 = 28 becomes '4', giving "74".
QString base32Encode(const QByteArray &data)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString out;
    quint32 buffer = 0;
    int bits = 0;
    for (char c : data) {
        buffer = (buffer << 8) | static_cast<quint8>(c);
        bits += 8;
        while (bits >= 5) {
            out += QLatin1Char(alphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    if (bits > 0)
        out += QLatin1Char(alphabet[(buffer << (5 - bits)) & 31]);
    return out;
}

// Skips '=' and spaces, accepts either case, and returns nullopt for any other character. Trailing
// bits that do not fill a byte are dropped, so "74" gives 31<<5|28 = 1020 over 10 bits and yields
// (1020>>2)&0xff = 0xFF, with 2 bits discarded. An empty string gives an empty array, not nullopt.
std::optional<QByteArray> base32Decode(const QString &text)
{
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (QChar ch : text) {
        if (ch == u'=' || ch == u' ')
            continue;
        const char16_t c = ch.toUpper().unicode();
        int v;
        if (c >= u'A' && c <= u'Z')
            v = c - u'A';
        else if (c >= u'2' && c <= u'7')
            v = c - u'2' + 26;
        else
            return std::nullopt;
        buffer = (buffer << 5) | static_cast<quint32>(v);
        bits += 5;
        if (bits >= 8) {
            out += static_cast<char>((buffer >> (bits - 8)) & 0xff);
            bits -= 8;
        }
    }
    return out;
}

// Returns at once when the sizes differ; otherwise it ORs together the XOR of every byte pair, so
// how long it runs does not depend on where the first difference is.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Uses a fresh 16-byte salt and a 32-byte key. Both are written in standard base64 with padding,
// not base64url, so that '$' can separate the fields.
QString hashPassword(const QString &password, int iterations)
{
    const QByteArray salt = randomBytes(16);
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, password.toUtf8(), salt, iterations, 32);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

// Derives a key of the stored key's length from the stored salt and iteration count, so a hash
// made with any count still verifies. A wrong prefix, a field count other than four, or a count
// that is not positive returns false.
bool verifyPassword(const QString &password, const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations <= 0)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, password.toUtf8(), salt, iterations, expected.size());
    return constantTimeEquals(key, expected);
}

QString keyedHash(const QByteArray &secret, const QString &value)
{
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(value.toUtf8(), secret, QCryptographicHash::Sha256).toHex());
}

QString signJwt(const QJsonObject &claims, const QByteArray &secret)
{
    const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray payload = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray signingInput = header + '.' + payload;
    const QByteArray sig = QMessageAuthenticationCode::hash(signingInput, secret, QCryptographicHash::Sha256);
    return QString::fromLatin1(signingInput + '.' + base64Url(sig));
}

// The status stays Malformed for a part count other than three, bad base64url, JSON that is not an
// object, or any alg other than HS256. Claims are taken only after the signature matches, so an
// Expired result still carries them. An exp that is missing or not a number counts as Expired, and
// exp must be strictly later than nowSeconds.
JwtResult verifyJwt(const QString &token, const QByteArray &secret, qint64 nowSeconds)
{
    JwtResult result;
    const QByteArray raw = token.toLatin1();
    const QList<QByteArray> parts = raw.split('.');
    if (parts.size() != 3)
        return result;
    const auto header = fromBase64Url(parts[0]);
    const auto payload = fromBase64Url(parts[1]);
    const auto sig = fromBase64Url(parts[2]);
    if (!header || !payload || !sig)
        return result;
    const QJsonDocument headerDoc = QJsonDocument::fromJson(*header);
    const QJsonDocument payloadDoc = QJsonDocument::fromJson(*payload);
    if (!headerDoc.isObject() || !payloadDoc.isObject())
        return result;
    if (headerDoc.object().value(QStringLiteral("alg")).toString() != QLatin1String("HS256"))
        return result;
    const QByteArray expected = QMessageAuthenticationCode::hash(
        parts[0] + '.' + parts[1], secret, QCryptographicHash::Sha256);
    if (!constantTimeEquals(expected, *sig)) {
        result.status = JwtStatus::BadSignature;
        return result;
    }
    result.claims = payloadDoc.object();
    const QJsonValue exp = result.claims.value(QStringLiteral("exp"));
    if (!exp.isDouble() || static_cast<qint64>(exp.toDouble()) <= nowSeconds) {
        result.status = JwtStatus::Expired;
        return result;
    }
    result.status = JwtStatus::Valid;
    return result;
}

QString totpCode(const QByteArray &secret, qint64 unixSeconds, int stepOffset)
{
    // The step counter is floor(seconds / 30) moved by the offset. For example, 59 s gives 1, and
    // with stepOffset -1 it gives 0. It is written as 8 big-endian bytes.
    const quint64 counter = static_cast<quint64>(unixSeconds / 30 + stepOffset);
    QByteArray msg(8, '\0');
    for (int i = 7, shift = 0; i >= 0; --i, shift += 8)
        msg[i] = static_cast<char>((counter >> shift) & 0xff);
    const QByteArray mac = QMessageAuthenticationCode::hash(msg, secret, QCryptographicHash::Sha1);
    // The low nibble of the last MAC byte picks where the 4 bytes are read. The SHA-1 MAC has 20
    // bytes and the offset is at most 15, so offset + 3 stays inside it. The top bit is cleared
    // before the value is taken mod 10^6 and zero-padded to 6 digits.
    const int offset = mac[mac.size() - 1] & 0x0f;
    const quint32 binary = ((static_cast<quint8>(mac[offset]) & 0x7f) << 24)
        | (static_cast<quint8>(mac[offset + 1]) << 16) | (static_cast<quint8>(mac[offset + 2]) << 8)
        | static_cast<quint8>(mac[offset + 3]);
    return QStringLiteral("%1").arg(binary % 1000000, 6, 10, QLatin1Char('0'));
}

// Accepts the code of the previous, current or next 30 s step. All three are always compared, with
// no early exit.
bool totpMatches(const QByteArray &secret, const QString &code, qint64 unixSeconds)
{
    if (code.size() != 6)
        return false;
    bool match = false;
    for (int step = -1; step <= 1; ++step)
        match |= constantTimeEquals(totpCode(secret, unixSeconds, step).toLatin1(), code.toLatin1());
    return match;
}

QString pkceChallenge(const QString &verifier)
{
    return QString::fromLatin1(
        base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)));
}

} // namespace localbackend::crypto
