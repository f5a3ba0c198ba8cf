// Where received files are saved, the native save dialog, and revealing a
// saved file in the file manager.
#pragma once

#include <QDBusConnection>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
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
    // Answers the save dialog in tests (suggested name, starting folder);
    // empty: the real dialog.
    using SaveDialog = std::function<std::optional<QString>(const QString &suggestedName, const QString &initialDirectory)>;
    void setSaveDialogForTest(SaveDialog dialog) { saveDialog_ = std::move(dialog); }

private:
    FileService() = default;
    std::optional<QDBusConnection> bus_;
    SaveDialog saveDialog_;
};

} // namespace quorvel
