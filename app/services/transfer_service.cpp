/*
 * Talks to the backend for transfers. createTransfer posts "create-transfer", empties the history
 * cache, sends the push request through sendTransferNotifications and then posts a status per
 * recipient through updateTransferStatus. Request bodies come from plain helper functions, and
 * each posting call first needs an access token. History answers of the `tud` call go through one
 * SharedCache, keyed by user, limit, offset and month. historyIsFresh judges when a kept answer is
 * fresh. clearSharedTudData empties the cache after each change, and a clearer registered with
 * SupabaseService empties it when per-user caches are cleared.
 */
#include "transfer_service.h"

#include "device_service.h"
#include "sending_functions.h"
#include "service_error.h"
#include "supabase_service.h"
#include "transfer_history.h"
#include "utils/clock.h"
#include "utils/shared_cache.h"

#include <object_key_name.h>

#include <QLoggingCategory>

namespace quorvel {

Q_LOGGING_CATEGORY(lcTransfers, "quorvel.transfers")

namespace {

using Tud = std::optional<QJsonObject>;

constexpr qint64 kHourMs = 3'600'000;
constexpr int kDownloadTtlSeconds = 900;
// UTF-16 units of a text message kept in a push body before "..." is added.
constexpr int kPushMessageUnits = 50;

// Fresh for under one whole hour and within the same local calendar month.
bool historyIsFresh(qint64 fetchedAtMs, qint64 nowMs)
{
    // Whole-hour division: 59 min 59 s apart gives 0 and stays fresh, while 60 min gives 1. A
    // clock that went backwards counts as stale.
    if (nowMs < fetchedAtMs || (nowMs - fetchedAtMs) / kHourMs != 0)
        return false;
    // Dates are local, so an answer fetched at 23:30 on a month's last day and read at 00:10 the
    // next day is stale although only 40 minutes apart.
    const QDate fetched = QDateTime::fromMSecsSinceEpoch(fetchedAtMs).date();
    const QDate now = QDateTime::fromMSecsSinceEpoch(nowMs).date();
    return fetched.year() == now.year() && fetched.month() == now.month();
}

SharedCache<Tud> &historyCache()
{
    static SharedCache<Tud> cache{SharedCache<Tud>::Freshness(historyIsFresh)};
    // Runs once, on the first use of the cache, and registers a clearer that empties this cache
    // whenever SupabaseService clears its per-user caches.
    static const bool registered = [] {
        SupabaseService::instance().addPerUserCacheClearer([] { historyCache().clear(); });
        return true;
    }();
    Q_UNUSED(registered);
    return cache;
}

// Request bodies are built outside the coroutines: g++ 12 mishandles the
// backing arrays of braced lists across a suspension.
QJsonValue textOrNull(const std::optional<QString> &text)
{
    // None becomes JSON null, so the key is always present in the body.
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

JsonMembers createBody(const std::optional<qint64> &fileSize, const QString &kind, const std::optional<QString> &mimeType,
                       const QStringList &recipients, const std::optional<QString> &message,
                       const std::optional<QString> &fileName, const std::optional<QString> &r2Key, const QString &origin)
{
    // file_url is always sent as null; file_size, like the optional texts, is null when absent.
    return {{QStringLiteral("kind"), kind},
            {QStringLiteral("text_payload"), textOrNull(message)},
            {QStringLiteral("file_name"), textOrNull(fileName)},
            {QStringLiteral("file_url"), QJsonValue(QJsonValue::Null)},
            {QStringLiteral("file_size"), fileSize ? QJsonValue(*fileSize) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("mime_type"), textOrNull(mimeType)},
            {QStringLiteral("r2_key"), textOrNull(r2Key)},
            {QStringLiteral("target_device_ids"), QJsonArray::fromStringList(recipients)},
            {QStringLiteral("origin_device_id"), origin}};
}

JsonMembers statusBody(const QString &transferId, const QString &recipient, const QString &status)
{
    return {{QStringLiteral("transfer_id"), transferId},
            {QStringLiteral("target_device_id"), recipient},
            {QStringLiteral("status"), status}};
}

JsonMembers downloadBody(const QString &key)
{
    return {{QStringLiteral("object_key"), key}, {QStringLiteral("ttl_seconds"), kDownloadTtlSeconds}};
}

JsonMembers pushBody(const QStringList &recipients, const QString &transferId, const QString &sender, const QString &kind,
                     const std::optional<QString> &message, const std::optional<QString> &fileNames,
                     const QString &origin, const PushText &text)
{
    // content falls back from the message to the file names to "Transfer", while file_name and
    // text_payload still carry the raw optional values.
    const QString content = message ? *message : fileNames ? *fileNames : QStringLiteral("Transfer");
    return {{QStringLiteral("target_device_ids"), QJsonArray::fromStringList(recipients)},
            {QStringLiteral("transfer_id"), transferId},
            {QStringLiteral("sender_name"), sender},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("content"), content},
            {QStringLiteral("file_name"), textOrNull(fileNames)},
            {QStringLiteral("text_payload"), textOrNull(message)},
            {QStringLiteral("origin_device_id"), origin},
            {QStringLiteral("title"), text.title},
            {QStringLiteral("body"), text.body}};
}

QJsonObject tudParams(int limit, int offset, const std::optional<QDate> &month)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_limit"), limit);
    params.insert(QStringLiteral("p_offset"), offset);
    // Without a month, p_month is left out of the parameters rather than sent as null; with one,
    // it goes as ISO yyyy-MM-dd text.
    if (month)
        params.insert(QStringLiteral("p_month"), month->toString(Qt::ISODate));
    return params;
}

QCoro::Task<Fetched<Tud>> fetchTud(int limit, int offset, std::optional<QDate> month)
{
    const QJsonValue answer = co_await SupabaseService::instance().client().rpc(QStringLiteral("tud"), tudParams(limit, offset, month));
    Fetched<Tud> fetched;
    if (answer.isObject()) {
        fetched.value = answer.toObject();
    } else {
        // Anything but an object answers none and is not kept.
        fetched.keep = false;
    }
    co_return fetched;
}

RefusalTexts createRefusal()
{
    // A fixed text, plus a builder that appends the HTTP status: a 503 gives "Failed to create
    // transfer: 503". Both go to SendingFunctions::refusal along with the response.
    return {QStringLiteral("Failed to create transfer"),
            [](int status) { return QStringLiteral("Failed to create transfer: ") + QString::number(status); }};
}

} // namespace

TransferService &TransferService::instance()
{
    static TransferService service;
    return service;
}

// ---- transfers -----------------------------------------------------------

QCoro::Task<QJsonObject> TransferService::createTransfer(std::optional<qint64> fileSize, QString kind,
                                                         std::optional<QString> mimeType, QStringList recipients,
                                                         std::optional<QString> message, std::optional<QString> fileName,
                                                         std::optional<QString> r2Key)
{
    const QString noSession = QStringLiteral("User not authenticated");
    // The session is checked before anything is sent; without an access token nothing is posted.
    if (!SupabaseService::instance().accessToken())
        throw ServiceError(noSession);
    // The caller's list may change while this runs; the request, the push
    // and the statuses use the list as it was now.
    const QStringList targets = recipients;
    // The device id cache is cleared first, so origin_device_id comes from a fresh
    // refreshDeviceId.
    DeviceService::instance().clearDeviceIdCache();
    const QString origin = co_await DeviceService::instance().refreshDeviceId();
    std::optional<QString> names;
    // The same cleaned name goes into both the create request and the push.
    if (fileName)
        names = transfernames::withoutControlCharacters(*fileName);

    const supabase::HttpResponse response = co_await SendingFunctions::post(
        QStringLiteral("create-transfer"), createBody(fileSize, kind, mimeType, targets, message, names, r2Key, origin),
        noSession);
    // Any status other than 200 throws before the cache is cleared, so a refused create leaves the
    // history cache as it was.
    if (response.status != 200)
        throw ServiceError(SendingFunctions::refusal(response, createRefusal()));
    const QJsonObject answer = SendingFunctions::answerObject(response);
    // A missing transfer_id gives an empty text, which the push and the statuses still use.
    const QString transferId = answer.value(QLatin1String("transfer_id")).toString();

    clearSharedTudData();
    // sendTransferNotifications catches std::exception itself, so a failed push does not stop the
    // statuses below.
    co_await sendTransferNotifications(targets, transferId, kind, message, names, origin);
    // Each recipient is first marked "completed". Only if that throws is "declined" tried once,
    // and a second failure is swallowed, so the answer is still returned. Each accepted status
    // empties the cache again.
    for (const QString &target : targets) {
        bool recorded = false;
        try {
            co_await updateTransferStatus(QStringLiteral("completed"), target, transferId);
            recorded = true;
        } catch (...) {
        }
        if (recorded)
            continue;
        try {
            co_await updateTransferStatus(QStringLiteral("declined"), target, transferId);
        } catch (...) {
            // The status of this recipient stays as the backend set it.
        }
    }
    co_return answer;
}

QCoro::Task<> TransferService::sendTransferNotifications(QStringList recipients, QString transferId, QString kind,
                                                         std::optional<QString> message,
                                                         std::optional<QString> fileNames, QString origin)
{
    try {
        // The sender stays "Someone" when no user is signed in or first_name is missing or null.
        QString sender = QStringLiteral("Someone");
        if (const auto user = SupabaseService::instance().currentUser()) {
            const QJsonValue first = user->userMetadata().value(QLatin1String("first_name"));
            if (!first.isUndefined() && !first.isNull()) {
                // A first name that is not a text ends the push request.
                if (!first.isString())
                    co_return;
                sender = first.toString();
            }
        }
        // Checked after the name is read: an empty list or a lost session skips the request
        // without an error.
        if (recipients.isEmpty() || !SupabaseService::instance().accessToken())
            co_return;
        const PushText text = pushText(kind, sender, message, fileNames);
        co_await SendingFunctions::post(QStringLiteral("notifications"),
                                        pushBody(recipients, transferId, sender, kind, message, fileNames, origin, text),
                                        QStringLiteral("User not authenticated"));
    } catch (const std::exception &e) {
        // Only std::exception and its subclasses are caught and logged; any other exception type
        // still leaves this coroutine.
        qCInfo(lcTransfers) << "push request failed:" << e.what();
    }
}

QCoro::Task<> TransferService::updateTransferStatus(QString status, QString recipientId, QString transferId)
{
    const QString noSession = QStringLiteral("Not authenticated");
    if (!SupabaseService::instance().accessToken())
        throw ServiceError(noSession);
    const supabase::HttpResponse response =
        co_await SendingFunctions::post(QStringLiteral("update-status"), statusBody(transferId, recipientId, status), noSession);
    // A refusal throws before clearSharedTudData, so the cache is emptied only after a status the
    // backend accepted.
    if (response.status != 200)
        throw ServiceError(SendingFunctions::refusal(response, RefusalTexts::fixed(QStringLiteral("Failed to update transfer status"))));
    clearSharedTudData();
}

QCoro::Task<QString> TransferService::getDownloadUrl(QString objectKey)
{
    // The key is normalised before the session check: "bucket/uploads/u/1/a" becomes
    // "uploads/u/1/a".
    const QString key = downloadKey(objectKey);
    const QString noSession = QStringLiteral("User not authenticated");
    if (!SupabaseService::instance().accessToken())
        throw ServiceError(noSession);
    const supabase::HttpResponse response =
        co_await SendingFunctions::post(QStringLiteral("download-url"), downloadBody(key), noSession);
    if (response.status != 200)
        throw ServiceError(SendingFunctions::refusal(response, RefusalTexts::fixed(QStringLiteral("Failed to get download URL"))));
    const QJsonValue url = SendingFunctions::answerObject(response).value(QLatin1String("url"));
    // A missing or non-text url is an error rather than an empty address.
    if (!url.isString())
        throw ServiceError(QStringLiteral("Download URL not found in response"));
    co_return url.toString();
}

QCoro::Task<std::optional<QJsonObject>> TransferService::getTransferById(QString transferId)
{
    SupabaseService &service = SupabaseService::instance();
    const auto user = service.currentUser();
    // With no client or no signed-in user, the answer is none and no request is made.
    if (!service.isInitialized() || !user)
        co_return std::nullopt;
    try {
        supabase::FilterBuilder query =
            service.client().from(QStringLiteral("transfers")).select(QStringLiteral("id,r2_key,file_name,file_size,kind,text_payload"));
        // Filtering on sender_id as well finds only the caller's own sent transfers. A missing
        // row, like any other failure, is caught below and answers none.
        query.eq(QStringLiteral("id"), transferId).eq(QStringLiteral("sender_id"), user->id());
        co_return co_await query.single();
    } catch (...) {
        co_return std::nullopt;
    }
}

QString TransferService::cutWithoutSplitting(const QString &text, qsizetype units)
{
    if (text.size() <= units)
        return text;
    qsizetype end = units;
    // text.at(end) is in range here because size > units. For example, "abcd" followed by an emoji
    // (a surrogate pair), cut at 5 units, keeps "abcd" rather than the emoji's high half.
    if (end > 0 && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
        --end;
    return text.left(end);
}

QString TransferService::downloadKey(const QString &objectKey)
{
    QString key = objectKey;
    // Only a match after position 0 trims the key. A key already starting with "uploads/" is kept
    // whole, and one without it only loses its leading slashes: "/a/b" gives "a/b".
    const qsizetype at = key.indexOf(QLatin1String("uploads/"));
    if (at > 0)
        key = key.mid(at);
    while (key.startsWith(QLatin1Char('/')))
        key.remove(0, 1);
    return key;
}

PushText TransferService::pushText(const QString &kind, const QString &sender, const std::optional<QString> &message,
                                   const std::optional<QString> &fileNames)
{
    const QString from = QStringLiteral("From ") + sender;
    if (kind == QLatin1String("text")) {
        QString tail = QStringLiteral(": Text message");
        if (message) {
            tail = QStringLiteral(": ") + cutWithoutSplitting(*message, kPushMessageUnits);
            // The test uses the full message length, not the cut length, so a 60-unit message
            // becomes its first 50 units (49 if a pair would split) plus "...".
            if (message->size() > kPushMessageUnits)
                tail += QStringLiteral("...");
        }
        return {QStringLiteral("New Text Message"), from + tail};
    }
    if (kind == QLatin1String("image"))
        return {QStringLiteral("New Image"), from + QStringLiteral(": ") + fileNames.value_or(QStringLiteral("Image"))};
    if (kind == QLatin1String("file"))
        return {QStringLiteral("New File"), from + QStringLiteral(": ") + fileNames.value_or(QStringLiteral("File"))};
    if (kind == QLatin1String("link"))
        return {QStringLiteral("New Link"), from + QStringLiteral(": ") + message.value_or(QStringLiteral("Link"))};
    // Any other kind gets a body of just "From <sender>".
    return {QStringLiteral("New Transfer"), from};
}

// ---- history ---------------------------------------------------------------

QCoro::Task<std::optional<QJsonObject>> TransferService::tudResponse(int limit, int offset, std::optional<QDate> month)
{
    SupabaseService &service = SupabaseService::instance();
    const auto user = service.currentUser();
    if (!service.isInitialized() || !user)
        co_return std::nullopt;
    // An answer serves only the request it was fetched for: a 100-row answer
    // must never stand in for the history page's 10,000 rows.
    const QString request = QStringLiteral("%1|%2|%3|%4")
                                .arg(user->id())
                                .arg(limit)
                                .arg(offset)
                                .arg(month ? month->toString(Qt::ISODate) : QString());
    // The lambda copies its arguments, so the fetch never refers to this coroutine's frame.
    const SharedCache<Tud>::Fetch fetch = [limit, offset, month] { return fetchTud(limit, offset, month); };
    co_return co_await historyCache().get(request, fetch);
}

QCoro::Task<QVariantMap> TransferService::fetchTransactionsWithUsage(int limit, int offset, std::optional<QDate> month)
{
    try {
        // Exceptions from the request and from TransferHistoryRows::answer (wrong part types) both
        // end in failureAnswer, which has no pagination.
        const Tud tud = co_await tudResponse(limit, offset, month);
        co_return TransferHistoryRows::answer(tud, limit, offset);
    } catch (const std::exception &e) {
        qCWarning(lcTransfers) << "history request failed:" << e.what();
    }
    co_return TransferHistoryRows::failureAnswer();
}

QCoro::Task<std::optional<QJsonObject>> TransferService::getSharedTudUsageData()
{
    // Uses the same key as any other 50-row first-page request without a month, so it shares that
    // cached answer.
    const Tud tud = co_await instance().tudResponse(50, 0, std::nullopt);
    if (!tud)
        co_return std::nullopt;
    // A usage value that is not an object gives an empty object, not none.
    co_return tud->value(QLatin1String("usage")).toObject();
}

void TransferService::clearSharedTudData() { historyCache().clear(); }

QString TransferService::formatBytes(qint64 bytes) { return TransferHistoryRows::formatBytes(bytes); }

} // namespace quorvel
