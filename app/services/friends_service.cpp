/*
 * Carries out the signed-in user's friendship changes as queries on the friends table through the
 * backend client, each first resolving the user with currentUserId. Lookups of a pair chain two
 * eitherSide groups, one for each user, so a row matches only when both users appear in it, on
 * either side. sendFriendRequest gathers every failure, its own and the client's, and rewrites it
 * by its text into the fixed messages that callers show. Nothing is kept between calls.
 */
#include "friends_service.h"

#include "service_error.h"
#include "supabase_service.h"
#include "services/failure_text.h"
#include "utils/clock.h"

#include <supabase/client.h>

#include <QJsonArray>
#include <QJsonObject>

namespace quorvel {

namespace {

// A Latin-1 conversion, used alike for table names, column names and message texts.
QString col(const char *name) { return QString::fromLatin1(name); }

QString currentUserId()
{
    const auto user = SupabaseService::instance().currentUser();
    // A missing user and a user with an empty id both count as signed out, and the caller's task
    // fails with this error.
    if (!user || user->id().isEmpty())
        throw ServiceError(col("User not authenticated"));
    return user->id();
}

// Local time without a zone, as the rows the app writes carry it.
QString localTimestamp() { return Clock::now().toLocalTime().toString(Qt::ISODateWithMs); }

} // namespace

FriendsService &FriendsService::instance()
{
    static FriendsService service;
    return service;
}

// Two equality conditions for one or_() group; for user u it matches requester_id = u or
// addressee_id = u.
QList<supabase::Condition> FriendsService::eitherSide(const QString &userId)
{
    return {supabase::Condition::eq(col("requester_id"), userId), supabase::Condition::eq(col("addressee_id"), userId)};
}

QCoro::Task<> FriendsService::sendFriendRequest(QString email)
{
    std::exception_ptr failure;
    try {
        const QString me = currentUserId();
        supabase::Client &client = SupabaseService::instance().client();
        // The address must match exactly, and at most one row is read, so the first match decides
        // the target.
        const QJsonArray found =
            (co_await client.from(col("user_lookup")).select(col("id, email")).eq(col("email"), email).limit(1).execute()).toArray();
        if (found.isEmpty())
            throw ServiceError(col("User not found with email: ") + email);
        const QString target = found.at(0).toObject().value(col("id")).toString();
        if (target == me)
            throw ServiceError(col("Cannot send friend request to yourself"));
        // One row of the pair is enough, and its status alone picks the message.
        const QJsonArray existing = (co_await client.from(col("friends"))
                                         .select(col("id, status, requester_id, addressee_id"))
                                         .or_(eitherSide(target))
                                         .or_(eitherSide(me))
                                         .limit(1)
                                         .execute())
                                        .toArray();
        // A row with any other status does not block the request, so a new pending row is inserted
        // beside it.
        if (!existing.isEmpty()) {
            const QString status = existing.at(0).toObject().value(col("status")).toString();
            if (status == u"accepted")
                throw ServiceError(col("You are already friends with this user"));
            if (status == u"pending")
                throw ServiceError(col("Friend request already sent or pending"));
        }
        const QJsonObject request{{col("requester_id"), me}, {col("addressee_id"), target}, {col("status"), col("pending")}};
        co_await client.from(col("friends")).insert(request).execute();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // The messages raised above are matched by substring and replaced: "Friend request already
    // sent or pending" becomes "Friend request already sent to " + email. A signed-out user's
    // "User not authenticated" matches none of them and ends as "Failed to send friend request:
    // Exception: User not authenticated".
    const QString text = failureText(failure);
    if (text.contains(u"User not found"))
        throw ServiceError(col("No user found with email: ") + email);
    if (text.contains(u"already friends"))
        throw ServiceError(col("You are already friends with this user"));
    if (text.contains(u"already sent"))
        throw ServiceError(col("Friend request already sent to ") + email);
    if (text.contains(u"yourself"))
        throw ServiceError(col("Cannot send friend request to yourself"));
    throw ServiceError(col("Failed to send friend request: ") + text);
}

QCoro::Task<> FriendsService::acceptFriendRequest(QString requestId)
{
    // When nobody is signed in this fails the returned task before any query is made.
    const QString me = currentUserId();
    const QJsonObject accepted{{col("status"), col("accepted")}, {col("accepted_at"), localTimestamp()}};
    // The extra addressee_id filter means that a request the user sent, or an unknown id, updates
    // no row and still succeeds.
    co_await SupabaseService::instance()
        .client()
        .from(col("friends"))
        .update(accepted)
        .eq(col("id"), requestId)
        .eq(col("addressee_id"), me)
        .execute();
}

QCoro::Task<> FriendsService::declineFriendRequest(QString requestId)
{
    const QString me = currentUserId();
    // The row is deleted rather than marked, so the same pair can send a new request later.
    co_await SupabaseService::instance()
        .client()
        .from(col("friends"))
        .remove()
        .eq(col("id"), requestId)
        .eq(col("addressee_id"), me)
        .execute();
}

QCoro::Task<> FriendsService::removeFriend(QString friendUserId)
{
    const QString me = currentUserId();
    // There is no limit and no status filter, so every row that names both users is removed,
    // whichever of them made it.
    co_await SupabaseService::instance()
        .client()
        .from(col("friends"))
        .remove()
        .or_(eitherSide(me))
        .or_(eitherSide(friendUserId))
        .execute();
}

QCoro::Task<> FriendsService::toggleFriendPinning(QString friendUserId)
{
    const QString me = currentUserId();
    supabase::Client &client = SupabaseService::instance().client();
    // Only the first row of the pair is read, and it may be pending as well as accepted. The flag
    // is written back to that row by its id.
    const QJsonArray rows = (co_await client.from(col("friends"))
                                 .select(col("id, is_pinned, requester_id, addressee_id, status"))
                                 .or_(eitherSide(me))
                                 .or_(eitherSide(friendUserId))
                                 .limit(1)
                                 .execute())
                                .toArray();
    // When the two users share no row there is nothing to pin, and the call succeeds.
    if (rows.isEmpty())
        co_return;
    const QJsonObject row = rows.at(0).toObject();
    // A missing or non-boolean is_pinned reads as false, so the first toggle pins.
    const QJsonObject flipped{{col("is_pinned"), !row.value(col("is_pinned")).toBool(false)}};
    const QString rowId = row.value(col("id")).toString();
    co_await client.from(col("friends")).update(flipped).eq(col("id"), rowId).execute();
}

} // namespace quorvel
