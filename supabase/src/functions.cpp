/*
 * Edge function calls POST to the function's URL through Client::send and decode the answer body
 * into a JSON value. A non-2xx status throws FunctionException with that decoded value, and no
 * answer at all throws SocketException.
 */
#include "supabase/functions.h"

#include "supabase/client.h"
#include "supabase/errors.h"

namespace supabase {

QJsonValue decodeFunctionBody(const HttpResponse &response)
{
    const QByteArray type = response.header("Content-Type").toLower();
    const std::optional<QJsonValue> json = parseJson(response.body);
    // e.g. body "42" typed "text/plain" stays the string "42", but with no content type it becomes
    // the number 42.
    if (type.contains("json") && json)
        return *json;
    if (response.body.isEmpty())
        return QJsonValue(QJsonValue::Null);
    // Functions often forget the content type; a body that parses is JSON.
    if (!type.startsWith("text/") && json)
        return *json;
    return QString::fromUtf8(response.body);
}

QCoro::Task<FunctionResponse> Client::invoke(QString name, std::optional<QJsonValue> body, HeaderList extraHeaders)
{
    HttpRequest request;
    request.method = "POST";
    request.url = m_config.functionUrl(name);
    request.headers = std::move(extraHeaders);
    // Without a body, no Content-Type is added and the body stays empty.
    if (body) {
        request.headers.emplaceBack("Content-Type", "application/json");
        request.body = toJson(*body);
    }
    const HttpResponse response = co_await send(std::move(request));
    if (!response.answered())
        throw SocketException(response.failureText(), response.timedOut);
    const QJsonValue data = decodeFunctionBody(response);
    if (!response.ok())
        throw FunctionException(response.status, data, response.reasonPhrase);
    co_return FunctionResponse{response.status, data, response.body};
}

} // namespace supabase
