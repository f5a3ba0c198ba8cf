#include "file_service.h"

#include "platform/file_manager.h"
#include "providers/preference_store.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace quorvel {

namespace {
bool askWhereToSave()
{
    const auto value = PreferenceStore::app().readString(QStringLiteral("ask_where_to_save_files"));
    return value && (value->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || *value == u"1");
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
    QString home = qEnvironmentVariable("USERPROFILE");
    if (home.isEmpty())
        home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        co_return QDir::toNativeSeparators(QDir(home).filePath(QString::fromUtf8("Downloads/quorvel")));
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        co_return std::nullopt;
    co_return QDir::toNativeSeparators(QDir(downloads).filePath(QString::fromUtf8("quorvel")));
}

QCoro::Task<std::optional<QString>> FileService::showSaveFileDialog(QString suggestedName, QString initialDirectory)
{
    if (saveDialog_)
        co_return saveDialog_(suggestedName, initialDirectory);
    try {
        const QString start = initialDirectory.isEmpty() ? suggestedName : QDir(initialDirectory).filePath(suggestedName);
        const QString chosen =
            QFileDialog::getSaveFileName(nullptr, QString(), start, QString::fromUtf8("All Files (*)"));
        if (chosen.isEmpty())
            co_return std::nullopt;
        co_return chosen;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<> FileService::revealInFileManager(QString path)
{
    try {
        co_await FileManager::showItem(path, bus_.value_or(QDBusConnection::sessionBus()));
    } catch (...) {
    }
}

} // namespace quorvel
