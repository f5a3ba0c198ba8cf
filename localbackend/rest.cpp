// The REST layer: /rest/v1/<table> over SQLite; the query language is read
// by rest_query.cpp.
#include "backend.h"
#include "crypto.h"
#include "rest_query.h"
#include "rest_tables.h"

#include <QHash>
#include <QJsonDocument>
#include <QSet>

namespace localbackend {

using namespace rest;

namespace {

// Splits the Prefer header at commas and trims each part, so "return=representation, count=exact"
// yields two entries that callers then test with an exact contains().
QStringList preferences(const Request &req)
{
    QStringList out;
    for (const QByteArray &p : req.header("prefer").split(','))
        out << QString::fromLatin1(p.trimmed());
    return out;
}

// This is a substring test on Accept, so the object type is found among other listed types or with
// parameters; rowsAnswer then demands exactly one row.
bool wantsObject(const Request &req)
{
    return req.header("accept").contains("application/vnd.pgrst.object+json");
}

// Converts the whole fetched row once, then copies one value per select item under its alias, so
// "n:name" puts the name value under key n, and a column listed under two aliases appears twice.
QJsonObject projected(const TableDef &def, const QVariantMap &row, const QList<SelectItem> &items)
{
    const QJsonObject full = rowToJson(def, row);
    QJsonObject out;
    for (const SelectItem &it : items)
        out.insert(it.alias, full.value(it.column));
    return out;
}

// The size of the answer a list of rows makes under a select list, reckoned
// from the fetched values before anything is built, and refused past the
// budget: 100 names of one column over 20,000 rows made a 90 MB answer that
// held every other client for seconds. A row's values are sized once per
// selected column however often the list names it.
class AnswerBudget {
public:
    // Example: items a:name, b:name and id give perRow_ (1+4)+(1+4)+(2+4) = 16 and columns_
    // {name×2, id×1}, so the name value is looked up once per row but counted twice.
    AnswerBudget(const QList<SelectItem> &items, qint64 limit) : limit_(limit)
    {
        QHash<QString, int> times;
        for (const SelectItem &it : items) {
            perRow_ += it.alias.size() + 4; // "alias": and a comma
            ++times[it.column];
        }
        for (auto it = times.cbegin(); it != times.cend(); ++it)
            columns_.append({it.key(), it.value()});
        items_ = items.size();
    }

    // Adds one row's estimate and refuses as soon as the running total passes the limit, so the
    // refusal comes at the first row over budget rather than after all rows are read. Continuing
    // the example, a row with name "Ann" and a numeric id costs 16 + 3 + 2×5 + 24 = 53.
    void spend(const QVariantMap &row)
    {
        qint64 bytes = perRow_ + 3;
        for (const auto &[column, times] : columns_)
            bytes += times * valueBytes(row.value(column));
        spent_ += bytes;
        ++rows_;
        // A limit that is a whole number of MiB is shown that way, for example 16777216 as "16
        // MiB"; any other limit is shown as a byte count.
        if (spent_ > limit_)
            fail(400, pgError(QStringLiteral("54000"),
                              QStringLiteral("The answer would be larger than %1, the most one answer holds: "
                                             "select fewer columns, or fewer rows with limit")
                                  .arg(limit_ % (1 << 20) == 0 ? QStringLiteral("%1 MiB").arg(limit_ >> 20)
                                                               : QStringLiteral("%1 bytes").arg(limit_)),
                              QStringLiteral("%1 selected names, more than %2 bytes after %3 rows")
                                  .arg(items_)
                                  .arg(spent_)
                                  .arg(rows_)));
    }

private:
    // A flat estimate per value: 4 for null or invalid, the text or byte length plus 2 for strings
    // and blobs, and 24 for anything else.
    static qint64 valueBytes(const QVariant &v)
    {
        if (v.isNull() || !v.isValid())
            return 4;
        if (v.typeId() == QMetaType::QString)
            return v.toString().size() + 2;
        if (v.typeId() == QMetaType::QByteArray)
            return v.toByteArray().size() + 2;
        return 24; // a number or a truth value
    }

    qint64 limit_;
    qint64 perRow_ = 0;
    qsizetype items_ = 0;
    // Each distinct selected column with the number of select items naming it, filled once by the
    // constructor so spend() reads each value only once.
    QList<QPair<QString, int>> columns_;
    // Running totals across spend() calls, reported in the refusal's detail.
    qint64 spent_ = 0;
    qint64 rows_ = 0;
};

// Builds the answer for a set of rows. If the client asked for an object, it answers with the
// single row and refuses with 406 unless there is exactly one; otherwise it answers with a JSON
// array. Content-Range is set only when a range is given.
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

// Lists every column of the table, quoted and comma-joined; queries always fetch the full row, and
// the select list is applied afterwards by projected().
QString columnList(const TableDef &def)
{
    QStringList cols;
    for (const ColumnDef &c : def.columns)
        cols << QLatin1Char('"') + c.name + QLatin1Char('"');
    return cols.join(QLatin1Char(','));
}

// Holds references to the backend, request, table definition and caller for a single call, so it
// must not outlive them. Each public method serves one HTTP method and refuses through fail().
class RestHandler {
public:
    RestHandler(Backend &b, const Request &req, const TableDef &def, const Caller &caller)
        : b_(b), req_(req), def_(def), caller_(caller)
    {
    }

    // A table without a select rule answers no reads. The WHERE clause is the caller's select
    // policy followed by the request's filters, each added with a leading AND; the same clause and
    // binds are reused for the count.
    Response get()
    {
        if (def_.selectUsing.isEmpty())
            permissionDenied(def_.name);
        const QList<SelectItem> items = selectList(def_, req_);
        bool exact = false;
        Sql where = policy(def_.selectUsing, caller_.userId);
        where.add(filters(def_, req_, &exact));
        // Tables with exactFilterRequired answer only when filters() reports a top-level eq.
        // filter on that column.
        if (!def_.exactFilterRequired.isEmpty() && !exact)
            fail(403, pgError(QStringLiteral("42501"),
                              QStringLiteral("%1 answers only an exact %2=eq. query").arg(def_.name, def_.exactFilterRequired)));
        if (!def_.exactFilterRequired.isEmpty()) {
            // Each answer tells whether an address has an account: a caller
            // gets a bounded number of them per window.
            const QString kind = QStringLiteral("lookup:") + def_.name;
            // The limit is checked before the event is recorded, so a refused look-up does not add
            // to the caller's count.
            if (b_.recentEvents(kind, caller_.userId, b_.settings.lookupWindowSeconds) >= b_.settings.lookupLimit)
                fail(429, pgError(QStringLiteral("PGRST429"), QStringLiteral("Too many requests: look-up rate limit exceeded")));
            b_.recordEvent(kind, caller_.userId);
        }
        // Without a limit, -1 is bound to LIMIT, which SQLite reads as no limit.
        const int limit = intParam(req_, QStringLiteral("limit"), -1);
        const int offset = intParam(req_, QStringLiteral("offset"), 0);
        Sql q;
        q.add(QStringLiteral("SELECT ") + columnList(def_) + QStringLiteral(" FROM \"") + def_.sqlName
              + QStringLiteral("\" WHERE "));
        q.add(where);
        q.text += orderBy(def_, req_);
        q.add(QStringLiteral(" LIMIT ? OFFSET ?"), {limit, offset});
        // Counted as the rows are read: a refused answer stops the read at
        // the budget, and nothing of it is built.
        AnswerBudget budget(items, b_.settings.maxAnswerBytes);
        QList<QVariantMap> found;
        b_.db->eachRow(q.text, q.binds, [&](const QVariantMap &row) {
            budget.spend(row);
            found.append(row);
        });
        QJsonArray rows;
        for (const QVariantMap &row : found)
            rows.append(projected(def_, row, items));

        // All three count preferences run the same exact COUNT(*); without any of them, the total
        // is "*".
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

    // Accepts one object or an array of objects. All rows are written in one transaction, so a
    // refusal for any row leaves none written. With merge-duplicates or ignore-duplicates, a row
    // that matches an existing one on the conflict columns is updated or skipped instead of
    // inserted.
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
        // The conflict columns come from on_conflict, or else from the primary key; each must be a
        // known column before anything is written.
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
            // findConflict returns nothing when the row lacks any conflict column, so such a row
            // is inserted.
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
        // The rows are read back before the commit, so a refused representation leaves the
        // transaction uncommitted.
        const QJsonArray rows = representation(keys);
        tx.commit();
        if (prefs.contains(QStringLiteral("return=representation")))
            return rowsAnswer(req_, rows, 201);
        return Response::empty(201);
    }

    // Each row that matches the update policy and the filters is changed by its primary key. The
    // change is copied for each row because checkUpdate may alter it based on the old row; update
    // stamps are added after that check.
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

    // Reads every matching row before deleting any, then deletes them one at a time by primary key
    // inside one transaction; the answer budget applies only when the rows are handed back.
    Response del()
    {
        if (def_.deleteUsing.isEmpty())
            permissionDenied(def_.name);
        Transaction tx(*b_.db);
        const QList<SelectItem> items = selectList(def_, req_);
        const bool answered = preferences(req_).contains(QStringLiteral("return=representation"));
        // Rows handed back are counted as they are read, before any is deleted.
        AnswerBudget budget(items, b_.settings.maxAnswerBytes);
        const QList<QVariantMap> victims = matching(def_.deleteUsing, answered ? &budget : nullptr);
        QJsonArray rows;
        for (const QVariantMap &old : victims) {
            if (answered)
                rows.append(projected(def_, old, items));
            b_.db->exec(QStringLiteral("DELETE FROM \"") + def_.sqlName + QStringLiteral("\" WHERE \"") + def_.primaryKey
                            + QStringLiteral("\" = ?"),
                        {old.value(def_.primaryKey)});
        }
        tx.commit();
        if (answered)
            return rowsAnswer(req_, rows, 200);
        return Response::empty(204);
    }

private:
    // Refuses any key that is not a column of the table; insertRow and writeUpdate dereference
    // def_.column() for each client-sent key and rely on this check.
    void checkColumns(const QJsonObject &row)
    {
        for (auto it = row.begin(); it != row.end(); ++it)
            if (!def_.column(it.key()))
                fail(400, pgError(QStringLiteral("PGRST204"),
                                  QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                                      .arg(it.key(), def_.name)));
    }

    // Looks up an existing row equal on every conflict column with no policy applied; visibility
    // is checked afterwards in updateExisting. Returns nothing when the row lacks any conflict
    // column.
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

    // Returns the rows the given policy lets the caller touch, narrowed by the request's filters.
    // When a budget is given, each row is counted as it is read, and a refusal stops the read.
    QList<QVariantMap> matching(const QString &using_, AnswerBudget *budget = nullptr)
    {
        Sql q;
        q.add(QStringLiteral("SELECT * FROM \"") + def_.sqlName + QStringLiteral("\" WHERE "));
        q.add(policy(using_, caller_.userId));
        q.add(filters(def_, req_));
        QList<QVariantMap> out;
        b_.db->eachRow(q.text, q.binds, [&](const QVariantMap &row) {
            if (budget)
                budget->spend(row);
            out.append(row);
        });
        return out;
    }

    // checkInsert sees the row before the generated id and insert stamps are added. Column order
    // follows the JSON object's keys, and values are bound rather than spliced into the text.
    // Returns the primary key as text, which representation() uses to read the row back.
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

    // Merging into a row that the update policy hides is refused as a row-rule violation, just as
    // when there is no update rule. Conflict columns and insert stamps are stripped from the
    // incoming row, so the key and creation stamps keep their stored values.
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

    // No statement runs for an empty patch, for example when a merged row held only conflict
    // columns; the callers still count the key as written.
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
        // Returns an empty array when the client did not ask for rows back; the callers then
        // answer without a body.
        QJsonArray out;
        if (!preferences(req_).contains(QStringLiteral("return=representation")))
            return out;
        if (def_.selectUsing.isEmpty())
            rlsViolation(def_.name);
        const QList<SelectItem> items = selectList(def_, req_);
        // Checked row by row: a refusal rolls the write back.
        AnswerBudget budget(items, b_.settings.maxAnswerBytes);
        for (const QString &key : keys) {
            Sql q;
            q.add(QStringLiteral("SELECT ") + columnList(def_) + QStringLiteral(" FROM \"") + def_.sqlName
                  + QStringLiteral("\" WHERE "));
            q.add(policy(def_.selectUsing, caller_.userId));
            q.add(QStringLiteral(" AND \"") + def_.primaryKey + QStringLiteral("\" = ?"), {key});
            const auto row = b_.db->row(q.text, q.binds);
            // A written row that the select policy hides fails the whole request.
            if (!row)
                rlsViolation(def_.name);
            budget.spend(*row);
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

// No token, or the anonymous key, means no caller, which handleRest answers with 401. An expired
// token and any other non-valid status get different PostgREST codes.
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

// A name containing '/' is refused as unknown even if findTable matched it. HEAD is served by
// get(), and any method not listed gets 405.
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
