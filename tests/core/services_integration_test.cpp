// Device rows, one-time codes and the account-security calls against the
// stand-in, with its fault injection standing in for backend misbehaviour.
#include "backend_fixture.h"
#include "test_support.h"

#include "services/auth_refresh.h"
#include "services/device_service.h"
#include "services/otp_service.h"
#include "services/supabase_service.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;
using namespace coretest;

namespace {

// Runs the task through start() and pumps the event loop until its outcome reports done, for at
// most 10 s. On a timeout it only warns and returns the outcome as it stands, with done still
// false, so a test that dereferences value afterwards depends on the task having finished.
template<typename T>
std::shared_ptr<Outcome<T>> finish(QCoro::Task<T> task)
{
    auto outcome = start(std::move(task));
    if (!QTest::qWaitFor([&] { return outcome->done; }, 10000))
        qWarning("task still running after 10 s");
    return outcome;
}

// Returns the parsed JSON body of the most recent request the backend journalled for this path. It
// returns an empty object when nothing was recorded, so a comparison against an expected body
// fails instead of throwing.
QJsonObject lastBody(BackendFixture &backend, const QString &path)
{
    const QJsonArray entries = backend.journal(path);
    return entries.isEmpty() ? QJsonObject{} : entries.last().toObject().value("json").toObject();
}

// A signed-in user on a fresh stand-in; the machine id comes from a file of
// the test so the identifier is known.
struct SignedIn {
    // Declared before dir, so the backend and its session are built before the identity files
    // exist and are destroyed after the directory is removed.
    BackendFixture backend;
    QString userId;
    QTemporaryDir dir;
    // The identifier the service is expected to derive from the fixed machine id written below,
    // used to match the registered row.
    QString deviceId;

    // Seeds the user, writes the identity files, starts the session service and signs in. qFatal
    // aborts the whole test binary if either step fails, because no test here can run without a
    // session.
    explicit SignedIn(localbackend::ServerOptions options = BackendFixture::testOptions())
        : backend(options)
    {
        userId = backend.seedUser("ann@x.test");
        QFile id(dir.filePath("machine-id"));
        id.open(QIODevice::WriteOnly);
        id.write("00112233445566778899aabbccddeeff\n");
        id.close();
        // A firmware description of its own, so the machine running the
        // test does not decide what the row holds.
        QDir(dir.path()).mkdir("dmi");
        // Each value ends in a newline like a real firmware file, yet the row is later expected to
        // hold "OptiPlex 7090" and "Dell Inc." without it.
        for (const auto &[name, value] : {std::pair{"product_name", "OptiPlex 7090\n"}, std::pair{"sys_vendor", "Dell Inc.\n"}}) {
            QFile dmi(dir.filePath(QStringLiteral("dmi/") + QLatin1String(name)));
            dmi.open(QIODevice::WriteOnly);
            dmi.write(value);
        }
        if (!backend.startSessionService() || !backend.signIn("ann@x.test"))
            qFatal("could not sign in");
        // Points the device service at the temporary machine-id file, an empty entry, the host's
        // os-release and the temporary dmi directory. Only the firmware values are then under the
        // test's control.
        DeviceService::instance().setIdentitySourcesForTest({dir.filePath("machine-id"), {}, "/etc/os-release", dir.filePath("dmi")});
        deviceId = DeviceIdentity::identifierFromMachineId("00112233445566778899aabbccddeeff");
    }
};

} // namespace

class ServicesIntegrationTest : public QObject {
    Q_OBJECT
private slots:
    // Two seeded rows and a failing dud RPC. The list must come from the devices table with the
    // later created_at first, and a second read must send neither request again.
    void deviceListFallsBackToTheTable()
    {
        SignedIn s;
        s.backend.control("POST", "/__test/seed/devices",
                          QJsonArray{QJsonObject{{"user_id", s.userId}, {"device_id", "old"}, {"name", "Old"}, {"created_at", "2026-01-01T00:00:00Z"}},
                                     QJsonObject{{"user_id", s.userId}, {"device_id", "new"}, {"name", "New"}, {"created_at", "2026-06-01T00:00:00Z"}}});
        // A 500 answer on the dud RPC forces the table path.
        s.backend.fault({{"path", "/rest/v1/rpc/dud"}, {"status", 500}, {"body", QJsonObject{{"message", "down"}}}});
        auto list = finish(DeviceService::getSharedDevicesData());
        QCOMPARE(list->value->size(), 2);
        QCOMPARE(list->value->at(0)["name"].toString(), QStringLiteral("New"));
        QCOMPARE(list->value->at(1)["name"].toString(), QStringLiteral("Old"));
        // Cached: no second request of either kind.
        const int table = s.backend.calls("/rest/v1/devices");
        finish(DeviceService::getSharedDevicesData());
        QCOMPARE(s.backend.calls("/rest/v1/devices"), table);
        QCOMPARE(s.backend.calls("/rest/v1/rpc/dud"), 1);
    }

    // A 200 answer whose body is an array gives an empty list and is not cached, so the second
    // read asks the dud RPC again, making two calls.
    void deviceListThatIsNotAnObjectIsNotKept()
    {
        SignedIn s;
        s.backend.fault({{"path", "/rest/v1/rpc/dud"}, {"status", 200}, {"body", QJsonArray{}}});
        QVERIFY(finish(DeviceService::getSharedDevicesData())->value->isEmpty());
        finish(DeviceService::getSharedDevicesData());
        QCOMPARE(s.backend.calls("/rest/v1/rpc/dud"), 2);
    }

    void registeringFlipsTheCachedAnswer()
    {
        SignedIn s;
        // The first check asks the dud RPC once, and the second is answered from the cache.
        QCOMPARE(*finish(DeviceService::instance().isCurrentDeviceRegistered())->value, false);
        // "No" is kept as well.
        QCOMPARE(*finish(DeviceService::instance().isCurrentDeviceRegistered())->value, false);
        QCOMPARE(s.backend.calls("/rest/v1/rpc/dud"), 1);

        // A fully transparent green with an icon name that the stored row does not keep as given.
        auto reg = finish(DeviceService::instance().registerCurrentDevice("Work", "WRK", "rocket", QColor(0, 255, 0, 0)));
        QVERIFY2(!reg->error, qPrintable(reg->error.value_or("")));
        QCOMPARE(*finish(DeviceService::instance().isCurrentDeviceRegistered())->value, true);
        // Still one call after registering, so the registration itself flipped the cached answer
        // to true without a new request.
        QCOMPARE(s.backend.calls("/rest/v1/rpc/dud"), 1);

        // Reads the user's rows straight from the backend's table through the test control path.
        const QJsonObject row = s.backend.control("GET", "/__test/table/devices?user_id=" + s.userId).json.toArray().first().toObject();
        QCOMPARE(row["device_id"].toString(), s.deviceId);
        QCOMPARE(row["icon"].toString(), QStringLiteral("phone_iphone"));
        // QColor(0, 255, 0, 0) is expected as hex alpha, red, green, blue: 00, 00, ff, 00.
        QCOMPARE(row["color"].toString(), QStringLiteral("0000ff00"));
        QCOMPARE(row["platform"].toString(), QStringLiteral("linux"));
        // The fingerprint starts with the platform and the derived identifier, and a further
        // suffix follows.
        QVERIFY(row["device_fingerprint"].toString().startsWith("linux_" + s.deviceId + "_"));
        // The computer as its firmware and os-release describe it.
        QCOMPARE(row["device_model"].toString(), QStringLiteral("OptiPlex 7090"));
        QCOMPARE(row["device_brand"].toString(), QStringLiteral("Dell Inc."));
        // "Unknown" is accepted only on a host that has no /etc/os-release to read.
        QVERIFY(row["system_version"].toString() != QStringLiteral("Unknown") || !QFile::exists("/etc/os-release"));
        // The sent timestamps carry no zone designator.
        const QString sent = lastBody(s.backend, "/rest/v1/devices")["created_at"].toString();
        QVERIFY2(!sent.endsWith('Z') && !sent.contains('+'), qPrintable(sent));

        // The id the service looks up for this device must be the row id, and deleting that row
        // turns the registration check back to false.
        const auto rowId = finish(DeviceService::instance().getDatabaseDeviceId());
        QCOMPARE(rowId->value->value_or(""), row["id"].toString());
        auto removed = finish(DeviceService::instance().deleteDevice(row["id"].toString()));
        QVERIFY(!removed->error);
        QCOMPARE(*finish(DeviceService::instance().isCurrentDeviceRegistered())->value, false);
    }

    // Under five whole minutes left on the session: refreshed through the
    // guard before the insert.
    void registrationRefreshesAnExpiringSession_data()
    {
        // Rows pair the token lifetime in seconds with the expected number of refresh-token
        // requests.
        QTest::addColumn<int>("lifetime");
        QTest::addColumn<int>("refreshes");
        // 299 s is 4:59, under the five-minute threshold, so one refresh is expected.
        QTest::newRow("4:59 left") << 299 << 1;
        // 330 s is 5:30, so no refresh is expected.
        QTest::newRow("5:30 left") << 330 << 0;
    }
    void registrationRefreshesAnExpiringSession()
    {
        QFETCH(int, lifetime);
        QFETCH(int, refreshes);
        localbackend::ServerOptions options = BackendFixture::testOptions();
        options.accessTokenLifetimeSeconds = lifetime;
        SignedIn s(options);
        // Clears the guard's state left by earlier rows so each row counts only its own refreshes.
        AuthRefreshGuard::resetForTest();
        auto reg = finish(DeviceService::instance().registerCurrentDevice("Work", "WRK", "laptop", QColor(Qt::blue)));
        QVERIFY2(!reg->error, qPrintable(reg->error.value_or("")));
        int count = 0;
        // Token requests include the password sign-in, so only entries whose query names
        // refresh_token are counted.
        for (const auto &entry : s.backend.journal("/auth/v1/token"))
            count += entry.toObject().value("query").toString().contains("refresh_token") ? 1 : 0;
        QCOMPARE(count, refreshes);
    }

    // Sends only the push flag. The RPC body must carry null for every other field, and the stored
    // name must stay as seeded.
    void updateWithOnlyTheNotificationFlag()
    {
        SignedIn s;
        s.backend.control("POST", "/__test/seed/devices", QJsonObject{{"user_id", s.userId}, {"device_id", "d"}, {"name", "Desk"}});
        const QString id = s.backend.control("GET", "/__test/table/devices?user_id=" + s.userId).json.toArray().first()["id"].toString();
        auto update = finish(DeviceService::instance().updateDevice(id, false));
        QVERIFY2(!update->error, qPrintable(update->error.value_or("")));
        const QJsonObject body = lastBody(s.backend, "/rest/v1/rpc/dud_update_device");
        QCOMPARE(body, (QJsonObject{{"p_device_id", id}, {"p_name", QJsonValue::Null}, {"p_short_name", QJsonValue::Null},
                                    {"p_icon", QJsonValue::Null}, {"p_color", QJsonValue::Null}, {"p_push_enabled", false}}));
        const QJsonObject row = s.backend.control("GET", "/__test/table/devices?id=" + id).json.toArray().first().toObject();
        QCOMPARE(row["name"].toString(), QStringLiteral("Desk"));

        // A 200 answer with success false counts as a failure with a fixed message.
        s.backend.fault({{"path", "/rest/v1/rpc/dud_update_device"}, {"status", 200}, {"body", QJsonObject{{"success", false}}}});
        QCOMPARE(finish(DeviceService::instance().updateDevice(id, true))->error.value_or(""),
                 QStringLiteral("Failed to update device: Invalid response"));
    }

    void sendingCodes_data()
    {
        QTest::addColumn<QJsonObject>("fault"); // empty: the stand-in answers itself
        QTest::addColumn<bool>("sent");
        // The backend's own handler answers, and the code counts as sent.
        QTest::newRow("sent") << QJsonObject{} << true;
        QTest::newRow("200 with success false") << QJsonObject{{"status", 200}, {"body", QJsonObject{{"success", false}}}} << false;
        // Extra members beside success true are accepted.
        QTest::newRow("200 with success and more") << QJsonObject{{"status", 200}, {"body", QJsonObject{{"success", true}, {"id", 3}}}} << true;
        // Success true under status 201 is still expected to count as not sent.
        QTest::newRow("201 with success") << QJsonObject{{"status", 201}, {"body", QJsonObject{{"success", true}}}} << false;
        QTest::newRow("refused") << QJsonObject{{"status", 429}, {"body", QJsonObject{{"error", "slow down"}}}} << false;
    }
    void sendingCodes()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(bool, sent);
        SignedIn s;
        // The path is added here, so the data rows carry only status and body. An empty row leaves
        // the endpoint unfaulted.
        if (!fault.isEmpty()) {
            fault.insert("path", "/functions/v1/send-otp-email");
            s.backend.fault(fault);
        }
        QCOMPARE(*finish(OTPService::instance().sendOTPEmail("ann@x.test", OTPType::twoFactorSetup))->value, sent);
        // The request body is the same in every row, whatever the answer, with the type sent by
        // its name.
        QCOMPARE(lastBody(s.backend, "/functions/v1/send-otp-email"),
                 (QJsonObject{{"email", "ann@x.test"}, {"type", "twoFactorSetup"}}));
    }

    void checkingCodes_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        // An empty object at 200 is a success with the default message.
        QTest::newRow("200 with an empty object") << QJsonObject{{"status", 200}, {"body", QJsonObject{}}} << true << "OTP verified successfully";
        QTest::newRow("200 with a message") << QJsonObject{{"status", 200}, {"body", QJsonObject{{"message", "Welcome"}}}} << true << "Welcome";
        // A 200 body that is not an object fails with the generic message.
        QTest::newRow("200 with a text") << QJsonObject{{"status", 200}, {"body", "ok"}} << false << "Failed to verify OTP";
        QTest::newRow("400 with error") << QJsonObject{{"status", 400}, {"body", QJsonObject{{"error", "Invalid or expired code"}}}} << false << "Invalid or expired code";
        QTest::newRow("400 not an object") << QJsonObject{{"status", 400}, {"body", "bad"}} << false << "Failed to verify OTP";
        // An error member turns even a 2xx answer into a failure carrying that text.
        QTest::newRow("202 with error") << QJsonObject{{"status", 202}, {"body", QJsonObject{{"error", "later"}}}} << false << "later";
        // The detail after "Network error: " varies, so the row gives only the prefix.
        QTest::newRow("connection dropped") << QJsonObject{{"drop", true}, {"times", 2}} << false << "Network error: ";
    }
    void checkingCodes()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(bool, success);
        QFETCH(QString, message);
        SignedIn s;
        fault.insert("path", "/functions/v1/verify-otp");
        s.backend.fault(fault);
        const auto result = finish(OTPService::instance().verifyOTP("ann@x.test", "123456", OTPType::registration));
        QCOMPARE(result->value->success, success);
        // A message ending in ": " is compared as a prefix, and every other message must match
        // exactly.
        if (message.endsWith(": "))
            QVERIFY2(result->value->message.startsWith(message), qPrintable(result->value->message));
        else
            QCOMPARE(result->value->message, message);
        // Even the dropped-connection row expects the body in the journal.
        QCOMPARE(lastBody(s.backend, "/functions/v1/verify-otp"),
                 (QJsonObject{{"email", "ann@x.test"}, {"otp", "123456"}, {"type", "registration"}}));
    }

    // Sends a real code, reads it back from the backend's mail endpoint, and checks that a wrong
    // code is refused as an answer rather than as a network error. The real code must then verify.
    void codeRoundTrip()
    {
        SignedIn s;
        QVERIFY(*finish(OTPService::instance().sendOTPEmail("ann@x.test", OTPType::twoFactorDisable))->value);
        const QString code = s.backend.control("GET", "/__test/mail?to=ann@x.test&kind=otp:twoFactorDisable").json["code"].toString();
        QVERIFY(OTPService::isValidOTPFormat(code));
        // Picks 111111 when the real code is 000000, so the wrong code always differs from the
        // real one.
        const auto wrong = finish(OTPService::instance().verifyOTP("ann@x.test", code == "000000" ? "111111" : "000000", OTPType::twoFactorDisable));
        QVERIFY(!wrong->value->success);
        QVERIFY(!wrong->value->message.startsWith("Network error"));
        QVERIFY(finish(OTPService::instance().verifyOTP("ann@x.test", code, OTPType::twoFactorDisable))->value->success);
    }

    void unreachableBackend()
    {
        SignedIn s;
        // Points the service at a port nobody listens on, keeping the session.
        QTcpServer closed;
        // Port 0 lets the system pick a free port. Closing the server again leaves that port with
        // no listener, so connections to it are refused.
        closed.listen(QHostAddress::LocalHost, 0);
        const quint16 port = closed.serverPort();
        closed.close();
        // The reset drops the old client, and the new config reuses the fixture's secret store.
        SupabaseService::instance().resetForTest();
        SupabaseService::instance().setBackendConfig({QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), "local-anon-key", &s.backend.secrets()});
        finish(SupabaseService::instance().initialize());
        // A refused connection makes sending report false.
        QVERIFY(!*finish(OTPService::instance().sendOTPEmail("ann@x.test", OTPType::registration))->value);
        const auto check = finish(OTPService::instance().verifyOTP("ann@x.test", "123456", OTPType::registration));
        QVERIFY(!check->value->success);
        QVERIFY2(check->value->message.startsWith("Network error: "), qPrintable(check->value->message));
    }

    void factorAnswers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("answer");
        // An expected value starting with "!" is an error message. Otherwise it is the formatted
        // result compared in factorAnswers.
        QTest::addColumn<QString>("expected"); // "!" + message for a failure
        QTest::addColumn<QByteArray>("text");   // when set, the body exactly as written
        const QString enabled = "/rest/v1/rpc/user_totp_enabled";
        const QString factor = "/rest/v1/rpc/user_totp_factor_id";
        QTest::newRow("enabled: true") << enabled << QJsonValue(true) << "true" << QByteArray();
        QTest::newRow("enabled: named false") << enabled << QJsonValue(QJsonObject{{"user_totp_enabled", false}}) << "false" << QByteArray();
        // With no member named after the function, the first member's value is used.
        QTest::newRow("enabled: first value true") << enabled << QJsonValue(QJsonObject{{"x", true}}) << "true" << QByteArray();
        // Numbers 1 and 0 are read as true and false, while a string is an error.
        QTest::newRow("enabled: 1") << enabled << QJsonValue(1) << "true" << QByteArray();
        QTest::newRow("enabled: 0") << enabled << QJsonValue(0) << "false" << QByteArray();
        QTest::newRow("enabled: text") << enabled << QJsonValue("yes") << "!Unexpected RPC result type: String value: yes" << QByteArray();
        QTest::newRow("factor: id") << factor << QJsonValue("f-1") << "f-1" << QByteArray();
        // An empty string, null, or an object whose id is empty all mean no factor.
        QTest::newRow("factor: empty text") << factor << QJsonValue("") << "<none>" << QByteArray();
        QTest::newRow("factor: null") << factor << QJsonValue() << "<none>" << QByteArray();
        QTest::newRow("factor: object with empty text") << factor << QJsonValue(QJsonObject{{"id", ""}}) << "<none>" << QByteArray();
        QTest::newRow("factor: object with id") << factor << QJsonValue(QJsonObject{{"id", "f-2"}}) << "f-2" << QByteArray();
        // "First" is the order the server wrote the members in, not the
        // alphabetical order of a parsed object.
        QTest::newRow("enabled: first written false") << enabled << QJsonValue() << "false" << QByteArray(R"({"z": false, "a": true})");
        QTest::newRow("enabled: named wins over first") << enabled << QJsonValue() << "true"
                                                        << QByteArray(R"({"z": false, "user_totp_enabled": true})");
        // The first key holds an escaped quote, so the reader must step past it to take "f-z" from
        // the first-written member.
        QTest::newRow("factor: first written id") << factor << QJsonValue() << "f-z" << QByteArray("{\"z\\\"q\": \"f-z\", \"a\": \"f-a\"}");
        QTest::newRow("factor: first written empty") << factor << QJsonValue() << "<none>" << QByteArray(R"({"z": "", "a": "f-a"})");
    }
    void factorAnswers()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, answer);
        QFETCH(QString, expected);
        QFETCH(QByteArray, text);
        SignedIn s;
        // QJsonDocument cannot serialise a bare scalar, so the fallback below wraps the answer in
        // an array, compacts it, and strips the brackets. For example, true becomes "[true]" and
        // then "true", and a null value gives "null".
        QJsonObject fault{{"path", path}, {"status", 200}, {"headers", QJsonObject{{"Content-Type", "application/json"}}}};
        // A bare JSON scalar as the body: sent as text, as the REST layer would.
        if (!text.isEmpty())
            fault.insert("body", QString::fromUtf8(text));
        else if (answer.isObject())
            fault.insert("body", answer);
        else
            fault.insert("body", QString::fromUtf8(QJsonDocument(QJsonArray{answer}).toJson(QJsonDocument::Compact).mid(1).chopped(1)));
        s.backend.fault(fault);
        QString got;
        if (path.endsWith("enabled")) {
            const auto r = finish(SupabaseService::instance().fetchTotpEnabledViaRpc());
            got = r->error ? "!" + *r->error : (*r->value ? "true" : "false");
        } else {
            const auto r = finish(SupabaseService::instance().fetchTotpFactorIdViaRpc());
            got = r->error ? "!" + *r->error : r->value->value_or("<none>");
        }
        QCOMPARE(got, expected);
    }

    // Enrols a factor, then checks the request headers, a refused code, two faulted challenge
    // answers, and disabling a factor both present and missing.
    void factorCalls()
    {
        SignedIn s;
        auto &service = SupabaseService::instance();
        const auto enrolled = finish(service.enrollTotpFactor("Authenticator App 1"));
        QVERIFY2(!enrolled->error, qPrintable(enrolled->error.value_or("")));
        const QString factorId = enrolled->value->value("id").toString();
        QVERIFY(enrolled->value->value("totp")["uri"].toString().startsWith("otpauth://"));
        // The journal keeps header names in lower case, as the expected keys show.
        const QJsonObject headers = s.backend.journal("/auth/v1/factors").last()["headers"].toObject();
        QCOMPARE(headers["content-type"].toString(), QStringLiteral("application/json"));
        QCOMPARE(headers["apikey"].toString(), s.backend.server().anonKey());
        QVERIFY(headers["authorization"].toString().startsWith("Bearer ey"));

        const auto challenge = finish(service.createTotpChallenge(factorId));
        QVERIFY2(!challenge->error, qPrintable(challenge->error.value_or("")));
        // A wrong code comes back as a 422 failure naming either a failed verification or an
        // expired challenge.
        const auto refused = finish(service.verifyTotpCode(*challenge->value, "000000", factorId));
        QVERIFY(refused->error && refused->error->startsWith("Failed to verify TOTP: 422 "));
        QVERIFY(refused->error->contains("mfa_verification_failed") || refused->error->contains("mfa_challenge_expired"));

        const QString challengePath = "/auth/v1/factors/" + factorId + "/challenge";
        // An answer with challenge_id is accepted as the challenge id.
        s.backend.fault({{"path", challengePath}, {"status", 200}, {"body", QJsonObject{{"challenge_id", "c-9"}}}});
        QCOMPARE(finish(service.createTotpChallenge(factorId))->value.value_or(""), QStringLiteral("c-9"));
        // A numeric id without challenge_id is rejected.
        s.backend.fault({{"path", challengePath}, {"status", 200}, {"body", QJsonObject{{"id", 5}}}});
        QCOMPARE(finish(service.createTotpChallenge(factorId))->error.value_or(""), QStringLiteral("Invalid challenge response"));

        QVERIFY(!finish(service.disableMfaFactor(factorId))->error);
        // An unknown factor id yields an error with this prefix.
        QVERIFY(finish(service.disableMfaFactor("missing"))->error->startsWith("Failed to disable factor: "));
    }

    void accountDeletionBody()
    {
        SignedIn s;
        // A lower-case confirmation with a wrong password reports false.
        QVERIFY(!*finish(SupabaseService::instance().deleteAccount("delete", "wrong-password", ""))->value);
        const QJsonObject entry = s.backend.journal("/functions/v1/delete-account").last().toObject();
        // Keys in their fixed order, and no code key for an empty code.
        QCOMPARE(entry["body"].toString(), QStringLiteral(R"({"password":"wrong-password","confirmation":"delete"})"));
        // The upper-case confirmation with the seeded user's password succeeds.
        QVERIFY(finish(SupabaseService::instance().deleteAccount("DELETE", "secret123", ""))->value.value_or(false));
    }

    // A wrong current password must end the email change before any factor lookup or factor
    // request is made. The wildcard path covers every factor route.
    void emailChangeWithAWrongPasswordStopsEarly()
    {
        SignedIn s;
        const auto change = finish(SupabaseService::instance().initiateEmailChangeWith2FA("new@x.test", "wrong", "123456"));
        QCOMPARE(change->error.value_or(""), QStringLiteral("Current password is incorrect"));
        QCOMPARE(s.backend.calls("/rest/v1/rpc/user_totp_factor_id"), 0);
        QCOMPARE(s.backend.journal("/auth/v1/factors*").size(), 0);
    }
};

// Generates main with an application object, which the event loop waiting in each test needs.
QTEST_MAIN(ServicesIntegrationTest)
#include "services_integration_test.moc"
