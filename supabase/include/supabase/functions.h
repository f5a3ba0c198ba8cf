#pragma once

#include "supabase/transport.h"

#include <QJsonValue>

namespace supabase {

struct FunctionResponse
{
    int status = 0;
    // JSON when the answer says so (or parses as JSON), its text otherwise.
    QJsonValue data;
    QByteArray body;
};

// The body of a function answer, decoded by its content type.
QJsonValue decodeFunctionBody(const HttpResponse &response);

} // namespace supabase
