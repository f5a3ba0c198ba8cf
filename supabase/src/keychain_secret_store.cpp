/*
 * KeychainSecretStore keeps secrets in the system keychain through QtKeychain jobs, each awaited
 * on its finished signal. A failed write keeps the value in the in-memory fallback map, which read
 * checks first. The first failure is logged once per store. A QPointer checked after each await
 * keeps the coroutine from touching a store destroyed while it waited.
 */
#include "supabase/secret_store.h"

#include <QLoggingCategory>
#include <QPointer>

#include <QCoro/QCoroSignal>

#include <qt6keychain/keychain.h>

#include <memory>

Q_LOGGING_CATEGORY(lcSecrets, "quorvel.secrets")

namespace supabase {

namespace {

template<typename JobT>
std::unique_ptr<JobT, QScopedPointerDeleteLater> makeJob(const QString &service, const QString &key)
{
    // Auto-delete is off and deletion goes through deleteLater, so the job outlives finished and
    // its error and data can still be read after the await.
    std::unique_ptr<JobT, QScopedPointerDeleteLater> job(new JobT(service));
    job->setAutoDelete(false);
    job->setKey(key);
    return job;
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
{
}

KeychainSecretStore::~KeychainSecretStore() = default;

void KeychainSecretStore::warnOnce(const QString &what)
{
    if (m_warned)
        return;
    m_warned = true;
    qCWarning(lcSecrets).noquote() << "The secret store did not answer (" + what
            + "); the sign-in is kept in memory for this run only and will not be remembered.";
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key)
{
    // A value that could not reach the keychain this run is the newest one.
    if (const auto it = m_fallback.constFind(key); it != m_fallback.cend())
        co_return *it;
    QPointer<KeychainSecretStore> self(this);
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    // The store was destroyed during the wait; report nothing found.
    if (!self)
        co_return std::nullopt;
    switch (job->error()) {
    case QKeychain::NoError:
        co_return job->textData();
    case QKeychain::EntryNotFound:
        co_return std::nullopt;
    default:
        // Any other error is treated as not found, after the one-time warning.
        warnOnce(job->errorString());
        co_return std::nullopt;
    }
}

QCoro::Task<bool> KeychainSecretStore::write(QString key, QString value)
{
    QPointer<KeychainSecretStore> self(this);
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (!self)
        co_return false;
    if (job->error() == QKeychain::NoError) {
        m_fallback.remove(key);
        co_return true;
    }
    warnOnce(job->errorString());
    // The value is kept in memory and false is returned; a later successful write of the key
    // clears this entry.
    m_fallback.insert(key, value);
    co_return false;
}

QCoro::Task<> KeychainSecretStore::remove(QString key)
{
    // Cleared before the job starts, so a read during the delete does not return the old value.
    m_fallback.remove(key);
    QPointer<KeychainSecretStore> self(this);
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (!self)
        co_return;
    // A missing entry already counts as removed, so only other errors warn.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        warnOnce(job->errorString());
}

} // namespace supabase
