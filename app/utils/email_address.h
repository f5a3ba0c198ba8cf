// The e-mail address rules shared by the sign-in screens and the services
// that log or check an address.
#pragma once

#include <QString>

#include <optional>

namespace quorvel {

// The e-mail field check of the sign-in, registration and forgot-password
// screens: none when acceptable, else the translation key of the message.
// The text is tested as typed, not trimmed.
std::optional<QString> validateEmail(const std::optional<QString> &text);

// Shows at most the first character and the domain of an address, so a
// log never holds it whole.
QString maskEmail(const QString &email);

} // namespace quorvel
