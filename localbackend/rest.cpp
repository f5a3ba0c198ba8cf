// The REST layer: /rest/v1/<table>, PostgREST's query language over SQLite.
#include "backend.h"
#include "crypto.h"
#include "rest_tables.h"

#include <QJsonDocument>
#include <QSet>

namespace localbackend {

namespace {

[[noreturn]] void parseError(const QString &what)
{
    fail(400, pgError(QStringLiteral("PGRST100"), QStringLiteral("failed to parse %1").arg(what)));
}

[[noreturn]] void unknownColumn(const TableDef &def, const QString &col)
{
    fail(400, pgError(QStringLiteral("42703"), QStringLiteral("column %1.%2 does not exist").arg(def.name, col)));
}

struct Sql {
    QString text;
    QVariantList binds;

    void add(const QString &fragment, const QVariantList &values = {})
    {
        text += fragment;
        binds += values;
    }
    void add(const Sql &other)
    {
        text += other.text;
        binds += other.binds;
    }
};

// A row-rule condition with the caller bound for every "{uid}".
Sql policy(const QString &condition, const QString &uid)
{
    Sql s;
    const QStringList parts = condition.split(QStringLiteral("{uid}"));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        s.text += parts[i];
        if (i + 1 < parts.size()) {
            s.text += QLatin1Char('?');
            s.binds.append(uid);
        }
    }
    s.text = QLatin1Char('(') + s.text + QLatin1Char(')');
    return s;
}

// Splits at top-level commas, keeping quoted texts and parentheses whole.
QStringList splitTopLevel(const QString &s)
{
    QStringList out;
    QString cur;
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (quoted) {
            cur += c;
            if (c == u'\\' && i + 1 < s.size())
                cur += s[++i];
            else if (c == u'"')
                quoted = false;
            continue;
        }
        if (c == u'"')
            quoted = true;
        else if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        else if (c == u',' && depth == 0) {
            out.append(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    out.append(cur);
    return out;
}

QString unquote(const QString &v)
{
    if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"')) {
        QString out;
        const QString inner = v.mid(1, v.size() - 2);
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if (inner[i] == u'\\' && i + 1 < inner.size())
                ++i;
            out += inner[i];
        }
        return out;
    }
    return v;
}

QVariant filterValue(const TableDef &def, const ColumnDef &col, const QString &raw)
{
    if (col.type == ColType::Bool || col.type == ColType::Int)
        return jsonToSql(def, col, QJsonValue(raw));
    return raw;
}

QString likePattern(const QString &v)
{
    QString p = v;
    p.replace(u'*', u'%');
    return p;
}

// What one request's filters may cost. The logic parser recurses once per
// nesting level and SQLite refuses expression trees beyond about a thousand
// terms, so both are bounded here with an answer of our own, well before
// the stack or the engine gives out.
struct FilterBudget {
    static constexpr int kMaxDepth = 16;
    static constexpr int kMaxTerms = 1000;
    int depth = 0;
    int terms = 0;

    void spendTerms(qsizetype n)
    {
        terms += static_cast<int>(std::min<qsizetype>(n, kMaxTerms + 1));
        if (terms > kMaxTerms)
            fail(400, pgError(QStringLiteral("PGRST100"),
                              QStringLiteral("failed to parse filter: more than %1 conditions").arg(kMaxTerms)));
    }
};

// "op.value" (optionally "not.op.value") against one column.
Sql leaf(const TableDef &def, const QString &column, const QString &expr, FilterBudget &budget)
{
    const ColumnDef *col = def.column(column);
    if (!col)
        unknownColumn(def, column);
    QString rest = expr;
    bool negate = false;
    if (rest.startsWith(QLatin1String("not."))) {
        negate = true;
        rest = rest.mid(4);
    }
    const qsizetype dot = rest.indexOf(u'.');
    if (dot < 0)
        parseError(QStringLiteral("filter (%1)").arg(expr.left(200)));
    const QString op = rest.left(dot);
    const QString value = rest.mid(dot + 1);
    const QString q = QLatin1Char('"') + col->name + QLatin1Char('"');
    Sql s;
    static const QHash<QString, QString> comparisons = {
        {QStringLiteral("eq"), QStringLiteral("=")},   {QStringLiteral("neq"), QStringLiteral("<>")},
        {QStringLiteral("gt"), QStringLiteral(">")},   {QStringLiteral("gte"), QStringLiteral(">=")},
        {QStringLiteral("lt"), QStringLiteral("<")},   {QStringLiteral("lte"), QStringLiteral("<=")},
    };
    if (comparisons.contains(op)) {
        s.add(q + QLatin1Char(' ') + comparisons.value(op) + QStringLiteral(" ?"), {filterValue(def, *col, unquote(value))});
    } else if (op == QLatin1String("like")) {
        s.add(q + QStringLiteral(" LIKE ?"), {likePattern(unquote(value))});
    } else if (op == QLatin1String("ilike")) {
        s.add(QStringLiteral("LOWER(") + q + QStringLiteral(") LIKE LOWER(?)"), {likePattern(unquote(value))});
    } else if (op == QLatin1String("is")) {
        const QString v = value.toLower();
        if (v == QLatin1String("null") || v == QLatin1String("unknown"))
            s.add(q + QStringLiteral(" IS NULL"));
        else if (v == QLatin1String("true"))
            s.add(q + QStringLiteral(" = 1"));
        else if (v == QLatin1String("false"))
            s.add(q + QStringLiteral(" = 0"));
        else
            parseError(QStringLiteral("filter (%1)").arg(expr.left(200)));
    } else if (op == QLatin1String("in")) {
        if (!value.startsWith(u'(') || !value.endsWith(u')'))
            parseError(QStringLiteral("filter (%1)").arg(expr.left(200)));
        const QString inner = value.mid(1, value.size() - 2);
        QStringList marks;
        QVariantList binds;
        if (!inner.isEmpty()) {
            const QStringList items = splitTopLevel(inner);
            budget.spendTerms(items.size());
            for (const QString &item : items) {
                marks << QStringLiteral("?");
                binds << filterValue(def, *col, unquote(item));
            }
        }
        if (marks.isEmpty())
            s.add(QStringLiteral("0 = 1"));
        else
            s.add(q + QStringLiteral(" IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'), binds);
    } else {
        parseError(QStringLiteral("filter (%1)").arg(expr.left(200)));
    }
    if (negate)
        s.text = QStringLiteral("NOT (") + s.text + QLatin1Char(')');
    return s;
}

Sql logic(const TableDef &def, bool isOr, const QString &group, FilterBudget &budget);

// One item of an and/or list: "col.op.value", "col.not.op.value",
// "and(...)", "or(...)", "not.and(...)", "not.or(...)".
Sql logicItem(const TableDef &def, const QString &item, FilterBudget &budget)
{
    QString it = item;
    bool negate = false;
    if (it.startsWith(QLatin1String("not.and(")) || it.startsWith(QLatin1String("not.or("))) {
        negate = true;
        it = it.mid(4);
    }
    Sql s;
    if (it.startsWith(QLatin1String("and(")) && it.endsWith(u')'))
        s = logic(def, false, it.mid(3), budget);
    else if (it.startsWith(QLatin1String("or(")) && it.endsWith(u')'))
        s = logic(def, true, it.mid(2), budget);
    else {
        const qsizetype dot = it.indexOf(u'.');
        if (dot <= 0)
            parseError(QStringLiteral("logic tree (%1)").arg(item.left(200)));
        s = leaf(def, it.left(dot), it.mid(dot + 1), budget);
    }
    if (negate)
        s.text = QStringLiteral("NOT ") + s.text;
    return s;
}

Sql logic(const TableDef &def, bool isOr, const QString &group, FilterBudget &budget)
{
    if (!group.startsWith(u'(') || !group.endsWith(u')'))
        parseError(QStringLiteral("logic tree (%1)").arg(group.left(200)));
    if (++budget.depth > FilterBudget::kMaxDepth)
        fail(400, pgError(QStringLiteral("PGRST100"),
                          QStringLiteral("failed to parse logic tree: nested deeper than %1 levels").arg(FilterBudget::kMaxDepth)));
    const QStringList items = splitTopLevel(group.mid(1, group.size() - 2));
    budget.spendTerms(items.size());
    Sql s;
    s.text = QStringLiteral("(");
    bool first = true;
    for (const QString &item : items) {
        if (!first)
            s.text += isOr ? QStringLiteral(" OR ") : QStringLiteral(" AND ");
        first = false;
        Sql part = logicItem(def, item.trimmed(), budget);
        s.add(QStringLiteral("(") + part.text + QStringLiteral(")"), part.binds);
    }
    s.text += QLatin1Char(')');
    --budget.depth;
    return s;
}

const QStringList kReserved = {QStringLiteral("select"), QStringLiteral("order"), QStringLiteral("limit"),
                               QStringLiteral("offset"), QStringLiteral("columns"), QStringLiteral("on_conflict"),
                               QStringLiteral("apikey")};

// Every filter of the query string, ANDed.
Sql filters(const TableDef &def, const Request &req, bool *hasExactFilter = nullptr)
{
    Sql s;
    FilterBudget budget;
    for (const auto &[name, value] : req.query) {
        if (kReserved.contains(name))
            continue;
        Sql part;
        if (name == QLatin1String("or") || name == QLatin1String("and"))
            part = logic(def, name == QLatin1String("or"), value, budget);
        else if (name == QLatin1String("not.or") || name == QLatin1String("not.and")) {
            part = logic(def, name == QLatin1String("not.or"), value, budget);
            part.text = QStringLiteral("NOT ") + part.text;
        } else {
            budget.spendTerms(1);
            part = leaf(def, name, value, budget);
            if (hasExactFilter && name == def.exactFilterRequired && value.startsWith(QLatin1String("eq.")))
                *hasExactFilter = true;
        }
        s.add(QStringLiteral(" AND ") + part.text, part.binds);
    }
    return s;
}

struct SelectItem {
    QString column;
    QString alias;
};

// Every answered row costs the select list's length in work and memory, so
// a list of one column repeated thousands of times over many rows held the
// single-threaded server for half a minute. A row has at most one value per
// name, so a repeated name never adds anything a client could want.
constexpr qsizetype kMaxSelectItems = 100;
constexpr qsizetype kMaxInsertRows = 1000;

QList<SelectItem> selectList(const TableDef &def, const Request &req)
{
    QList<SelectItem> out;
    QSet<QString> names;
    auto append = [&](const QString &column, const QString &alias) {
        if (names.contains(alias))
            parseError(QStringLiteral("select: \"%1\" is named twice").arg(alias.left(64)));
        if (out.size() == kMaxSelectItems)
            parseError(QStringLiteral("select: more than %1 items").arg(kMaxSelectItems));
        names.insert(alias);
        out.append({column, alias});
    };
    const QString raw = req.hasQuery(QStringLiteral("select")) ? req.queryValue(QStringLiteral("select")) : QStringLiteral("*");
    for (QString item : splitTopLevel(raw)) {
        item = item.trimmed();
        if (item.isEmpty())
            continue;
        if (item == QLatin1String("*")) {
            for (const ColumnDef &c : def.columns)
                append(c.name, c.name);
            continue;
        }
        if (item.contains(u'('))
            parseError(QStringLiteral("select (%1): embedding is not supported here").arg(item));
        QString alias;
        const qsizetype colon = item.indexOf(u':');
        if (colon > 0 && item.mid(colon, 2) != QLatin1String("::")) {
            alias = item.left(colon);
            item = item.mid(colon + 1);
        }
        const qsizetype cast = item.indexOf(QLatin1String("::"));
        if (cast > 0)
            item = item.left(cast);
        if (!def.column(item))
            unknownColumn(def, item);
        append(item, alias.isEmpty() ? item : alias);
    }
    return out;
}

QString orderBy(const TableDef &def, const Request &req)
{
    if (!req.hasQuery(QStringLiteral("order")))
        return {};
    QStringList terms;
    for (const QString &term : req.queryValue(QStringLiteral("order")).split(u',', Qt::SkipEmptyParts)) {
        const QStringList parts = term.trimmed().split(u'.');
        if (!def.column(parts[0]))
            unknownColumn(def, parts[0]);
        bool desc = false;
        QString nulls;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (parts[i] == QLatin1String("desc"))
                desc = true;
            else if (parts[i] == QLatin1String("asc"))
                desc = false;
            else if (parts[i] == QLatin1String("nullslast"))
                nulls = QStringLiteral(" NULLS LAST");
            else if (parts[i] == QLatin1String("nullsfirst"))
                nulls = QStringLiteral(" NULLS FIRST");
            else
                parseError(QStringLiteral("order (%1)").arg(term));
        }
        // Without a word on nulls, the hosted database puts them last going
        // up and first going down.
        if (nulls.isEmpty())
            nulls = desc ? QStringLiteral(" NULLS FIRST") : QStringLiteral(" NULLS LAST");
        terms << QLatin1Char('"') + parts[0] + QLatin1Char('"') + (desc ? QStringLiteral(" DESC") : QStringLiteral(" ASC")) + nulls;
    }
    return QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
}

int intParam(const Request &req, const QString &name, int fallback)
{
    if (!req.hasQuery(name))
        return fallback;
    bool ok = false;
    const int v = req.queryValue(name).toInt(&ok);
    if (!ok || v < 0)
        parseError(QStringLiteral("%1 (%2)").arg(name, req.queryValue(name)));
    return v;
}

QStringList preferences(const Request &req)
{
    QStringList out;
    for (const QByteArray &p : req.header("prefer").split(','))
        out << QString::fromLatin1(p.trimmed());
    return out;
}

bool wantsObject(const Request &req)
{
    return req.header("accept").contains("application/vnd.pgrst.object+json");
}

QJsonObject projected(const TableDef &def, const QVariantMap &row, const QList<SelectItem> &items)
{
    const QJsonObject full = rowToJson(def, row);
    QJsonObject out;
    for (const SelectItem &it : items)
        out.insert(it.alias, full.value(it.column));
    return out;
}

Response rowsAnswer(const Request &req, const QJsonArray &rows, int status, const QByteArray &contentRange = {})
{
    if (wantsObject(req)) {
        if (rows.size() != 1)
            fail(406, pgError(QStringLiteral("PGRST116"),
                              QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                              QStringLiteral("The result contains %1 rows").arg(rows.size())));
        Response r = Response::json(status, rows.first());
        r.withHeader("Content-Type", "application/vnd.pgrst.object+json; charset=utf-8");
        if (!contentRange.isEmpty())
            r.withHeader("Content-Range", contentRange);
        return r;
    }
    Response r = Response::json(status, rows);
    if (!contentRange.isEmpty())
        r.withHeader("Content-Range", contentRange);
    return r;
}

QString columnList(const TableDef &def)
{
    QStringList cols;
    for (const ColumnDef &c : def.columns)
        cols << QLatin1Char('"') + c.name + QLatin1Char('"');
    return cols.join(QLatin1Char(','));
}

class RestHandler {
public:
    RestHandler(Backend &b, const Request &req, const TableDef &def, const Caller &caller)
        : b_(b), req_(req), def_(def), caller_(caller)
    {
    }

    Response get()
    {
        if (def_.selectUsing.isEmpty())
            permissionDenied(def_.name);
        const QList<SelectItem> items = selectList(def_, req_);
        bool exact = false;
        Sql where = policy(def_.selectUsing, caller_.userId);
        where.add(filters(def_, req_, &exact));
        if (!def_.exactFilterRequired.isEmpty() && !exact)
            fail(403, pgError(QStringLiteral("42501"),
                              QStringLiteral("%1 answers only an exact %2=eq. query").arg(def_.name, def_.exactFilterRequired)));
        if (!def_.exactFilterRequired.isEmpty()) {
            // Each answer tells whether an address has an account: a caller
            // gets a bounded number of them per window.
            const QString kind = QStringLiteral("lookup:") + def_.name;
            if (b_.recentEvents(kind, caller_.userId, b_.settings.lookupWindowSeconds) >= b_.settings.lookupLimit)
                fail(429, pgError(QStringLiteral("PGRST429"), QStringLiteral("Too many requests: look-up rate limit exceeded")));
            b_.recordEvent(kind, caller_.userId);
        }
        const int limit = intParam(req_, QStringLiteral("limit"), -1);
        const int offset = intParam(req_, QStringLiteral("offset"), 0);
        Sql q;
        q.add(QStringLiteral("SELECT ") + columnList(def_) + QStringLiteral(" FROM \"") + def_.sqlName
              + QStringLiteral("\" WHERE "));
        q.add(where);
        q.text += orderBy(def_, req_);
        q.add(QStringLiteral(" LIMIT ? OFFSET ?"), {limit, offset});
        QJsonArray rows;
        for (const QVariantMap &row : b_.db->rows(q.text, q.binds))
            rows.append(projected(def_, row, items));

        QString total = QStringLiteral("*");
        if (preferences(req_).contains(QStringLiteral("count=exact"))
            || preferences(req_).contains(QStringLiteral("count=planned"))
            || preferences(req_).contains(QStringLiteral("count=estimated"))) {
            Sql c;
            c.add(QStringLiteral("SELECT COUNT(*) FROM \"") + def_.sqlName + QStringLiteral("\" WHERE "));
            c.add(where);
            total = b_.db->scalar(c.text, c.binds).toString();
        }
        const QString range = rows.isEmpty() ? QStringLiteral("*/%1").arg(total)
                                             : QStringLiteral("%1-%2/%3").arg(offset).arg(offset + rows.size() - 1).arg(total);
        return rowsAnswer(req_, rows, 200, range.toLatin1());
    }

    Response post()
    {
        if (!def_.insertable)
            permissionDenied(def_.name);
        QJsonArray input;
        const QJsonDocument doc = QJsonDocument::fromJson(req_.body);
        if (doc.isObject())
            input.append(doc.object());
        else if (doc.isArray())
            input = doc.array();
        else
            fail(400, pgError(QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json")));
        // Each row is checked, written and answered in this one request,
        // while every other client waits.
        if (input.size() > kMaxInsertRows)
            fail(400, pgError(QStringLiteral("54000"), QStringLiteral("at most %1 rows per insert").arg(kMaxInsertRows)));
        const QStringList prefs = preferences(req_);
        const bool merge = prefs.contains(QStringLiteral("resolution=merge-duplicates"));
        const bool ignore = prefs.contains(QStringLiteral("resolution=ignore-duplicates"));
        QStringList conflict;
        if (req_.hasQuery(QStringLiteral("on_conflict")))
            conflict = req_.queryValue(QStringLiteral("on_conflict")).split(u',', Qt::SkipEmptyParts);
        else if (!def_.primaryKey.isEmpty())
            conflict = {def_.primaryKey};
        for (const QString &c : conflict)
            if (!def_.column(c))
                unknownColumn(def_, c);

        Transaction tx(*b_.db);
        QStringList keys;
        for (const QJsonValue &v : input) {
            if (!v.isObject())
                fail(400, pgError(QStringLiteral("PGRST102"), QStringLiteral("All object keys must match")));
            QJsonObject row = v.toObject();
            checkColumns(row);
            if ((merge || ignore) && !conflict.isEmpty()) {
                if (auto existing = findConflict(row, conflict)) {
                    if (ignore)
                        continue;
                    keys << updateExisting(*existing, row, conflict);
                    continue;
                }
            }
            keys << insertRow(row);
        }
        const QJsonArray rows = representation(keys);
        tx.commit();
        if (prefs.contains(QStringLiteral("return=representation")))
            return rowsAnswer(req_, rows, 201);
        return Response::empty(201);
    }

    Response patch()
    {
        if (def_.updateUsing.isEmpty())
            permissionDenied(def_.name);
        const QJsonDocument doc = QJsonDocument::fromJson(req_.body);
        if (!doc.isObject())
            fail(400, pgError(QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json")));
        const QJsonObject change = doc.object();
        checkColumns(change);
        Transaction tx(*b_.db);
        QStringList keys;
        for (const QVariantMap &old : matching(def_.updateUsing)) {
            QJsonObject p = change;
            if (def_.checkUpdate)
                def_.checkUpdate(b_, caller_, old, p);
            for (const QString &col : def_.stampedOnUpdate)
                p.insert(col, b_.nowIso());
            const QString key = old.value(def_.primaryKey).toString();
            writeUpdate(key, p);
            keys << key;
        }
        const QJsonArray rows = representation(keys);
        tx.commit();
        if (preferences(req_).contains(QStringLiteral("return=representation")))
            return rowsAnswer(req_, rows, 200);
        return Response::empty(204);
    }

    Response del()
    {
        if (def_.deleteUsing.isEmpty())
            permissionDenied(def_.name);
        Transaction tx(*b_.db);
        const QList<QVariantMap> victims = matching(def_.deleteUsing);
        const QList<SelectItem> items = selectList(def_, req_);
        QJsonArray rows;
        for (const QVariantMap &old : victims) {
            rows.append(projected(def_, old, items));
            b_.db->exec(QStringLiteral("DELETE FROM \"") + def_.sqlName + QStringLiteral("\" WHERE \"") + def_.primaryKey
                            + QStringLiteral("\" = ?"),
                        {old.value(def_.primaryKey)});
        }
        tx.commit();
        if (preferences(req_).contains(QStringLiteral("return=representation")))
            return rowsAnswer(req_, rows, 200);
        return Response::empty(204);
    }

private:
    void checkColumns(const QJsonObject &row)
    {
        for (auto it = row.begin(); it != row.end(); ++it)
            if (!def_.column(it.key()))
                fail(400, pgError(QStringLiteral("PGRST204"),
                                  QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                                      .arg(it.key(), def_.name)));
    }

    std::optional<QVariantMap> findConflict(const QJsonObject &row, const QStringList &conflict)
    {
        Sql q;
        q.add(QStringLiteral("SELECT * FROM \"") + def_.sqlName + QStringLiteral("\" WHERE 1 = 1"));
        for (const QString &c : conflict) {
            if (!row.contains(c))
                return std::nullopt;
            q.add(QStringLiteral(" AND \"") + c + QStringLiteral("\" = ?"), {jsonToSql(def_, *def_.column(c), row.value(c))});
        }
        return b_.db->row(q.text, q.binds);
    }

    QList<QVariantMap> matching(const QString &using_)
    {
        Sql q;
        q.add(QStringLiteral("SELECT * FROM \"") + def_.sqlName + QStringLiteral("\" WHERE "));
        q.add(policy(using_, caller_.userId));
        q.add(filters(def_, req_));
        return b_.db->rows(q.text, q.binds);
    }

    QString insertRow(QJsonObject row)
    {
        if (def_.checkInsert)
            def_.checkInsert(b_, caller_, row);
        if (def_.generatedId && !row.contains(def_.primaryKey))
            row.insert(def_.primaryKey, crypto::newUuid());
        for (const QString &col : def_.stampedOnInsert)
            row.insert(col, b_.nowIso());
        QStringList cols, marks;
        QVariantList binds;
        for (auto it = row.begin(); it != row.end(); ++it) {
            cols << QLatin1Char('"') + it.key() + QLatin1Char('"');
            marks << QStringLiteral("?");
            binds << jsonToSql(def_, *def_.column(it.key()), it.value());
        }
        b_.db->exec(QStringLiteral("INSERT INTO \"%1\"(%2) VALUES(%3)")
                        .arg(def_.sqlName, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                    binds);
        return row.value(def_.primaryKey).toString();
    }

    QString updateExisting(const QVariantMap &existing, QJsonObject row, const QStringList &conflict)
    {
        if (def_.updateUsing.isEmpty())
            rlsViolation(def_.name);
        const QString key = existing.value(def_.primaryKey).toString();
        Sql visible;
        visible.add(QStringLiteral("SELECT COUNT(*) FROM \"") + def_.sqlName + QStringLiteral("\" WHERE "));
        visible.add(policy(def_.updateUsing, caller_.userId));
        visible.add(QStringLiteral(" AND \"") + def_.primaryKey + QStringLiteral("\" = ?"), {key});
        if (b_.db->scalar(visible.text, visible.binds).toInt() == 0)
            rlsViolation(def_.name);
        for (const QString &c : conflict)
            row.remove(c);
        for (const QString &col : def_.stampedOnInsert)
            row.remove(col);
        if (def_.checkUpdate)
            def_.checkUpdate(b_, caller_, existing, row);
        for (const QString &col : def_.stampedOnUpdate)
            row.insert(col, b_.nowIso());
        writeUpdate(key, row);
        return key;
    }

    void writeUpdate(const QString &key, const QJsonObject &patch)
    {
        if (patch.isEmpty())
            return;
        QStringList sets;
        QVariantList binds;
        for (auto it = patch.begin(); it != patch.end(); ++it) {
            sets << QLatin1Char('"') + it.key() + QStringLiteral("\" = ?");
            binds << jsonToSql(def_, *def_.column(it.key()), it.value());
        }
        binds << key;
        b_.db->exec(QStringLiteral("UPDATE \"%1\" SET %2 WHERE \"%3\" = ?")
                        .arg(def_.sqlName, sets.join(QStringLiteral(", ")), def_.primaryKey),
                    binds);
    }

    // The written rows as the caller may see them; a written row the caller
    // may not read cannot be handed back.
    QJsonArray representation(const QStringList &keys)
    {
        QJsonArray out;
        if (!preferences(req_).contains(QStringLiteral("return=representation")))
            return out;
        if (def_.selectUsing.isEmpty())
            rlsViolation(def_.name);
        const QList<SelectItem> items = selectList(def_, req_);
        for (const QString &key : keys) {
            Sql q;
            q.add(QStringLiteral("SELECT ") + columnList(def_) + QStringLiteral(" FROM \"") + def_.sqlName
                  + QStringLiteral("\" WHERE "));
            q.add(policy(def_.selectUsing, caller_.userId));
            q.add(QStringLiteral(" AND \"") + def_.primaryKey + QStringLiteral("\" = ?"), {key});
            const auto row = b_.db->row(q.text, q.binds);
            if (!row)
                rlsViolation(def_.name);
            out.append(projected(def_, *row, items));
        }
        return out;
    }

    Backend &b_;
    const Request &req_;
    const TableDef &def_;
    const Caller &caller_;
};

} // namespace

std::optional<Caller> Backend::restCaller(const Request &request)
{
    const Bearer b = bearer(request);
    if (b.token.isEmpty() || b.token == options.anonKey)
        return std::nullopt;
    if (b.status == static_cast<int>(crypto::JwtStatus::Expired))
        fail(401, pgError(QStringLiteral("PGRST303"), QStringLiteral("JWT expired")));
    if (b.status != static_cast<int>(crypto::JwtStatus::Valid))
        fail(401, pgError(QStringLiteral("PGRST301"), QStringLiteral("JWSError JWSInvalidSignature")));
    if (!b.caller)
        fail(401, pgError(QStringLiteral("PGRST301"), QStringLiteral("JWT names a user that does not exist")));
    return b.caller;
}

Response Backend::handleRest(const Request &request, const QString &table)
{
    const TableDef *def = findTable(table);
    if (!def || table.contains(u'/'))
        fail(404, pgError(QStringLiteral("PGRST205"),
                          QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(table)));
    const std::optional<Caller> caller = restCaller(request);
    if (!caller)
        permissionDenied(def->name, 401);
    RestHandler h(*this, request, *def, *caller);
    const QString &m = request.method;
    if (m == QLatin1String("GET") || m == QLatin1String("HEAD"))
        return h.get();
    if (m == QLatin1String("POST"))
        return h.post();
    if (m == QLatin1String("PATCH"))
        return h.patch();
    if (m == QLatin1String("DELETE"))
        return h.del();
    fail(405, pgError(QStringLiteral("PGRST117"), QStringLiteral("Unsupported HTTP method: %1").arg(m)));
}

} // namespace localbackend
