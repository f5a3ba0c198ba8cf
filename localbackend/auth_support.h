// Pieces the auth server's files share: address check, compact JSON,
// redirects with a query, the plain HTML pages of e-mail links and browser
// sign-in, and the factor endpoints the router calls.
#pragma once

#include "http.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <utility>

namespace localbackend {

class Backend;

namespace auth_support {

bool validEmail(const QString &email);
QString compact(const QJsonObject &o);
QString compact(const QJsonArray &a);
QString withQuery(const QString &base, const QList<std::pair<QString, QString>> &items);
QString htmlEscape(const QString &s);
Response htmlPage(int status, const QString &title, const QString &inner);
// Plain texts of a browser form body.
QHash<QString, QString> formFields(const Request &r);

} // namespace auth_support

namespace factors {

Response enrol(Backend &b, const Request &req);
Response challenge(Backend &b, const Request &req, const QString &factorId);
Response verify(Backend &b, const Request &req, const QString &factorId);
Response unenrol(Backend &b, const Request &req, const QString &factorId);

} // namespace factors

} // namespace localbackend
