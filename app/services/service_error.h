// The failure a core service raises: an English message that screens show
// as it stands.
#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace quorvel {

class ServiceError : public std::runtime_error {
public:
    explicit ServiceError(const QString &message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString &message() const { return message_; }

private:
    QString message_;
};

// The desktop's browser could not be opened; reason() is the opener's word.
class BrowserNotOpened : public ServiceError {
public:
    explicit BrowserNotOpened(const QString &reason)
        : ServiceError(QStringLiteral("Could not open browser for authentication: ") + reason), reason_(reason)
    {
    }
    const QString &reason() const { return reason_; }

private:
    QString reason_;
};

} // namespace quorvel
