/*
 * The exception types keep the fields each service reports and format them into fullText. what()
 * caches that text as UTF-8 for std::exception callers. Exception supplies the message and a
 * "TypeName: message" default, which the subclasses replace with their own layouts.
 * FunctionException derives its message from the answer: an "error" string in the details object,
 * else the reason phrase, else a status line. The anonymous helpers turn JSON values into display
 * text for these strings.
 */
#include "supabase/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace supabase {

namespace {

// Objects and arrays print as compact JSON and strings print raw, without quotes; null and
// undefined fall through to "null".
QString jsonText(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // The default format has six significant digits, so 1234567 prints as "1.23457e+06" and 3.0
    // prints as "3".
    if (value.isDouble())
        return QString::number(value.toDouble());
    return QStringLiteral("null");
}

QString functionMessage(int status, const QJsonValue &details, const QString &reason)
{
    // toObject() on a value that is not an object is empty, so a bare-string details value falls
    // through to the reason phrase.
    const QJsonValue error = details.toObject().value(QStringLiteral("error"));
    if (error.isString())
        return error.toString();
    if (!reason.isEmpty())
        return reason;
    // e.g. status 500 with no error field and no reason phrase gives "Function returned status
    // 500".
    return QStringLiteral("Function returned status %1").arg(status);
}

} // namespace

Exception::Exception(QString message)
    : m_message(std::move(message))
{
}

Exception::~Exception() = default;

QString Exception::fullText() const
{
    return typeName() + QStringLiteral(": ") + m_message;
}

const char *Exception::what() const noexcept
{
    // Built on first use: the dynamic type (and so typeName()) is only
    // final once construction is over.
    if (m_what.isEmpty())
        m_what = fullText().toUtf8();
    return m_what.constData();
}

SocketException::SocketException(QString message, bool timedOut)
    : Exception(std::move(message))
    , m_timedOut(timedOut)
{
}

QString SocketException::fullText() const
{
    // A fixed prefix is used rather than typeName().
    return QStringLiteral("SocketException: ") + message();
}

AuthException::AuthException(QString message, int statusCode, QString code)
    : Exception(std::move(message))
    , m_statusCode(statusCode)
    , m_code(std::move(code))
{
}

QString AuthException::fullText() const
{
    QString text = typeName() + QStringLiteral("(message: ") + message();
    // A zero status and an empty code are left out, so a message "x" with status 0 and no code
    // prints as "<type>(message: x)".
    if (m_statusCode != 0)
        text += QStringLiteral(", statusCode: ") + QString::number(m_statusCode);
    if (!m_code.isEmpty())
        text += QStringLiteral(", code: ") + m_code;
    return text + QLatin1Char(')');
}

AuthSessionMissingException::AuthSessionMissingException()
    : AuthException(QStringLiteral("Auth session missing!"), 400, QStringLiteral("session_missing"))
{
}

PostgrestException::PostgrestException(QString message, QString code, QString details, QString hint, int status)
    : Exception(std::move(message))
    , m_code(std::move(code))
    , m_details(std::move(details))
    , m_hint(std::move(hint))
    , m_status(status)
{
}

QString PostgrestException::fullText() const
{
    // An empty details or hint prints as null; the code is printed as given.
    return QStringLiteral("PostgrestException(message: %1, code: %2, details: %3, hint: %4)")
        .arg(message(), m_code, m_details.isEmpty() ? QStringLiteral("null") : m_details,
             m_hint.isEmpty() ? QStringLiteral("null") : m_hint);
}

FunctionException::FunctionException(int status, QJsonValue details, QString reasonPhrase)
    : Exception(functionMessage(status, details, reasonPhrase))
    , m_status(status)
    , m_details(std::move(details))
    , m_reasonPhrase(std::move(reasonPhrase))
{
}

QString FunctionException::fullText() const
{
    return QStringLiteral("FunctionException(status: %1, details: %2, reasonPhrase: %3)")
        .arg(QString::number(m_status), jsonText(m_details), m_reasonPhrase);
}

StorageException::StorageException(QString message, int status, QString error)
    : Exception(std::move(message))
    , m_status(status)
    , m_error(std::move(error))
{
}

QString StorageException::fullText() const
{
    return QStringLiteral("StorageException(message: %1, statusCode: %2, error: %3)")
        .arg(message(), QString::number(m_status), m_error);
}

} // namespace supabase
