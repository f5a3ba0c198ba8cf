// PostgREST's query language as the stand-in reads it: filters (with their
// and/or/not groups), the select list, the order and the integer parameters,
// each turned into SQL with bound values. A malformed query fails with the
// hosted service's own 400 answer.
#pragma once

#include "backend.h"
#include "rest_tables.h"

#include <QList>
#include <QString>
#include <QVariantList>

namespace localbackend::rest {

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

struct SelectItem {
    QString column;
    QString alias;
};

// At most this many rows in one insert.
constexpr qsizetype kMaxInsertRows = 1000;

// A row-rule condition with the caller bound for every "{uid}".
Sql policy(const QString &condition, const QString &uid);
// Every filter of the query string, ANDed; sets *hasExactFilter when the
// table's required equality filter is among them.
Sql filters(const TableDef &def, const Request &req, bool *hasExactFilter = nullptr);
// The select list, "*" expanded; names repeated or past the bound fail.
QList<SelectItem> selectList(const TableDef &def, const Request &req);
// " ORDER BY ..." or nothing.
QString orderBy(const TableDef &def, const Request &req);
// A non-negative integer query parameter, or the fallback when absent.
int intParam(const Request &req, const QString &name, int fallback);
[[noreturn]] void unknownColumn(const TableDef &def, const QString &col);

} // namespace localbackend::rest
