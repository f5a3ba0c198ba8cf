// The QtKeychain secret store. Run under run_with_keyring.sh it talks to a
// throw-away gnome-keyring; run with no session bus it must keep values in
// memory for the run instead of failing or writing them anywhere in the clear.

#include "await_task.h"

#include "supabase/client.h"
#include "supabase/secret_store.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QTest>

using namespace supabase;
using testsupport::await;

namespace {

// Every store object here uses this service name, so they all read and write the same keyring
// entries.
const QString kService = QStringLiteral("quorvel-test");

// A session that expires an hour from now, so it is still current when it is restored. The refresh
// token carries a timestamp, so each run writes a value of its own.
Session farFutureSession()
{
    Session session;
    session.accessToken = QStringLiteral("header.eyJzdWIiOiJ1LTEifQ.sig");
    session.refreshToken = QStringLiteral("refresh-secret-%1").arg(QDateTime::currentMSecsSinceEpoch());
    session.expiresIn = 3600;
    session.expiresAt = QDateTime::currentSecsSinceEpoch() + 3600;
    session.user = User(QJsonObject{{"id", "u-1"}, {"email", "ann@x.test"}});
    return session;
}

} // namespace

class KeychainStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valuesRoundTripThroughTheKeyring();
    void sessionSurvivesARestartThroughTheKeyring();
    void withoutAKeyringValuesStayInMemoryOnly();
};

void KeychainStoreTest::valuesRoundTripThroughTheKeyring()
{
    KeychainSecretStore store(kService);
    const QString key = QStringLiteral("round-trip");
    QVERIFY(await(store.write(key, QStringLiteral("s3cr3t-token"))));
    // False here proves the write reached the keyring rather than memory.
    QVERIFY(!store.usingMemoryFallback());
    // A second store object reads what the first wrote: it came from the keyring.
    KeychainSecretStore other(kService);
    QCOMPARE(await(other.read(key)), std::optional<QString>(QStringLiteral("s3cr3t-token")));
    await(other.remove(key));
    // The first store no longer finds the value after the other store removed it, so removal acts
    // on the shared keyring and not on one object's memory.
    QCOMPARE(await(store.read(key)), std::optional<QString>());
}

void KeychainStoreTest::sessionSurvivesARestartThroughTheKeyring()
{
    const Config config(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon"));
    const Session session = farFutureSession();
    {
        KeychainSecretStore store(kService);
        QVERIFY(await(store.write(config.sessionStorageKey(),
                                  QString::fromUtf8(QJsonDocument(session.toJson()).toJson()))));
    }
    KeychainSecretStore store(kService);
    ClientOptions options;
    options.secretStore = &store;
    Client client(config, options);
    // initialize reads the session back from the store under config.sessionStorageKey().
    await(client.auth().initialize());
    QCOMPARE(client.auth().currentSession(), std::optional<Session>(session));
    await(store.remove(config.sessionStorageKey()));
}

void KeychainStoreTest::withoutAKeyringValuesStayInMemoryOnly()
{
    // Runs only where no keyring session is present; otherwise the fallback path would not be
    // taken.
    if (!qEnvironmentVariableIsEmpty("GNOME_KEYRING_CONTROL"))
        QSKIP("needs a process without a secret service");
    // The home folder is created up front so the scan at the end has a tree to walk.
    QDir().mkpath(QDir::homePath());
    KeychainSecretStore store(kService);
    const QString secret = QStringLiteral("never-on-disk-%1").arg(QDateTime::currentMSecsSinceEpoch());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("kept in memory for this run only")));
    // write returns false when the value went to memory rather than to the keyring.
    QVERIFY(!await(store.write(QStringLiteral("k"), secret)));
    QVERIFY(store.usingMemoryFallback());
    QCOMPARE(await(store.read(QStringLiteral("k"))), std::optional<QString>(secret));
    // One warning only, and never the value.
    QVERIFY(!await(store.write(QStringLiteral("k2"), secret)));
    await(store.remove(QStringLiteral("k")));
    QCOMPARE(await(store.read(QStringLiteral("k"))), std::optional<QString>());
    // Nothing in the home folder holds the secret.
    QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // Files over 1 MiB (1 << 20 = 1048576 bytes) and files that cannot be opened are skipped
        // rather than read.
        if (file.size() > 1 << 20 || !file.open(QIODevice::ReadOnly))
            continue;
        QVERIFY2(!file.readAll().contains(secret.toUtf8()), qPrintable(file.fileName()));
    }
}

QTEST_GUILESS_MAIN(KeychainStoreTest)
#include "tst_keychain_store.moc"
