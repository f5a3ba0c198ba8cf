// Puts the tray icon's image file on disk and answers its path: the
// packaged icon copied into the application-support folder (rewritten at
// every call, so a new version's icon replaces the old one), else an icon
// file beside the executable, else nothing.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

class TrayIconLoader {
public:
    struct Sources {
        // The per-user application-support folder; empty: none.
        QString supportFolder;
        // The running executable's resolved path.
        QString executablePath;
        // Packaged assets tried in turn for the copy.
        QStringList packagedAssets;
    };

    static Sources defaultSources();
    static std::optional<QString> ensureTrayIconOnDisk(const Sources &sources);
    static std::optional<QString> ensureTrayIconOnDisk() { return ensureTrayIconOnDisk(defaultSources()); }
};

} // namespace quorvel
