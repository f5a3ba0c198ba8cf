// Injected server faults surface as the failure type the app keys on, with
// a message it can show: auth refusals and outages, REST and procedure
// refusals, function refusals, answers that never come, dropped connections.

#include "standin.h"

#include "supabase/errors.h"

#include <QElapsedTimer>
#include <QTest>

using namespace supabase;
using testsupport::await;
using testsupport::StandIn;

namespace {

const QString kPassword = QStringLiteral("secret123");
// Short enough to keep the suite quick, long enough for a loaded CI machine.
constexpr auto kShortTimeout = std::chrono::milliseconds(1500);

// A single flat shape for whichever failure was thrown, so each data row compares the same fields;
// status stays 0 and code stays empty for types that carry neither.
struct Caught
{
    QString type;
    QString message;
    int status = 0;
    QString code;
    bool timedOut = false;
};

// Runs the call and describes what it threw.
template<typename T>
std::optional<Caught> caught(QCoro::Task<T> task)
{
    // Only these four failure types are caught here; any other exception leaves this function and
    // fails the test, and a call that completes yields nullopt, which the caller's QVERIFY
    // rejects.
    try {
        await(std::move(task));
    } catch (const SocketException &e) {
        // timedOut is recorded only for socket failures; it is what tells a silent server apart
        // from a dropped connection.
        return Caught{e.typeName(), e.message(), 0, {}, e.timedOut()};
    } catch (const AuthException &e) {
        return Caught{e.typeName(), e.message(), e.statusCode(), e.code(), false};
    } catch (const PostgrestException &e) {
        return Caught{e.typeName(), e.message(), e.status(), e.code(), false};
    } catch (const FunctionException &e) {
        return Caught{e.typeName(), e.message(), e.status(), {}, false};
    }
    return std::nullopt;
}

} // namespace

class FailuresIntegrationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void faultsSurfaceAsTheirFailureType_data();
    void faultsSurfaceAsTheirFailureType();
    void slowButLiveAnswerIsNotCut();

private:
    std::unique_ptr<StandIn> m_standIn;
};

void FailuresIntegrationTest::initTestCase()
{
    m_standIn = std::make_unique<StandIn>();
}

void FailuresIntegrationTest::faultsSurfaceAsTheirFailureType_data()
{
    // The name of the client call to make; any value other than the first four falls through to
    // the function call.
    QTest::addColumn<QString>("call");       // signin, refresh, table, rpc, function
    // The server path the fault is attached to; it is added to the fault object as "path" just
    // before the fault is installed.
    QTest::addColumn<QString>("faultPath");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("type");
    // 0 where no HTTP answer ever arrives, that is for stalls and drops.
    QTest::addColumn<int>("status");
    // Matched as a case-insensitive substring of the message, so a row only pins the part that
    // matters.
    QTest::addColumn<QString>("messagePart");

    // Qt resends a request, POSTs included, up to twice when the connection
    // closes before any answer byte; only a connection that keeps dropping
    // reaches the caller.
    const QJsonObject drop{{"drop", true}, {"times", 5}};
    // 5000 ms of silence against kShortTimeout's 1500 ms: the client stops waiting at about 1.5 s.
    const QJsonObject stall{{"delay_ms", 5000}};

    // Auth refusals carry code, error_code and msg; the expected message is taken from msg.
    QTest::newRow("sign-in 401") << "signin" << "/auth/v1/token"
        << QJsonObject{{"status", 401}, {"body", QJsonObject{{"code", 401}, {"error_code", "bad_jwt"}, {"msg", "invalid JWT"}}}}
        << "AuthApiException" << 401 << "invalid JWT";
    QTest::newRow("sign-in 500") << "signin" << "/auth/v1/token"
        << QJsonObject{{"status", 500}, {"body", QJsonObject{{"code", 500}, {"error_code", "unexpected_failure"}, {"msg", "Database error"}}}}
        << "AuthApiException" << 500 << "Database error";
    // A 503 with a plain-text body is expected to be reported as retryable, with the raw text as
    // the message.
    QTest::newRow("sign-in 503") << "signin" << "/auth/v1/token"
        << QJsonObject{{"status", 503}, {"body", "upstream unavailable"}}
        << "AuthRetryableFetchException" << 503 << "upstream unavailable";
    QTest::newRow("sign-in silent") << "signin" << "/auth/v1/token" << stall
        << "AuthRetryableFetchException" << 0 << "timed out";
    QTest::newRow("sign-in dropped") << "signin" << "/auth/v1/token" << drop
        << "AuthRetryableFetchException" << 0 << "connection";
    QTest::newRow("refresh dropped") << "refresh" << "/auth/v1/token" << drop
        << "AuthRetryableFetchException" << 0 << "connection";

    // REST refusals carry code and message, with the HTTP status kept as status.
    QTest::newRow("table 401") << "table" << "/rest/v1/devices"
        << QJsonObject{{"status", 401}, {"body", QJsonObject{{"code", "PGRST303"}, {"message", "JWT expired"}}}}
        << "PostgrestException" << 401 << "JWT expired";
    QTest::newRow("table 500") << "table" << "/rest/v1/devices"
        << QJsonObject{{"status", 500}, {"body", QJsonObject{{"code", "XX000"}, {"message", "internal error"}}}}
        << "PostgrestException" << 500 << "internal error";
    // Outside auth, silence and drops surface as SocketException, while the same faults on sign-in
    // and refresh surface as AuthRetryableFetchException.
    QTest::newRow("table silent") << "table" << "/rest/v1/devices" << stall << "SocketException" << 0 << "timed out";
    QTest::newRow("table dropped") << "table" << "/rest/v1/devices" << drop << "SocketException" << 0 << "connection";

    QTest::newRow("procedure 500") << "rpc" << "/rest/v1/rpc/sud"
        << QJsonObject{{"status", 500}, {"body", QJsonObject{{"code", "P0001"}, {"message", "procedure failed"}}}}
        << "PostgrestException" << 500 << "procedure failed";
    QTest::newRow("procedure silent") << "rpc" << "/rest/v1/rpc/sud" << stall << "SocketException" << 0 << "timed out";

    // Function refusals put their text under "error".
    QTest::newRow("function 401") << "function" << "/functions/v1/send-otp-email"
        << QJsonObject{{"status", 401}, {"body", QJsonObject{{"error", "Invalid JWT"}}}}
        << "FunctionException" << 401 << "Invalid JWT";
    QTest::newRow("function 500") << "function" << "/functions/v1/send-otp-email"
        << QJsonObject{{"status", 500}, {"body", QJsonObject{{"error", "mail relay down"}}}}
        << "FunctionException" << 500 << "mail relay down";
    QTest::newRow("function silent") << "function" << "/functions/v1/send-otp-email" << stall
        << "SocketException" << 0 << "timed out";
    QTest::newRow("function dropped") << "function" << "/functions/v1/send-otp-email" << drop
        << "SocketException" << 0 << "connection";
}

void FailuresIntegrationTest::faultsSurfaceAsTheirFailureType()
{
    QFETCH(QString, call);
    QFETCH(QString, faultPath);
    QFETCH(QJsonObject, fault);
    QFETCH(QString, type);
    QFETCH(int, status);
    QFETCH(QString, messagePart);

    // Each row starts from an empty server, so neither faults nor users carry over from the
    // previous row.
    m_standIn->reset();
    m_standIn->seedUser(QStringLiteral("ann@x.test"));
    auto client = m_standIn->client(nullptr, kShortTimeout);
    // For every call but sign-in, a session is set up first, before any fault exists. That matters
    // for "refresh", whose fault sits on the same token path the sign-in uses.
    if (call != QLatin1String("signin"))
        await(client->auth().signInWithPassword(QStringLiteral("ann@x.test"), kPassword));
    // A snapshot taken after sign-in and before the fault, so the end of the test can check the
    // failure did not change the session.
    const auto before = client->auth().currentSession();

    // QFETCH gives a local copy, so adding the path does not alter the data table.
    fault.insert("path", faultPath);
    m_standIn->addFault(fault);

    std::optional<Caught> failure;
    if (call == QLatin1String("signin"))
        failure = caught(client->auth().signInWithPassword(QStringLiteral("ann@x.test"), kPassword));
    else if (call == QLatin1String("refresh"))
        failure = caught(client->auth().refreshSession());
    else if (call == QLatin1String("table"))
        failure = caught(client->from(QStringLiteral("devices")).select().execute());
    else if (call == QLatin1String("rpc"))
        failure = caught(client->rpc(QStringLiteral("sud")));
    else
        failure = caught(client->invoke(QStringLiteral("send-otp-email"),
                                        QJsonObject{{"email", "ann@x.test"}, {"type", "registration"}}));
    // nullopt means the call succeeded despite the fault.
    QVERIFY(failure);
    QCOMPARE(failure->type, type);
    QCOMPARE(failure->status, status);
    QVERIFY2(failure->message.contains(messagePart, Qt::CaseInsensitive), qPrintable(failure->message));
    // Socket failures must have timedOut set exactly on the "timed out" rows and clear on the
    // "connection" rows.
    if (type == QLatin1String("SocketException"))
        QCOMPARE(failure->timedOut, messagePart == QLatin1String("timed out"));
    // An outage is not a refusal: the session stays for a later attempt.
    QCOMPARE(client->auth().currentSession(), before);
    // A drop with times 5 is hit at most three times by one call (the first try plus two resends),
    // so faults can be left over; they are cleared here.
    m_standIn->control("DELETE", QStringLiteral("/faults"));
}

void FailuresIntegrationTest::slowButLiveAnswerIsNotCut()
{
    // The time-out is about silence, not total duration: a delay shorter
    // than it passes.
    m_standIn->reset();
    m_standIn->seedUser(QStringLiteral("ann@x.test"));
    // 3000 ms limit against a 500 ms delay: the answer arrives well inside it.
    auto client = m_standIn->client(nullptr, std::chrono::milliseconds(3000));
    m_standIn->addFault(QJsonObject{{"path", "/auth/v1/token"}, {"delay_ms", 500}});
    QElapsedTimer clock;
    clock.start();
    await(client->auth().signInWithPassword(QStringLiteral("ann@x.test"), kPassword));
    // Shows the 500 ms delay was really applied, with 50 ms of slack.
    QVERIFY(clock.elapsed() >= 450);
    // A session exists only if the sign-in completed.
    QVERIFY(client->auth().currentSession());
}

QTEST_GUILESS_MAIN(FailuresIntegrationTest)
#include "tst_failures_integration.moc"
