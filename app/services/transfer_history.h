// The history answer built from one `tud` answer: display rows, the usage
// part and the paging values. Pure functions of the answer and the clock.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace quorvel {

class TransferHistoryRows {
public:
    // The history answer for a `tud` answer asked with `limit` and
    // `offset`; none or an empty object gives the empty first page. Throws
    // when the answer's parts have the wrong types (the caller answers
    // failureAnswer()).
    static QVariantMap answer(const std::optional<QJsonObject> &tud, int limit, int offset);
    // Only an empty "transactions" and an empty "usage_data".
    static QVariantMap failureAnswer();

    // One display row; an item that cannot be read becomes errorRow().
    static QVariantMap row(const QJsonObject &item);
    static QVariantMap errorRow();

    // Two decimals below 10, one below 100, none from there ("5.00 B").
    static QString formatBytes(qint64 bytes);
};

} // namespace quorvel
