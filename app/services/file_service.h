// Where received files are saved, the file dialogs (choosing files to send
// or attach, and where to save one), and revealing a saved file in the file
// manager.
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
    // The chosen path, or none when cancelled or the dialog failed. Opens in
    // `initialDirectory`, else the downloads folder, else home (the first
    // that exists), with the suggested name filled in.
    QCoro::Task<std::optional<QString>> showSaveFileDialog(QString suggestedName, QString initialDirectory = {});
    // Existing files chosen by the user, starting in the home folder; empty
    // when cancelled. `nameFilter` is a dialog filter such as
    // "Images (*.png *.jpg)"; empty: any file.
    QCoro::Task<QStringList> showOpenFilesDialog(QString nameFilter = {});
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
