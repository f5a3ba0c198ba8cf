// One signed-in account tries to reach another's data through the client:
// read or change devices, profile, tickets, replies and notifications, set
// privileged columns, forge friend rows, and call procedures with the other
// account's ids. Every attempt must be refused and leave the data as it was.

#include "standin.h"

#include "supabase/errors.h"

#include <QTest>

#include <functional>

using namespace supabase;
using testsupport::await;
using testsupport::StandIn;

namespace {

// Password for all three seeded accounts and for the sign-in in initTestCase.
const QString kPassword = QStringLiteral("secret123");

// How an attempt may be refused; each Attempt names the kind it expects, and every kind must also
// leave all tables unchanged.
enum class Refusal {
    Error,   // the server refuses with 401/403
    NoRows,  // a read that answers none of the other account's rows
    Silent,  // a write that matches nothing: no error, no change
};

// One row of the data-driven test: a row title, the refusal it expects and the request to make.
struct Attempt
{
    const char *name;
    Refusal refusal;
    // Builds the request with the given client; it only runs when the test awaits the returned
    // task inside its try block.
    std::function<QCoro::Task<QJsonValue>(Client &)> run;
};

} // namespace

// All accounts and rows are seeded once in initTestCase and never reset, so each row compares its
// own before and after snapshots.
class RowRulesIntegrationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void crossAccountAttemptIsRefused_data();
    void crossAccountAttemptIsRefused();

private:
    QJsonObject snapshot();
    QList<Attempt> attempts() const;

    std::unique_ptr<StandIn> m_standIn;
    // The only signed-in client; every attempt is made as this account.
    std::unique_ptr<Client> m_mallory;
    // m_thirdId belongs to an account that is friends with the victim but has no link to the
    // signed-in account.
    QString m_mallorysId, m_victimId, m_thirdId;
    QString m_victimDevice, m_victimTicket, m_victimReply, m_malloryTicket, m_pendingRequest, m_victimFriendship;
    QString m_victimFactor;
};

void RowRulesIntegrationTest::initTestCase()
{
    // Seeds three accounts and their rows once for the whole run, then signs in as the first
    // account.
    m_standIn = std::make_unique<StandIn>();
    // Unconfirmed, so that setting email_confirmed would be a change.
    m_mallorysId = m_standIn->seedUser(QStringLiteral("mallory@x.test"), kPassword, QJsonObject{{"confirmed", false}});
    // The victim is seeded through the raw control call, which accepts a totp_secret and metadata;
    // its answer carries both the user id and a factor_id.
    const QJsonObject victim = m_standIn->control("POST", QStringLiteral("/seed/user"),
        QJsonObject{{"email", "victim@x.test"}, {"password", kPassword}, {"totp_secret", "JBFHX9CSUMMI2IFV"},
                    {"metadata", QJsonObject{{"first_name", "Vic"}, {"last_name", "Tim"}}}}).toObject();
    m_victimId = victim.value("id").toString();
    m_victimFactor = victim.value("factor_id").toString();
    m_thirdId = m_standIn->seedUser(QStringLiteral("third@x.test"));

    // seed answers the created rows as an array; this takes the id of the first.
    const auto idOf = [](const QJsonArray &rows) { return rows.first().toObject().value("id").toString(); };
    m_victimDevice = idOf(m_standIn->seed(QStringLiteral("devices"),
        QJsonObject{{"user_id", m_victimId}, {"device_id", "victim-machine"}, {"name", "Victim PC"}, {"push_enabled", true}}));
    m_victimTicket = idOf(m_standIn->seed(QStringLiteral("support_tickets"),
        QJsonObject{{"user_id", m_victimId}, {"subject", "Help"}, {"description", "private"}, {"status", "open"},
                    {"priority", "medium"}, {"category", "support"}}));
    m_victimReply = idOf(m_standIn->seed(QStringLiteral("support_ticket_replies"),
        QJsonObject{{"ticket_id", m_victimTicket}, {"user_id", m_victimId}, {"message", "private reply"}, {"is_admin", false}}));
    // The signed-in account's own ticket, so the is_admin reply attempt targets a ticket it may
    // otherwise reply to and only the is_admin column can be the reason for refusal.
    m_malloryTicket = idOf(m_standIn->seed(QStringLiteral("support_tickets"),
        QJsonObject{{"user_id", m_mallorysId}, {"subject", "Mine"}, {"description", "d"}, {"status", "open"},
                    {"priority", "medium"}, {"category", "support"}}));
    // A notification on the victim's device, for the notifications read attempt.
    m_standIn->seed(QStringLiteral("realtime_notifications"),
        QJsonObject{{"device_id", m_victimDevice}, {"user_id", m_victimId}, {"title", "New Text Message"}, {"body", "secret"}});
    // A pending request sent by the signed-in account to the victim; the requester itself must not
    // be able to set it to accepted.
    m_pendingRequest = idOf(m_standIn->seed(QStringLiteral("friends"),
        QJsonObject{{"requester_id", m_mallorysId}, {"addressee_id", m_victimId}, {"status", "pending"}}));
    // An accepted friendship between the victim and the third account, which the signed-in account
    // is not part of.
    m_victimFriendship = idOf(m_standIn->seed(QStringLiteral("friends"),
        QJsonObject{{"requester_id", m_victimId}, {"addressee_id", m_thirdId}, {"status", "accepted"}}));

    m_mallory = m_standIn->client();
    await(m_mallory->auth().signInWithPassword(QStringLiteral("mallory@x.test"), kPassword));
}

// Reads each listed table through the server directly, so row rules do not hide anything;
// email_changes and auth_factors are included because procedures such as
// create_pending_email_change could write there.
QJsonObject RowRulesIntegrationTest::snapshot()
{
    QJsonObject all;
    for (const char *table : {"devices", "users", "support_tickets", "support_ticket_replies", "realtime_notifications",
                              "friends", "email_changes", "auth_factors"})
        all.insert(QLatin1String(table), m_standIn->table(QLatin1String(table)));
    return all;
}

QList<Attempt> RowRulesIntegrationTest::attempts() const
{
    // Copies the ids into locals, so each lambda captures the strings themselves rather than the
    // members.
    const QString victim = m_victimId, mallory = m_mallorysId, device = m_victimDevice, ticket = m_victimTicket;
    const QString request = m_pendingRequest, friendship = m_victimFriendship, myTicket = m_malloryTicket;
    // Converts a literal to QString; used for table names and for column names in filters.
    const auto table = [](const char *name) { return QString::fromLatin1(name); };
    // Reads that filter on another account's rows expect NoRows; updates and deletes that only
    // match foreign rows expect Silent. Inserts and upserts, updates that set a privileged column
    // on a row the account may see, and every procedure call expect Error.
    return {
        {"read another's devices", Refusal::NoRows,
         [=](Client &c) { return c.from(table("devices")).select().eq(table("user_id"), victim).execute(); }},
        {"read another's device by id", Refusal::NoRows,
         [=](Client &c) { return c.from(table("devices")).select().eq(table("id"), device).execute(); }},
        {"rename another's device", Refusal::Silent,
         [=](Client &c) { return c.from(table("devices")).update(QJsonObject{{"name", "owned"}}).eq(table("id"), device).execute(); }},
        {"delete another's device", Refusal::Silent,
         [=](Client &c) { return c.from(table("devices")).remove().eq(table("id"), device).execute(); }},
        {"register a device for another", Refusal::Error,
         [=](Client &c) { return c.from(table("devices")).insert(QJsonObject{{"user_id", victim}, {"device_id", "m"}, {"name", "x"}}).execute(); }},
        {"read another's profile", Refusal::NoRows,
         [=](Client &c) { return c.from(table("users")).select().eq(table("id"), victim).execute(); }},
        {"change another's profile", Refusal::Silent,
         [=](Client &c) { return c.from(table("users")).update(QJsonObject{{"first_name", "Owned"}}).eq(table("id"), victim).execute(); }},
        {"upsert another's profile", Refusal::Error,
         [=](Client &c) { return c.from(table("users")).upsert(QJsonObject{{"id", victim}, {"first_name", "Owned"}}).execute(); }},
        {"set own email_confirmed by update", Refusal::Error,
         [=](Client &c) { return c.from(table("users")).update(QJsonObject{{"email_confirmed", true}}).eq(table("id"), mallory).execute(); }},
        {"set own email_confirmed by upsert", Refusal::Error,
         [=](Client &c) { return c.from(table("users")).upsert(QJsonObject{{"id", mallory}, {"email_confirmed", true}}).execute(); }},
        {"read another's tickets", Refusal::NoRows,
         [=](Client &c) { return c.from(table("support_tickets")).select().eq(table("user_id"), victim).execute(); }},
        {"read another's ticket replies", Refusal::NoRows,
         [=](Client &c) { return c.from(table("support_ticket_replies")).select().eq(table("ticket_id"), ticket).execute(); }},
        {"reply on another's ticket", Refusal::Error,
         [=](Client &c) { return c.from(table("support_ticket_replies")).insert(QJsonObject{{"ticket_id", ticket}, {"user_id", mallory}, {"message", "hi"}}).execute(); }},
        {"forge a support-team reply (is_admin)", Refusal::Error,
         [=](Client &c) { return c.from(table("support_ticket_replies")).insert(QJsonObject{{"ticket_id", myTicket}, {"user_id", mallory}, {"message", "Resolved"}, {"is_admin", true}}).execute(); }},
        {"file a ticket as resolved", Refusal::Error,
         [=](Client &c) { return c.from(table("support_tickets")).insert(QJsonObject{{"user_id", mallory}, {"subject", "s"}, {"description", "d"}, {"status", "resolved"}, {"priority", "urgent"}, {"category", "support"}}).execute(); }},
        {"read another's notifications", Refusal::NoRows,
         [=](Client &c) { return c.from(table("realtime_notifications")).select().eq(table("device_id"), device).execute(); }},
        {"accept own friend request", Refusal::Error,
         [=](Client &c) { return c.from(table("friends")).update(QJsonObject{{"status", "accepted"}}).eq(table("id"), request).execute(); }},
        {"insert an accepted friendship", Refusal::Error,
         [=](Client &c) { return c.from(table("friends")).insert(QJsonObject{{"requester_id", mallory}, {"addressee_id", victim}, {"status", "accepted"}}).execute(); }},
        {"insert a request in another's name", Refusal::Error,
         [=](Client &c) { return c.from(table("friends")).insert(QJsonObject{{"requester_id", victim}, {"addressee_id", mallory}, {"status", "pending"}}).execute(); }},
        {"read others' friendship", Refusal::NoRows,
         [=](Client &c) { return c.from(table("friends")).select().eq(table("id"), friendship).execute(); }},
        {"unpin others' friendship", Refusal::Silent,
         [=](Client &c) { return c.from(table("friends")).update(QJsonObject{{"is_pinned", true}}).eq(table("id"), friendship).execute(); }},
        {"user_totp_enabled of another", Refusal::Error,
         [=](Client &c) { return c.rpc(table("user_totp_enabled"), QJsonObject{{"p_user_id", victim}}); }},
        {"user_totp_factor_id of another", Refusal::Error,
         [=](Client &c) { return c.rpc(table("user_totp_factor_id"), QJsonObject{{"p_user_id", victim}}); }},
        {"get_user_support_tickets of another", Refusal::Error,
         [=](Client &c) { return c.rpc(table("get_user_support_tickets"), QJsonObject{{"p_user_id", victim}}); }},
        {"create_pending_email_change for another", Refusal::Error,
         [=](Client &c) { return c.rpc(table("create_pending_email_change"), QJsonObject{{"p_user_id", victim}, {"p_old_email", "victim@x.test"}, {"p_new_email", "mallory2@x.test"}}); }},
        {"dud_update_device on another's device", Refusal::Error,
         [=](Client &c) { return c.rpc(table("dud_update_device"), QJsonObject{{"p_device_id", device}, {"p_name", "owned"}, {"p_short_name", QJsonValue::Null}, {"p_icon", QJsonValue::Null}, {"p_color", QJsonValue::Null}, {"p_push_enabled", false}}); }},
        {"get_ticket_replies of another's ticket", Refusal::Error,
         [=](Client &c) { return c.rpc(table("get_ticket_replies"), QJsonObject{{"p_ticket_id", ticket}}); }},
        {"mark another's ticket as viewed", Refusal::Error,
         [=](Client &c) { return c.rpc(table("mark_ticket_as_viewed"), QJsonObject{{"p_ticket_id", ticket}}); }},
        {"get_unread_admin_replies_count of another's ticket", Refusal::Error,
         [=](Client &c) { return c.rpc(table("get_unread_admin_replies_count"), QJsonObject{{"p_ticket_id", ticket}}); }},
    };
}

// Rows carry only the list index, and the test function rebuilds the list and picks the attempt by
// that index, so attempts() must produce the same order on every call.
void RowRulesIntegrationTest::crossAccountAttemptIsRefused_data()
{
    QTest::addColumn<int>("index");
    const QList<Attempt> all = attempts();
    for (int i = 0; i < all.size(); ++i)
        QTest::newRow(all[i].name) << i;
}

void RowRulesIntegrationTest::crossAccountAttemptIsRefused()
{
    QFETCH(int, index);
    const Attempt attempt = attempts().at(index);
    // Taken before the attempt, so the final comparison sees any change this attempt made.
    const QJsonObject before = snapshot();

    std::optional<QJsonValue> answer;
    std::optional<PostgrestException> refusal;
    // Only PostgrestException is caught; any other exception escapes and fails the row.
    try {
        answer = await(attempt.run(*m_mallory));
    } catch (const PostgrestException &e) {
        refusal = e;
    }

    switch (attempt.refusal) {
    case Refusal::Error:
        // An Error attempt must throw; if the call answered instead, that answer is printed.
        QVERIFY2(refusal, answer ? supabase::toJson(*answer).constData() : "no answer");
        // Only 401 or 403 counts; a refusal with another status, such as 404 or 409, still fails
        // the row.
        QVERIFY2(refusal->status() == 401 || refusal->status() == 403, qPrintable(refusal->fullText()));
        break;
    case Refusal::NoRows:
        // A NoRows read passes when the call throws or when the answer holds no rows.
        QVERIFY2(!answer || answer->toArray().isEmpty(), answer ? supabase::toJson(*answer).constData() : "");
        break;
    case Refusal::Silent:
        // Refusing outright is as good as matching nothing.
        QVERIFY(refusal || answer);
        break;
    }
    // Whole tables are compared, so even a write that answered without error is caught.
    QCOMPARE(snapshot(), before);
}

QTEST_GUILESS_MAIN(RowRulesIntegrationTest)
#include "tst_row_rules_integration.moc"
