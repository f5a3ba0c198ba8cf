/*
 * Runs one process-wide desktop notification service. initialize makes a D-Bus toast service when
 * none was injected, records the signed-in user, and subscribes to inserts of this device's rows,
 * keeping a poll timer as fallback. Rows reach a toast either through handleRealtimeNotification
 * or through pollForNotifications. Both pass through claim, whose shown-id set keeps one row from
 * being toasted twice, and both mark rows seen by RPC. Channel status switches between the two
 * paths, auth changes tear down and rebuild the subscription, and toast clicks return through
 * ToastService::activated into handleNotificationResponse.
 */
#include "notification_service_desktop.h"

#include "i18n/localization.h"
#include "platform/toast_service.h"
#include "services/device_service.h"
#include "services/notification_click_service.h"
#include "services/supabase_service.h"
#include "services/transfer_service.h"
#include "utils/detach.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>

#include <qcoro/qcorotimer.h>

namespace quorvel {

namespace {

// Ids remembered as shown; older ones are forgotten first.
constexpr qsizetype kShownIdsKept = 2000;

QString col(const char *name) { return QString::fromLatin1(name); }

// Braced lists stay out of coroutine bodies: g++ 12 mishandles their
// backing arrays across a suspension.
QJsonObject oneParameter(const char *name, const QJsonValue &value)
{
    QJsonObject params;
    params.insert(QLatin1String(name), value);
    return params;
}

QString translated(const char *key) { return quorvel::tr(QString::fromLatin1(key)); }

// One action button; braced lists stay out of coroutine bodies.
Toast::Button button(const char *action, const QString &toastPayload)
{
    const QString name = QString::fromLatin1(action);
    // The label is the translation of "client_custom.notifications." plus the action name. The
    // argument is the toast payload with "action" set to that name, so "copy_text" uses the key
    // "client_custom.notifications.copy_text".
    return Toast::Button{name, translated((std::string("client_custom.notifications.") + action).c_str()),
                         addActionToPayload(toastPayload, name)};
}

} // namespace

QString NotificationServiceDesktop::toastIconPath()
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/data/assets/logo108.png");
    return QFileInfo::exists(path) ? path : QString();
}

namespace {

std::optional<QString> textOrNull(const QJsonValue &value, bool &readable)
{
    // A missing or null value gives nullopt and leaves readable alone. Any other non-string
    // (number, bool, object) clears readable and returns QJsonValue::toString's empty result.
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    if (!value.isString())
        readable = false;
    return value.toString();
}

QString dataText(const QJsonValue &data)
{
    // Objects and arrays become compact JSON text; every other value, including a string or
    // number, becomes the literal text "null".
    if (data.isObject())
        return QString::fromUtf8(QJsonDocument(data.toObject()).toJson(QJsonDocument::Compact));
    if (data.isArray())
        return QString::fromUtf8(QJsonDocument(data.toArray()).toJson(QJsonDocument::Compact));
    return QStringLiteral("null");
}

QCoro::Task<> pause(int ms) { return QCoro::sleepFor(std::chrono::milliseconds(ms)); }

} // namespace

NotificationServiceDesktop &NotificationServiceDesktop::instance()
{
    // Allocated once and never deleted, so the singleton stays valid for every later caller in the
    // process.
    static NotificationServiceDesktop *service = new NotificationServiceDesktop;
    return *service;
}

NotificationServiceDesktop::NotificationServiceDesktop()
{
    // Every tick starts a detached poll; a tick that lands during a running poll is folded into it
    // by the polling_ guard.
    connect(&pollTimer_, &QTimer::timeout, this,
            [this] { runDetached(pollForNotifications(), QStringLiteral("notification poll"), DetachedFailure::LogOnly); });
    // Device setup made this computer's row: subscribe now rather than at the
    // next poll tick, up to 30 s later.
    DeviceService::instance().whenRowCreated(this, [this] {
        // Before initialize has started, a newly created row is ignored, since initializeRealtime
        // reads the row itself then.
        if (initialized_ || initializing_)
            runDetached(followDeviceRow(), QStringLiteral("notification feed"), DetachedFailure::LogOnly);
    });
}

void NotificationServiceDesktop::setToastService(ToastService *toasts)
{
    // Connections to the previous toast service are dropped first, so a replaced service no longer
    // routes clicks here; nullptr only detaches.
    if (toasts_)
        disconnect(toasts_, nullptr, this, nullptr);
    toasts_ = toasts;
    if (toasts_)
        connect(toasts_, &ToastService::activated, this, [this](const QString &argument) {
            runDetached(handleNotificationResponse(argument), QStringLiteral("toast click"), DetachedFailure::LogOnly);
        });
}

QCoro::Task<> NotificationServiceDesktop::initialize()
{
    // A second call while the first is suspended returns at once, before toasts_ has been
    // initialized.
    if (initialized_ || initializing_)
        co_return;
    initializing_ = true;
    // A service is created only when none was injected; ownToasts_ keeps it alive while toasts_
    // points at it.
    if (!toasts_) {
        ownToasts_ = std::make_unique<DBusToastService>(QStringLiteral("Quorvel"), toastIconPath(),
                                                        QStringLiteral("quorvel"));
        setToastService(ownToasts_.get());
    }
    try {
        co_await toasts_->initialize();
    } catch (...) {
        // Without a notification server every toast fails quietly later.
    }
    try {
        SupabaseService &session = SupabaseService::instance();
        if (session.isInitialized()) {
            const auto user = session.currentUser();
            // userId_ is the baseline onAuthChanged compares with. Without an initialized session,
            // neither the user nor later auth changes are tracked.
            userId_ = user ? std::optional<QString>(user->id()) : std::nullopt;
            authSubscription_ = session.authStateChanges(this, [this](const supabase::AuthState &state) { onAuthChanged(state); });
        }
    } catch (...) {
    }
    co_await initializeRealtime();
    // Harmless when initializeRealtime already started the timer, and it starts polling while a
    // fresh subscription awaits confirmation; the Subscribed status stops it again.
    startFallbackPolling();
    initializing_ = false;
    initialized_ = true;
}

QCoro::Task<> NotificationServiceDesktop::initializeRealtime()
{
    // The QPointer tells whether the service was destroyed while suspended on the device-id
    // lookup; each await is followed by that check.
    QPointer<NotificationServiceDesktop> self(this);
    std::optional<QString> row;
    try {
        row = co_await DeviceService::instance().getDatabaseDeviceId();
    } catch (...) {
    }
    if (!self)
        co_return;
    // A missing row, or a lookup that threw, leaves only polling until the device-row callback
    // runs followDeviceRow.
    if (!row) {
        startFallbackPolling();
        co_return;
    }
    try {
        subscribe(*row);
    } catch (...) {
        startFallbackPolling();
    }
}

QCoro::Task<> NotificationServiceDesktop::followDeviceRow()
{
    QPointer<NotificationServiceDesktop> self(this);
    std::optional<QString> row;
    try {
        row = co_await DeviceService::instance().getDatabaseDeviceId();
    } catch (...) {
    }
    // The same row as the live subscription is skipped, so the device-row callback never
    // resubscribes a working feed.
    if (!self || !row || row == subscribedRow_)
        co_return;
    try {
        subscribe(*row);
    } catch (...) {
        startFallbackPolling();
    }
}

void NotificationServiceDesktop::subscribe(const QString &deviceRow)
{
    // At most one channel exists at a time: the old one is removed before the new one is created.
    dropSubscription();
    supabase::Client &client = SupabaseService::instance().client();
    supabase::RealtimeChannel *channel = client.realtime().channel(QStringLiteral("device_notifications"));
    supabase::PostgresChangesFilter filter;
    filter.event = QStringLiteral("INSERT");
    filter.schema = QStringLiteral("public");
    filter.table = QStringLiteral("realtime_notifications");
    // The server filter sends only this device's inserts; handleRealtimeNotification still checks
    // device_id itself.
    filter.filter = QStringLiteral("device_id=eq.") + deviceRow;
    channel->onPostgresChanges(filter, this, [this](const supabase::PostgresChange &change) {
        runDetached(handleRealtimeNotification(change.newRecord), QStringLiteral("realtime notification"),
                    DetachedFailure::LogOnly);
    });
    connect(channel, &supabase::RealtimeChannel::statusChanged, this, &NotificationServiceDesktop::onChannelStatus);
    // Both are set before channel->subscribe(), so any status change or insert from then on is
    // matched against this row.
    channel_ = channel;
    subscribedRow_ = deviceRow;
    channel->subscribe();
}

void NotificationServiceDesktop::dropSubscription()
{
    if (channel_) {
        // Disconnecting first keeps the removed channel's signals from reaching onChannelStatus
        // and restarting polling.
        disconnect(channel_, nullptr, this, nullptr);
        try {
            SupabaseService::instance().client().realtime().removeChannel(channel_);
        } catch (...) {
        }
    }
    channel_ = nullptr;
    subscribedRow_.reset();
    // Clearing this lets the next startFallbackPolling start the timer.
    realtimeConnected_ = false;
}

void NotificationServiceDesktop::onChannelStatus(supabase::ChannelStatus status, const QString &error)
{
    if (status == supabase::ChannelStatus::Subscribed) {
        realtimeConnected_ = true;
        // While realtime is confirmed, startFallbackPolling refuses to restart the timer.
        pollTimer_.stop();
        // Rows written while the feed was not confirmed arrive only by a poll.
        runDetached(pollForNotifications(), QStringLiteral("catch-up poll"), DetachedFailure::LogOnly);
        return;
    }
    // Other statuses without an error text leave both realtime and polling as they are.
    if (status == supabase::ChannelStatus::Closed || !error.isEmpty()) {
        realtimeConnected_ = false;
        startFallbackPolling();
    }
}

void NotificationServiceDesktop::onAuthChanged(const supabase::AuthState &state)
{
    const std::optional<QString> user = state.session ? std::optional<QString>(state.session->user.id()) : std::nullopt;
    // The same user, including staying signed out, changes nothing.
    if (user == userId_)
        return;
    userId_ = user;
    // Another user's device row gets its own subscription; a click of the
    // previous user is not shown to the next one.
    NotificationClickService::instance().clearPendingClick();
    dropSubscription();
    startFallbackPolling();
    // After a sign-out only the timer runs, and each poll ends early because there is no access
    // token.
    if (user)
        runDetached(initializeRealtime(), QStringLiteral("notification feed"), DetachedFailure::LogOnly);
}

void NotificationServiceDesktop::startFallbackPolling()
{
    // pollIntervalMs_ is read only here, so a changed interval applies from the next start of a
    // stopped timer.
    if (realtimeConnected_ || pollTimer_.isActive())
        return;
    pollTimer_.start(pollIntervalMs_);
}

bool NotificationServiceDesktop::claim(const QString &id)
{
    // A duplicate returns false and changes nothing, not even the transfer cache.
    if (shownIds_.contains(id))
        return false;
    shownIds_.insert(id);
    shownOrder_.append(id);
    // The oldest id is evicted first. With 2000 kept, the 2001st claim evicts the first id, which
    // could then be claimed again.
    if (shownOrder_.size() > kShownIdsKept)
        shownIds_.remove(shownOrder_.takeFirst());
    // Another device of the account wrote a transfer: a cached history
    // answer predates it, and a click on the toast looks it up there.
    TransferService::clearSharedTudData();
    return true;
}

QCoro::Task<> NotificationServiceDesktop::pollForNotifications()
{
    // One poll at a time; a tick or catch-up during a poll runs once after it.
    if (polling_) {
        // Several calls during one poll collapse into a single extra pass of the do-while.
        pollAgain_ = true;
        co_return;
    }
    polling_ = true;
    QPointer<NotificationServiceDesktop> self(this);
    do {
        pollAgain_ = false;
        try {
            const auto row = co_await DeviceService::instance().getDatabaseDeviceId();
            if (!self)
                co_return;
            // continue jumps to the loop condition, so no row or no token ends the poll unless
            // pollAgain_ was set meanwhile.
            if (!row || !SupabaseService::instance().accessToken())
                continue;
            // Device setup made this computer's row after start-up, or the
            // row changed: the feed follows it.
            if (row != subscribedRow_)
                subscribe(*row);
            const QJsonValue answer = co_await SupabaseService::instance().client().rpc(
                col("get_unseen_notifications"), oneParameter("p_device_id", *row));
            if (!self)
                co_return;
            const QJsonArray rows = answer.toArray();
            if (rows.isEmpty())
                continue;
            // The push setting is read once per batch; when it is off, every row is marked seen
            // without a toast.
            const bool enabled = co_await isNotificationsEnabled(*row);
            if (!self)
                co_return;
            QStringList seen;
            for (const QJsonValue &value : rows) {
                const QJsonObject notification = value.toObject();
                const QString id = notification.value(col("id")).toString();
                // Non-object entries and non-text ids start unreadable; textOrNull can only clear
                // readable further.
                bool readable = value.isObject() && notification.value(col("id")).isString();
                const auto title = textOrNull(notification.value(col("title")), readable);
                const auto body = textOrNull(notification.value(col("body")), readable);
                // A row that cannot be read would end every later poll at the
                // same place; it is marked seen and skipped.
                if (!readable || !enabled || !claim(id)) {
                    if (!id.isEmpty())
                        seen << id;
                    continue;
                }
                // Rows are toasted one at a time. No NotificationPayload is passed, so a polled
                // toast is built from the data text and gets only the quick_open button.
                co_await showNotification(title.value_or(translated("client_custom.notifications.new_notification")),
                                          body.value_or(translated("client_custom.notifications.new_notif_body")),
                                          dataText(notification.value(col("data"))));
                if (!self)
                    co_return;
                seen << id;
            }
            // One RPC marks the batch, including rows skipped as unreadable, disabled or already
            // claimed. An exception earlier in the pass skips it, so those rows return on a later
            // poll.
            co_await markNotificationSeen(seen);
            if (!self)
                co_return;
        } catch (...) {
            // A failed poll shows nothing more; the next one tries again.
        }
    } while (pollAgain_);
    polling_ = false;
    // Emitted once per call that ran the loop, after any extra passes.
    emit pollFinished();
}

QCoro::Task<> NotificationServiceDesktop::handleRealtimeNotification(QJsonObject row)
{
    QPointer<NotificationServiceDesktop> self(this);
    try {
        // Nobody signed in, or a row for another device row: not ours to show.
        if (!SupabaseService::instance().currentUser() || !subscribedRow_
            || row.value(col("device_id")).toString() != *subscribedRow_)
            co_return;
        const bool enabled = co_await isNotificationsEnabled(*subscribedRow_);
        if (!self || !enabled)
            co_return;
        bool readable = true;
        const auto id = textOrNull(row.value(col("id")), readable);
        const auto title = textOrNull(row.value(col("title")), readable);
        const auto body = textOrNull(row.value(col("body")), readable);
        const QJsonValue data = row.value(col("data"));
        // data must be an object, null or missing. An array or scalar drops the whole row here,
        // whereas the poll path still shows such rows.
        if (!readable || !(data.isNull() || data.isUndefined() || data.isObject()))
            co_return;
        // A row without an id skips claim and is never marked seen.
        if (id && !claim(*id))
            co_return; // already shown by a poll
        std::optional<NotificationPayload> payload;
        if (data.isObject()) {
            // A data object with a non-text field leaves payload empty, and the toast is then
            // built from the data text.
            try {
                payload = NotificationPayload::fromMap(data.toObject());
            } catch (const NotificationPayloadError &) {
            }
        }
        co_await showNotification(title.value_or(translated("client_custom.notifications.new_notification")),
                                  body.value_or(translated("client_custom.notifications.new_notif_body")), dataText(data),
                                  payload);
        if (!self)
            co_return;
        if (id)
            runDetached(markNotificationSeen(QStringList{*id}), QStringLiteral("mark seen"), DetachedFailure::LogOnly);
    } catch (...) {
    }
}

QCoro::Task<bool> NotificationServiceDesktop::isNotificationsEnabled(QString deviceRow)
{
    try {
        const QJsonObject row = co_await SupabaseService::instance()
                                    .client()
                                    .from(col("devices"))
                                    .select(col("push_enabled"))
                                    .eq(col("id"), deviceRow)
                                    .single();
        const QJsonValue enabled = row.value(col("push_enabled"));
        // A non-boolean or missing column counts as enabled, and so does a failed lookup, so
        // errors never silence toasts.
        co_return enabled.isBool() ? enabled.toBool() : true;
    } catch (...) {
        co_return true;
    }
}

QCoro::Task<> NotificationServiceDesktop::markNotificationSeen(QStringList ids)
{
    if (ids.isEmpty())
        co_return;
    try {
        // With no access token nothing is sent and the ids stay unseen on the server.
        if (!SupabaseService::instance().accessToken())
            co_return;
        co_await SupabaseService::instance().client().rpc(col("mark_notifications_seen"),
                                                          oneParameter("p_notification_ids", QJsonArray::fromStringList(ids)));
    } catch (...) {
    }
}

QCoro::Task<> NotificationServiceDesktop::showNotification(QString title, QString body, QString payload,
                                                           std::optional<NotificationPayload> notificationData)
{
    // A call made while initialize is still running returns from it at once, so toasts_ may still
    // be null below.
    if (!initialized_)
        co_await initialize();
    try {
        if (!toasts_)
            co_return;
        Toast toast;
        toast.title = title;
        toast.body = body;
        // A given record yields its fields plus quick_open; otherwise the received text is used.
        // Every button's argument is derived from this value.
        toast.launchArgument = notificationData ? toastPayload(*notificationData) : toastPayload(payload);
        toast.buttons.append(button("quick_open", toast.launchArgument));
        // copy_text is offered only for a present, non-empty textPayload.
        if (notificationData && notificationData->textPayload && !notificationData->textPayload->isEmpty())
            toast.buttons.append(button("copy_text", toast.launchArgument));
        co_await toasts_->show(toast);
    } catch (...) {
        // A refused toast is not reported; the row still counts as shown.
    }
}

QCoro::Task<> NotificationServiceDesktop::handleNotificationResponse(QString payload)
{
    // The pause runs first, even for empty payloads.
    co_await pause(activationDelayMs_);
    if (payload.isEmpty())
        co_return;
    try {
        if (payload.startsWith(QLatin1Char('{'))) {
            const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8());
            const QJsonObject object = document.object();
            const auto isTextOrAbsent = [&](const char *key) {
                const QJsonValue value = object.value(QLatin1String(key));
                return value.isUndefined() || value.isNull() || value.isString();
            };
            // Malformed JSON fails document.isObject(), and it joins colon-form text in going to
            // handleNotificationClick, as do objects whose kind, textPayload or action is not
            // text.
            if (document.isObject() && isTextOrAbsent("kind") && isTextOrAbsent("textPayload") && isTextOrAbsent("action")) {
                // copy_text copies and stops here; an empty text copies nothing.
                if (object.value(col("action")).toString() == QLatin1String("copy_text")) {
                    const QString text = object.value(col("textPayload")).toString();
                    if (!text.isEmpty())
                        QGuiApplication::clipboard()->setText(text);
                    co_return;
                }
                // Any other action, "quick_open" or none, hands the full payload text to
                // handleQuickOpen.
                co_await NotificationClickService::instance().handleQuickOpen(payload);
                co_return;
            }
        }
        NotificationClickService::instance().handleNotificationClick(payload);
    } catch (...) {
        // A click that leads nowhere ends here.
    }
}

void NotificationServiceDesktop::resetForTest()
{
    // The timer stops first, so no tick runs against half-reset state.
    pollTimer_.stop();
    dropSubscription();
    authSubscription_.cancel();
    // Cancelled before replacement, so the old subscription cannot call onAuthChanged again.
    authSubscription_ = {};
    setToastService(nullptr);
    ownToasts_.reset();
    initialized_ = initializing_ = polling_ = pollAgain_ = false;
    userId_.reset();
    shownIds_.clear();
    shownOrder_.clear();
    pollIntervalMs_ = 30'000;
    activationDelayMs_ = 1000;
}

NotificationServiceInterface &NotificationServiceFactory::create() { return NotificationServiceDesktop::instance(); }

NotificationServiceInterface &notificationService()
{
    // A function-local static: create runs once, on the first call, and every caller gets the same
    // object.
    static NotificationServiceInterface &service = NotificationServiceFactory::create();
    return service;
}

} // namespace quorvel
