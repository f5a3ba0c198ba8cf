// The sending functions and the history procedures of the stand-in, driven
// through the client: what each refuses (foreign devices, foreign
// transfers, unknown words), the rows they write, and what the history and
// notification procedures answer.

#include "standin.h"

#include "supabase/errors.h"

#include <QTest>

using namespace supabase;
using testsupport::await;
using testsupport::failureOf;
using testsupport::StandIn;

namespace {

// Password for both seeded accounts; init signs both clients in with it.
const QString kPassword = QStringLiteral("secret123");

// Outcome of one function call: status 200 and an empty error on success, otherwise the failure's
// status and error text.
struct Refusal
{
    int status = 0;
    QString error;
};

// On success the response body is dropped; on failure the text comes from the "error" field of the
// parsed body, and is empty if that field is missing.
Refusal refusalOf(Client &client, const QString &name, const QJsonObject &body)
{
    const auto failure = failureOf<FunctionException>(client.invoke(name, body));
    if (!failure)
        return {200, {}};
    return {failure->status(), failure->details().toObject().value("error").toString()};
}

// A complete create-transfer body for a text item with no file; tests overwrite single keys to
// provoke each refusal.
QJsonObject textTransfer(const QJsonArray &targets, const QString &text = "hello")
{
    return {{"kind", "text"}, {"text_payload", text}, {"file_name", QJsonValue::Null}, {"file_url", QJsonValue::Null},
            {"file_size", 0}, {"mime_type", "text/plain"}, {"r2_key", QJsonValue::Null},
            {"target_device_ids", targets}, {"origin_device_id", "machine-1"}};
}

} // namespace

// init gives each test two signed-in accounts with their own clients and three devices: m_desk and
// m_laptop belong to m_userId, m_foreign to m_otherId.
class SendingIntegrationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void createTransferChecksTargetsKindAndKeys_data();
    void createTransferChecksTargetsKindAndKeys();
    void createTransferWritesTransferAndPendingTargets();
    void updateStatusOnlyForTheSendersOwnTargets();
    void notificationsWriteOneRowPerRecipientWithTextPayload();
    void historyAggregatesStatusesPagesAndFiltersByMonth();
    void unseenNotificationsAndSeenMarkingStayWithTheirOwner();
    void crashEnvelopesAreKeptForInspection();

private:
    // Seeds a device row and answers its generated id, not the device_id, which is name plus
    // "-machine".
    QString device(const QString &userId, const QString &name);
    // Always sends as m_client; await throws on a refusal, so this is only used for bodies
    // expected to succeed.
    QString createTransfer(const QJsonArray &targets, const QString &text = "hello");

    std::unique_ptr<StandIn> m_standIn;
    std::unique_ptr<Client> m_client;
    std::unique_ptr<Client> m_other;
    QString m_userId;
    QString m_otherId;
    QString m_desk;
    QString m_laptop;
    QString m_foreign;
};

void SendingIntegrationTest::initTestCase()
{
    m_standIn = std::make_unique<StandIn>();
}

void SendingIntegrationTest::init()
{
    // Order matters: reset first, then accounts, clients and sign-ins, then the devices that refer
    // to the new user ids.
    m_standIn->reset();
    m_userId = m_standIn->seedUser("ann@x.test");
    m_otherId = m_standIn->seedUser("bob@x.test");
    m_client = m_standIn->client();
    m_other = m_standIn->client();
    await(m_client->auth().signInWithPassword("ann@x.test", kPassword));
    await(m_other->auth().signInWithPassword("bob@x.test", kPassword));
    m_desk = device(m_userId, "Desk");
    m_laptop = device(m_userId, "Laptop");
    m_foreign = device(m_otherId, "Bob's PC");
}

QString SendingIntegrationTest::device(const QString &userId, const QString &name)
{
    return m_standIn->seed("devices", QJsonObject{{"user_id", userId}, {"device_id", name + "-machine"}, {"name", name}})
        .first().toObject().value("id").toString();
}

QString SendingIntegrationTest::createTransfer(const QJsonArray &targets, const QString &text)
{
    return await(m_client->invoke("create-transfer", textTransfer(targets, text))).data.toObject().value("transfer_id").toString();
}

void SendingIntegrationTest::createTransferChecksTargetsKindAndKeys_data()
{
    // Each row overwrites one key of a valid body and expects a status and a piece of the error
    // text; "<foreign>" and "<me>" are filled with ids known only after init.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("another user's device") << "target_device_ids" << QJsonValue(QJsonArray{"<foreign>"}) << 403
                                           << "Target device not found";
    QTest::newRow("unknown kind") << "kind" << QJsonValue("video") << 400 << "Unknown transfer kind";
    QTest::newRow("object never uploaded") << "r2_key" << QJsonValue("quorvel/uploads/<me>/1/missing.bin") << 400
                                           << "Object not uploaded";
    QTest::newRow("key outside the store prefix") << "r2_key" << QJsonValue("uploads/<me>/1/a.bin") << 403
                                                  << "Object keys must lie under";
    QTest::newRow("targets not a list") << "target_device_ids" << QJsonValue("<foreign>") << 400 << "must be a list";
}

void SendingIntegrationTest::createTransferChecksTargetsKindAndKeys()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(int, status);
    QFETCH(QString, error);
    // Starts from a valid body targeting the sender's own desk, so the overwritten key is the only
    // thing wrong.
    QJsonObject body = textTransfer({m_desk});
    // Takes the string by value and replaces both placeholders, e.g. "uploads/<me>/1/a.bin"
    // becomes the path with m_userId.
    const auto fill = [&](QString s) { return s.replace("<foreign>", m_foreign).replace("<me>", m_userId); };
    // Array values keep their list shape with the filled id; the "targets not a list" row passes a
    // bare string, so target_device_ids becomes a string.
    if (value.isArray())
        body.insert(key, QJsonArray{fill(value.toArray().first().toString())});
    else
        body.insert(key, fill(value.toString()));
    const Refusal refusal = refusalOf(*m_client, "create-transfer", body);
    QCOMPARE(refusal.status, status);
    // The error only has to contain the expected text; the text is printed if it does not.
    QVERIFY2(refusal.error.contains(error), qPrintable(refusal.error));
    // No refusal may leave a transfers row behind.
    QVERIFY(m_standIn->table("transfers").isEmpty());
}

void SendingIntegrationTest::createTransferWritesTransferAndPendingTargets()
{
    // Creates a transfer to both of the sender's devices, then checks the stored row directly.
    const QString id = createTransfer({m_desk, m_laptop});
    const QJsonObject row = m_standIn->table("transfers").first().toObject();
    QCOMPARE(row.value("id").toString(), id);
    QCOMPARE(row.value("sender_id").toString(), m_userId);
    const QDateTime created = QDateTime::fromString(row.value("created_at").toString(), Qt::ISODateWithMs);
    // Both timestamps are parsed with milliseconds; expires_at must be exactly three days after
    // created_at.
    QCOMPARE(QDateTime::fromString(row.value("expires_at").toString(), Qt::ISODateWithMs), created.addDays(3));
    const QJsonArray targets = m_standIn->table("transfer_targets");
    // One target row per device, each still pending.
    QCOMPARE(targets.size(), 2);
    for (const QJsonValue &t : targets)
        QCOMPARE(t.toObject().value("status").toString(), "pending");
    // An empty recipient list is a transfer without targets.
    QVERIFY(!createTransfer({}).isEmpty());
}

void SendingIntegrationTest::updateStatusOnlyForTheSendersOwnTargets()
{
    const QString id = createTransfer({m_desk});
    // Wraps update-status so each call names the client, transfer, target and status it uses.
    const auto update = [&](Client &c, const QString &transfer, const QString &target, const QString &status) {
        return refusalOf(c, "update-status", {{"transfer_id", transfer}, {"target_device_id", target}, {"status", status}});
    };
    // The other account cannot update a transfer it did not send, and m_laptop is not a target of
    // this transfer: both give 404.
    QCOMPARE(update(*m_other, id, m_desk, "completed").status, 404);
    QCOMPARE(update(*m_client, id, m_laptop, "completed").status, 404);
    // A status outside the accepted values is refused with "Unknown status".
    QCOMPARE(update(*m_client, id, m_desk, "finished").error, "Unknown status");
    QCOMPARE(update(*m_client, id, m_desk, "completed").status, 200);
    // The accepted update is stored on the single target row.
    QCOMPARE(m_standIn->table("transfer_targets").first().toObject().value("status").toString(), "completed");
}

void SendingIntegrationTest::notificationsWriteOneRowPerRecipientWithTextPayload()
{
    // Creates the transfer first, so the notification can name a real transfer_id and its two
    // recipients.
    const QString id = createTransfer({m_desk, m_laptop}, "see you");
    QJsonObject push{{"target_device_ids", QJsonArray{m_desk, m_laptop}}, {"transfer_id", id}, {"sender_name", "Ann"},
                     {"kind", "text"}, {"content", "see you"}, {"file_name", QJsonValue::Null},
                     {"text_payload", "see you"}, {"origin_device_id", "machine-1"}, {"title", "New Text Message"},
                     {"body", "From Ann: see you"}};
    await(m_client->invoke("notifications", push));
    const QJsonArray rows = m_standIn->table("realtime_notifications");
    // One notification row per recipient device.
    QCOMPARE(rows.size(), 2);
    for (const QJsonValue &v : rows) {
        const QJsonObject row = v.toObject();
        QCOMPARE(row.value("title").toString(), "New Text Message");
        QCOMPARE(row.value("body").toString(), "From Ann: see you");
        const QJsonObject data = row.value("data").toObject();
        QCOMPARE(data.value("transferId").toString(), id);
        // Each row's data repeats its own device_id as deviceId, so the two rows differ there.
        QCOMPARE(data.value("deviceId").toString(), row.value("device_id").toString());
        QCOMPARE(data.value("senderName").toString(), "Ann");
        QVERIFY(!data.contains("fileName"));  // null values are left out
        // Every value left in data must be a string.
        for (const QJsonValue &value : data)
            QVERIFY(value.isString());
    }
    // Another user's transfer, or a device that is not a recipient, writes nothing.
    QCOMPARE(refusalOf(*m_other, "notifications", push).status, 404);
    // m_foreign is not a recipient of this transfer, so the sender gets 403.
    push.insert("target_device_ids", QJsonArray{m_foreign});
    QCOMPARE(refusalOf(*m_client, "notifications", push).status, 403);
    // Neither refused call added a row.
    QCOMPARE(m_standIn->table("realtime_notifications").size(), 2);
}

void SendingIntegrationTest::historyAggregatesStatusesPagesAndFiltersByMonth()
{
    // The first transfer has one completed and one declined target, and is expected to report
    // overall "declined".
    const QString declined = createTransfer({m_desk, m_laptop}, "one");
    await(m_client->invoke("update-status", QJsonObject{{"transfer_id", declined}, {"target_device_id", m_desk}, {"status", "completed"}}));
    await(m_client->invoke("update-status", QJsonObject{{"transfer_id", declined}, {"target_device_id", m_laptop}, {"status", "declined"}}));
    // The clock advances two seconds between transfers, so their creation times differ and the
    // newest-first order is fixed.
    m_standIn->control("POST", "/clock", QJsonObject{{"advance_seconds", 2}});
    const QString completed = createTransfer({m_desk}, "two");
    await(m_client->invoke("update-status", QJsonObject{{"transfer_id", completed}, {"target_device_id", m_desk}, {"status", "completed"}}));
    m_standIn->control("POST", "/clock", QJsonObject{{"advance_seconds", 2}});
    const QString pending = createTransfer({m_desk}, "three");

    // The first page of two holds the newest transfers: pending first, then completed, whose
    // single target is named "Desk".
    const QJsonObject page = await(m_client->rpc("tud", {{"p_limit", 2}, {"p_offset", 0}})).toObject();
    const QJsonArray items = page.value("items").toArray();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].toObject().value("id").toString(), pending);
    QCOMPARE(items[0].toObject().value("overall_status").toString(), "pending");
    QCOMPARE(items[1].toObject().value("overall_status").toString(), "completed");
    QCOMPARE(items[1].toObject().value("target_device_name").toString(), "Desk");
    // has_more is true because three transfers exist and only two were returned; history_days
    // reports 3.
    QCOMPARE(page.value("pagination").toObject().value("has_more").toBool(), true);
    QCOMPARE(page.value("usage").toObject().value("history_days").toInt(), 3);

    // The second page holds the remaining transfer; its pagination object must have exactly these
    // three keys.
    const QJsonObject rest = await(m_client->rpc("tud", {{"p_limit", 2}, {"p_offset", 2}})).toObject();
    QCOMPARE(rest.value("pagination").toObject(), (QJsonObject{{"has_more", false}, {"offset", 2}, {"limit", 2}}));
    const QJsonObject last = rest.value("items").toArray().first().toObject();
    QCOMPARE(last.value("overall_status").toString(), "declined");
    // The declined transfer reports both targets, as a count and as a list.
    QCOMPARE(last.value("target_count").toInt(), 2);
    QCOMPARE(last.value("target_devices").toArray().size(), 2);

    // A month with nothing in it, then this month; past the history days all are expired.
    const QString thisMonth = QDate::currentDate().toString("yyyy-MM-01");
    QVERIFY(await(m_client->rpc("tud", {{"p_limit", 50}, {"p_offset", 0}, {"p_month", "2001-02-01"}}))
                .toObject().value("items").toArray().isEmpty());
    QCOMPARE(await(m_client->rpc("tud", {{"p_limit", 50}, {"p_offset", 0}, {"p_month", thisMonth}}))
                 .toObject().value("items").toArray().size(), 3);
    // Moves the clock four days, past the three days of history.
    m_standIn->control("POST", "/clock", QJsonObject{{"advance_seconds", 4 * 86400}});
    // Both clients sign in again after the jump, before any further call.
    await(m_client->auth().signInWithPassword("ann@x.test", kPassword));
    await(m_other->auth().signInWithPassword("bob@x.test", kPassword));
    // After the jump every item reports "expired", whatever its earlier status.
    for (const QJsonValue &item : await(m_client->rpc("tud", {{"p_limit", 50}, {"p_offset", 0}})).toObject().value("items").toArray())
        QCOMPARE(item.toObject().value("overall_status").toString(), "expired");
    // Bob sees none of Ann's transfers.
    QVERIFY(await(m_other->rpc("tud", {{"p_limit", 50}, {"p_offset", 0}})).toObject().value("items").toArray().isEmpty());
}

void SendingIntegrationTest::unseenNotificationsAndSeenMarkingStayWithTheirOwner()
{
    // Seeds four rows in one call: two on the desk, one on the laptop and one on the other
    // account's device; seeded[3] below relies on the rows coming back in this order.
    const QJsonArray seeded = m_standIn->seed("realtime_notifications",
                                              QJsonArray{QJsonObject{{"device_id", m_desk}, {"title", "first"}, {"data", QJsonObject{{"kind", "text"}}}},
                                                         QJsonObject{{"device_id", m_desk}, {"title", "second"}},
                                                         QJsonObject{{"device_id", m_laptop}, {"title", "laptop"}},
                                                         QJsonObject{{"device_id", m_foreign}, {"title", "bob's"}}});
    // Only the desk's two rows come back, first in seed order, with their data object intact.
    const QJsonArray unseen = await(m_client->rpc("get_unseen_notifications", {{"p_device_id", m_desk}})).toArray();
    QCOMPARE(unseen.size(), 2);
    QCOMPARE(unseen[0].toObject().value("title").toString(), "first");
    QCOMPARE(unseen[0].toObject().value("data").toObject().value("kind").toString(), "text");
    // Asking for another account's device fails with code 42501.
    const auto foreign = failureOf<PostgrestException>(m_client->rpc("get_unseen_notifications", {{"p_device_id", m_foreign}}));
    QVERIFY(foreign && foreign->code() == "42501");

    // Ann marks her first row and Bob's row: only hers changes.
    const QString bobsRow = seeded[3].toObject().value("id").toString();
    // Marks the user's own first row and the other account's row in one call.
    await(m_client->rpc("mark_notifications_seen",
                        {{"p_notification_ids", QJsonArray{unseen[0].toObject().value("id"), bobsRow}}}));
    // Only the user's own row was marked; the other desk row is still unseen.
    const QJsonArray after = await(m_client->rpc("get_unseen_notifications", {{"p_device_id", m_desk}})).toArray();
    QCOMPARE(after.size(), 1);
    QCOMPARE(after[0].toObject().value("title").toString(), "second");
    // The other account's row is still unseen.
    QCOMPARE(await(m_other->rpc("get_unseen_notifications", {{"p_device_id", m_foreign}})).toArray().size(), 1);
}

void SendingIntegrationTest::crashEnvelopesAreKeptForInspection()
{
    // The event item; its length goes into the item header below.
    const QByteArray event = R"({"event_id":"0123456789abcdef0123456789abcdef","level":"error"})";
    // The envelope is newline-separated: a header with the event_id, an event item header whose
    // length is the event's size, the event, then an attachment header with length 4 followed by
    // exactly four bytes.
    const QByteArray envelope = R"({"event_id":"0123456789abcdef0123456789abcdef","sent_at":"2026-01-01T00:00:00Z"})"
                                "\n" R"({"type":"event","length":)" + QByteArray::number(event.size()) + "}\n" + event
        + "\n" R"({"type":"attachment","length":4,"filename":"screenshot.png"})" "\n\x89PNG\n";
    const auto post = [&](const QByteArray &auth) {
        HttpRequest request;
        request.method = "POST";
        // The project id 42 sits in the URL path; the stored envelope reports it as ":project".
        request.url = QUrl(m_standIn->baseUrl().toString() + "/api/42/envelope/");
        request.headers = {{"Content-Type", "application/x-sentry-envelope"}};
        // The X-Sentry-Auth header is only added when auth is non-empty.
        if (!auth.isEmpty())
            request.headers.append({"X-Sentry-Auth", auth});
        request.body = envelope;
        // Sent with sendRequest directly rather than through a Client, with a ten-second timeout.
        return await(sendRequest(sharedNetworkAccessManager(), request, std::chrono::seconds(10)));
    };
    // Without an auth header the server answers 401; the inbox count below shows that this
    // envelope was not stored.
    QCOMPARE(post({}).status, 401);
    const HttpResponse stored = post("Sentry sentry_version=7, sentry_key=public, sentry_client=test/1");
    QCOMPARE(stored.status, 200);
    // The answer's id equals the event_id from the envelope header.
    QCOMPARE(parseJson(stored.body)->toObject().value("id").toString(), "0123456789abcdef0123456789abcdef");

    const QJsonArray inbox = m_standIn->control("GET", "/crash-envelopes").toArray();
    // Only the authorized envelope was kept.
    QCOMPARE(inbox.size(), 1);
    const QJsonObject kept = inbox.first().toObject();
    QCOMPARE(kept.value("headers").toObject().value(":project").toString(), "42");
    const QJsonArray items = kept.value("items").toArray();
    // Two items: the event, kept with its JSON payload parsed, and the attachment, kept as its
    // header plus a size of 4.
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].toObject().value("payload").toObject().value("level").toString(), "error");
    QCOMPARE(items[1].toObject().value("header").toObject().value("filename").toString(), "screenshot.png");
    QCOMPARE(items[1].toObject().value("size").toInt(), 4);
    // reset also clears stored envelopes.
    m_standIn->reset();
    QVERIFY(m_standIn->control("GET", "/crash-envelopes").toArray().isEmpty());
}

QTEST_GUILESS_MAIN(SendingIntegrationTest)
#include "tst_sending_integration.moc"
