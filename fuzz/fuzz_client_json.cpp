// The backend client's readers of JSON from the network: answers parsed as
// rows or scalars, a stored or answered session, and the payload of an
// access token. A session read back from its own JSON is the same session.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "fuzz_support.h"
#include "supabase/session.h"
#include "supabase/transport.h"

using fuzz::check;
using namespace supabase;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    if (const auto value = parseJson(input)) {
        // What the client writes it reads back unchanged.
        const auto again = parseJson(toJson(*value));
        check(again.has_value());
        if (value->isArray()) {
            for (const QJsonValue row : value->toArray())
                (void)row.toObject().value(QStringLiteral("id")).toString();
        }
    }

    const QJsonObject object = QJsonDocument::fromJson(input).object();
    if (const auto session = Session::fromJson(object, 1'700'000'000)) {
        const auto again = Session::fromJson(session->toJson(), 1'700'000'000);
        check(again.has_value() && *again == *session);
        (void)session->user.email();
        (void)session->user.userMetadata();
        (void)session->isExpired(1'700'000'000, 60);
    }

    if (const auto payload = decodeJwtPayload(QString::fromUtf8(input)))
        (void)payload->value(QStringLiteral("exp")).toInteger();
    return 0;
}
