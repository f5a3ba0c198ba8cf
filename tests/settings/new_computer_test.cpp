// The authenticator factor protects the account on computers it has not
// registered: enabled from the settings page with a code computed from the
// secret the QR code carries, it is not asked on the registered computer,
// but after signing in again on another machine the gate opens the
// two-factor page, and a code from the same secret leads to device setup.
#include "backend_fixture.h"
#include "settings_test_support.h"
#include "shell_seams.h"
#include "test_support.h"

#include "services/device_service.h"
#include "services/supabase_service.h"
#include "session_gate_backend.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "ui/screens/auth_wrapper.h"
#include "ui/screens/settings/authenticator_dialog.h"
#include "ui/screens/settings/qr_code_view.h"
#include "ui/screens/settings/security_section.h"
#include "ui/screens/two_factor_login_screen.h"

#include <QMessageAuthenticationCode>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QtEndian>

#include <memory>

using namespace quorvel;
using namespace coretest;

namespace {

const QString kEmail = QStringLiteral("ann@x.test");
const QString kPassword = QStringLiteral("secret123");

QByteArray base32Decode(const QString &text)
{
    static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : text.toUpper()) {
        if (c == QLatin1Char('='))
            break;
        const int value = alphabet.indexOf(char(c.toLatin1()));
        if (value < 0)
            return {};
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((buffer >> bits) & 0xff));
        }
    }
    return out;
}

// The six-digit code an authenticator app shows at `unixSeconds`
// (HMAC-SHA1, 30 s steps, dynamic truncation).
QString appCodeAt(const QByteArray &secret, qint64 unixSeconds)
{
    QByteArray counter(8, '\0');
    qToBigEndian<quint64>(quint64(unixSeconds / 30), counter.data());
    const QByteArray mac = QMessageAuthenticationCode::hash(counter, secret, QCryptographicHash::Sha1);
    const int offset = mac.at(mac.size() - 1) & 0x0f;
    const quint32 binary = (quint32(uchar(mac.at(offset)) & 0x7f) << 24) | (quint32(uchar(mac.at(offset + 1))) << 16)
                           | (quint32(uchar(mac.at(offset + 2))) << 8) | quint32(uchar(mac.at(offset + 3)));
    return QStringLiteral("%1").arg(binary % 1000000, 6, 10, QLatin1Char('0'));
}

// What a phone's camera reads from the QR code the dialog draws.
QString scanQr(const AuthenticatorDialogState &dialog)
{
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbar.isEmpty())
        return {};
    QrCodeView view;
    view.setSize(QSizeF(220, 220));
    view.setModules(dialog.qrModules());
    view.setModuleCount(dialog.qrModuleCount());
    QImage image(220, 220, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        view.paint(&painter);
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("qr.png"));
    if (!image.save(file))
        return {};
    QProcess decoder;
    decoder.start(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    decoder.waitForFinished(10000);
    return QString::fromUtf8(decoder.readAllStandardOutput()).trimmed();
}

} // namespace

class NewComputerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> backend;
    QTemporaryDir machines;

    qint64 backendNow() { return qint64(backend->control("GET", "/__test/clock").json.toObject().value("now_unix").toDouble()); }

    // This process runs as the computer with this machine id.
    void runAs(const QString &machineId)
    {
        const QString file = machines.filePath(machineId);
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(machineId.toLatin1() + "\n");
        out.close();
        DeviceService::instance().setIdentitySourcesForTest({file, {}, QStringLiteral("/etc/os-release")});
        DeviceService::instance().clearRegistrationCache();
    }

    // Where a fresh gate sends the signed-in user ("" is the unnamed
    // two-factor page), and the properties it hands over.
    std::pair<QString, QVariantMap> gateRoute()
    {
        SupabaseService::instance().clearSharedSudData();
        SessionGateBackend session;
        Shell::setBackend(&session);
        Shell::setShareIntent(nullptr);
        Navigator::instance().reset();
        Navigator::instance().replace(QStringLiteral("/auth"));
        QSignalSpy requested(&Navigator::instance(), &Navigator::navigationRequested);
        {
            AuthWrapperController gate;
            gate.start();
            if (!QTest::qWaitFor([&] { return !requested.isEmpty(); }, 10000))
                return {QStringLiteral("(none)"), {}};
        }
        Shell::setBackend(nullptr);
        return {Navigator::instance().currentRoute(), requested.first().at(2).toMap()};
    }

private slots:
    void initTestCase() { settingstest::useEnglish(); }
    void init()
    {
        backend = std::make_unique<BackendFixture>();
        QVERIFY(backend->startSessionService());
    }
    void cleanup()
    {
        DialogHost::instance().closeAllDialogs();
        SupabaseService::instance().clearSharedSudData();
        Navigator::instance().reset();
        backend.reset();
    }

    void factorIsAskedOnAnotherComputer()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            QFAIL("zbarimg is missing: run scripts/install-deps");
        const QString userId = backend->seedUser(kEmail, kPassword);
        runAs(QStringLiteral("0123456789abcdef0123456789abcdef"));
        QVERIFY(backend->signIn(kEmail, kPassword));
        // This computer is registered to the account.
        auto deviceId = start(DeviceService::instance().getDeviceId());
        QTRY_VERIFY(deviceId->done);
        QCOMPARE(backend->control("POST", "/__test/seed/devices",
                                  QJsonObject{{"user_id", userId}, {"device_id", deviceId->value.value_or(QString())},
                                              {"name", "Desk"}, {"platform", "linux"}})
                     .status,
                 200);

        // Enabled from the settings page with the code of the scanned secret.
        QSignalSpy opened(&DialogHost::instance(), &DialogHost::dialogRequested);
        QString secret;
        {
            SecuritySectionState section;
            section.setEmail(kEmail);
            AuthenticatorDialogState dialog;
            dialog.setSection(&section);
            dialog.setEmail(kEmail);
            auto generated = start(dialog.generateTask());
            QTRY_VERIFY(generated->done);
            QVERIFY(dialog.showCodeStep());
            const QUrl scanned(scanQr(dialog));
            QCOMPARE(scanned.scheme(), QStringLiteral("otpauth"));
            QCOMPARE(scanned.path(), QStringLiteral("/Quorvel:") + kEmail);
            secret = QUrlQuery(scanned).queryItemValue(QStringLiteral("secret"));
            QVERIFY(!base32Decode(secret).isEmpty());
            dialog.setCode(appCodeAt(base32Decode(secret), backendNow()));
            auto verified = start(dialog.verifyEnableTask());
            QTRY_VERIFY(verified->done);
        }
        QVERIFY(!opened.isEmpty());
        QCOMPARE(opened.last().at(2).toMap().value("titleKey").toString(), QStringLiteral("settings.enabled_success"));
        DialogHost::instance().closeAllDialogs();

        // On the registered computer the factor is not asked.
        QCOMPARE(gateRoute().first, QStringLiteral("/dashboard"));

        // Signed out, then signed in with the password on another machine.
        auto signedOut = start(SupabaseService::instance().signOut());
        QTRY_VERIFY(signedOut->done);
        runAs(QStringLiteral("fedcba9876543210fedcba9876543210"));
        auto signedIn = start(SupabaseService::instance().signInWithEmail(kEmail, kPassword));
        QTRY_VERIFY(signedIn->done);
        QVERIFY(!signedIn->error);
        const auto [route, properties] = gateRoute();
        QCOMPARE(route, QString());
        QCOMPARE(Navigator::instance().routeStack(), QStringList{QString()});
        QCOMPARE(properties.value(QStringLiteral("email")).toString(), kEmail);

        // The two-factor page with a code of the same secret, a step later.
        backend->control("POST", "/__test/clock", QJsonObject{{"advance_seconds", 30}});
        TwoFactorLoginController twoFactor;
        twoFactor.setEmail(kEmail);
        twoFactor.start();
        QTRY_VERIFY(!twoFactor.challengeId().isEmpty() && !twoFactor.busy());
        twoFactor.setCode(appCodeAt(base32Decode(secret), backendNow()));
        QTRY_COMPARE_WITH_TIMEOUT(Navigator::instance().currentRoute(), QStringLiteral("/device-setup"), 10000);
        QCOMPARE(twoFactor.errorMessage(), QString());
    }
};

QTEST_MAIN(NewComputerTest)
#include "new_computer_test.moc"
