/*
 * Puts a tray icon file on disk and answers its path, trying candidates in a fixed order.
 * supportCopy deletes any existing copy in the support folder, reads the first packaged asset that
 * yields bytes, and writes it through QSaveFile. ensureTrayIconOnDisk takes that copy when it
 * works. Otherwise it tries two fixed paths under the executable's folder, then, on Windows only,
 * a path inside a package installation folder. A candidate is accepted only when usable() finds a
 * regular file with at least one byte, so an empty or half-written file is never answered.
 */
#include "tray_icon_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace quorvel {

namespace {

// Directories, missing paths and zero-byte files all fail, so a truncated icon falls through to
// the next candidate.
bool usable(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

std::optional<QString> supportCopy(const TrayIconLoader::Sources &sources)
{
    if (sources.supportFolder.isEmpty())
        return std::nullopt;
    const QString path = QDir(sources.supportFolder).filePath(QStringLiteral("app_icon.ico"));
    // If the deletion fails, the old file remains, the copy block below is skipped, and that
    // existing file is answered when it is non-empty.
    if (QFileInfo::exists(path))
        QFile::remove(path); // a failed deletion is ignored
    if (!QFileInfo::exists(path)) {
        QByteArray bytes;
        // Assets are tried in order; one that opens but reads empty does not stop the loop, so the
        // next asset is read in its place.
        for (const QString &asset : sources.packagedAssets) {
            QFile file(asset);
            if (file.open(QIODevice::ReadOnly)) {
                bytes = file.readAll();
                if (!bytes.isEmpty())
                    break;
            }
        }
        // With no bytes from any asset, or a folder that cannot be created, there is no copy and
        // the caller falls back to the executable's folder.
        if (bytes.isEmpty() || !QDir().mkpath(sources.supportFolder))
            return std::nullopt;
        QSaveFile out(path);
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // or short write leaves no partial icon at the path.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            return std::nullopt;
    }
    if (usable(path))
        return path;
    return std::nullopt;
}

} // namespace

TrayIconLoader::Sources TrayIconLoader::defaultSources()
{
    Sources sources;
    sources.supportFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    sources.executablePath = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    sources.packagedAssets = {QStringLiteral(":/windows/runner/resources/icon.ico"),
                              QStringLiteral(":/assets/app_icon.ico")};
    return sources;
}

std::optional<QString> TrayIconLoader::ensureTrayIconOnDisk(const Sources &sources)
{
    if (auto copy = supportCopy(sources))
        return copy;
    if (sources.executablePath.isEmpty())
        return std::nullopt;
    const QString folder = QFileInfo(sources.executablePath).absolutePath();
    // The executable's folder from absolutePath() has no trailing separator, hence the leading
    // slash on each relative path.
    for (const QString &relative : {QStringLiteral("/resources/icon.ico"),
                                    QStringLiteral("/data/vantrell_assets/windows/runner/resources/icon.ico")}) {
        if (usable(folder + relative))
            return folder + relative;
    }
#ifdef Q_OS_WIN
    // An installation from a package keeps its assets under the package folder.
    if (sources.executablePath.contains(QLatin1String("WindowsApps"))) {
        // Converting to native separators lets the backslash-form file name be cut out, leaving
        // the package folder as the base.
        QString base = QDir::toNativeSeparators(sources.executablePath);
        base.remove(QStringLiteral("\\quorvel.exe"));
        const QString path = base + QStringLiteral("\\data\\vantrell_assets\\windows\\runner\\resources\\icon.ico");
        if (usable(path))
            return path;
    }
#endif
    return std::nullopt;
}

} // namespace quorvel
