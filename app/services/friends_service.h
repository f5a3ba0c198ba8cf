// The signed-in user's friendship actions on the backend: a request to an
// address, accepting or declining a received request, removing a friend,
// and the close-friend pin that both users of a pair share. It reads nothing
// for display (the friends page loads `fud` itself) and keeps no state.
#pragma once

#include <supabase/postgrest.h>

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace quorvel {

class FriendsService {
public:
    static FriendsService &instance();

    // Fails with exactly one of: "No user found with email: <address>",
    // "Cannot send friend request to yourself", "You are already friends
    // with this user", "Friend request already sent to <address>", or
    // "Failed to send friend request: " + the text form of another failure.
    QCoro::Task<> sendFriendRequest(QString email);
    // Only the addressee's own requests change; another id changes nothing.
    QCoro::Task<> acceptFriendRequest(QString requestId);
    QCoro::Task<> declineFriendRequest(QString requestId);
    // Every row between the two users, of any status.
    QCoro::Task<> removeFriend(QString friendUserId);
    QCoro::Task<> toggleFriendPinning(QString friendUserId);

    // The rows that name `userId` on either side, as one or_() group; two
    // such groups select the rows of a pair. Values go through the client's
    // filter encoding, never into filter text.
    static QList<supabase::Condition> eitherSide(const QString &userId);

private:
    FriendsService() = default;
};

} // namespace quorvel
