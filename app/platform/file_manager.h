// Shows a file in the desktop's file manager: the file manager's D-Bus
// interface selects it in its folder; without one, the folder is opened.
// Paths travel as URIs or arguments, never through a shell.
#pragma once

#include <QDBusConnection>
#include <QString>

#include <qcoro/qcorotask.h>

namespace quorvel {

class FileManager {
public:
    // True when the file manager took the request or the folder was opened.
    static QCoro::Task<bool> showItem(QString path, QDBusConnection bus = QDBusConnection::sessionBus());
};

} // namespace quorvel
