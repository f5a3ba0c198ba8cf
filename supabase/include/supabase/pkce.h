#pragma once

#include <QString>

namespace supabase::pkce {

// 86 characters of base64url from 64 bytes of the system's random source
// (RFC 7636 allows 43 to 128 unreserved characters).
QString generateVerifier();

// BASE64URL(SHA-256(ASCII(verifier))) without padding: the "s256" method.
QString challengeFor(const QString &verifier);

} // namespace supabase::pkce
