#pragma once

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace localbackend {

// One SQLite connection. Every statement takes bound parameters only; a
// failure is thrown as an HttpError (unique violations as the hosted REST
// layer answers them: 409 with code 23505).
class Db {
public:
    explicit Db(const QString &path);
    ~Db();
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    bool isOpen() const { return open_; }
    QString lastOpenError() const { return openError_; }

    QSqlQuery exec(const QString &sql, const QVariantList &binds = {});
    QList<QVariantMap> rows(const QString &sql, const QVariantList &binds = {});
    // Hands each row to `visit` as it is read; an exception thrown there
    // stops the read, so a caller can refuse before the rest is fetched.
    void eachRow(const QString &sql, const QVariantList &binds, const std::function<void(const QVariantMap &)> &visit);
    std::optional<QVariantMap> row(const QString &sql, const QVariantList &binds = {});
    QVariant scalar(const QString &sql, const QVariantList &binds = {});
    int changes(const QString &sql, const QVariantList &binds = {});

    void begin();
    void commit();
    void rollback();

    // Empties every table; the schema stays.
    void wipe();
    QStringList tables() const;
    QStringList columns(const QString &table) const;

private:
    void createSchema();
    friend class Transaction;
    QString connection_;
    int txDepth_ = 0;
    bool open_ = false;
    QString openError_;
};

// Rolls back unless committed; nests by doing nothing when one is open.
class Transaction {
public:
    explicit Transaction(Db &db);
    ~Transaction();
    void commit();

private:
    Db &db_;
    bool owner_;
    bool done_ = false;
};

} // namespace localbackend
