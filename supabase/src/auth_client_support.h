// What the session half of the auth client (auth_client.cpp) and its calls
// (auth_calls.cpp) both build requests with.
#pragma once

#include "supabase/errors.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrlQuery>

#include <initializer_list>
#include <utility>

namespace supabase::auth_detail {

// Plain pointers, named once: g++ 12 rejects array temporaries held
// across a co_await ("array used as initializer").
inline const char *const GET_METHOD = "GET";
inline const char *const POST_METHOD = "POST";
inline const char *const PUT_METHOD = "PUT";
inline const char *const DELETE_METHOD = "DELETE";

// Bodies and queries are built outside the coroutines: g++ 12 cannot keep
// an initializer list's backing array in a coroutine frame ("array used as
// initializer").
inline QUrlQuery oneItem(const char *key, const QString &value)
{
    QUrlQuery query;
    query.addQueryItem(QString::fromLatin1(key), value);
    return query;
}

inline QJsonObject jsonObject(std::initializer_list<std::pair<const char *, QJsonValue>> fields)
{
    QJsonObject object;
    for (const auto &[key, value] : fields)
        object.insert(QString::fromLatin1(key), value);
    return object;
}

// A session this close to its expiry is refreshed before it is used.
inline constexpr qint64 kExpiryMarginSeconds = 10;

[[noreturn]] inline void throwClosed()
{
    throw AuthRetryableFetchException(QString::fromLatin1("The backend client was closed"));
}

} // namespace supabase::auth_detail
