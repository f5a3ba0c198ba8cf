#include "email_address.h"

#include <QRegularExpression>

namespace quorvel {

std::optional<QString> validateEmail(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return QStringLiteral("auth.login.enterEmail");
    // The accepted language is the one of ^[\w-\.]+@([\w-]+\.)+[\w-]{2,4}$
    // read as ECMAScript: the hyphen is literal and "$" is the true end, so
    // a final line break does not pass (PCRE's "$" would let it through).
    // \w stays ASCII because Unicode properties are not switched on.
    static const QRegularExpression pattern(QStringLiteral(R"(\A[\w\-.]+@(?:[\w\-]+\.)+[\w\-]{2,4}\z)"));
    if (!pattern.match(*text).hasMatch())
        return QStringLiteral("auth.login.validEmail");
    return std::nullopt;
}

QString maskEmail(const QString &email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at < 0)
        return email.isEmpty() ? QString() : QStringLiteral("***");
    const QString local = email.left(at);
    return (local.isEmpty() ? QString() : local.left(1)) + QStringLiteral("***") + email.mid(at);
}

} // namespace quorvel
