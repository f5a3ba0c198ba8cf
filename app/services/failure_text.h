// The text a failure is shown or logged with, whoever raised it.
#pragma once

#include <QString>
#include <QStringList>

#include <exception>

namespace quorvel {

// The failure's full text form: a backend client failure as the client
// writes it, a failure raised with a message as "Exception: " + message.
QString failureText(std::exception_ptr failure);

// The translated text of a key with positional arguments; a name of its own
// because inside a QObject a bare tr() is the class's.
QString trKey(const QString &key, const QStringList &arguments = {});

} // namespace quorvel
