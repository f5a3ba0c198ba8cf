/*
 * Backs the friends page. One load fetches friends, incoming requests and sent requests through
 * the "fud" RPC and turns each entry into a QVariantMap record for the view. A second query on
 * accepted friendship rows then marks which friends are pinned. Every action (accept, decline,
 * pin, remove, invite) calls FriendsService and shows a failure in a plain message. On success the
 * action reloads the lists and then reports. Coroutines hold a QPointer to the state and check it
 * after waiting before they touch members.
 */
#include "friends_screen.h"

#include "i18n/localization.h"
#include "services/friends_service.h"
#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "ui/screens/recipients_support.h"
#include "utils/clock.h"
#include "utils/detach.h"

#include <supabase/client.h>

#include <QColor>
#include <QJsonArray>
#include <QMetaObject>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace quorvel {

namespace {

QString key(const char *name) { return QString::fromLatin1(name); }

// A missing field, or a value of any non-string type, gives an empty string, so records never hold
// null texts.
QString textOf(const QJsonObject &item, const QString &name)
{
    const QJsonValue v = item.value(name);
    return v.isString() ? v.toString() : QString();
}

// Missing and null both become an invalid QVariant, which formatTimeAgo reports as unknown.
QVariant orNone(const QJsonObject &item, const QString &name)
{
    const QJsonValue v = item.value(name);
    return v.isUndefined() || v.isNull() ? QVariant() : v.toVariant();
}

// The fallback ARGB colour for a person whose entry has no numeric colour.
constexpr qint64 kCyan = 0xFF00BCD4;

// The parts every record shares: name, names, avatar letter, colour.
void addPerson(QVariantMap &record, const QJsonObject &item, const QString &prefix, const QString &emailKey)
{
    // prefix chooses whose fields are read, for example "sender_" reads sender_first_name. The two
    // parts are joined by a space and trimmed, so a missing last name leaves no trailing space.
    const QString first = textOf(item, prefix + key("first_name"));
    const QString last = textOf(item, prefix + key("last_name"));
    const QString name = (first + QLatin1Char(' ') + last).trimmed();
    const QString email = textOf(item, emailKey);
    // The avatar is the name's first letter in upper case, else the address's, else "?". For
    // example, an empty name with "bo@x" gives "B".
    QString avatar = key("?");
    if (!name.isEmpty())
        avatar = name.left(1).toUpper();
    else if (!email.isEmpty())
        avatar = email.left(1).toUpper();
    const QJsonValue color = item.value(prefix + key("color"));
    // A JSON number is cut to 32 bits and then widened, so 4278190080 stays 0xFF000000 and -1
    // becomes 4294967295. A missing field or any non-number gives cyan.
    const qint64 argb = color.isDouble() ? qint64(quint32(color.toInteger())) : kCyan;
    record.insert(key("email"), email);
    record.insert(key("name"), name);
    record.insert(key("first_name"), first);
    record.insert(key("last_name"), last);
    record.insert(key("avatar_url"), orNone(item, prefix + key("avatar_url")));
    record.insert(key("avatar"), avatar);
    record.insert(key("color"), argb);
    // For the view: the same colour as a colour value.
    record.insert(key("tint"), QColor::fromRgba(quint32(argb)));
}

void plainBar(const QString &text) { DialogHost::instance().showMessage(text, DialogHost::Plain); }

} // namespace

FriendsScreenState::FriendsScreenState(QObject *parent) : QObject(parent)
{
    // The relative times and fallbacks are translated texts.
    connect(&Localization::instance(), &Localization::localeChanged, this, &FriendsScreenState::dataChanged);
}

QUrl FriendsScreenState::removeDialogUrl() { return QUrl(key("qrc:/Quorvel/ui/widgets/RemoveFriendDialog.qml")); }
QUrl FriendsScreenState::addDialogUrl() { return QUrl(key("qrc:/Quorvel/ui/widgets/AddFriendDialog.qml")); }

// ---- records -------------------------------------------------------------

QVariantMap FriendsScreenState::friendRecord(const QJsonObject &item)
{
    // The id goes under both "id" and "friend_id" because handleFriendAction looks friends up by
    // "friend_id". isPinned starts false; only the pinning query in loadFriendsData sets it.
    QVariantMap r;
    const QString id = textOf(item, key("id"));
    r.insert(key("id"), id);
    r.insert(key("friend_id"), id);
    addPerson(r, item, QString(), key("email"));
    r.insert(key("is_online"), item.value(key("is_online")).toBool(false));
    r.insert(key("last_seen"), orNone(item, key("last_seen")));
    r.insert(key("isPinned"), false);
    return r;
}

QVariantMap FriendsScreenState::incomingRequestRecord(const QJsonObject &item)
{
    QVariantMap r;
    r.insert(key("id"), textOf(item, key("id")));
    r.insert(key("sender_id"), textOf(item, key("sender_id")));
    // The names, colour and avatar come from fields prefixed with sender_, and the address from
    // sender_email.
    addPerson(r, item, key("sender_"), key("sender_email"));
    r.insert(key("created_at"), orNone(item, key("created_at")));
    return r;
}

QVariantMap FriendsScreenState::sentRequestRecord(const QJsonObject &item)
{
    QVariantMap r;
    r.insert(key("id"), textOf(item, key("id")));
    r.insert(key("recipient_id"), textOf(item, key("recipient_id")));
    addPerson(r, item, key("recipient_"), key("recipient_email"));
    r.insert(key("created_at"), orNone(item, key("created_at")));
    // sent_at carries the same value as created_at.
    r.insert(key("sent_at"), orNone(item, key("created_at")));
    return r;
}

QString FriendsScreenState::formatTimeAgo(const QVariant &value)
{
    // An invalid or null value, or text that does not parse as an ISO date, reads as unknown.
    if (!value.isValid() || value.isNull())
        return quorvel::tr(key("client_custom.friends.unknown"));
    // Without a zone it is local time; with one, that instant.
    const QDateTime at = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!at.isValid())
        return quorvel::tr(key("client_custom.friends.unknown"));
    // Each unit is a whole count rounded toward zero, and the largest nonzero one wins. For
    // example, 90 minutes ago gives days 0 and hours 1, so the result is "1 hour" ago. 59 s ago
    // gives minutes 0, which is "just now". A future time gives negative counts and also lands on
    // "just now".
    const qint64 elapsedMs = at.msecsTo(Clock::now());
    const qint64 days = elapsedMs / 86'400'000;
    const qint64 hours = elapsedMs / 3'600'000;
    const qint64 minutes = elapsedMs / 60'000;
    if (days > 0)
        return quorvel::tr(key("client_custom.friends.days_ago"), {QString::number(days)});
    if (hours > 0)
        return quorvel::tr(key("client_custom.friends.hours_ago"), {QString::number(hours)});
    if (minutes <= 0)
        return quorvel::tr(key("client_custom.friends.just_now"));
    return quorvel::tr(key("client_custom.friends.minutes_ago"), {QString::number(minutes)});
}

QVariantMap FriendsScreenState::gridGeometry(qreal windowWidth, qreal gridWidth, bool compact)
{
    // The widest tile is 400 above 1200 px, 500 above 800 px, and unbounded otherwise. Example:
    // window and grid 1000 px, not compact, gives columns = ceil(1000 / 516) = 2, tileWidth =
    // (1000 − 16) / 2 = 492 and tileHeight = 492 / 2.8 ≈ 175.7.
    const qreal largest = windowWidth > 1200 ? 400 : windowWidth > 800 ? 500 : std::numeric_limits<qreal>::infinity();
    const qreal spacing = compact ? 12 : 16;
    const qreal ratio = compact ? 3.2 : 2.8;
    // With an infinite widest tile the quotient is 0 and ceil gives 0, so std::max keeps one
    // column.
    const int columns = std::max(1, int(std::ceil(gridWidth / (largest + spacing))));
    const qreal tileWidth = (gridWidth - spacing * (columns - 1)) / columns;
    return QVariantMap{{key("columns"), columns},
                       {key("tileWidth"), tileWidth},
                       {key("tileHeight"), tileWidth / ratio},
                       {key("spacing"), spacing}};
}

// ---- state ---------------------------------------------------------------

void FriendsScreenState::setSearchQuery(const QString &query)
{
    if (query == searchQuery_)
        return;
    searchQuery_ = query;
    emit dataChanged();
}

QVariantList FriendsScreenState::shownFriends() const
{
    // Matching is case-insensitive on name or address. An empty query matches every record,
    // because every string contains the empty string.
    const QString query = searchQuery_.toLower();
    QVariantList pinned, others;
    for (const QVariant &v : friends_) {
        const QVariantMap r = v.toMap();
        if (!r.value(key("name")).toString().toLower().contains(query)
            && !r.value(key("email")).toString().toLower().contains(query))
            continue;
        (r.value(key("isPinned")).toBool() ? pinned : others).append(v);
    }
    // Pinned friends come first, and each group keeps the order the load produced.
    return pinned + others;
}

int FriendsScreenState::closeFriendsCount() const
{
    return int(std::count_if(friends_.begin(), friends_.end(),
                             [](const QVariant &v) { return v.toMap().value(key("isPinned")).toBool(); }));
}

QVariantMap FriendsScreenState::findRecord(const QVariantList &list, const QString &field, const QString &id) const
{
    // A linear search that returns the first record whose field equals id, or an empty map.
    // Callers treat an empty map as "not found".
    for (const QVariant &v : list) {
        const QVariantMap r = v.toMap();
        if (r.value(field).toString() == id)
            return r;
    }
    return {};
}

void FriendsScreenState::setListsForTest(QVariantList friends, QVariantList pending, QVariantList sent)
{
    // Replaces all three lists without the backend and clears loading, so views can be driven
    // directly.
    friends_ = std::move(friends);
    pending_ = std::move(pending);
    sent_ = std::move(sent);
    setLoading(false);
    emit dataChanged();
}

void FriendsScreenState::setLoading(bool loading)
{
    if (isLoading_ == loading)
        return;
    isLoading_ = loading;
    emit loadingChanged();
}

void FriendsScreenState::start()
{
    // Only the first start loads; later ones are ignored, whereas reload always loads.
    if (started_)
        return;
    started_ = true;
    reload();
}

// DetachedFailure::LogOnly means an escaping exception is only logged; the page shows nothing for
// it.
void FriendsScreenState::reload() { runDetached(loadFriendsData(), key("friends"), DetachedFailure::LogOnly); }

QCoro::Task<> FriendsScreenState::loadFriendsData()
{
    QPointer<FriendsScreenState> self(this);
    // isLoading_ starts true, so the first load emits loadingChanged only when it ends.
    setLoading(true);
    try {
        SupabaseService &session = SupabaseService::instance();
        const QJsonValue answer = co_await session.client().rpc(key("fud"));
        // An answer that is not an object leaves the lists as they were and just ends loading.
        if (!answer.isObject()) {
            if (self)
                setLoading(false);
            co_return;
        }
        const QJsonObject data = answer.toObject();
        // A missing or null key reads as an empty list. Any other non-array value throws, which
        // abandons the whole load.
        const auto list = [&data](const char *name) {
            const QJsonValue v = data.value(QLatin1String(name));
            if (!v.isUndefined() && !v.isNull() && !v.isArray())
                throw std::runtime_error("not a list");
            return v.toArray();
        };
        // A list entry that is not an object throws and abandons the whole load as well.
        const auto item = [](const QJsonValue &v) {
            if (!v.isObject())
                throw std::runtime_error("not a record");
            return v.toObject();
        };
        QVariantList friends, pending, sent;
        for (const QJsonValue &v : list("friends"))
            friends.append(friendRecord(item(v)));
        // Pin flags are read only while a user is signed in; otherwise every friend stays
        // unpinned.
        const auto user = session.currentUser();
        if (user) {
            try {
                const QString me = user->id();
                const QJsonArray rows = (co_await session.client()
                                             .from(key("friends"))
                                             .select(key("requester_id, addressee_id, is_pinned"))
                                             .eq(key("status"), QStringLiteral("accepted"))
                                             .or_(FriendsService::eitherSide(me))
                                             .execute())
                                            .toArray();
                for (const QJsonValue &v : rows) {
                    const QJsonObject row = v.toObject();
                    const QString requester = row.value(key("requester_id")).toString();
                    // The other party is the addressee when this user is the requester, and the
                    // requester otherwise.
                    const QString other = requester == me ? row.value(key("addressee_id")).toString() : requester;
                    const bool pinned = row.value(key("is_pinned")).toBool(false);
                    // Every friend record with that id gets the row's flag; a row that matches no
                    // friend changes nothing.
                    for (QVariant &f : friends) {
                        QVariantMap r = f.toMap();
                        if (r.value(key("id")).toString() == other) {
                            r.insert(key("isPinned"), pinned);
                            f = r;
                        }
                    }
                }
            } catch (...) {
                // The flags read so far stay; the others stay unpinned.
            }
        }
        for (const QJsonValue &v : list("pending_requests"))
            pending.append(incomingRequestRecord(item(v)));
        for (const QJsonValue &v : list("sent_requests"))
            sent.append(sentRequestRecord(item(v)));
        // If the state was destroyed while the requests ran, the new lists are dropped.
        if (!self)
            co_return;
        // The three lists are swapped together under one dataChanged, so the view never shows a
        // mix of old and new lists.
        friends_ = friends;
        pending_ = pending;
        sent_ = sent;
        emit dataChanged();
    } catch (...) {
        // The lists keep what they held; no message.
    }
    // Loading ends on success and after a swallowed failure alike, but only while the state still
    // exists.
    if (self)
        setLoading(false);
}

// ---- requests ------------------------------------------------------------

void FriendsScreenState::acceptFriendRequest(const QString &requestId)
{
    // Request ids not in pending_ are ignored, so a stale button does nothing.
    const QVariantMap record = findRecord(pending_, key("id"), requestId);
    if (!record.isEmpty())
        runDetached(accept(record), key("friend request"), DetachedFailure::LogOnly);
}

void FriendsScreenState::declineFriendRequest(const QString &requestId)
{
    const QVariantMap record = findRecord(pending_, key("id"), requestId);
    if (!record.isEmpty())
        runDetached(decline(record), key("friend request"), DetachedFailure::LogOnly);
}

QCoro::Task<> FriendsScreenState::accept(QVariantMap record) { return answerRequest(std::move(record), true); }
QCoro::Task<> FriendsScreenState::decline(QVariantMap record) { return answerRequest(std::move(record), false); }

QCoro::Task<> FriendsScreenState::answerRequest(QVariantMap record, bool accepting)
{
    QPointer<FriendsScreenState> self(this);
    const QString id = record.value(key("id")).toString();
    // Any failure ends the task after at most a message; the lists are not reloaded.
    try {
        if (accepting)
            co_await FriendsService::instance().acceptFriendRequest(id);
        else
            co_await FriendsService::instance().declineFriendRequest(id);
    } catch (...) {
        if (self)
            plainBar(quorvel::tr(key(accepting ? "client_custom.friends.error_accepting" : "client_custom.friends.error_declining"),
                                 {failureText(std::current_exception())}));
        co_return;
    }
    if (!self)
        co_return;
    // The reload finishes before the message, so the lists already reflect the answer when it
    // appears.
    co_await loadFriendsData();
    // Shown also when the page was left during the reload.
    plainBar(quorvel::tr(key(accepting ? "client_custom.friends.added_friends" : "client_custom.friends.declined"),
                         {record.value(key("name")).toString()}));
}

// ---- friend actions ------------------------------------------------------

void FriendsScreenState::handleFriendAction(const QString &value, const QString &friendId)
{
    // Unknown friend ids are ignored, and so is any action value other than "pin" and "remove".
    const QVariantMap record = findRecord(friends_, key("friend_id"), friendId);
    if (record.isEmpty())
        return;
    if (value == u"pin")
        runDetached(togglePin(record), key("friend pin"), DetachedFailure::LogOnly);
    else if (value == u"remove")
        runDetached(confirmAndRemove(record), key("friend removal"), DetachedFailure::LogOnly);
}

QCoro::Task<> FriendsScreenState::togglePin(QVariantMap record)
{
    QPointer<FriendsScreenState> self(this);
    try {
        co_await FriendsService::instance().toggleFriendPinning(record.value(key("friend_id")).toString());
    } catch (...) {
        if (self)
            plainBar(quorvel::tr(key("client_custom.friends.error_updating"), {failureText(std::current_exception())}));
        co_return;
    }
    if (!self)
        co_return;
    co_await loadFriendsData();
    // The record was captured before the toggle, so a friend who was pinned is reported as
    // unpinned, and the other way round.
    const bool wasPinned = record.value(key("isPinned")).toBool();
    plainBar(quorvel::tr(key(wasPinned ? "client_custom.friends.unpinned" : "client_custom.friends.pinned_close"),
                {record.value(key("name")).toString()}));
}

QCoro::Task<> FriendsScreenState::confirmAndRemove(QVariantMap record)
{
    // The dialog gets only the friend's display name.
    const QVariantMap properties{{key("friendName"), record.value(key("name"))}};
    const DialogAnswer answer = co_await DialogHost::instance().ask(this, removeDialogUrl(), properties);
    // The dialog is closed by now; the answer leaves this page's lifetime to remove().
    if (answer && answer->toString() == u"remove")
        co_await remove(record);
}

QCoro::Task<> FriendsScreenState::remove(QVariantMap record)
{
    // A failed removal reports its error and leaves the lists untouched.
    QPointer<FriendsScreenState> self(this);
    try {
        co_await FriendsService::instance().removeFriend(record.value(key("friend_id")).toString());
    } catch (...) {
        if (self)
            plainBar(quorvel::tr(key("client_custom.friends.error_removing"), {failureText(std::current_exception())}));
        co_return;
    }
    if (!self)
        co_return;
    co_await loadFriendsData();
    plainBar(quorvel::tr(key("client_custom.friends.removed_friends"), {record.value(key("name")).toString()}));
}

void FriendsScreenState::showAddFriendDialog()
{
    // The dialog gets this state object so its own button can call sendInvitation.
    const QVariantMap properties{{key("screenState"), QVariant::fromValue<QObject *>(this)}};
    DialogHost::instance().openDialog(addDialogUrl(), properties);
}

bool FriendsScreenState::sendInvitation(const QString &text, QObject *dialog)
{
    // Blank or whitespace-only input returns false and leaves the dialog open. Otherwise the
    // dialog closes before the request is sent.
    const QString address = text.trimmed();
    if (address.isEmpty())
        return false;
    closeDialogView(dialog);
    runDetached(send(address), key("friend request"), DetachedFailure::LogOnly);
    return true;
}

QCoro::Task<> FriendsScreenState::send(QString address)
{
    QPointer<FriendsScreenState> self(this);
    try {
        co_await FriendsService::instance().sendFriendRequest(address);
    } catch (...) {
        // If the page is gone, a failed request shows no message.
        if (!self)
            co_return;
        const QString text = failureText(std::current_exception());
        QString message;
        // The error is classified by substrings of its text: an unknown address and a duplicate
        // request get their own messages, and anything else shows the raw text.
        if (text.contains(u"No user found"))
            message = quorvel::tr(key("client_custom.friends.no_user_found"), {address});
        else if (text.contains(u"already exists"))
            message = quorvel::tr(key("client_custom.friends.already_sent"), {address});
        else
            message = quorvel::tr(key("client_custom.friends.error_generic"), {text});
        DialogHost::instance().showError(message);
        co_return;
    }
    // The success message and the reload come at least 100 ms after the request returns.
    co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    if (!self)
        co_return;
    plainBar(quorvel::tr(key("client_custom.friends.friend_request_sent"), {address}));
    // The message is shown first, and the reload then adds the new request to the sent list.
    co_await loadFriendsData();
}

} // namespace quorvel
