/*
 * Keeps secrets in an in-memory map behind SecretStore's coroutine interface: each call completes
 * without waiting, write always reports success, and peek reads synchronously, returning nullopt
 * for an absent key.
 */
#include "supabase/secret_store.h"

namespace supabase {

SecretStore::~SecretStore() = default;

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString key)
{
    co_return peek(key);
}

QCoro::Task<bool> MemorySecretStore::write(QString key, QString value)
{
    m_values.insert(key, value);
    co_return true;
}

QCoro::Task<> MemorySecretStore::remove(QString key)
{
    m_values.remove(key);
    co_return;
}

std::optional<QString> MemorySecretStore::peek(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    return *it;
}

} // namespace supabase
