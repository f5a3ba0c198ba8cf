/*
 * Exercises the crash reporter in three ways. It checks which exception chains the filter drops,
 * and how a DSN becomes an envelope address and a public key. It also checks what a configured
 * CrashClient posts to a local RecordingHttpServer that acts as the inbox. CrashClient is a
 * process-wide singleton, so cleanup resets it after every test, and each test configures it again
 * with a DSN pointing at its own server's port. Sent requests are checked by splitting the
 * envelope body into its JSON lines: envelope header, item header, payload and any attachment item
 * header.
 */
#include "recording_http_server.h"

#include "utils/crash_reporting.h"
#include "utils/detach.h"

#include <supabase/errors.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace quorvel;
using namespace coretest;

namespace {

// Frames are appended in the order of the function names, so the first name is the first frame.
// With no names the exception has no stack, which the "without a stack" filter row relies on.
CrashException ex(QString type, std::optional<QString> value = std::nullopt, QStringList functions = {})
{
    CrashException e{std::move(type), std::move(value), {}};
    for (const auto &f : functions)
        e.frames.append(CrashFrame{f});
    return e;
}

// Only the DSN is set and every other CrashOptions field keeps its default. The "production"
// environment asserted in the first end-to-end test therefore comes from those defaults.
CrashOptions options(QString dsn)
{
    CrashOptions o;
    o.dsn = std::move(dsn);
    return o;
}

QString dsnFor(const RecordingHttpServer &server)
{
    // The DSN carries key "publickey" and project 42 on the server's loopback port. So the
    // envelope is posted to /api/42/envelope/ with sentry_key=publickey, which
    // eventReachesTheInboxWithTheTaggedUser checks.
    return QStringLiteral("http://publickey@127.0.0.1:%1/42").arg(server.port());
}

// The envelope's lines: header, item header, payload, ...
QList<QJsonObject> envelopeLines(const QByteArray &body)
{
    // Only lines that parse as JSON objects are kept. Raw attachment bytes such as PNGDATA drop
    // out, so an envelope with one attachment yields four objects.
    QList<QJsonObject> out;
    for (const QByteArray &line : body.split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            out.append(doc.object());
    }
    return out;
}

QCoro::Task<> failAfterAwait(QString message)
{
    // The throw comes after a co_await, so it leaves the coroutine's body once the task runs; that
    // is the case runDetached must catch.
    co_await QCoro::Task<>([]() -> QCoro::Task<> { co_return; }());
    // The message becomes the exception value behind runDetached's label, for example
    // "notification service: denied".
    throw supabase::PostgrestException(message, "42501", {}, {}, 403);
}

} // namespace

// Lets QList<CrashException> serve as a QTest data column in filter_data.
Q_DECLARE_METATYPE(QList<CrashException>)

class CrashReportingTest : public QObject {
    Q_OBJECT
private slots:
    // Resetting the singleton stops a DSN, user, attachment provider or secret-view state from
    // leaking into the next test.
    void cleanup() { CrashClient::instance().resetForTest(); }

    // The rows fix the filter rules. Only the first exception's type counts, so a SocketException
    // in second place is still sent. Names compare exactly, so "socketexception" and the unlisted
    // AuthException pass. A TypeError is dropped only when its message is the null-check text and
    // a frame's function involves _sendOTP; no stack, another message or no message all pass. An
    // event with no exceptions passes.
    void filter_data()
    {
        QTest::addColumn<QList<CrashException>>("exceptions");
        QTest::addColumn<bool>("sent");
        QTest::newRow("no exceptions") << QList<CrashException>{} << true;
        QTest::newRow("first is SocketException") << QList<CrashException>{ex("SocketException"), ex("StateError")} << false;
        QTest::newRow("second is SocketException") << QList<CrashException>{ex("StateError"), ex("SocketException")} << true;
        QTest::newRow("AuthApiException") << QList<CrashException>{ex("AuthApiException", "Invalid login credentials")} << false;
        QTest::newRow("AuthRetryableFetchException") << QList<CrashException>{ex("AuthRetryableFetchException")} << false;
        QTest::newRow("names compare case-sensitively") << QList<CrashException>{ex("socketexception")} << true;
        QTest::newRow("AuthException is not listed") << QList<CrashException>{ex("AuthException")} << true;
        QTest::newRow("null check in code sending") << QList<CrashException>{ex("TypeError", "Null check operator used on a null value", {"main", "_CodeEntryState._sendOTP", "x"})} << false;
        QTest::newRow("null check elsewhere") << QList<CrashException>{ex("TypeError", "Null check operator used on a null value", {"main", "_load"})} << true;
        QTest::newRow("null check without a stack") << QList<CrashException>{ex("TypeError", "Null check operator used on a null value")} << true;
        QTest::newRow("other TypeError in code sending") << QList<CrashException>{ex("TypeError", "is not a subtype", {"_sendOTP"})} << true;
        QTest::newRow("TypeError without a message") << QList<CrashException>{ex("TypeError", std::nullopt, {"_sendOTP"})} << true;
    }
    void filter()
    {
        QFETCH(QList<CrashException>, exceptions);
        QFETCH(bool, sent);
        CrashEvent event;
        event.exceptions = exceptions;
        // true means the event would be sent.
        QCOMPARE(crashEventPassesFilter(event), sent);
    }

    void dsn_data()
    {
        QTest::addColumn<QString>("dsn");
        QTest::addColumn<QString>("envelope");
        QTest::addColumn<QString>("key");
        QTest::newRow("hosted") << "https://abc123@o1.ingest.example.test/4505" << "https://o1.ingest.example.test/api/4505/envelope/" << "abc123";
        QTest::newRow("port and path") << "http://k@127.0.0.1:9000/sub/path/7" << "http://127.0.0.1:9000/sub/path/api/7/envelope/" << "k";
        QTest::newRow("no key") << "https://host.test/7" << "" << "";
        QTest::newRow("no project") << "https://k@host.test/" << "" << "";
        QTest::newRow("not a url") << "nonsense" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
    }
    void dsn()
    {
        QFETCH(QString, dsn);
        QFETCH(QString, envelope);
        QFETCH(QString, key);
        const auto parsed = CrashDsn::parse(dsn);
        // parse must give a value exactly when the row expects an envelope address.
        QCOMPARE(parsed.has_value(), !envelope.isEmpty());
        if (parsed) {
            QCOMPARE(parsed->envelopeUrl().toString(), envelope);
            QCOMPARE(parsed->publicKey, key);
        }
    }

    // Follows the whole path from captureException to the inbox: user tag, attachment provider,
    // envelope framing and event body.
    void eventReachesTheInboxWithTheTaggedUser()
    {
        RecordingHttpServer inbox;
        CrashClient::instance().configure(options(dsnFor(inbox)));
        SentryHelper::setUser("someone@x.test", "user-1");
        // The provider's attachment is expected as a further envelope item after the event, with
        // its raw bytes at the end of the body.
        CrashClient::instance().setAttachmentProvider([] {
            return QList<CrashAttachment>{{"screenshot.png", "image/png", "event.attachment", QByteArray("PNGDATA")}};
        });

        // The "loading" context is put in front of the message in the exception value, giving
        // "loading: permission denied".
        CrashClient::instance().captureException(
            std::make_exception_ptr(supabase::PostgrestException("permission denied", "42501", {}, {}, 403)), "loading");
        // Sending is asynchronous, so QTRY_COMPARE runs the event loop until the one request
        // arrives or the timeout passes.
        QTRY_COMPARE(inbox.requests.size(), 1);

        const RecordedRequest &r = inbox.requests.first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QByteArray("/api/42/envelope/"));
        QCOMPARE(r.headers.value("content-type"), QByteArray("application/x-sentry-envelope"));
        QVERIFY(r.headers.value("x-sentry-auth").contains("sentry_key=publickey"));
        const auto lines = envelopeLines(r.body);
        // header, event item header, event, attachment item header (+ raw bytes)
        QCOMPARE(lines.size(), 4);
        // The seven raw bytes of "PNGDATA" follow the attachment item header and are not JSON, so
        // they show only at the end of the body; the length of 7 checked below matches them.
        QVERIFY(r.body.endsWith("PNGDATA\n"));
        QCOMPARE(lines[1].value("type").toString(), QStringLiteral("event"));
        const QJsonObject event = lines[2];
        // The event id in the envelope header must equal the event's own id.
        QCOMPARE(event.value("event_id").toString(), lines[0].value("event_id").toString());
        QCOMPARE(event.value("environment").toString(), QStringLiteral("production"));
        QCOMPARE(event["user"]["id"].toString(), QStringLiteral("user-1"));
        QCOMPARE(event["user"]["email"].toString(), QStringLiteral("someone@x.test"));
        const QJsonObject exception = event["exception"]["values"].toArray().first().toObject();
        QCOMPARE(exception.value("type").toString(), QStringLiteral("PostgrestException"));
        QCOMPARE(exception.value("value").toString(), QStringLiteral("loading: permission denied"));
        // A stack trace is expected even for an exception passed in as an exception_ptr.
        QVERIFY(!exception["stacktrace"]["frames"].toArray().isEmpty());
        QCOMPARE(lines[3].value("attachment_type").toString(), QStringLiteral("event.attachment"));
        QCOMPARE(lines[3].value("length").toInt(), 7);
    }

    // After clearUser no user goes out, and in a secret view the screenshot is withheld. Three
    // lines means envelope header, item header and event, with no attachment item.
    void clearedUserAndSecretViewsLeaveNothingBehind()
    {
        RecordingHttpServer inbox;
        CrashClient::instance().configure(options(dsnFor(inbox)));
        SentryHelper::setUser("someone@x.test", "user-1");
        SentryHelper::clearUser();
        CrashClient::instance().setAttachmentProvider([] {
            return QList<CrashAttachment>{{"screenshot.png", "image/png", "event.attachment", QByteArray("PNG")}};
        });
        // The provider is still set, so only the secret view keeps the screenshot out.
        CrashClient::instance().enterSecretView();
        CrashClient::instance().report("start-up failed");
        QTRY_COMPARE(inbox.requests.size(), 1);
        const auto lines = envelopeLines(inbox.requests.first().body);
        QCOMPARE(lines.size(), 3);
        QVERIFY(!lines[2].contains("user"));
    }

    // Covers three ways to send nothing: no DSN in the environment at start, an empty DSN in
    // configure, and a valid DSN with an event the filter drops.
    void nothingIsSentWithoutAnAddressOrForFilteredEvents()
    {
        RecordingHttpServer inbox;
        // The build's address comes from the environment here; none is set.
        qunsetenv("QUORVEL_CRASH_REPORT_DSN");
        CrashClient::instance().start();
        QVERIFY(!CrashClient::instance().isEnabled());
        CrashClient::instance().report("boom");

        CrashClient::instance().configure(options(QString()));
        QVERIFY(!CrashClient::instance().isEnabled());
        CrashClient::instance().report("boom");

        CrashClient::instance().configure(options(dsnFor(inbox)));
        CrashClient::instance().captureException(std::make_exception_ptr(supabase::SocketException("Connection refused")));
        // Nothing should arrive, so the test waits a fixed 300 ms instead of polling, then checks
        // the inbox stayed empty.
        QTest::qWait(300);
        QVERIFY(inbox.requests.isEmpty());
    }

    void detachedFailuresAreReported()
    {
        RecordingHttpServer inbox;
        CrashClient::instance().configure(options(dsnFor(inbox)));
        // The default failure mode reports the failure, with the label as the prefix.
        runDetached(failAfterAwait("denied"), "notification service");
        QTRY_COMPARE(inbox.requests.size(), 1);
        // value(2) gives an empty object rather than failing on the index if fewer lines came.
        const QJsonObject event = envelopeLines(inbox.requests.first().body).value(2);
        const QJsonObject exception = event["exception"]["values"].toArray().first().toObject();
        QCOMPARE(exception.value("value").toString(), QStringLiteral("notification service: denied"));

        // LogOnly must not post anything: after a 200 ms wait the inbox still holds only the first
        // request.
        runDetached(failAfterAwait("quiet"), "optional step", DetachedFailure::LogOnly);
        QTest::qWait(200);
        QCOMPARE(inbox.requests.size(), 1);
    }
};

// A main without a GUI: these tests need an event loop and sockets but no widgets.
QTEST_GUILESS_MAIN(CrashReportingTest)
#include "crash_reporting_test.moc"
