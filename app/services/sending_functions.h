// How the sending services call the backend's server functions: a POST of a
// JSON body to <backend>/functions/v1/<name> with only Content-Type and the
// session's bearer token (no apikey), where only status 200 counts. Bodies,
// tokens and signed addresses are never logged: a signed address is a
// credential for up to an hour.
#pragma once

#include <supabase/transport.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class QNetworkAccessManager;

namespace quorvel {

using JsonMembers = QList<QPair<QString, QJsonValue>>;

// The texts of one operation's refusal, chosen from the answer's body.
struct RefusalTexts {
    // The body is a JSON object without an `error` key.
    QString withoutError;
    // The body is not JSON, not an object, or its `error` is not a text.
    std::function<QString(int status)> unreadable;

    // The same text whatever the body.
    static RefusalTexts fixed(const QString &text)
    {
        return {text, [text](int) { return text; }};
    }
};

class SendingFunctions {
public:
    // Posts `members` in their order. Fails with `noSession` (ServiceError)
    // when there is no session, and with a SocketException when no answer
    // arrives (refused, dropped, silent past the inactivity time-out). Every
    // HTTP answer is returned; the caller decides on its status.
    static QCoro::Task<supabase::HttpResponse> post(QString name, JsonMembers members, QString noSession);
    // The same with a body already written (nested objects in a fixed key order).
    static QCoro::Task<supabase::HttpResponse> postBody(QString name, QByteArray body, QString noSession);

    // The refusal's message: a text `error` of a JSON object body, else
    // one of the texts.
    static QString refusal(const supabase::HttpResponse &response, const RefusalTexts &texts);
    // The body of a 200 answer as an object; fails when it is not one.
    static QJsonObject answerObject(const supabase::HttpResponse &response);

    // No byte moved for this long fails a request: function calls and
    // file bodies have their own limits.
    static std::chrono::milliseconds functionInactivity();
    static std::chrono::milliseconds bodyInactivity();
    // The manager every sending request goes through (the backend
    // client's shared one unless a test installs its own).
    static QNetworkAccessManager *network();

    static void setInactivityForTest(std::chrono::milliseconds functions, std::chrono::milliseconds bodies);
    static void setNetworkForTest(QNetworkAccessManager *manager);
    static void resetForTest();
};

} // namespace quorvel
