// The realtime client against the stand-in's realtime endpoint: delivery of
// inserts (and only to the rows' owner), reconnect and rejoin after every
// socket is dropped, token updates after a refresh, refused joins and ended
// sessions reported as statuses, and the live row stream.

#include "standin.h"

#include "supabase/errors.h"
#include "supabase/realtime.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QWebSocket>
#include <QSignalSpy>
#include <QTest>

using namespace supabase;
using testsupport::await;
using testsupport::StandIn;

namespace {

const QString kPassword = QStringLiteral("secret123");

// Every status is recorded in arrival order together with its error text, along with every change
// delivered; has and count scan the status list linearly.
struct Observed
{
    QList<std::pair<ChannelStatus, QString>> statuses;
    QList<PostgresChange> changes;

    bool has(ChannelStatus s) const
    {
        return std::any_of(statuses.begin(), statuses.end(), [s](const auto &p) { return p.first == s; });
    }
    int count(ChannelStatus s) const
    {
        return int(std::count_if(statuses.begin(), statuses.end(), [s](const auto &p) { return p.first == s; }));
    }
};

// Every reconnect attempt waits a flat 100 ms whatever the attempt number, which keeps the drop
// and rejoin tests quick; joins are given 3 s.
ClientOptions fastOptions()
{
    ClientOptions options;
    options.requestTimeout = std::chrono::seconds(10);
    options.realtime.backoff = [](int) { return std::chrono::milliseconds(100); };
    options.realtime.joinTimeout = std::chrono::seconds(3);
    return options;
}

} // namespace

class RealtimeIntegrationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void insertReachesTheSubscriberWithinASecondAndNoOneElse();
    void reconnectsRejoinsAndReceivesAfterEverySocketIsDropped();
    void channelKeepsDeliveringAfterASessionRefresh();
    void heartbeatsKeepTheSocketAndSilenceLosesIt_data();
    void heartbeatsKeepTheSocketAndSilenceLosesIt();
    void refusedJoinsAreReported_data();
    void refusedJoinsAreReported();
    void unansweredJoinTimesOutAndTheRejoinSucceeds();
    void endedSessionClosesTheChannel();
    void liveRowStreamAppliesChangesAndRereadsAfterRejoin();
    void leavingEndsDeliveryOnTheServer();
    void framesAreAnsweredInTheFormTheClientSpeaks();

private:
    std::unique_ptr<Client> signedIn(const QString &email);
    RealtimeChannel *subscribeNotifications(Client &client, const QString &deviceId, Observed &seen);
    void insertNotification(const QString &deviceId, const QString &title);

    std::unique_ptr<StandIn> m_standIn;
    // The id of the user seeded as Ann in init.
    QString m_userId;
    // The row id returned for Ann's "m1" device, not the "m1" device_id itself; notification
    // filters match on it.
    QString m_device;
};

void RealtimeIntegrationTest::initTestCase()
{
    m_standIn = std::make_unique<StandIn>();
}

// Runs before each test: empties the server, then seeds Ann and one device for her.
void RealtimeIntegrationTest::init()
{
    m_standIn->reset();
    m_userId = m_standIn->seedUser("ann@x.test");
    // seed returns the stored rows as an array; the generated id is read from the first one.
    m_device = m_standIn->seed("devices", QJsonObject{{"user_id", m_userId}, {"device_id", "m1"}, {"name", "Desk"}})
                   .first().toObject().value("id").toString();
}

// The user must already be seeded, and kPassword must be that user's password.
std::unique_ptr<Client> RealtimeIntegrationTest::signedIn(const QString &email)
{
    auto client = std::make_unique<Client>(m_standIn->config(), fastOptions());
    await(client->auth().signInWithPassword(email, kPassword));
    return client;
}

// Both handlers hold seen by reference and append to it as statuses and changes arrive. The filter
// string is built as "device_id=eq." plus the device's row id.
RealtimeChannel *RealtimeIntegrationTest::subscribeNotifications(Client &client, const QString &deviceId, Observed &seen)
{
    RealtimeChannel *channel = client.realtime().channel("device_notifications");
    PostgresChangesFilter filter;
    filter.event = "INSERT";
    filter.table = "realtime_notifications";
    filter.filter = "device_id=eq." + deviceId;
    channel->onPostgresChanges(filter, this, [&seen](const PostgresChange &c) { seen.changes.append(c); });
    connect(channel, &RealtimeChannel::statusChanged, this,
            [&seen](ChannelStatus s, const QString &error) { seen.statuses.append({s, error}); });
    channel->subscribe();
    return channel;
}

// The row is written straight into the server rather than through a client, the way the server
// side would create it.
void RealtimeIntegrationTest::insertNotification(const QString &deviceId, const QString &title)
{
    m_standIn->seed("realtime_notifications",
                    QJsonObject{{"device_id", deviceId}, {"title", title}, {"body", "From Ann: hi"},
                                {"data", QJsonObject{{"transferId", "t1"}, {"kind", "text"}}}});
}

void RealtimeIntegrationTest::insertReachesTheSubscriberWithinASecondAndNoOneElse()
{
    auto ann = signedIn("ann@x.test");
    m_standIn->seedUser("bob@x.test");
    auto bob = signedIn("bob@x.test");
    Observed annSeen, bobSeen;
    // Bob's filter names Ann's device on purpose, so nothing but the row rules can stop delivery
    // to him.
    subscribeNotifications(*ann, m_device, annSeen);
    // Bob names Ann's device in his filter: the row rules still keep her rows from him.
    subscribeNotifications(*bob, m_device, bobSeen);
    QTRY_VERIFY(annSeen.has(ChannelStatus::Subscribed));
    QTRY_VERIFY(bobSeen.has(ChannelStatus::Subscribed));

    QElapsedTimer clock;
    clock.start();
    insertNotification(m_device, "New Text Message");
    // Insert-to-delivery must take under 1000 ms; the elapsed check below tightens the QTRY bound
    // to the clock started before the insert.
    QTRY_VERIFY_WITH_TIMEOUT(annSeen.changes.size() == 1, 1000);
    QVERIFY(clock.elapsed() < 1000);
    const PostgresChange &change = annSeen.changes.first();
    QCOMPARE(change.eventType, "INSERT");
    QCOMPARE(change.newRecord.value("title").toString(), "New Text Message");
    QCOMPARE(change.newRecord.value("data").toObject().value("transferId").toString(), "t1");
    // A row for another device does not match Ann's filter either.
    insertNotification(m_standIn->seed("devices", QJsonObject{{"user_id", m_userId}, {"device_id", "m2"}})
                           .first().toObject().value("id").toString(),
                       "other device");
    // There is nothing to poll for when a change must not arrive, so the test waits a fixed 300 ms
    // before checking.
    QTest::qWait(300);
    QCOMPARE(annSeen.changes.size(), 1);
    QVERIFY(bobSeen.changes.isEmpty());
}

void RealtimeIntegrationTest::reconnectsRejoinsAndReceivesAfterEverySocketIsDropped()
{
    auto ann = signedIn("ann@x.test");
    Observed seen;
    subscribeNotifications(*ann, m_device, seen);
    QTRY_VERIFY(seen.has(ChannelStatus::Subscribed));

    // Closes every realtime socket on the server side.
    m_standIn->control("POST", "/realtime/drop");
    // The loss is reported, then the client is back on its own.
    QTRY_VERIFY(seen.has(ChannelStatus::ChannelError));
    QVERIFY(seen.statuses.last().second.contains("realtime connection"));
    // Two Subscribed statuses: the original join and the rejoin after the drop.
    QTRY_COMPARE(seen.count(ChannelStatus::Subscribed), 2);
    insertNotification(m_device, "after the drop");
    // The insert is made only after the rejoin, so its delivery proves the channel is live again.
    QTRY_VERIFY_WITH_TIMEOUT(seen.changes.size() == 1, 1000);
    QCOMPARE(seen.changes.first().newRecord.value("title").toString(), "after the drop");
}

void RealtimeIntegrationTest::channelKeepsDeliveringAfterASessionRefresh()
{
    // Access tokens last 20 s. The clock moves 15 s, then a refresh, then 10 s more: 25 s in
    // total, so the first token has expired by the time of the insert.
    m_standIn->control("POST", "/settings", QJsonObject{{"access_token_lifetime_seconds", 20}});
    auto ann = signedIn("ann@x.test");
    Observed seen;
    subscribeNotifications(*ann, m_device, seen);
    QTRY_VERIFY(seen.has(ChannelStatus::Subscribed));
    // Reads token_expires for the first channel on the first realtime connection the server
    // reports.
    const auto channelExpiry = [&] {
        return m_standIn->control("GET", "/realtime").toArray().first().toObject().value("channels").toArray()
            .first().toObject().value("token_expires").toInteger();
    };
    const qint64 before = channelExpiry();

    m_standIn->control("POST", "/clock", QJsonObject{{"advance_seconds", 15}});
    await(ann->auth().refreshSession());
    // Polled because the new token reaches the server through the socket, not as part of
    // refreshSession.
    QTRY_VERIFY(channelExpiry() > before);
    // Past the first token's end: only the refreshed one keeps the channel open.
    m_standIn->control("POST", "/clock", QJsonObject{{"advance_seconds", 10}});
    insertNotification(m_device, "after the refresh");
    QTRY_VERIFY_WITH_TIMEOUT(seen.changes.size() == 1, 1000);
    QVERIFY(!seen.has(ChannelStatus::Closed));
}

void RealtimeIntegrationTest::heartbeatsKeepTheSocketAndSilenceLosesIt_data()
{
    QTest::addColumn<int>("heartbeatMs");
    QTest::addColumn<bool>("lost");
    // A 300 ms heartbeat against the server's 1 s limit is sent about ten times during the 3 s
    // wait; a 25 s interval sends nothing in that time.
    QTest::newRow("heartbeat more often than the server's limit") << 300 << false;
    QTest::newRow("silent past the server's limit") << 25000 << true;
}

void RealtimeIntegrationTest::heartbeatsKeepTheSocketAndSilenceLosesIt()
{
    QFETCH(int, heartbeatMs);
    QFETCH(bool, lost);
    m_standIn->control("POST", "/realtime/heartbeat-timeout", QJsonObject{{"seconds", 1}});
    ClientOptions options = fastOptions();
    options.realtime.heartbeatInterval = std::chrono::milliseconds(heartbeatMs);
    Client ann(m_standIn->config(), options);
    await(ann.auth().signInWithPassword("ann@x.test", kPassword));
    Observed seen;
    subscribeNotifications(ann, m_device, seen);
    QTRY_VERIFY(seen.has(ChannelStatus::Subscribed));
    QTest::qWait(3000);
    QCOMPARE(seen.has(ChannelStatus::ChannelError), lost);
    // Either way the channel ends up joined again and delivering.
    m_standIn->control("POST", "/realtime/heartbeat-timeout", QJsonObject{{"seconds", 60}});
    // The newest status, not just any earlier one, must be Subscribed.
    QTRY_VERIFY(seen.statuses.last().first == ChannelStatus::Subscribed);
    insertNotification(m_device, "still here");
    QTRY_VERIFY_WITH_TIMEOUT(seen.changes.size() == 1, 1000);
}

void RealtimeIntegrationTest::refusedJoinsAreReported_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("bad token") << "token" << "Invalid JWT Token";
    QTest::newRow("join refused") << "refuse" << "not today";
    QTest::newRow("bindings do not match") << "mismatch" << "mismatch between server and client bindings";
}

void RealtimeIntegrationTest::refusedJoinsAreReported()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    auto ann = signedIn("ann@x.test");
    // A bad token is set on the client side; the other two setups tell the server how to answer
    // joins.
    if (setup == "token")
        ann->realtime().setAuth("not-a-jwt");
    else
        m_standIn->control("POST", "/realtime/joins", QJsonObject{{"mode", setup}, {"reason", "not today"}});
    Observed seen;
    subscribeNotifications(*ann, m_device, seen);
    QTRY_VERIFY(seen.has(ChannelStatus::ChannelError));
    // The reason must appear in the first status reported, which is the refusal.
    QVERIFY2(seen.statuses.first().second.contains(reason), qPrintable(seen.statuses.first().second));
    QVERIFY(!seen.has(ChannelStatus::Subscribed));
}

void RealtimeIntegrationTest::unansweredJoinTimesOutAndTheRejoinSucceeds()
{
    ClientOptions options = fastOptions();
    // A 300 ms wait against a 1500 ms delayed answer; times 1 delays only the first join, so the
    // retry is answered at once.
    options.realtime.joinTimeout = std::chrono::milliseconds(300);
    Client ann(m_standIn->config(), options);
    await(ann.auth().signInWithPassword("ann@x.test", kPassword));
    // The first join is answered only long after the client stopped waiting.
    m_standIn->control("POST", "/realtime/joins", QJsonObject{{"mode", "delay"}, {"delay_ms", 1500}, {"times", 1}});
    Observed seen;
    subscribeNotifications(ann, m_device, seen);
    QTRY_VERIFY(seen.has(ChannelStatus::TimedOut));
    QVERIFY(!seen.statuses.first().second.isEmpty());
    QTRY_VERIFY(seen.has(ChannelStatus::Subscribed));
    // The late answer to the first join changes nothing: inserts still arrive.
    QTest::qWait(1800);
    insertNotification(m_device, "after the late answer");
    QTRY_VERIFY_WITH_TIMEOUT(seen.changes.size() == 1, 1000);
    // Exactly one Subscribed: the timed-out join never reported one, and its late answer did not
    // add another.
    QCOMPARE(seen.count(ChannelStatus::Subscribed), 1);
}

void RealtimeIntegrationTest::endedSessionClosesTheChannel()
{
    auto ann = signedIn("ann@x.test");
    Observed seen;
    subscribeNotifications(*ann, m_device, seen);
    QTRY_VERIFY(seen.has(ChannelStatus::Subscribed));
    // "Sign out everywhere" from another computer ends this session too.
    auto elsewhere = signedIn("ann@x.test");
    await(elsewhere->auth().signOut(SignOutScope::Global));
    QTRY_VERIFY(seen.has(ChannelStatus::Closed));
    QVERIFY(std::any_of(seen.statuses.begin(), seen.statuses.end(),
                        [](const auto &s) { return s.second.contains("Session has ended"); }));
    insertNotification(m_device, "after sign-out");
    // Fixed wait, because the test checks that no change arrives.
    QTest::qWait(300);
    QVERIFY(seen.changes.isEmpty());
}

void RealtimeIntegrationTest::liveRowStreamAppliesChangesAndRereadsAfterRejoin()
{
    auto ann = signedIn("ann@x.test");
    const QString ticket = m_standIn->seed("support_tickets", QJsonObject{{"user_id", m_userId}, {"subject", "Help"},
                                                                          {"status", "in_progress"}})
                               .first().toObject().value("id").toString();
    m_standIn->seed("support_ticket_replies",
                    QJsonObject{{"ticket_id", ticket}, {"user_id", m_userId}, {"message", "first"}, {"created_at", "2026-01-01T10:00:00.000Z"}});
    // rowsChanged sends the full current list each time; events keeps just the message texts, one
    // list per emission.
    RowStream stream(ann.get(), "support_ticket_replies", "id", "ticket_id", ticket, "created_at");
    QList<QStringList> events;
    connect(&stream, &RowStream::rowsChanged, this, [&](const QJsonArray &rows) {
        QStringList messages;
        for (const QJsonValue &r : rows)
            messages << r.toObject().value("message").toString();
        events.append(messages);
    });
    stream.start();
    // The initial read produces exactly one emission, holding the seeded reply.
    QTRY_COMPARE(events.size(), 1);
    QCOMPARE(events.last(), QStringList{"first"});

    // The user's own reply through the table, and one from the support team.
    await(ann->from("support_ticket_replies").insert(QJsonObject{{"ticket_id", ticket}, {"user_id", m_userId}, {"message", "second"}}).execute());
    QTRY_COMPARE(events.last(), (QStringList{"first", "second"}));
    // Written on the server with is_admin and no user_id, standing in for a reply from the support
    // team.
    m_standIn->seed("support_ticket_replies", QJsonObject{{"ticket_id", ticket}, {"message", "from support"}, {"is_admin", true}});
    QTRY_COMPARE(events.last(), (QStringList{"first", "second", "from support"}));
    const QString firstId = stream.rows().first().toObject().value("id").toString();

    // Updates replace a row, deletes remove it.
    QJsonObject edited = stream.rows().first().toObject();
    edited.insert("message", "first, edited");
    // Pushed as a change over the socket only, without touching the stored row.
    m_standIn->control("POST", "/realtime/push", QJsonObject{{"table", "support_ticket_replies"}, {"type", "UPDATE"},
                                                           {"record", edited}, {"old_record", stream.rows().first()}});
    QTRY_COMPARE(events.last(), (QStringList{"first, edited", "second", "from support"}));
    // The delete is matched by id; old_record carries only id and ticket_id.
    m_standIn->control("POST", "/realtime/push", QJsonObject{{"table", "support_ticket_replies"}, {"type", "DELETE"},
                                                           {"old_record", QJsonObject{{"id", firstId}, {"ticket_id", ticket}}}});
    QTRY_COMPARE(events.last(), (QStringList{"second", "from support"}));

    // A reply written while the connection is down arrives through the re-read after the rejoin.
    m_standIn->control("POST", "/realtime/joins", QJsonObject{{"mode", "refuse"}, {"times", 1}});
    m_standIn->control("POST", "/realtime/drop");
    m_standIn->seed("support_ticket_replies", QJsonObject{{"ticket_id", ticket}, {"message", "while away"}, {"is_admin", true}});
    // Up to 5 s, to cover the refused join, the backoff and the re-read.
    QTRY_VERIFY_WITH_TIMEOUT(events.last().contains("while away"), 5000);
    // The re-read replaces the list with what the server stores, so the edit and the delete, which
    // were only pushed, are undone and "first" is back unedited.
    QCOMPARE(events.last(), (QStringList{"first", "second", "from support", "while away"}));
}

void RealtimeIntegrationTest::leavingEndsDeliveryOnTheServer()
{
    auto ann = signedIn("ann@x.test");
    Observed seen;
    RealtimeChannel *channel = subscribeNotifications(*ann, m_device, seen);
    QTRY_VERIFY(seen.has(ChannelStatus::Subscribed));
    channel->unsubscribe();
    // Checked without polling: Closed is reported as soon as unsubscribe is called.
    QVERIFY(seen.statuses.last().first == ChannelStatus::Closed);
    // The server's channel list for the connection empties once the leave is processed.
    QTRY_VERIFY(m_standIn->control("GET", "/realtime").toArray().first().toObject().value("channels").toArray().isEmpty());
    insertNotification(m_device, "after leaving");
    QTest::qWait(300);
    QVERIFY(seen.changes.isEmpty());
    // Only the original join; leaving did not set off a rejoin.
    QCOMPARE(seen.count(ChannelStatus::Subscribed), 1);
}

void RealtimeIntegrationTest::framesAreAnsweredInTheFormTheClientSpeaks()
{
    const QString base = m_standIn->baseUrl().toString().replace("http://", "ws://") + "/realtime/v1/websocket";
    QWebSocket wrongKey;
    QSignalSpy closed(&wrongKey, &QWebSocket::disconnected);
    wrongKey.open(QUrl(base + "?apikey=wrong&vsn=1.0.0"));
    QTRY_COMPARE(closed.size(), 1);
    // A wrong apikey ends with the server closing the socket with a policy-violation code.
    QCOMPARE(wrongKey.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);

    // vsn 2.0.0 speaks arrays: [join_ref, ref, topic, event, payload].
    QWebSocket arrays;
    QStringList received;
    connect(&arrays, &QWebSocket::textMessageReceived, this, [&](const QString &m) { received << m; });
    arrays.open(QUrl(base + "?apikey=" + m_standIn->server().anonKey() + "&vsn=2.0.0"));
    QTRY_VERIFY(arrays.state() == QAbstractSocket::ConnectedState);
    // A heartbeat sent in array form with ref "7" and no join_ref.
    arrays.sendTextMessage(R"([null,"7","phoenix","heartbeat",{}])");
    QTRY_COMPARE(received.size(), 1);
    const QJsonArray reply = QJsonDocument::fromJson(received.first().toUtf8()).array();
    // The reply uses the same five-element array form, echoes ref "7", and is a phx_reply whose
    // status is "ok".
    QCOMPARE(reply.size(), 5);
    QCOMPARE(reply[1].toString(), "7");
    QCOMPARE(reply[3].toString(), "phx_reply");
    QCOMPARE(reply[4].toObject().value("status").toString(), "ok");
}

QTEST_GUILESS_MAIN(RealtimeIntegrationTest)
#include "tst_realtime_integration.moc"
