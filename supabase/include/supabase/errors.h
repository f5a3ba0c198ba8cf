#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <exception>

namespace supabase {

// Every failure of the client is one of these. typeName() is what the app's
// crash filter and screens key on; message() is the English text a user may
// see; fullText() is the "Type(message: ..., ...)" form shown where a screen
// passes the failure's whole text.
class Exception : public std::exception
{
public:
    explicit Exception(QString message);
    ~Exception() override;

    virtual QString typeName() const = 0;
    virtual QString fullText() const;
    const QString &message() const { return m_message; }
    const char *what() const noexcept override;

private:
    QString m_message;
    mutable QByteArray m_what;
};

// The connection failed: refused, dropped, or silent past the inactivity
// time-out. Raised by the table, procedure and function calls.
class SocketException : public Exception
{
public:
    explicit SocketException(QString message, bool timedOut = false);
    QString typeName() const override { return QStringLiteral("SocketException"); }
    QString fullText() const override;
    bool timedOut() const { return m_timedOut; }

private:
    bool m_timedOut;
};

class AuthException : public Exception
{
public:
    AuthException(QString message, int statusCode = 0, QString code = {});
    QString typeName() const override { return QStringLiteral("AuthException"); }
    QString fullText() const override;
    // HTTP status, or 0 when no answer arrived.
    int statusCode() const { return m_statusCode; }
    // The server's error_code ("invalid_credentials", "weak_password", ...).
    const QString &code() const { return m_code; }

private:
    int m_statusCode;
    QString m_code;
};

// The auth server answered with a refusal.
class AuthApiException : public AuthException
{
public:
    using AuthException::AuthException;
    QString typeName() const override { return QStringLiteral("AuthApiException"); }
};

// The auth server could not be reached, or answered 502/503/504: worth
// trying again later.
class AuthRetryableFetchException : public AuthException
{
public:
    using AuthException::AuthException;
    QString typeName() const override { return QStringLiteral("AuthRetryableFetchException"); }
};

// An operation needs a session and there is none.
class AuthSessionMissingException : public AuthException
{
public:
    AuthSessionMissingException();
    QString typeName() const override { return QStringLiteral("AuthSessionMissingException"); }
};

// A table or procedure call was refused; the fields are the REST layer's
// error object (code "PGRST116", "23505", "42501", ...).
class PostgrestException : public Exception
{
public:
    PostgrestException(QString message, QString code, QString details, QString hint, int status);
    QString typeName() const override { return QStringLiteral("PostgrestException"); }
    QString fullText() const override;
    const QString &code() const { return m_code; }
    const QString &details() const { return m_details; }
    const QString &hint() const { return m_hint; }
    int status() const { return m_status; }

private:
    QString m_code;
    QString m_details;
    QString m_hint;
    int m_status;
};

// A server function answered outside 2xx; details is its decoded body
// (JSON when it parses, the text otherwise).
class FunctionException : public Exception
{
public:
    FunctionException(int status, QJsonValue details, QString reasonPhrase);
    QString typeName() const override { return QStringLiteral("FunctionException"); }
    QString fullText() const override;
    int status() const { return m_status; }
    const QJsonValue &details() const { return m_details; }
    const QString &reasonPhrase() const { return m_reasonPhrase; }

private:
    int m_status;
    QJsonValue m_details;
    QString m_reasonPhrase;
};

// A local file could not be read or written during a transfer, or a
// download did not end with the bytes it announced.
class FileTransferException : public Exception
{
public:
    using Exception::Exception;
    QString typeName() const override { return QStringLiteral("FileTransferException"); }
};

// The storage API refused (an upload to an existing key, a missing bucket,
// a key outside the caller's folder). error() is its short code
// ("Duplicate", "Unauthorized", ...).
class StorageException : public Exception
{
public:
    StorageException(QString message, int status, QString error);
    QString typeName() const override { return QStringLiteral("StorageException"); }
    QString fullText() const override;
    int status() const { return m_status; }
    const QString &error() const { return m_error; }

private:
    int m_status;
    QString m_error;
};

} // namespace supabase
