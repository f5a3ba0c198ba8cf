/*
 * Checks two parts of token refresh: skewAwareRefreshDelaySeconds, which turns an access token's
 * iat and exp claims into a timer delay, and AuthRefreshGuard::refreshIfAllowed, which decides
 * whether to start a refresh or answer with the current session. Tokens are built by jwt() with a
 * fixed signature part. Each guard test drives a FakeRefresh whose calls counter shows how many
 * refreshes really started. ManualClock moves time in whole seconds between guard calls, and an
 * optional Gate holds a refresh in flight so later callers overlap it.
 */
#include "test_support.h"

#include "services/auth_refresh.h"
#include "utils/clock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace quorvel;
using namespace coretest;
using namespace std::chrono_literals;

namespace {

// Builds a three-part token: the fixed header and the compact JSON payload are each Base64-encoded
// with options and joined by '.' to a literal signature. The default is the URL-safe alphabet
// without '=' padding.
QString jwt(const QJsonObject &payload, QByteArray::Base64Options options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
{
    const QByteArray head = QByteArray(R"({"alg":"HS256","typ":"JWT"})").toBase64(options);
    const QByteArray body = QJsonDocument(payload).toJson(QJsonDocument::Compact).toBase64(options);
    return QString::fromLatin1(head + '.' + body + ".signature");
}

supabase::AuthResponse answerWithToken(const QString &token)
{
    supabase::Session session;
    session.accessToken = token;
    return supabase::AuthResponse{session, std::nullopt};
}

// Empty when the answer has no session, so a missing session never equals an expected token.
QString tokenOf(const supabase::AuthResponse &answer) { return answer.session ? answer.session->accessToken : QString(); }

// A refresh the test ends by hand, succeeding or failing.
struct FakeRefresh {
    int calls = 0;
    // Null lets run() finish without suspending; a Gate keeps the refresh in flight until the test
    // opens it.
    std::shared_ptr<Gate> gate;
    bool fail = false;

    AuthRefreshGuard::Refresh fn()
    {
        // The lambda captures this, so the FakeRefresh must outlive every task made from it.
        return [this] { return run(this); };
    }
    static QCoro::Task<supabase::AuthResponse> run(FakeRefresh *self)
    {
        // Counted before the gate, so a refresh still waiting already counts as one call.
        ++self->calls;
        if (auto gate = self->gate)
            co_await gate->wait();
        if (self->fail)
            throw std::runtime_error("refresh_token_not_found");
        co_return answerWithToken(QStringLiteral("refreshed"));
    }
};

// The guard's answer when it does not refresh; tests tell the two paths apart by the tokens
// current and refreshed.
AuthRefreshGuard::Current current = [] { return answerWithToken(QStringLiteral("current")); };

// Runs one guard call, pumping events for up to 2000 ms; the markers <still running> and <threw>
// never equal a real token, so a hang or an exception fails the comparison.
QString guard(FakeRefresh &refresh, bool force = false)
{
    auto outcome = start(AuthRefreshGuard::refreshIfAllowed(refresh.fn(), current, force));
    if (!QTest::qWaitFor([&] { return outcome->done; }, 2000))
        return QStringLiteral("<still running>");
    return outcome->error ? QStringLiteral("<threw>") : tokenOf(*outcome->value);
}

// Fixed now passed to skewAwareRefreshDelaySeconds; the data rows write iat and exp relative to
// it.
constexpr qint64 kNow = 1'800'000'000;

} // namespace

class SessionRefreshTest : public QObject {
    Q_OBJECT
private slots:
    // QTest calls init before each test function, so every test starts from a reset guard.
    void init() { AuthRefreshGuard::resetForTest(); }

    void timerDelay_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<qint64>("delay"); // -1: no timer
        // 600 s left on a 3600 s token gives an expected delay of 570 s.
        QTest::newRow("expires in 10 min, issued 50 min ago") << jwt({{"iat", kNow - 3000}, {"exp", kNow + 600}}) << qint64(570);
        // An expired token still gets a timer, at 10 s.
        QTest::newRow("already expired") << jwt({{"iat", kNow - 3600}, {"exp", kNow - 5}}) << qint64(10);
        QTest::newRow("exp beyond the lifetime (slow clock)") << jwt({{"iat", kNow + 500}, {"exp", kNow + 1100}}) << qint64(600);
        QTest::newRow("lifetime of 10 s") << jwt({{"iat", kNow}, {"exp", kNow + 10}}) << qint64(10);
        // A 10 s lifetime still gets a timer; a 5 s one gets none.
        QTest::newRow("lifetime of 5 s") << jwt({{"iat", kNow}, {"exp", kNow + 5}}) << qint64(-1);
        QTest::newRow("no exp") << jwt({{"iat", kNow}}) << qint64(-1);
        // exp must be a JSON number; the same value as text gives no delay.
        QTest::newRow("exp as text") << jwt({{"iat", kNow}, {"exp", QString::number(kNow + 600)}}) << qint64(-1);
        QTest::newRow("two parts") << QStringLiteral("a.b") << qint64(-1);
        // Appending .x makes four parts, which gives no delay, like the two parts above.
        QTest::newRow("four parts") << jwt({{"iat", kNow}, {"exp", kNow + 600}}) + ".x" << qint64(-1);
        QTest::newRow("payload not JSON") << QStringLiteral("aGVhZA.bm90IGpzb24.sig") << qint64(-1);
        // The first row's claims, padded and in the standard alphabet, must still give 570 s.
        QTest::newRow("padded standard alphabet") << jwt({{"iat", kNow - 3000}, {"exp", kNow + 600}, {"k", "~~~"}}, QByteArray::Base64Encoding) << qint64(570);
    }
    void timerDelay()
    {
        QFETCH(QString, token);
        QFETCH(qint64, delay);
        const auto computed = skewAwareRefreshDelaySeconds(token, kNow);
        // value_or(-1) maps a missing delay onto the column's -1 marker.
        QCOMPARE(computed.value_or(-1), delay);
    }

    void recentSuccessIsNotRepeated()
    {
        ManualClock clock;
        FakeRefresh refresh;
        QCOMPARE(guard(refresh), QStringLiteral("refreshed"));
        // 20 s after a success the guard answers with the current session and starts nothing.
        clock.advanceSeconds(20);
        QCOMPARE(guard(refresh), QStringLiteral("current"));
        QCOMPARE(refresh.calls, 1);
        // 45 s after that success a refresh runs again, so the wait between attempts ends at 45 s
        // inclusive.
        clock.advanceSeconds(25);
        QCOMPARE(guard(refresh), QStringLiteral("refreshed"));
        QCOMPARE(refresh.calls, 2);
    }

    void failurePausesUnlessForced()
    {
        ManualClock clock;
        FakeRefresh refresh;
        refresh.fail = true;
        // A failed refresh is answered with the current session, not an error.
        QCOMPARE(guard(refresh), QStringLiteral("current")); // never throws
        clock.advanceSeconds(5);
        QCOMPARE(guard(refresh), QStringLiteral("current"));
        QCOMPARE(refresh.calls, 1);
        // force skips the pause and starts a refresh at once.
        QCOMPARE(guard(refresh, true), QStringLiteral("current"));
        QCOMPARE(refresh.calls, 2); // forced: asked at once

        // The forced attempt at +5 s restarted both windows.
        clock.advanceSeconds(31);
        // Now 36 s in, 31 s after the forced attempt.
        QCOMPARE(guard(refresh), QStringLiteral("current"));
        QCOMPARE(refresh.calls, 2); // pause over, but < 45 s since that attempt
        // 50 s in, exactly 45 s after the forced attempt, a refresh is allowed and succeeds.
        clock.advanceSeconds(14);
        refresh.fail = false;
        QCOMPARE(guard(refresh), QStringLiteral("refreshed"));
        QCOMPARE(refresh.calls, 3);
    }

    void callersJoinTheRefreshInFlight()
    {
        FakeRefresh refresh;
        refresh.gate = std::make_shared<Gate>();
        // The gate is closed, so this refresh stays in flight while the next two calls arrive.
        auto first = start(AuthRefreshGuard::refreshIfAllowed(refresh.fn(), current));
        auto second = start(AuthRefreshGuard::refreshIfAllowed(refresh.fn(), current));
        // Even a forced call joins the refresh in flight, as the single call below shows.
        auto forced = start(AuthRefreshGuard::refreshIfAllowed(refresh.fn(), current, true));
        refresh.gate->open();
        QTRY_VERIFY(first->done && second->done && forced->done);
        QCOMPARE(refresh.calls, 1);
        QCOMPARE(tokenOf(*second->value), QStringLiteral("refreshed"));
        QCOMPARE(tokenOf(*forced->value), QStringLiteral("refreshed"));
    }

    // Joiners stop waiting after the join limit (15 s in the app, shortened
    // here) with the current session; the first caller still gets the result.
    void slowRefreshReleasesJoinersAtTheLimit()
    {
        // The third timing, the join limit, is cut to 150 ms so the test need not wait 15 s.
        AuthRefreshGuard::setTimingsForTest({30s, 45s, 150ms});
        FakeRefresh refresh;
        refresh.gate = std::make_shared<Gate>();
        auto first = start(AuthRefreshGuard::refreshIfAllowed(refresh.fn(), current));
        auto joiners = {start(AuthRefreshGuard::refreshIfAllowed(refresh.fn(), current)),
                        start(AuthRefreshGuard::refreshIfAllowed(refresh.fn(), current))};
        // 300 ms is twice the join limit, so both joiners are released while the gate is still
        // closed.
        QTest::qWait(300);
        for (const auto &j : joiners) {
            QVERIFY(j->done);
            QCOMPARE(tokenOf(*j->value), QStringLiteral("current"));
        }
        QVERIFY(!first->done);
        refresh.gate->open();
        QTRY_VERIFY(first->done);
        QCOMPARE(tokenOf(*first->value), QStringLiteral("refreshed"));
        QCOMPARE(refresh.calls, 1);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, whose event loop the qWaitFor and
// QTRY waits pump to resume the coroutines.
QTEST_GUILESS_MAIN(SessionRefreshTest)
#include "session_refresh_test.moc"
