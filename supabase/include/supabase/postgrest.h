#pragma once

#include "supabase/transport.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace supabase {

class Client;

// A value on the right of a filter. One class, so a string literal never
// silently turns into a bool.
class FilterValue
{
public:
    FilterValue(const QString &text) : m_text(text) {}
    FilterValue(const char *text) : m_text(QString::fromUtf8(text)) {}
    FilterValue(bool value) : m_text(value ? QStringLiteral("true") : QStringLiteral("false")) {}
    FilterValue(int value) : m_text(QString::number(value)) {}
    FilterValue(qint64 value) : m_text(QString::number(value)) {}
    FilterValue(double value) : m_text(QString::number(value, 'g', 17)) {}
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

enum class IsValue { Null, True, False };

// One condition inside an or_() group.
struct Condition
{
    QString column;
    QString op;     // eq, neq, is, ilike, in
    QString value;  // already in the REST layer's syntax, not yet encoded

    static Condition eq(const QString &column, const FilterValue &value);
    static Condition neq(const QString &column, const FilterValue &value);
    static Condition is(const QString &column, IsValue value);
    static Condition ilike(const QString &column, const QString &pattern);
    static Condition in(const QString &column, const QList<FilterValue> &values);
};

// Quotes a value for use inside "(...)" lists and or-groups when it holds a
// character those lists reserve.
QString quoteListValue(const QString &value);

struct QueryItem
{
    QByteArray key;
    QByteArray value;  // percent-encoded
};

// Filters, ordering and the way the answer is read. Every value is
// percent-encoded when added.
class FilterBuilder
{
public:
    FilterBuilder(QPointer<Client> client, QString table, QByteArray method);

    FilterBuilder &eq(const QString &column, const FilterValue &value);
    FilterBuilder &neq(const QString &column, const FilterValue &value);
    FilterBuilder &in(const QString &column, const QList<FilterValue> &values);
    FilterBuilder &is(const QString &column, IsValue value);
    FilterBuilder &ilike(const QString &column, const QString &pattern);
    // Any of the conditions. Several or_() in one query must all hold.
    FilterBuilder &or_(const QList<Condition> &conditions);
    // Empty values go last unless nullsFirst.
    FilterBuilder &order(const QString &column, bool ascending = true, bool nullsFirst = false);
    FilterBuilder &limit(int count);
    // After insert, upsert, update or delete: answer the rows written.
    FilterBuilder &select(const QString &columns = QStringLiteral("*"));

    // The rows (an array), or null for writes that answer nothing.
    QCoro::Task<QJsonValue> execute() const;
    // Exactly one row; anything else fails with code PGRST116.
    QCoro::Task<QJsonObject> single() const;
    // None or one row; several fail with code PGRST116.
    QCoro::Task<std::optional<QJsonObject>> maybeSingle() const;

    // The request as it would be sent (without the auth headers).
    HttpRequest request(bool singleObject = false) const;

private:
    friend class QueryBuilder;
    void addFilter(const QString &column, const QString &opAndValue);
    void addPrefer(const QByteArray &preference);

    QPointer<Client> m_client;
    QString m_table;
    QByteArray m_method;
    QList<QueryItem> m_query;
    QList<QByteArray> m_prefer;
    QByteArray m_body;
    QStringList m_order;
};

class QueryBuilder
{
public:
    QueryBuilder(QPointer<Client> client, QString table);

    FilterBuilder select(const QString &columns = QStringLiteral("*")) const;
    // An object or an array of objects.
    FilterBuilder insert(const QJsonValue &rows) const;
    // Insert, or merge into the row with the same key (onConflict names the
    // key's columns when it is not the primary key).
    FilterBuilder upsert(const QJsonValue &rows, const QString &onConflict = {}, bool ignoreDuplicates = false) const;
    FilterBuilder update(const QJsonObject &values) const;
    FilterBuilder remove() const;

private:
    QPointer<Client> m_client;
    QString m_table;
};

// Turns a refused table or procedure answer into its exception.
[[noreturn]] void throwRestFailure(const HttpResponse &response);

} // namespace supabase
