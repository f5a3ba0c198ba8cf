/*
 * Turns a request's query parameters into SQL text plus bound values for the REST handlers.
 * policy() fills a row rule with the caller. filters() reads every non-reserved parameter as a
 * comparison or an and/or tree. selectList() reads select into column and alias pairs, and
 * orderBy() and intParam() read ordering and paging. Column names are checked against the TableDef
 * before they are quoted into the text, and every client value is bound with ?. Malformed input
 * ends the request through fail() with a PostgREST-style code. One FilterBudget per filters() call
 * caps nesting and term count across all parameters.
 */
#include "rest_query.h"

#include <QSet>

#include <algorithm>

namespace localbackend::rest {

namespace {

// Every malformed filter, select, order or number answers 400 PGRST100, naming the part that
// failed.
[[noreturn]] void parseError(const QString &what)
{
    fail(400, pgError(QStringLiteral("PGRST100"), QStringLiteral("failed to parse %1").arg(what)));
}

} // namespace

[[noreturn]] void unknownColumn(const TableDef &def, const QString &col)
{
    fail(400, pgError(QStringLiteral("42703"), QStringLiteral("column %1.%2 does not exist").arg(def.name, col)));
}

// A row-rule condition with the caller bound for every "{uid}".
Sql policy(const QString &condition, const QString &uid)
{
    // Example: "owner = {uid} OR shared" becomes "(owner = ?) OR shared" wrapped as "(owner = ? OR
    // shared)", with the uid bound once per occurrence; a condition without {uid} binds nothing.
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

namespace {

// Splits at top-level commas, keeping quoted texts and parentheses whole.
QStringList splitTopLevel(const QString &s)
{
    QStringList out;
    QString cur;
    int depth = 0;
    bool quoted = false;
    // Example: a.eq.1,or(b.eq.2,c.eq.3),"x,y" gives three pieces. Quotes and backslashes stay in
    // the pieces for unquote() to strip, and an empty string yields one empty piece.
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
    // Strips the surrounding quotes and drops each backslash while keeping the character after it,
    // so "a\"b" becomes a"b. A value without both quotes is returned as it stands.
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

// Bool and int columns get their text converted as jsonToSql would convert a JSON string; all
// other types are bound as the raw text.
QVariant filterValue(const TableDef &def, const ColumnDef &col, const QString &raw)
{
    if (col.type == ColType::Bool || col.type == ColType::Int)
        return jsonToSql(def, col, QJsonValue(raw));
    return raw;
}

// Maps * to SQL's %, so ab* becomes ab%; every other character, including _ and %, passes through
// unchanged.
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

    // n is clamped before the cast so a huge count cannot wrap the int, and the sum stays small
    // because the first total over kMaxTerms is refused.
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
    // The value is everything after the first dot that follows the operator, so eq.a.b compares
    // with a.b. Error messages echo at most 200 characters of the expression.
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
        // The is operator is case-insensitive; true and false compare the column with 1 and 0.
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
        // An empty list, in.(), matches no row; under not. it matches every row.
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
    // Only not.and( and not.or( are negated here; a negated comparison such as col.not.eq.x is
    // left to leaf(). The mid(3) and mid(2) calls keep the parentheses that logic() expects.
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
        // A dot at position 0, or no dot at all, means there is no column name, as with the empty
        // item that "()" produces.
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
    // depth counts nested groups and is restored on the way out, so sibling groups do not add up,
    // while every item counts as a term. Example: or=(a.eq.1,b.gt.2) gives (("a" = ?) OR ("b" >
    // ?)).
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

// Query names that are read elsewhere or ignored, and never treated as filters.
const QStringList kReserved = {QStringLiteral("select"), QStringLiteral("order"), QStringLiteral("limit"),
                               QStringLiteral("offset"), QStringLiteral("columns"), QStringLiteral("on_conflict"),
                               QStringLiteral("apikey")};

} // namespace

// Every filter of the query string, ANDed.
Sql filters(const TableDef &def, const Request &req, bool *hasExactFilter)
{
    // Each part starts with " AND ", so the caller must place a condition before it, and no
    // filters give an empty Sql. hasExactFilter is set only by a top-level eq. on the required
    // column, not by one inside and/or or under not.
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
            // A plain filter counts as one term toward the shared budget.
            budget.spendTerms(1);
            part = leaf(def, name, value, budget);
            if (hasExactFilter && name == def.exactFilterRequired && value.startsWith(QLatin1String("eq.")))
                *hasExactFilter = true;
        }
        s.add(QStringLiteral(" AND ") + part.text, part.binds);
    }
    return s;
}

namespace {

// Every answered row costs the select list's length in work and memory, so
// a list of one column repeated thousands of times over many rows held the
// single-threaded server for half a minute. A row has at most one value per
// name, so a repeated name never adds anything a client could want.
constexpr qsizetype kMaxSelectItems = 100;

} // namespace

QList<SelectItem> selectList(const TableDef &def, const Request &req)
{
    // The default select is *, which expands to every column and counts toward the 100 items. For
    // "n:name::text", the alias n is taken before the cast is dropped, leaving column name. A
    // repeated name or alias is refused.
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
        // A colon that begins a :: cast is not an alias separator.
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
    // Example: name.desc,id gives ORDER BY "name" DESC NULLS FIRST, "id" ASC NULLS LAST. Later
    // words win, so name.desc.asc sorts ascending.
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
    // A missing parameter gives the fallback; text that is not an integer, or is negative, is
    // refused, so a client cannot send limit=-1 itself.
    if (!req.hasQuery(name))
        return fallback;
    bool ok = false;
    const int v = req.queryValue(name).toInt(&ok);
    if (!ok || v < 0)
        parseError(QStringLiteral("%1 (%2)").arg(name, req.queryValue(name)));
    return v;
}

} // namespace localbackend::rest
