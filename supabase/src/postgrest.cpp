/*
 * Builds PostgREST requests fluently and runs them. QueryBuilder picks the method, body and first
 * Prefer values for a table. FilterBuilder collects query items, order terms and Prefer values,
 * and request() joins them into an HttpRequest only when execute, single or maybeSingle runs.
 * Those three pass a copy of the client pointer and the built request into a capture-free
 * coroutine, so the builder need not outlive the call. sendRest sends through Client::send and
 * turns transport and HTTP failures into exceptions. Condition and quoteListValue build the quoted
 * operator text used inside or and in lists.
 */
#include "supabase/postgrest.h"

#include "supabase/client.h"
#include "supabase/config.h"
#include "supabase/errors.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace supabase {

namespace {

const QByteArray kObjectAccept = "application/vnd.pgrst.object+json";

QString isText(IsValue value)
{
    switch (value) {
    case IsValue::Null: return QStringLiteral("null");
    case IsValue::True: return QStringLiteral("true");
    case IsValue::False: return QStringLiteral("false");
    }
    // Reached only for an enum value outside the three cases.
    return QStringLiteral("null");
}

// e.g. values a and "b,c" give (a,"b,c"), since the comma inside the second value forces quotes.
QString inList(const QList<FilterValue> &values)
{
    QStringList parts;
    parts.reserve(values.size());
    for (const FilterValue &value : values)
        parts.append(quoteListValue(value.text()));
    return QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')');
}

[[noreturn]] void throwMultipleRows(qsizetype count)
{
    throw PostgrestException(QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                             QStringLiteral("PGRST116"),
                             QStringLiteral("Results contain %1 rows, application/vnd.pgrst.object+json requires 1 row")
                                 .arg(count),
                             {}, 406);
}

QCoro::Task<HttpResponse> sendRest(QPointer<Client> client, HttpRequest request)
{
    // A client already destroyed fails like a lost connection, before anything is sent.
    if (!client)
        throw SocketException(QStringLiteral("The backend client was closed"));
    const HttpResponse response = co_await client->send(std::move(request));
    if (!response.answered())
        throw SocketException(response.failureText(), response.timedOut);
    if (!response.ok())
        throwRestFailure(response);
    co_return response;
}

QJsonValue bodyValue(const HttpResponse &response)
{
    // Only the first 200 bytes of a non-JSON body are kept as details.
    const std::optional<QJsonValue> value = parseJson(response.body);
    if (!value)
        throw PostgrestException(QStringLiteral("The table answered something that is not JSON"), {},
                                 QString::fromUtf8(response.body.left(200)), {}, response.status);
    return *value;
}

} // namespace

void throwRestFailure(const HttpResponse &response)
{
    const std::optional<QJsonValue> json = parseJson(response.body);
    const QJsonObject error = json ? json->toObject() : QJsonObject();
    const auto text = [&](const char *key) {
        const QJsonValue value = error.value(QLatin1String(key));
        // A numeric field such as code 42 becomes "42"; other JSON types give empty text.
        return value.isString() ? value.toString() : value.isDouble() ? QString::number(value.toInteger()) : QString();
    };
    QString message = text("message");
    // With no JSON message, the raw body is used, and the reason phrase only when the body is
    // empty; a plain-text body "bad" gives message "bad".
    if (message.isEmpty())
        message = response.body.isEmpty() ? response.reasonPhrase : QString::fromUtf8(response.body);
    QString code = text("code");
    // With no code, the status is used, e.g. "404".
    if (code.isEmpty())
        code = QString::number(response.status);
    throw PostgrestException(message, code, text("details"), text("hint"), response.status);
}

Condition Condition::eq(const QString &column, const FilterValue &value)
{
    // Condition values are quoted because they sit inside the or list, where commas and
    // parentheses separate terms; the FilterBuilder methods of the same names do not quote.
    return {column, QStringLiteral("eq"), quoteListValue(value.text())};
}

Condition Condition::neq(const QString &column, const FilterValue &value)
{
    return {column, QStringLiteral("neq"), quoteListValue(value.text())};
}

Condition Condition::is(const QString &column, IsValue value)
{
    return {column, QStringLiteral("is"), isText(value)};
}

Condition Condition::ilike(const QString &column, const QString &pattern)
{
    return {column, QStringLiteral("ilike"), quoteListValue(pattern)};
}

Condition Condition::in(const QString &column, const QList<FilterValue> &values)
{
    return {column, QStringLiteral("in"), inList(values)};
}

QString quoteListValue(const QString &value)
{
    static const QString reserved = QStringLiteral(",.:()\"\\");
    // e.g. "a b" stays bare, " a" gets quotes, and say "hi" becomes "say \"hi\"".
    const bool needsQuotes = value.isEmpty() || value.front().isSpace() || value.back().isSpace()
        || std::any_of(value.cbegin(), value.cend(), [](QChar c) { return reserved.contains(c); });
    if (!needsQuotes)
        return value;
    QString escaped = value;
    // Backslashes are escaped first, so the backslashes added for quotes are not doubled.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

FilterBuilder::FilterBuilder(QPointer<Client> client, QString table, QByteArray method)
    : m_client(std::move(client))
    , m_table(std::move(table))
    , m_method(std::move(method))
{
}

void FilterBuilder::addFilter(const QString &column, const QString &opAndValue)
{
    // Column and value are percent-encoded here, and request() joins them unchanged: a column name
    // with value text a&b gives name=eq.a%26b.
    m_query.append({encodeComponent(column), encodeComponent(opAndValue)});
}

void FilterBuilder::addPrefer(const QByteArray &preference)
{
    // Each preference is kept once; a repeat is ignored.
    if (!m_prefer.contains(preference))
        m_prefer.append(preference);
}

FilterBuilder &FilterBuilder::eq(const QString &column, const FilterValue &value)
{
    addFilter(column, QStringLiteral("eq.") + value.text());
    return *this;
}

FilterBuilder &FilterBuilder::neq(const QString &column, const FilterValue &value)
{
    addFilter(column, QStringLiteral("neq.") + value.text());
    return *this;
}

FilterBuilder &FilterBuilder::in(const QString &column, const QList<FilterValue> &values)
{
    addFilter(column, QStringLiteral("in.") + inList(values));
    return *this;
}

FilterBuilder &FilterBuilder::is(const QString &column, IsValue value)
{
    addFilter(column, QStringLiteral("is.") + isText(value));
    return *this;
}

FilterBuilder &FilterBuilder::ilike(const QString &column, const QString &pattern)
{
    // The pattern goes in as is, with no quoting, because it is its own query item.
    addFilter(column, QStringLiteral("ilike.") + pattern);
    return *this;
}

FilterBuilder &FilterBuilder::or_(const QList<Condition> &conditions)
{
    QStringList parts;
    // Each condition becomes column.op.value, so eq on a with text x and is on b with Null give
    // or=(a.eq.x,b.is.null) before encoding.
    for (const Condition &c : conditions)
        parts.append(c.column + QLatin1Char('.') + c.op + QLatin1Char('.') + c.value);
    m_query.append({"or", encodeComponent(QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')'))});
    return *this;
}

FilterBuilder &FilterBuilder::order(const QString &column, bool ascending, bool nullsFirst)
{
    // e.g. order("created", false, true) adds "created.desc.nullsfirst"; all terms join with
    // commas into one order item in request().
    m_order.append(column + (ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"))
                   + (nullsFirst ? QStringLiteral(".nullsfirst") : QStringLiteral(".nullslast")));
    return *this;
}

FilterBuilder &FilterBuilder::limit(int count)
{
    m_query.append({"limit", QByteArray::number(count)});
    return *this;
}

FilterBuilder &FilterBuilder::select(const QString &columns)
{
    QString cleaned = columns;
    // Whitespace is removed, so "id, name" becomes "id,name"; an earlier select item is replaced
    // and the new one goes first.
    cleaned.remove(QRegularExpression(QStringLiteral("\\s")));
    m_query.erase(std::remove_if(m_query.begin(), m_query.end(), [](const QueryItem &i) { return i.key == "select"; }),
                  m_query.end());
    m_query.prepend({"select", encodeComponent(cleaned)});
    // On writes, a select asks for the changed rows back, so the return=minimal set by insert,
    // update or remove is swapped for return=representation.
    if (m_method != "GET" && m_method != "HEAD") {
        m_prefer.removeAll("return=minimal");
        addPrefer("return=representation");
    }
    return *this;
}

HttpRequest FilterBuilder::request(bool singleObject) const
{
    HttpRequest req;
    req.method = m_method;
    // Without a client the URL is empty; sendRest then fails before sending.
    req.url = m_client ? m_client->config().restUrl(m_table) : QUrl();
    QByteArray query;
    QList<QueryItem> items = m_query;
    if (!m_order.isEmpty())
        items.append({"order", encodeComponent(m_order.join(QLatin1Char(',')))});
    for (const QueryItem &item : items) {
        if (!query.isEmpty())
            query += '&';
        query += item.key + '=' + item.value;
    }
    // The joined text is already percent-encoded item by item.
    if (!query.isEmpty())
        req.url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    // single asks for the object media type; maybeSingle asks for plain JSON and counts the rows
    // itself.
    req.headers.emplaceBack("Accept", singleObject ? kObjectAccept : QByteArray("application/json"));
    if (!m_body.isNull())
        req.headers.emplaceBack("Content-Type", "application/json");
    if (!m_prefer.isEmpty())
        req.headers.emplaceBack("Prefer", m_prefer.join(','));
    req.body = m_body;
    return req;
}

QCoro::Task<QJsonValue> FilterBuilder::execute() const
{
    return [](QPointer<Client> client, HttpRequest request) -> QCoro::Task<QJsonValue> {
        const HttpResponse response = co_await sendRest(client, std::move(request));
        co_return bodyValue(response);
    }(m_client, request());
}

QCoro::Task<QJsonObject> FilterBuilder::single() const
{
    return [](QPointer<Client> client, HttpRequest request) -> QCoro::Task<QJsonObject> {
        const HttpResponse response = co_await sendRest(client, std::move(request));
        const QJsonValue value = bodyValue(response);
        if (value.isArray()) {
            // A server that ignores the object Accept header.
            if (value.toArray().size() != 1)
                throwMultipleRows(value.toArray().size());
            co_return value.toArray().first().toObject();
        }
        // A value that is neither array nor object gives an empty object.
        co_return value.toObject();
    }(m_client, request(true));
}

QCoro::Task<std::optional<QJsonObject>> FilterBuilder::maybeSingle() const
{
    // Ask for the rows and count them here: "none" is an answer, not a fault.
    return [](QPointer<Client> client, HttpRequest request) -> QCoro::Task<std::optional<QJsonObject>> {
        const HttpResponse response = co_await sendRest(client, std::move(request));
        const QJsonValue value = bodyValue(response);
        // A server that answers with one object counts as that one row.
        if (value.isObject())
            co_return value.toObject();
        const QJsonArray rows = value.toArray();
        // e.g. two rows throw with count 2; zero rows give nullopt.
        if (rows.size() > 1)
            throwMultipleRows(rows.size());
        if (rows.isEmpty())
            co_return std::nullopt;
        co_return rows.first().toObject();
    }(m_client, request(false));
}

QueryBuilder::QueryBuilder(QPointer<Client> client, QString table)
    : m_client(std::move(client))
    , m_table(std::move(table))
{
}

FilterBuilder QueryBuilder::select(const QString &columns) const
{
    FilterBuilder builder(m_client, m_table, "GET");
    builder.select(columns);
    return builder;
}

FilterBuilder QueryBuilder::insert(const QJsonValue &rows) const
{
    FilterBuilder builder(m_client, m_table, "POST");
    builder.m_body = toJson(rows);
    builder.addPrefer("return=minimal");
    return builder;
}

FilterBuilder QueryBuilder::upsert(const QJsonValue &rows, const QString &onConflict, bool ignoreDuplicates) const
{
    FilterBuilder builder = insert(rows);
    // The resolution preference goes first, giving e.g. Prefer
    // "resolution=merge-duplicates,return=minimal".
    builder.m_prefer.prepend(ignoreDuplicates ? "resolution=ignore-duplicates" : "resolution=merge-duplicates");
    // on_conflict is added only when columns are given.
    if (!onConflict.isEmpty())
        builder.m_query.append({"on_conflict", encodeComponent(onConflict)});
    return builder;
}

FilterBuilder QueryBuilder::update(const QJsonObject &values) const
{
    FilterBuilder builder(m_client, m_table, "PATCH");
    builder.m_body = toJson(values);
    builder.addPrefer("return=minimal");
    return builder;
}

FilterBuilder QueryBuilder::remove() const
{
    FilterBuilder builder(m_client, m_table, "DELETE");
    // No body is set, so no Content-Type is sent; the filters pick the rows to delete.
    builder.addPrefer("return=minimal");
    return builder;
}

} // namespace supabase
