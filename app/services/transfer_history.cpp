/*
 * Turns the backend's transfer-history answer into the flat maps the history list shows, with
 * display texts, dates and pagination. answer() walks the items and passes each one to row(),
 * which reads fields through strict helpers: missing or null means not given, while a present
 * value of the wrong JSON type throws WrongType. row() catches that and replaces only that item
 * with errorRow(). A WrongType raised by answer() itself, for a bad item entry, usage, pagination,
 * has_more or offset, propagates; outside this file it can only be caught as std::runtime_error.
 * Times come from the row's created_at or from Clock.
 */
#include "transfer_history.h"

#include "utils/clock.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QVariantList>

#include <stdexcept>

namespace quorvel {

namespace {

// Carries the offending key as its message; it stays inside this file, so callers only see it as
// std::runtime_error.
struct WrongType : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Missing and null both read as "not given".
bool given(const QJsonObject &object, const char *key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    return !v.isUndefined() && !v.isNull();
}

// A present non-string value throws, for example {"id": 5} makes the whole item an errorRow.
std::optional<QString> optionalText(const QJsonObject &object, const char *key)
{
    if (!given(object, key))
        return std::nullopt;
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isString())
        throw WrongType(key);
    return v.toString();
}

// An integral JSON number: 3 is one, 3.0 and "3" are not.
std::optional<qint64> optionalInteger(const QJsonObject &object, const char *key)
{
    if (!given(object, key))
        return std::nullopt;
    const QVariant v = object.value(QLatin1String(key)).toVariant();
    // A fractional number such as 1.5 converts to a Double and throws, as does a string.
    if (v.typeId() != QMetaType::LongLong)
        throw WrongType(key);
    return v.toLongLong();
}

// Same pattern for lists; optionalObject below does it for objects.
std::optional<QJsonArray> optionalList(const QJsonObject &object, const char *key)
{
    if (!given(object, key))
        return std::nullopt;
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isArray())
        throw WrongType(key);
    return v.toArray();
}

std::optional<QJsonObject> optionalObject(const QJsonObject &object, const char *key)
{
    if (!given(object, key))
        return std::nullopt;
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isObject())
        throw WrongType(key);
    return v.toObject();
}

// With a zone the UTC fields, without one as written, unreadable: now.
QDateTime creationTime(const std::optional<QString> &text)
{
    if (text) {
        const QDateTime parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
        if (parsed.isValid())
            return parsed.timeSpec() == Qt::LocalTime ? parsed : parsed.toUTC();
    }
    // A missing or unparsable created_at falls back to the current time, so the row still gets a
    // date and time instead of failing.
    return Clock::now();
}

QString dateText(const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-dd")); }
QString timeText(const QDateTime &t) { return t.toString(QStringLiteral("HH:mm")); }

// "opened" also counts as "Completed"; any other word, an unknown or empty one included, shows
// "Pending".
QString statusWord(const QString &status)
{
    if (status == QLatin1String("completed") || status == QLatin1String("opened"))
        return QStringLiteral("Completed");
    if (status == QLatin1String("delivered"))
        return QStringLiteral("Delivered");
    if (status == QLatin1String("declined"))
        return QStringLiteral("Declined");
    if (status == QLatin1String("expired"))
        return QStringLiteral("Expired");
    return QStringLiteral("Pending");
}

QString targetName(const QJsonObject &item, const std::optional<QJsonArray> &targets)
{
    // A non-empty target_device_name wins; an empty one falls through to the device list.
    const std::optional<QString> named = optionalText(item, "target_device_name");
    if (named && !named->isEmpty())
        return *named;
    if (!targets || targets->isEmpty())
        return {};
    QStringList names;
    for (const QJsonValue &entry : *targets) {
        // One non-object device throws, which turns the whole item into an errorRow.
        if (!entry.isObject())
            throw WrongType("target_devices");
        const QJsonObject device = entry.toObject();
        std::optional<QString> name = optionalText(device, "name");
        // Only a missing or null "name" falls back to "device_name"; an empty "name" does not, and
        // that device is then left out.
        if (!name)
            name = optionalText(device, "device_name");
        if (name && !name->isEmpty())
            names << *name;
    }
    return names.join(QStringLiteral(", "));
}

QVariantList contentLines(bool isText, const QString &fileName, const QString &message)
{
    // File names arrive joined by "|", "," or newlines; runs of these split, so "a.txt | b.png,,c"
    // gives "a.txt", "b.png" and "c". A name that itself holds a comma is split too.
    static const QRegularExpression separators(QStringLiteral("[|,\\n]+"));
    QVariantList lines;
    if (isText) {
        // A text transfer with an empty message has no lines at all, while a file transfer without
        // a name gets "1 file".
        if (!message.isEmpty())
            lines << message;
        return lines;
    }
    if (fileName.isEmpty())
        return {QStringLiteral("1 file")};
    for (const QString &piece : fileName.split(separators)) {
        const QString line = piece.trimmed();
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

// Keeps the key present with an invalid QVariant when the field was not given.
QVariant orNull(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

} // namespace

QVariantMap TransferHistoryRows::row(const QJsonObject &item)
{
    try {
        const QString id = optionalText(item, "id").value_or(QString());
        const std::optional<QString> createdAt = optionalText(item, "created_at");
        const QDateTime created = creationTime(createdAt);
        // Only the exact kind "text" is a text transfer; missing, null or any other kind is a file
        // transfer.
        const bool isText = optionalText(item, "kind").value_or(QStringLiteral("file")) == QLatin1String("text");
        const std::optional<QJsonArray> targets = optionalList(item, "target_devices");
        const QString target = targetName(item, targets);
        const QString message = optionalText(item, "text_payload").value_or(QString());
        const QString fileName = optionalText(item, "file_name").value_or(QString());
        // A missing size becomes 0, which formatBytes shows as "0 B".
        const qint64 size = optionalInteger(item, "file_size").value_or(0);
        const QString status = statusWord(optionalText(item, "overall_status").value_or(QStringLiteral("pending")));
        const std::optional<qint64> count = optionalInteger(item, "target_count");
        const std::optional<QString> expiresAt = optionalText(item, "expires_at");

        QString files;
        if (isText)
            files = message.isEmpty() ? QStringLiteral("text") : message;
        else
            files = fileName.isEmpty() ? QStringLiteral("1 file") : fileName;
        return {
            {QStringLiteral("id"), id},
            {QStringLiteral("type"), isText ? QStringLiteral("Text Transfer") : QStringLiteral("File Transfer")},
            {QStringLiteral("display_info"), QStringLiteral("To: ") + (target.isEmpty() ? QStringLiteral("Device") : target)},
            {QStringLiteral("files"), files},
            {QStringLiteral("size"), isText ? QStringLiteral("\u2014") : formatBytes(size)},
            {QStringLiteral("status"), status},
            {QStringLiteral("date"), dateText(created)},
            {QStringLiteral("time"), timeText(created)},
            {QStringLiteral("progress"), 1.0},
            {QStringLiteral("is_text"), isText},
            {QStringLiteral("text_payload"), message},
            {QStringLiteral("content_lines"), contentLines(isText, fileName, message)},
            {QStringLiteral("target_count"), count ? *count : (targets && !targets->isEmpty() ? targets->size() : 1)},
            {QStringLiteral("target_device_name"), target},
            {QStringLiteral("created_at"), orNull(createdAt)},
            {QStringLiteral("expires_at"), orNull(expiresAt)},
        };
    } catch (const WrongType &) {
        return errorRow();
    }
}

QVariantMap TransferHistoryRows::errorRow()
{
    // Unlike row(), the map has no target_count, target_device_name, created_at or expires_at
    // keys, so readers must accept their absence.
    const QDateTime now = Clock::now();
    return {
        {QStringLiteral("id"), QStringLiteral("error-") + QString::number(Clock::nowMs())},
        {QStringLiteral("type"), QStringLiteral("Error Transfer")},
        {QStringLiteral("display_info"), QStringLiteral("Error")},
        {QStringLiteral("files"), QStringLiteral("Error")},
        {QStringLiteral("size"), QStringLiteral("0 B")},
        {QStringLiteral("status"), QStringLiteral("Declined")},
        {QStringLiteral("date"), dateText(now)},
        {QStringLiteral("time"), timeText(now)},
        {QStringLiteral("progress"), 0.0},
        {QStringLiteral("is_text"), false},
        {QStringLiteral("text_payload"), QString()},
        {QStringLiteral("content_lines"), QVariantList{QStringLiteral("Error processing transfer")}},
    };
}

QVariantMap TransferHistoryRows::failureAnswer()
{
    // Unlike the empty case of answer(), this map has no "pagination" key.
    return {{QStringLiteral("transactions"), QVariantList{}}, {QStringLiteral("usage_data"), QVariantMap{}}};
}

QVariantMap TransferHistoryRows::answer(const std::optional<QJsonObject> &tud, int limit, int offset)
{
    // Missing or empty data gives one empty page: page 1 of 1, with page_size still the requested
    // limit.
    if (!tud || tud->isEmpty()) {
        return {{QStringLiteral("transactions"), QVariantList{}},
                {QStringLiteral("usage_data"), QVariantMap{}},
                {QStringLiteral("pagination"),
                 QVariantMap{{QStringLiteral("total_count"), 0},
                             {QStringLiteral("page_size"), limit},
                             {QStringLiteral("current_page"), 1},
                             {QStringLiteral("total_pages"), 1},
                             {QStringLiteral("has_next_page"), false},
                             {QStringLiteral("has_prev_page"), false}}}};
    }
    const QJsonArray items = optionalList(*tud, "items").value_or(QJsonArray());
    QVariantList rows;
    rows.reserve(items.size());
    for (const QJsonValue &item : items) {
        // A non-object entry throws out of answer() itself, unlike a bad field inside an entry,
        // which only replaces that row.
        if (!item.isObject())
            throw WrongType("items");
        rows << row(item.toObject());
    }
    const QVariantMap usage = optionalObject(*tud, "usage").value_or(QJsonObject()).toVariantMap();
    const QJsonObject pagination = optionalObject(*tud, "pagination").value_or(QJsonObject());
    bool hasMore = false;
    if (given(pagination, "has_more")) {
        if (!pagination.value(QLatin1String("has_more")).isBool())
            throw WrongType("has_more");
        hasMore = pagination.value(QLatin1String("has_more")).toBool();
    }
    // The backend's offset wins over the requested one.
    const qint64 answeredOffset = optionalInteger(pagination, "offset").value_or(offset);
    // A limit below 1 would divide by zero; such a page is the first.
    const qint64 page = limit > 0 ? answeredOffset / limit : 0;
    return {{QStringLiteral("transactions"), rows},
            {QStringLiteral("usage_data"), usage},
            {QStringLiteral("pagination"),
             QVariantMap{{QStringLiteral("total_count"), rows.size()},
                         {QStringLiteral("page_size"), limit},
                         {QStringLiteral("current_page"), page + 1},
                         {QStringLiteral("total_pages"), page + 1 + (hasMore ? 1 : 0)},
                         {QStringLiteral("has_next_page"), hasMore},
                         {QStringLiteral("has_prev_page"), answeredOffset > 0}}}};
}

QString TransferHistoryRows::formatBytes(qint64 bytes)
{
    // Zero and negative sizes both show "0 B".
    if (bytes <= 0)
        return QStringLiteral("0 B");
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    // Divides by 1024 up to TB; larger sizes stay in TB with a value above 1024.
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    // Decimals shrink as the value grows: 1536 gives "1.50 KB", 150000 gives "146 KB", 1023 gives
    // "1023 B" and 5 gives "5.00 B".
    const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
    return QString::number(value, 'f', decimals) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace quorvel
