// The local key-value preference store: text and boolean values under fixed
// keys, each key owned by one service.
#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace quorvel {

class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;
    // Nothing when the key holds no value or the store cannot be read.
    virtual std::optional<QString> readString(const QString &key) = 0;
    // False when the value could not be written through to disk.
    virtual bool writeString(const QString &key, const QString &value) = 0;
    // Removing a key that holds nothing succeeds; false when the store
    // could not be written.
    virtual bool remove(const QString &key) = 0;

    // Booleans are kept as the texts "true" and "false". Nothing when the key
    // holds no value or another text, so the owner applies its default.
    std::optional<bool> readBool(const QString &key);
    bool readBool(const QString &key, bool fallback) { return readBool(key).value_or(fallback); }
    bool writeBool(const QString &key, bool value);

    // The process-wide store in the per-user application-support folder.
    static PreferenceStore &app();
    // Replaces the process-wide store (tests, or a fuller store later).
    static void setApp(std::shared_ptr<PreferenceStore> store);
};

// An INI file written through on every change.
class SettingsPreferenceStore final : public PreferenceStore {
public:
    explicit SettingsPreferenceStore(QString filePath);
    std::optional<QString> readString(const QString &key) override;
    bool writeString(const QString &key, const QString &value) override;
    bool remove(const QString &key) override;

    // <application-support folder>/preferences.ini
    static QString defaultPath();

private:
    QString filePath_;
};

// Kept in memory only; `writable` false makes every write fail.
class MemoryPreferenceStore final : public PreferenceStore {
public:
    std::optional<QString> readString(const QString &key) override;
    bool writeString(const QString &key, const QString &value) override;
    bool remove(const QString &key) override;

    QHash<QString, QString> values;
    bool writable = true;
};

} // namespace quorvel
