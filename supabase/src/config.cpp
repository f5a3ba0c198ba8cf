/*
 * Config normalises a base URL and builds each service endpoint by appending a fixed path prefix
 * to it. The constructor strips trailing slashes, the query and the fragment, so withPath can
 * simply concatenate. Names that go into one path segment are percent-encoded by encodeComponent
 * first. sharedNetworkAccessManager makes one manager on demand, parented to the application.
 */
#include "supabase/config.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>

namespace supabase {

Config::Config(QUrl baseUrl, QString anonKey)
    : m_baseUrl(std::move(baseUrl))
    , m_anonKey(std::move(anonKey))
{
    QString path = m_baseUrl.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    m_baseUrl.setPath(path);
    m_baseUrl.setQuery(QString());
    m_baseUrl.setFragment(QString());
}

bool Config::isValid() const
{
    return m_baseUrl.isValid() && !m_baseUrl.host().isEmpty() && !m_anonKey.isEmpty()
        && (m_baseUrl.scheme() == QLatin1String("http") || m_baseUrl.scheme() == QLatin1String("https"));
}

QUrl Config::withPath(const QString &suffix) const
{
    QUrl url = m_baseUrl;
    // TolerantMode reads the escapes made by encodeComponent as escapes rather than as literal
    // percent signs.
    url.setPath(m_baseUrl.path() + suffix, QUrl::TolerantMode);
    return url;
}

QUrl Config::authUrl(const QString &path) const
{
    return withPath(QStringLiteral("/auth/v1") + path);
}

QUrl Config::restUrl(const QString &table) const
{
    if (table.isEmpty())
        return withPath(QStringLiteral("/rest/v1"));
    return withPath(QStringLiteral("/rest/v1/") + QString::fromLatin1(encodeComponent(table)));
}

QUrl Config::rpcUrl(const QString &name) const
{
    return withPath(QStringLiteral("/rest/v1/rpc/") + QString::fromLatin1(encodeComponent(name)));
}

QUrl Config::functionUrl(const QString &name) const
{
    return withPath(QStringLiteral("/functions/v1/") + QString::fromLatin1(encodeComponent(name)));
}

QUrl Config::storageUrl(const QString &path) const
{
    return withPath(QStringLiteral("/storage/v1") + path);
}

QUrl Config::realtimeUrl() const
{
    QUrl url = withPath(QStringLiteral("/realtime/v1/websocket"));
    // https gives wss; any other scheme gives ws.
    url.setScheme(m_baseUrl.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    return url;
}

QString Config::sessionStorageKey() const
{
    // Uses the first host label: host "abc.supabase.co" gives "sb-abc-auth-token".
    const QString label = m_baseUrl.host().section(QLatin1Char('.'), 0, 0);
    return QStringLiteral("sb-") + label + QStringLiteral("-auth-token");
}

QNetworkAccessManager *sharedNetworkAccessManager()
{
    // The QPointer turns null if the application object deletes the manager, so a later call
    // builds a new one.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        // Time-outs are ours (inactivity, per request); no transparent
        // redirects either, so an authorize redirect stays visible.
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return manager;
}

QByteArray encodeComponent(const QString &value)
{
    // Every character except letters, digits and "-._~" is escaped, "/" included, so a name stays
    // one path segment.
    return QUrl::toPercentEncoding(value);
}

} // namespace supabase
