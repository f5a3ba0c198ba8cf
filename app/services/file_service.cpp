#include "file_service.h"

#include "platform/file_manager.h"
#include "providers/preference_store.h"

#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QWindow>

#include <qcoro/qcorosignal.h>

namespace quorvel {

namespace {
bool askWhereToSave()
{
    const auto value = PreferenceStore::app().readString(QStringLiteral("ask_where_to_save_files"));
    return value && (value->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || *value == u"1");
}
// Every file dialog of the program is Qt's widget dialog: it needs no
// desktop platform theme and no QML module beyond what the window already
// uses, takes a typed path in its name field, and chooses several files at
// once. A desktop's own dialog takes its place where the platform theme
// offers one.
//
// It is shown and awaited rather than run in a nested event loop: a loop
// started from a click handler of a view lets the network, timers and a
// route change destroy that view while its handler is still on the stack.
// Answers the chosen paths, empty when cancelled.
QCoro::Task<QStringList> runDialog(QFileDialog *opened)
{
    QPointer<QFileDialog> dialog(opened);
    dialog->setWindowModality(Qt::ApplicationModal);
    if (QWindow *over = QGuiApplication::focusWindow()) {
        // A window manager places and stacks it over the program's window.
        dialog->winId();
        if (QWindow *own = dialog->windowHandle())
            own->setTransientParent(over);
    }
    dialog->show();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return {};
    dialog->deleteLater();
    if (result != QDialog::Accepted)
        co_return {};
    co_return dialog->selectedFiles();
}

// The folder received files go to when nobody is asked; empty when there is
// neither a home folder nor a platform downloads folder.
QString downloadsFolder()
{
    QString home = qEnvironmentVariable("USERPROFILE");
    if (home.isEmpty())
        home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return QDir::toNativeSeparators(QDir(home).filePath(QString::fromUtf8("Downloads/quorvel")));
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        return {};
    return QDir::toNativeSeparators(QDir(downloads).filePath(QString::fromUtf8("quorvel")));
}

// Where a save dialog opens: the folder the caller names, else the downloads
// folder, else home, the first that exists. Given only a bare file name the
// dialog would open in the process's working folder, the program's own data.
QString saveDialogStart(const QString &initialDirectory)
{
    for (const QString &folder : {initialDirectory, downloadsFolder()}) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return QFileInfo(folder).absoluteFilePath();
    }
    return QDir::homePath();
}

} // namespace

FileService &FileService::instance()
{
    static FileService service;
    return service;
}

QCoro::Task<std::optional<QString>> FileService::getSaveDirectory()
{
    if (askWhereToSave())
        co_return std::nullopt;
    const QString folder = downloadsFolder();
    if (folder.isEmpty())
        co_return std::nullopt;
    co_return folder;
}

QCoro::Task<std::optional<QString>> FileService::showSaveFileDialog(QString suggestedName, QString initialDirectory)
{
    if (saveDialog_)
        co_return saveDialog_(suggestedName, initialDirectory);
    try {
        const QString start = QDir(saveDialogStart(initialDirectory)).filePath(suggestedName);
        auto *dialog = new QFileDialog(nullptr, QString(), start, QString::fromUtf8("All Files (*)"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        const QStringList chosen = co_await runDialog(dialog);
        if (chosen.isEmpty() || chosen.constFirst().isEmpty())
            co_return std::nullopt;
        co_return chosen.constFirst();
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<QStringList> FileService::showOpenFilesDialog(QString nameFilter)
{
    auto *dialog = new QFileDialog(nullptr, QString(), QDir::homePath(),
                                   nameFilter.isEmpty() ? QString::fromUtf8("All Files (*)") : nameFilter);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    co_return co_await runDialog(dialog);
}

QCoro::Task<> FileService::revealInFileManager(QString path)
{
    try {
        co_await FileManager::showItem(path, bus_.value_or(QDBusConnection::sessionBus()));
    } catch (...) {
    }
}

} // namespace quorvel
