#pragma once

#include "backend.h"

#include <QJsonObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace localbackend {

enum class ColType { Text, Int, Bool, Json };

struct ColumnDef {
    QString name;
    ColType type;
};

// What the hosted database's row rules and column grants say about one
// table, as code: SQL conditions with "{uid}" standing for the caller (bound,
// never spliced) and checks that force or refuse columns of written rows.
struct TableDef {
    QString name;
    QString sqlName;
    QString primaryKey = QStringLiteral("id");
    bool generatedId = true;       // the server fills a UUID primary key
    QList<ColumnDef> columns;
    QString selectUsing;           // empty: no reads
    QString updateUsing;           // empty: no updates
    QString deleteUsing;           // empty: no deletes
    bool insertable = false;
    QString exactFilterRequired;   // a column that needs an eq. filter on every read
    QStringList stampedOnInsert;   // filled with the server's time
    QStringList stampedOnUpdate;
    std::function<void(Backend &, const Caller &, QJsonObject &)> checkInsert;
    std::function<void(Backend &, const Caller &, const QVariantMap &, QJsonObject &)> checkUpdate;

    const ColumnDef *column(const QString &name) const;
};

const TableDef *findTable(const QString &name);
// Every table, for the test surface (which skips the row rules).
const QList<TableDef> &allTables();

// The hosted REST layer's error body.
QJsonObject pgError(const QString &code, const QString &message, const QJsonValue &details = QJsonValue::Null);

[[noreturn]] void rlsViolation(const QString &table);
[[noreturn]] void permissionDenied(const QString &table, int status = 403);

QJsonObject rowToJson(const TableDef &def, const QVariantMap &row);
QVariant jsonToSql(const TableDef &def, const ColumnDef &col, const QJsonValue &value);

} // namespace localbackend
