/*
 * Drives the dashboard header: the user's display name and initials, and the notification bell's
 * list and unread count. Notifications are fetched through the `nud` RPC into a function-local
 * SharedState that every header instance reads, at most once per user unless a fetch fails or
 * answers in an unexpected shape. start() either copies that cache or schedules one fetch for the
 * next frame, marked by notificationsLoadScheduled. loadNotifications() checks the answer before
 * storing it locally and in the cache, and markAsRead() updates both at once before telling the
 * server. The static helpers turn raw records into text, glyph names and colours for panelRows().
 */
#include "dashboard_header.h"

#include "services/supabase_service.h"
#include "ui/next_frame.h"
#include "utils/clock.h"
#include "utils/detach.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

#include <cmath>

namespace quorvel {

namespace {

// Empty when nobody is signed in, so loadedFor then matches only a cache stored under an empty id.
QString currentUserId()
{
    const auto user = SupabaseService::instance().currentUser();
    return user ? user->id() : QString();
}

// A missing flag reads as unread.
bool isReadFlag(const QVariantMap &record) { return record.value(QString::fromLatin1("is_read")).toBool(); }

} // namespace

DashboardHeaderState::DashboardHeaderState(QObject *parent) : QObject(parent) {}

// A header destroyed before its frame callback ran hands back the shared schedule mark, so a later
// header can schedule a fetch.
DashboardHeaderState::~DashboardHeaderState()
{
    if (holdsScheduledMark_)
        shared().notificationsLoadScheduled = false;
}

DashboardHeaderState::SharedState &DashboardHeaderState::shared()
{
    // One instance per process, created on first use and shared by all headers.
    static SharedState state;
    return state;
}

void DashboardHeaderState::resetSharedForTest() { shared() = SharedState{}; }

// The names are joined with one space and trimmed, so a lone first or last name works; with
// neither, the e-mail gives its text before the first '@', or all of it when there is no '@'.
QString DashboardHeaderState::displayNameFor(const QString &firstName, const QString &lastName, const QString &email)
{
    const QString name = (firstName + QLatin1Char(' ') + lastName).trimmed();
    if (!name.isEmpty())
        return name;
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    return at < 0 ? email : email.left(at);
}

// "ann" gives "A", "ann lee smith" gives "AL", and a blank name gives "U".
QString DashboardHeaderState::generateInitials(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QString::fromLatin1("U");
    // Runs of blanks count as one separator, so "Ann  Lee" still gives "AL".
    const QStringList parts = trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return trimmed.left(1).toUpper();
    return (parts.at(0).left(1) + parts.at(1).left(1)).toUpper();
}

// 5 gives "5", 100 gives "99+", and 0 or a negative count gives no badge.
QString DashboardHeaderState::badgeTextFor(int count)
{
    if (count <= 0)
        return {};
    return count > 99 ? QString::fromLatin1("99+") : QString::number(count);
}

// Both times are compared in local time and each step truncates: 5400 seconds is 90 minutes, then
// 1 hour, shown as "1h ago". A time in the future gives a negative difference and reads "Just
// now".
QString DashboardHeaderState::formatNotificationTime(const QVariant &createdAt, const QDateTime &now)
{
    if (!createdAt.isValid() || createdAt.isNull())
        return {};
    const QDateTime time = QDateTime::fromString(createdAt.toString(), Qt::ISODateWithMs);
    if (!time.isValid())
        return {};
    const QDateTime local = time.toLocalTime();
    const QDateTime localNow = now.toLocalTime();
    const qint64 seconds = local.secsTo(localNow);
    if (seconds < 60)
        return QString::fromLatin1("Just now");
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QString::fromLatin1("%1m ago").arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QString::fromLatin1("%1h ago").arg(hours);
    const qint64 days = hours / 24;
    if (days < 7)
        return QString::fromLatin1("%1d ago").arg(days);
    // From seven days on the calendar date is shown, with the year added only when it differs from
    // now's year.
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date = local.date();
    QString text = QString::fromLatin1("%1 %2").arg(QLatin1String(months[date.month() - 1])).arg(date.day());
    if (date.year() != localNow.date().year())
        text += QString::fromLatin1(", %1").arg(date.year());
    return text;
}

QString DashboardHeaderState::iconGlyph(const QString &name)
{
    static const QHash<QString, QString> glyphs = {
        {QString::fromLatin1("notifications"), QString::fromLatin1("notifications")},
        {QString::fromLatin1("info"), QString::fromLatin1("info")},
        {QString::fromLatin1("warning"), QString::fromLatin1("warning")},
        {QString::fromLatin1("error"), QString::fromLatin1("error")},
        {QString::fromLatin1("success"), QString::fromLatin1("check_circle")},
        {QString::fromLatin1("update"), QString::fromLatin1("system_update")},
        {QString::fromLatin1("announcement"), QString::fromLatin1("campaign")},
        {QString::fromLatin1("maintenance"), QString::fromLatin1("build")},
        {QString::fromLatin1("security"), QString::fromLatin1("security")},
        {QString::fromLatin1("feature"), QString::fromLatin1("star")},
        {QString::fromLatin1("gift"), QString::fromLatin1("card_giftcard")},
        {QString::fromLatin1("event"), QString::fromLatin1("event")},
    };
    // Unknown names, including the empty name, fall back to the bell.
    return glyphs.value(name, QString::fromLatin1("notifications"));
}

// Only string values are read. For "#3B82F6" the '#' becomes "0xFF", giving 0xFF3B82F6, an opaque
// colour; text without "0x" is read as decimal, and the number is cut to 32 bits as ARGB.
QColor DashboardHeaderState::rowColor(const QVariant &value, const QColor &primary)
{
    if (value.typeId() != QMetaType::QString)
        return primary;
    QString text = value.toString();
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        text.replace(hash, 1, QString::fromLatin1("0xFF"));
    bool ok = false;
    quint64 number = 0;
    // Read as a number literal: hexadecimal after "0x", decimal otherwise.
    if (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X")))
        number = text.mid(2).toULongLong(&ok, 16);
    else
        number = text.toULongLong(&ok, 10);
    if (!ok)
        return primary;
    return QColor::fromRgba(QRgb(number & 0xFFFFFFFFu));
}

void DashboardHeaderState::loadUserData()
{
    const auto user = SupabaseService::instance().currentUser();
    // Without a user the defaults "User" and "U" stay.
    if (!user)
        return;
    const QJsonObject metadata = user->userMetadata();
    displayName_ = displayNameFor(metadata.value(QString::fromLatin1("first_name")).toString(),
                                  metadata.value(QString::fromLatin1("last_name")).toString(), user->email());
    initials_ = generateInitials(displayName_);
    emit userChanged();
}

bool DashboardHeaderState::loadedFor(const QString &userId) const
{
    const SharedState &s = shared();
    // All three must hold, so a cache stored for another user does not count.
    return s.notificationsLoaded && s.cachedNotificationsUserId && *s.cachedNotificationsUserId == userId;
}

void DashboardHeaderState::start()
{
    // Repeat calls do nothing, so the auth listener is registered only once.
    if (started_)
        return;
    started_ = true;
    loadUserData();
    // A saved profile changes the names; the header follows at once.
    try {
        SupabaseService::instance().authStateChanges(this, [this](const supabase::AuthState &state) {
            // Only profile updates reload the names; other auth events are ignored here.
            if (state.event == supabase::AuthChangeEvent::UserUpdated)
                loadUserData();
        });
    } catch (const std::exception &) {
        // No session service: nobody can update the user either.
    }
    SharedState &s = shared();
    // A cache for the current user is copied without a network call.
    if (loadedFor(currentUserId()) && s.cachedNotifications) {
        notificationList_ = *s.cachedNotifications;
        unreadCount_ = s.cachedUnreadCount;
        emit notificationsChanged();
        return;
    }
    // Another header is already fetching or has a fetch pending, so this one does not start a
    // second.
    if (s.notificationsLoading || s.notificationsLoadScheduled)
        return;
    s.notificationsLoadScheduled = true;
    holdsScheduledMark_ = true;
    QPointer<DashboardHeaderState> self(this);
    NextFrame::wait()(this, [self] {
        SharedState &state = shared();
        // The destructor clears the shared mark when this header dies; a header whose mark is
        // already released must not fetch.
        if (!self || !self->holdsScheduledMark_)
            return;
        self->holdsScheduledMark_ = false;
        // The mark is released before checking again, because the user may have been loaded or a
        // fetch started while waiting.
        state.notificationsLoadScheduled = false;
        if (!self || state.notificationsLoading || self->loadedFor(currentUserId()))
            return;
        runDetached(self->loadNotifications(), QString::fromLatin1("notifications"), DetachedFailure::LogOnly);
    });
}

QCoro::Task<> DashboardHeaderState::loadNotifications()
{
    const QString userId = currentUserId();
    SharedState &s = shared();
    // Both the per-header and the shared flag guard the call, since loadNotifications is public
    // and can be called directly.
    if (isLoadingNotifications_ || s.notificationsLoading || loadedFor(userId))
        co_return;
    QPointer<DashboardHeaderState> self(this);
    isLoadingNotifications_ = true;
    s.notificationsLoading = true;
    emit loadingChanged();

    std::optional<QJsonValue> answer;
    try {
        // A failed call leaves `answer` empty; the loading flags are still reset below.
        answer = co_await SupabaseService::instance().client().rpc(QString::fromLatin1("nud"));
    } catch (...) {
        // Silent: nothing shown, nothing cached; the next header tries again.
    }
    // The shared flag is cleared before the `self` check, so a header destroyed during the call
    // does not block later fetches.
    s.notificationsLoading = false;
    if (!self)
        co_return;
    isLoadingNotifications_ = false;
    emit loadingChanged();
    if (!answer)
        co_return;

    // Accepted answers are null, stored as no notifications and 0 unread, or an object whose
    // optional "notifications" is an array of objects and whose optional "unread_count" is a whole
    // number such as 3.0. Anything else, like 2.5 or a non-object row, returns with nothing stored
    // or cached.
    QVariantList list;
    int count = 0;
    if (answer->isObject()) {
        const QJsonObject object = answer->toObject();
        const QJsonValue rows = object.value(QString::fromLatin1("notifications"));
        if (!rows.isUndefined() && !rows.isNull()) {
            if (!rows.isArray())
                co_return;
            for (const QJsonValue &row : rows.toArray()) {
                if (!row.isObject())
                    co_return;
                list << row.toObject().toVariantMap();
            }
        }
        const QJsonValue unread = object.value(QString::fromLatin1("unread_count"));
        if (!unread.isUndefined() && !unread.isNull()) {
            const double number = unread.toDouble();
            if (!unread.isDouble() || std::floor(number) != number)
                co_return;
            count = int(number);
        }
    } else if (!answer->isNull()) {
        co_return;
    }
    // The cache is keyed by the user id read before the call.
    notificationList_ = list;
    unreadCount_ = count;
    s.cachedNotifications = list;
    s.cachedUnreadCount = count;
    s.cachedNotificationsUserId = userId;
    s.notificationsLoaded = true;
    emit notificationsChanged();
}

void DashboardHeaderState::markAsRead(const QString &id)
{
    // Linear search by id; an unknown id or an already-read row changes nothing.
    qsizetype index = -1;
    for (qsizetype i = 0; i < notificationList_.size(); ++i) {
        if (notificationList_.at(i).toMap().value(QString::fromLatin1("id")).toString() == id) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    QVariantMap record = notificationList_.at(index).toMap();
    if (isReadFlag(record))
        return;
    record.insert(QString::fromLatin1("is_read"), true);
    notificationList_[index] = record;
    // The count never drops below zero.
    if (unreadCount_ > 0)
        --unreadCount_;
    SharedState &s = shared();
    // The cached list is patched at the same index, which assumes it holds the rows in the same
    // order as this header's list.
    if (s.cachedNotifications && index < s.cachedNotifications->size()) {
        (*s.cachedNotifications)[index] = record;
        s.cachedUnreadCount = unreadCount_;
    }
    emit notificationsChanged();

    // The server call runs detached after the view is updated; its failure is swallowed.
    auto send = [](QJsonObject params) -> QCoro::Task<> {
        try {
            co_await SupabaseService::instance().client().rpc(QString::fromLatin1("mark_notification_read"), params);
        } catch (...) {
            // The local mark stays.
        }
    };
    QJsonObject params;
    params.insert(QStringLiteral("p_notification_id"), id);
    runDetached(send(params), QString::fromLatin1("mark notification read"), DetachedFailure::LogOnly);
}

QVariantList DashboardHeaderState::panelRows(const QColor &primary) const
{
    // One `now` serves all rows, so their ages are measured from the same moment.
    const QDateTime now = Clock::now();
    QVariantList rows;
    for (const QVariant &item : notificationList_) {
        QVariantMap row = item.toMap();
        const QVariant icon = row.value(QString::fromLatin1("icon"));
        const QVariant color = row.value(QString::fromLatin1("color"));
        row.insert(QString::fromLatin1("read"), isReadFlag(row));
        // A null or missing icon uses the bell, and a missing colour falls back to "#3B82F6",
        // which rowColor reads as opaque 0xFF3B82F6.
        row.insert(QString::fromLatin1("glyph"), iconGlyph(icon.isNull() || !icon.isValid() ? QString::fromLatin1("notifications") : icon.toString()));
        row.insert(QString::fromLatin1("rowColor"),
                   rowColor(color.isNull() || !color.isValid() ? QVariant(QString::fromLatin1("#3B82F6")) : color, primary));
        row.insert(QString::fromLatin1("age"), formatNotificationTime(row.value(QString::fromLatin1("created_at")), now));
        // Title and message are forced to strings, so missing or null values become empty text.
        row.insert(QString::fromLatin1("title"), row.value(QString::fromLatin1("title")).toString());
        row.insert(QString::fromLatin1("message"), row.value(QString::fromLatin1("message")).toString());
        rows << row;
    }
    return rows;
}

} // namespace quorvel
