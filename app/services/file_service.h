// Where received files are saved, the native save dialog, and revealing a
// saved file in the file manager.
#pragma once

#include <QDBusConnection>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {

class FileService {
public:
    static FileService &instance();

    // None: the caller asks for a place with the save dialog.
    QCoro::Task<std::optional<QString>> getSaveDirectory();
    // The chosen path, or none when cancelled or the dialog failed.
    QCoro::Task<std::optional<QString>> showSaveFileDialog(QString suggestedName, QString initialDirectory = {});
    // Never fails.
    QCoro::Task<> revealInFileManager(QString path);

    void setBusForTest(std::optional<QDBusConnection> bus) { bus_ = std::move(bus); }

private:
    FileService() = default;
    std::optional<QDBusConnection> bus_;
};

} // namespace quorvel
