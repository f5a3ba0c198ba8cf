// Tables, procedures and functions through the client against the stand-in:
// values with reserved characters reach the server intact, the read shapes
// (single, maybe-single, order, limit) and writes behave as the REST layer
// defines them, procedures answer bare scalars, functions fail with status
// and body.

#include "standin.h"

#include "supabase/errors.h"

#include <QTest>

using namespace supabase;
using testsupport::await;
using testsupport::failureOf;
using testsupport::StandIn;

namespace {

// Password for every sign-in in this file; init seeds the account without passing a password and
// then signs in with this one.
const QString kPassword = QStringLiteral("secret123");

// Builds one devices row owned by userId; only name and device_id vary, and
// insertUpsertUpdateDelete shows a repeated device_id is refused with 409, so each test gives
// every insert its own machine value.
QJsonObject device(const QString &userId, const QString &name, const QString &machine)
{
    return QJsonObject{{"user_id", userId}, {"device_id", machine}, {"name", name}, {"short_name", "PC"},
                       {"icon", "computer"}, {"color", "ff2196f3"}, {"platform", "linux"}};
}

// Collects the name column of each row in answer order, so comparing with a QStringList checks
// order as well as content; a null or missing name gives an empty string, which is how the unnamed
// row in orderPutsEmptyValuesLastAndLimitCuts shows up as "".
QStringList names(const QJsonValue &rows)
{
    QStringList out;
    for (const QJsonValue &row : rows.toArray())
        out.append(row.toObject().value("name").toString());
    return out;
}

} // namespace

// One server is shared by all slots, but init resets it and signs in again before every test
// function, so rows written by one test never reach the next.
class RestIntegrationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Per-test setup, before each test function.
    void init();
    void reservedCharactersInFilterValues_data();
    void reservedCharactersInFilterValues();
    void listAndOrFiltersWithReservedCharacters();
    void singleAndMaybeSingleReads();
    void orderPutsEmptyValuesLastAndLimitCuts();
    void insertUpsertUpdateDelete();
    void proceduresAnswerObjectsAndBareScalars();
    void functionsSucceedOn2xxAndFailWithStatusAndBody();

private:
    // Started once in initTestCase and kept for the whole run; only its data is reset between
    // tests.
    std::unique_ptr<StandIn> m_standIn;
    // Replaced in each init, so a session from the previous test is dropped with its client.
    std::unique_ptr<Client> m_client;
    // Id of the account seeded in init; every inserted device uses it as user_id, and the row
    // rules let the signed-in client read only these rows.
    QString m_userId;
};

void RestIntegrationTest::initTestCase()
{
    m_standIn = std::make_unique<StandIn>();
}

void RestIntegrationTest::init()
{
    // Order matters: the data is cleared before the account is seeded, and the client is created
    // and signed in only afterwards, so its session belongs to the fresh m_userId.
    m_standIn->reset();
    m_userId = m_standIn->seedUser(QStringLiteral("ann@x.test"));
    m_client = m_standIn->client();
    await(m_client->auth().signInWithPassword(QStringLiteral("ann@x.test"), kPassword));
}

void RestIntegrationTest::reservedCharactersInFilterValues_data()
{
    // Each row is a name holding characters that carry meaning in a query string (&, =, +, %,
    // spaces) or in the filter syntax (comma, parentheses, dot, colon); a row passes only if the
    // value reaches the server as literal text.
    QTest::addColumn<QString>("value");
    QTest::newRow("ampersand") << QStringLiteral("Tom & Jerry's");
    QTest::newRow("equals and ampersand") << QStringLiteral("a=1&b=2");
    QTest::newRow("comma") << QStringLiteral("desk,left");
    QTest::newRow("parentheses") << QStringLiteral("PC (work)");
    QTest::newRow("percent") << QStringLiteral("100% %41");
    QTest::newRow("plus") << QStringLiteral("C++ box");
    QTest::newRow("spaces") << QStringLiteral("  two  spaces ");
    QTest::newRow("dots and colon") << QStringLiteral("eq.x:y");
}

void RestIntegrationTest::reservedCharactersInFilterValues()
{
    QFETCH(QString, value);
    // A second row named "decoy" is inserted so that a filter lost or mangled on the way would
    // show up as extra rows in the eq read.
    await(m_client->from(QStringLiteral("devices")).insert(device(m_userId, value, QStringLiteral("m-1"))).execute());
    await(m_client->from(QStringLiteral("devices")).insert(device(m_userId, QStringLiteral("decoy"), QStringLiteral("m-2"))).execute());

    // eq must return exactly the inserted row; with "a=1&b=2", an unescaped ampersand would split
    // the value into separate query parameters and the filter would no longer match.
    const QJsonValue rows = await(m_client->from(QStringLiteral("devices")).select(QStringLiteral("id,name"))
                                      .eq(QStringLiteral("name"), value).execute());
    QCOMPARE(names(rows), QStringList{value});
    // neq checks the same escaping from the other side: every row except the matched one comes
    // back, which here is only the decoy.
    const QJsonValue others = await(m_client->from(QStringLiteral("devices")).select(QStringLiteral("name"))
                                        .neq(QStringLiteral("name"), value).execute());
    QCOMPARE(names(others), QStringList{QStringLiteral("decoy")});

    // What the server received is what was meant.
    const QJsonArray journal = m_standIn->journal(QStringLiteral("/rest/v1/devices"), QStringLiteral("GET"));
    // The journal is filtered to GET requests on the devices path, so the inserts above do not
    // appear and the first entry is the eq read.
    QVERIFY(!journal.isEmpty());
    const QString sentQuery = journal.first().toObject().value("query").toString();
    // Decoding the name parameter fully must give "eq." followed by the original value; for "100%
    // %41", a client that sent the percent signs unescaped would have "%41" decoded into a
    // different character and the comparison would fail.
    QCOMPARE(QUrlQuery(sentQuery).queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded), QStringLiteral("eq.") + value);
}

void RestIntegrationTest::listAndOrFiltersWithReservedCharacters()
{
    // Each value holds a character that separates or groups items in the in() list or or() syntax
    // (comma, parentheses, ampersand, plus, percent), so a value left unquoted would change the
    // list itself.
    const QStringList values{QStringLiteral("a,b"), QStringLiteral("(c)"), QStringLiteral("d & e"), QStringLiteral("f+g%")};
    // Machine ids follow the index, m-0 to m-3; the second or_ group below depends on values[3]
    // being the row with device_id m-3.
    for (int i = 0; i < values.size(); ++i)
        await(m_client->from(QStringLiteral("devices")).insert(device(m_userId, values[i], QStringLiteral("m-%1").arg(i))).execute());
    // The row named "other" is outside the in() list and must not appear in the listed result.
    await(m_client->from(QStringLiteral("devices")).insert(device(m_userId, QStringLiteral("other"), QStringLiteral("m-x"))).execute());

    const QJsonValue listed = await(m_client->from(QStringLiteral("devices")).select(QStringLiteral("name"))
                                        .in(QStringLiteral("name"), {values[0], values[1], values[2], values[3]})
                                        .order(QStringLiteral("name"))
                                        .execute());
    // The read is ordered by name, so the expected list is the four values sorted.
    QStringList expected = values;
    expected.sort();
    QCOMPARE(names(listed), expected);

    // Two or-groups must both hold.
    const QJsonValue either = await(m_client->from(QStringLiteral("devices")).select(QStringLiteral("name"))
                                        .or_({Condition::eq(QStringLiteral("name"), values[0]),
                                              Condition::eq(QStringLiteral("name"), values[1])})
                                        .or_({Condition::eq(QStringLiteral("name"), values[1]),
                                              Condition::eq(QStringLiteral("device_id"), "m-3")})
                                        .execute());
    // The first group matches values[0] or values[1]; the second matches values[1] or the row with
    // device_id m-3, which holds values[3]. Only values[1] satisfies both, so a client that merged
    // the groups into one or() would also return values[0] and values[3].
    QCOMPARE(names(either), QStringList{values[1]});
}

void RestIntegrationTest::singleAndMaybeSingleReads()
{
    // Builds a fresh query for each call; it filters on the signed-in user's own rows, so the
    // number of matches depends only on the inserts in this test.
    auto query = [this] {
        return m_client->from(QStringLiteral("devices")).select(QStringLiteral("id,name")).eq(QStringLiteral("user_id"), m_userId);
    };
    // With zero matching rows, single() fails with code PGRST116 and status 406, while
    // maybeSingle() answers an empty optional instead of failing.
    const auto none = failureOf<PostgrestException>(query().single());
    QVERIFY(none);
    QCOMPARE(none->code(), QStringLiteral("PGRST116"));
    QCOMPARE(none->status(), 406);
    QVERIFY(!await(query().maybeSingle()));

    // With exactly one row, both read shapes return that row's object.
    await(m_client->from(QStringLiteral("devices")).insert(device(m_userId, QStringLiteral("one"), QStringLiteral("m-1"))).execute());
    QCOMPARE(await(query().single()).value("name").toString(), QStringLiteral("one"));
    QCOMPARE(await(query().maybeSingle())->value("name").toString(), QStringLiteral("one"));

    // With two rows, maybeSingle() fails the same way single() does: it accepts zero rows but
    // never more than one.
    await(m_client->from(QStringLiteral("devices")).insert(device(m_userId, QStringLiteral("two"), QStringLiteral("m-2"))).execute());
    QCOMPARE(failureOf<PostgrestException>(query().single())->code(), QStringLiteral("PGRST116"));
    QCOMPARE(failureOf<PostgrestException>(query().maybeSingle())->code(), QStringLiteral("PGRST116"));
}

void RestIntegrationTest::orderPutsEmptyValuesLastAndLimitCuts()
{
    // The name is set to JSON null after device() builds the row, so the column is null rather
    // than an empty string.
    QJsonObject unnamed = device(m_userId, QString(), QStringLiteral("m-0"));
    unnamed.insert("name", QJsonValue::Null);
    await(m_client->from(QStringLiteral("devices")).insert(unnamed).execute());
    await(m_client->from(QStringLiteral("devices")).insert(device(m_userId, QStringLiteral("b"), QStringLiteral("m-1"))).execute());
    await(m_client->from(QStringLiteral("devices")).insert(device(m_userId, QStringLiteral("a"), QStringLiteral("m-2"))).execute());

    const auto ordered = [this](bool ascending) {
        return names(await(m_client->from(QStringLiteral("devices")).select(QStringLiteral("name"))
                               .order(QStringLiteral("name"), ascending).execute()));
    };
    // The null name comes last in both directions, so it is not just sorted as the smallest or
    // largest value; names() reads it as "".
    QCOMPARE(ordered(true), (QStringList{"a", "b", ""}));
    QCOMPARE(ordered(false), (QStringList{"b", "a", ""}));
    // limit applies after ordering: descending order puts "b" first, and limit(1) keeps only that
    // row.
    const QJsonValue first = await(m_client->from(QStringLiteral("devices")).select(QStringLiteral("name"))
                                       .order(QStringLiteral("name"), false).limit(1).execute());
    QCOMPARE(names(first), QStringList{"b"});
}

void RestIntegrationTest::insertUpsertUpdateDelete()
{
    // Representation on request, nothing otherwise.
    const QJsonValue minimal =
        await(m_client->from(QStringLiteral("devices")).insert(device(m_userId, QStringLiteral("x"), QStringLiteral("m-1"))).execute());
    // Without select(), the insert asks for no row back and execute() answers null.
    QVERIFY(minimal.isNull());
    // With select() and single(), the inserted row comes back as one object holding the
    // server-generated id used by the update and delete below.
    const QJsonObject created = await(m_client->from(QStringLiteral("devices"))
                                          .insert(device(m_userId, QStringLiteral("y"), QStringLiteral("m-2")))
                                          .select(QStringLiteral("id,name"))
                                          .single());
    const QString id = created.value("id").toString();
    QVERIFY(!id.isEmpty());

    // A second registration of the same machine is a unique violation.
    const auto duplicate = failureOf<PostgrestException>(
        m_client->from(QStringLiteral("devices")).insert(device(m_userId, QStringLiteral("z"), QStringLiteral("m-2"))).execute());
    QVERIFY(duplicate);
    QCOMPARE(duplicate->status(), 409);
    QCOMPARE(duplicate->code(), QStringLiteral("23505"));

    await(m_client->from(QStringLiteral("devices")).update(QJsonObject{{"name", "renamed"}}).eq(QStringLiteral("id"), id).execute());
    // Reads the table through the server directly instead of the client, confirming the update
    // reached storage.
    QCOMPARE(m_standIn->table(QStringLiteral("devices"), QUrlQuery{{QStringLiteral("id"), id}}).first().toObject().value("name").toString(),
             QStringLiteral("renamed"));
    // An update or delete that matches nothing is not a failure.
    await(m_client->from(QStringLiteral("devices")).update(QJsonObject{{"name", "n"}}).eq(QStringLiteral("id"), "nope").execute());
    // The second eq narrows the delete to the user's own row; the table is then checked directly
    // for the id.
    await(m_client->from(QStringLiteral("devices")).remove().eq(QStringLiteral("id"), id).eq(QStringLiteral("user_id"), m_userId).execute());
    QVERIFY(m_standIn->table(QStringLiteral("devices"), QUrlQuery{{QStringLiteral("id"), id}}).isEmpty());
    // Deleting the same id again matches nothing and must still succeed, since a failure would
    // surface as an exception from await.
    await(m_client->from(QStringLiteral("devices")).remove().eq(QStringLiteral("id"), id).execute());

    // Upsert merges into the existing profile row.
    const QJsonObject profile{{"id", m_userId}, {"email", "ann@x.test"}, {"first_name", "Ann"}, {"last_name", "Lee"},
                              {"country", "Chile"}, {"is_online", true}};
    // The first upsert writes the profile row for m_userId, and the second sends the same id with
    // only first_name changed.
    await(m_client->from(QStringLiteral("users")).upsert(profile).execute());
    QJsonObject changed = profile;
    changed.insert("first_name", "Anna");
    await(m_client->from(QStringLiteral("users")).upsert(changed).execute());
    const QJsonArray rows = m_standIn->table(QStringLiteral("users"), QUrlQuery{{QStringLiteral("id"), m_userId}});
    // Still a single row for the id, with the new first_name and the untouched last_name, so the
    // second upsert merged into the existing row instead of adding one.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().toObject().value("first_name").toString(), QStringLiteral("Anna"));
    QCOMPARE(rows.first().toObject().value("last_name").toString(), QStringLiteral("Lee"));
}

void RestIntegrationTest::proceduresAnswerObjectsAndBareScalars()
{
    // Procedure arguments are sent as a JSON object whose keys are the parameter names.
    const QJsonObject byUser{{"p_user_id", m_userId}};
    const QJsonValue enabled = await(m_client->rpc(QStringLiteral("user_totp_enabled"), byUser));
    // The procedure's answer is a bare boolean, not wrapped in an array or object; on failure the
    // answer is printed as JSON.
    QVERIFY2(enabled.isBool(), supabase::toJson(enabled).constData());
    QCOMPARE(enabled.toBool(), false);
    const QJsonValue factorId = await(m_client->rpc(QStringLiteral("user_totp_factor_id"), byUser));
    // Either a JSON null or an empty string is accepted as no factor id.
    QVERIFY2(factorId.isNull() || factorId.toString().isEmpty(), supabase::toJson(factorId).constData());

    // Called without arguments; the answer is an object whose user_data holds the signed-in
    // account's email.
    const QJsonValue profile = await(m_client->rpc(QStringLiteral("sud")));
    QVERIFY(profile.isObject());
    QCOMPARE(profile.toObject().value("user_data").toObject().value("email").toString(), QStringLiteral("ann@x.test"));

    // Calling an unknown procedure fails as a PostgrestException with status 404.
    const auto unknown = failureOf<PostgrestException>(m_client->rpc(QStringLiteral("no_such_procedure")));
    QVERIFY(unknown);
    QCOMPARE(unknown->status(), 404);
}

void RestIntegrationTest::functionsSucceedOn2xxAndFailWithStatusAndBody()
{
    // invoke answers a FunctionResponse carrying the HTTP status and the parsed body in data.
    const FunctionResponse sent = await(m_client->invoke(
        QStringLiteral("send-otp-email"), QJsonObject{{"email", "ann@x.test"}, {"type", "twoFactorSetup"}}));
    QCOMPARE(sent.status, 200);
    QCOMPARE(sent.data.toObject().value("success").toBool(), true);

    // A wrong code is refused as a FunctionException with a 4xx status; fullText is printed if the
    // status is outside that range.
    const auto refused = failureOf<FunctionException>(m_client->invoke(
        QStringLiteral("verify-otp"), QJsonObject{{"email", "ann@x.test"}, {"otp", "000000"}, {"type", "twoFactorSetup"}}));
    QVERIFY(refused);
    QVERIFY2(refused->status() >= 400 && refused->status() < 500, qPrintable(refused->fullText()));
    // details holds the parsed error body, and message() is taken from its "error" string.
    QVERIFY(refused->details().toObject().value("error").isString());
    QCOMPARE(refused->message(), refused->details().toObject().value("error").toString());

    // Reads the code that send-otp-email produced above, through the server's control path; the
    // query is escaped by hand, @ as %40 and : as %3A.
    const QString code = m_standIn->control("GET", QStringLiteral("/mail?to=ann%40x.test&kind=otp%3AtwoFactorSetup"))
                             .toObject().value("code").toString();
    const FunctionResponse verified = await(m_client->invoke(
        QStringLiteral("verify-otp"), QJsonObject{{"email", "ann@x.test"}, {"otp", code}, {"type", "twoFactorSetup"}}));
    // The correct code still succeeds after the refused attempt above.
    QCOMPARE(verified.data.toObject().value("success").toBool(), true);
}

// Runs the tests without a GUI application object; the moc include is needed because the QObject
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(RestIntegrationTest)
#include "tst_rest_integration.moc"
