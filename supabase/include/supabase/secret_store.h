#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace supabase {

// Where the session and the browser sign-in verifier live between runs.
// Never a plain file: the app uses the OS keychain, tests an in-memory map.
class SecretStore
{
public:
    virtual ~SecretStore();
    // Nullopt when nothing is stored under the key.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // False when the value could not be kept beyond this process.
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

// Lives as long as the object: enough for tests, where a "restart" is a
// second client handed the same store.
class MemorySecretStore : public SecretStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // For tests that look at or tamper with what was stored.
    std::optional<QString> peek(const QString &key) const;
    void put(const QString &key, const QString &value) { m_values.insert(key, value); }

private:
    QHash<QString, QString> m_values;
};

// The OS secret service through QtKeychain. When the keychain does not
// answer, values are kept in memory for this run only and one warning (never
// the value) is logged; nothing is ever written in the clear.
class KeychainSecretStore : public QObject, public SecretStore
{
    Q_OBJECT
public:
    explicit KeychainSecretStore(QString service, QObject *parent = nullptr);
    ~KeychainSecretStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // True once the keychain failed and values went to memory instead.
    bool usingMemoryFallback() const { return !m_fallback.isEmpty(); }

private:
    void warnOnce(const QString &what);

    QString m_service;
    QHash<QString, QString> m_fallback;
    bool m_warned = false;
};

} // namespace supabase
