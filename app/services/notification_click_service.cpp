/*
 * Turns a notification click into a quick-open record and publishes it. handleNotificationClick
 * sorts the clicks: JSON whose action is "copy_text" is dropped, and "quick_open": true starts
 * handleQuickOpen without waiting for it. Anything else is parsed by parseTransferPayload and kept
 * as the pending click, which is emitted at once only after setClickContext. handleQuickOpen
 * restores, shows and focuses the window, waits settleMs_, then keeps and emits the record.
 * showPendingNotification emits the kept record and forgets it.
 */
#include "notification_click_service.h"

#include "notifications/notification_service.h"
#include "utils/clock.h"

#include "hostapi.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace quorvel {

namespace {

// The first member with the key decides. Null or undefined gives nothing, a non-text throws
// NotificationPayloadError, and a missing key gives nothing.
std::optional<QString> optionalText(const QList<QPair<QString, QJsonValue>> &map, const char *key)
{
    for (const auto &[name, value] : map) {
        if (name != QLatin1String(key))
            continue;
        if (value.isNull() || value.isUndefined())
            return std::nullopt;
        if (!value.isString())
            throw NotificationPayloadError(std::string(key) + " is not a text");
        return value.toString();
    }
    return std::nullopt;
}

// A key counts as present even when its value is null.
bool hasKey(const QList<QPair<QString, QJsonValue>> &map, const char *key)
{
    for (const auto &member : map)
        if (member.first == QLatin1String(key))
            return true;
    return false;
}

// Any other kind, the default "transfer" included, gives "Transfer".
QString typeOfKind(const QString &kind)
{
    if (kind == QLatin1String("text"))
        return QStringLiteral("Text Message");
    if (kind == QLatin1String("image"))
        return QStringLiteral("Image Transfer");
    if (kind == QLatin1String("file"))
        return QStringLiteral("File Transfer");
    if (kind == QLatin1String("link"))
        return QStringLiteral("Link Transfer");
    return QStringLiteral("Transfer");
}

QString isoWithoutZone(const QDateTime &time)
{
    // Microseconds are not kept by QDateTime, so the fraction is always three digits.
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// pause(0) returns control to the event loop once before going on.
QCoro::Task<> pause(int ms) { return QCoro::sleepFor(std::chrono::milliseconds(ms)); }

} // namespace

NotificationClickService &NotificationClickService::instance()
{
    // Created on first use and never destroyed, so it lasts for the whole process.
    static NotificationClickService *service = new NotificationClickService;
    return *service;
}

QString NotificationClickService::sizeText(const QString &text, const std::optional<QString> &fileName)
{
    // Counts UTF-16 units, so "hello" gives "5 characters".
    if (!text.isEmpty())
        return QString::number(text.size()) + QStringLiteral(" characters");
    // The toast carries no size, and a made-up figure would be shown as
    // the transfer's: the same mark the history uses for "no size".
    if (fileName && !fileName->isEmpty())
        return QStringLiteral("—");
    // Neither text nor a file name.
    return QStringLiteral("0 B");
}

QVariantMap NotificationClickService::quickOpenRecord(const QList<QPair<QString, QJsonValue>> &payload,
                                                      const QDateTime &clickTime)
{
    // Any of these lookups may throw, so a bad value stops the record before anything is built.
    const auto transferId = optionalText(payload, "transferId");
    const auto kindValue = optionalText(payload, "kind");
    const auto text = optionalText(payload, "textPayload").value_or(QString());
    const auto fileName = optionalText(payload, "fileName");
    const QString sender = optionalText(payload, "senderName").value_or(QStringLiteral("Someone"));
    const QString kind = kindValue.value_or(QStringLiteral("transfer"));
    // Only "text" counts as text; a missing kind becomes "transfer".
    const bool isText = kind == QLatin1String("text");

    QStringList lines;
    // A text click with an empty textPayload gets no content lines.
    if (isText) {
        if (!text.isEmpty())
            lines << text;
    } else if (fileName && !fileName->isEmpty()) {
        // Runs of "|", "," or newline separate names: "a.txt| b.png,\n" gives ["a.txt", "b.png"]
        // once the parts are trimmed and the empty ones dropped.
        static const QRegularExpression separators(QStringLiteral("[|,\n]+"));
        for (const QString &piece : fileName->split(separators)) {
            const QString trimmed = piece.trimmed();
            if (!trimmed.isEmpty())
                lines << trimmed;
        }
    } else {
        lines << QStringLiteral("1 file");
    }

    QVariantMap record;
    record.insert(QStringLiteral("id"), transferId.value_or(QStringLiteral("unknown")));
    record.insert(QStringLiteral("status"), QStringLiteral("Completed"));
    record.insert(QStringLiteral("type"), typeOfKind(kind));
    record.insert(QStringLiteral("date"), clickTime.toString(QStringLiteral("dd/MM/yyyy")));
    record.insert(QStringLiteral("time"), clickTime.toString(QStringLiteral("HH:mm")));
    record.insert(QStringLiteral("size"), sizeText(text, fileName));
    // The presence of originDeviceId, even as null, marks the transfer as received ("From: ");
    // without it, it is sent ("To: ").
    record.insert(QStringLiteral("display_info"),
                  (hasKey(payload, "originDeviceId") ? QStringLiteral("From: ") : QStringLiteral("To: ")) + sender);
    record.insert(QStringLiteral("kind"), kind);
    record.insert(QStringLiteral("text_payload"), text);
    // A null variant when there is no file name, so it differs from an empty name.
    record.insert(QStringLiteral("file_name"), fileName ? QVariant(*fileName) : QVariant());
    record.insert(QStringLiteral("content_lines"), lines);
    record.insert(QStringLiteral("is_text"), isText);
    record.insert(QStringLiteral("created_at"), isoWithoutZone(clickTime));
    return record;
}

QCoro::Task<> NotificationClickService::bringWindowForward()
{
    // Without a window controller, the window steps are skipped.
    if (!window_)
        co_return;
    hostapi::WindowController *window = window_;
    // Restored first, so that show() and focus() act on a visible window.
    if (window->isMinimized())
        window->restore();
    window->show();
    // Each pause gives the event loop a turn to apply the step before the next one runs.
    co_await pause(0);
    window->focus();
    co_await pause(0);
}

QCoro::Task<> NotificationClickService::handleQuickOpen(QString payload)
{
    // An unreadable payload leaves the window untouched.
    const auto map = parseTransferPayload(payload);
    if (!map)
        co_return;
    try {
        co_await bringWindowForward();
    } catch (...) {
        // A window step that fails only skips the rest of the window steps.
    }
    // Waits settleMs_ whether or not the window steps succeeded.
    co_await pause(settleMs_);
    try {
        const QVariantMap record = quickOpenRecord(*map, Clock::now());
        pending_ = record;
        emit quickOpen(record);
    } catch (...) {
        // A payload whose values are not texts leads nowhere.
    }
}

void NotificationClickService::handleNotificationClick(const QString &payload)
{
    // Only text that starts like JSON is tried as JSON; everything else goes straight to
    // parseTransferPayload.
    if (payload.startsWith(QLatin1Char('{')) || payload.startsWith(QLatin1Char('['))) {
        const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8());
        const QJsonObject object = document.object();
        const QJsonValue action = object.value(QLatin1String("action"));
        const QJsonValue quickOpenFlag = object.value(QLatin1String("quick_open"));
        // An array or unparsable text yields an empty object here, and readable is false, so it
        // falls through to the legacy parse.
        const bool readable = document.isObject();
        const bool typesFit = (action.isUndefined() || action.isNull() || action.isString())
                              && (quickOpenFlag.isUndefined() || quickOpenFlag.isNull() || quickOpenFlag.isBool());
        if (readable && typesFit) {
            if (action.toString() == QLatin1String("copy_text"))
                return;
            if (quickOpenFlag.toBool()) {
                // The task runs on its own with an empty continuation; this function returns
                // without waiting.
                QCoro::connect(handleQuickOpen(payload), this, [] {});
                return;
            }
        }
    }
    // Reached by legacy texts and by JSON that is not a quick-open or copy click.
    const auto map = parseTransferPayload(payload);
    if (!map)
        return;
    // quickOpenRecord may throw here, leaving any earlier pending click in place.
    pending_ = quickOpenRecord(*map, Clock::now());
    // Uses the flag set by setClickContext, not whether that context object still exists.
    if (hasContext_)
        showPendingNotification();
}

void NotificationClickService::showPendingNotification()
{
    if (!pending_)
        return;
    // Copied and cleared before the emit, so a listener that calls back finds nothing pending.
    const QVariantMap record = *pending_;
    pending_.reset();
    emit quickOpen(record);
}

void NotificationClickService::showPendingNotification(QObject *context)
{
    if (!pending_)
        return;
    // The context is recorded only when a click is waiting.
    setClickContext(context);
    showPendingNotification();
}

void NotificationClickService::resetForTest()
{
    pending_.reset();
    hasContext_ = false;
    clickContext_ = nullptr;
    window_ = nullptr;
    settleMs_ = 300;
}

} // namespace quorvel
