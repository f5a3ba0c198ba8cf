/*
 * Shows a file by asking the file manager's ShowItems method over D-Bus to select it in its
 * folder. When the bus is not connected, the call errs, or no reply comes within 3000 ms, it opens
 * the file's containing folder instead.
 */
#include "file_manager.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <qcoro/qcorodbus.h>

namespace quorvel {

QCoro::Task<bool> FileManager::showItem(QString path, QDBusConnection bus)
{
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("/org/freedesktop/FileManager1"),
                                                           QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("ShowItems"));
        // Fully encoded: a '#' or '?' in a name must not cut the URI short.
        call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
        const QDBusMessage reply = co_await bus.asyncCall(call, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            co_return true;
    }
    // Opens the parent folder, not the file itself, because opening the file would start its
    // default application instead of showing where it is.
    co_return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

} // namespace quorvel
