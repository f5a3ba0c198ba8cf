/*
 * Backs the preference interface with an INI file or an in-memory hash, and shares one
 * process-wide store that is created lazily unless setApp replaced it first. Booleans sit on top
 * of the string calls as the literal texts "true" and "false", so every store gets them without
 * code of its own.
 */
#include "preference_store.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace quorvel {

namespace {
std::shared_ptr<PreferenceStore> &appStore()
{
    static std::shared_ptr<PreferenceStore> store;
    return store;
}
} // namespace

PreferenceStore &PreferenceStore::app()
{
    auto &store = appStore();
    // Created on first use at the default path; a store given through setApp beforehand takes its
    // place.
    if (!store)
        store = std::make_shared<SettingsPreferenceStore>(SettingsPreferenceStore::defaultPath());
    return *store;
}

void PreferenceStore::setApp(std::shared_ptr<PreferenceStore> store) { appStore() = std::move(store); }

std::optional<bool> PreferenceStore::readBool(const QString &key)
{
    const std::optional<QString> text = readString(key);
    // An absent key (nullopt) and any other text, such as "True" or "1", match neither branch.
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

bool PreferenceStore::writeBool(const QString &key, bool value)
{
    return writeString(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

SettingsPreferenceStore::SettingsPreferenceStore(QString filePath) : filePath_(std::move(filePath)) {}

QString SettingsPreferenceStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/preferences.ini");
}

std::optional<QString> SettingsPreferenceStore::readString(const QString &key)
{
    // A fresh QSettings per call reads the file as it is now, so writes made through another
    // instance are seen.
    QSettings settings(filePath_, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError || !settings.contains(key))
        return std::nullopt;
    return settings.value(key).toString();
}

bool SettingsPreferenceStore::writeString(const QString &key, const QString &value)
{
    // The folder is created before the first write; if that fails nothing is written.
    if (!QDir().mkpath(QFileInfo(filePath_).absolutePath()))
        return false;
    QSettings settings(filePath_, QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool SettingsPreferenceStore::remove(const QString &key)
{
    // With no file there is nothing to remove, so this succeeds without creating one.
    if (!QFileInfo::exists(filePath_))
        return true;
    QSettings settings(filePath_, QSettings::IniFormat);
    settings.remove(key);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

std::optional<QString> MemoryPreferenceStore::readString(const QString &key)
{
    auto it = values.constFind(key);
    if (it == values.constEnd())
        return std::nullopt;
    return *it;
}

bool MemoryPreferenceStore::writeString(const QString &key, const QString &value)
{
    if (!writable)
        return false;
    values.insert(key, value);
    return true;
}

bool MemoryPreferenceStore::remove(const QString &key)
{
    if (!writable)
        return false;
    values.remove(key);
    return true;
}

} // namespace quorvel
