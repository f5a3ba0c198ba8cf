// The auth server's browser sign-in: the authorize endpoint, the identity
// provider's stand-in consent page and its decision.
#include "auth_support.h"
#include "backend.h"
#include "crypto.h"

#include <QJsonObject>
#include <QUrl>

namespace localbackend {

using namespace auth_support;

namespace {

bool validLoopbackRedirect(const QString &redirect)
{
    const QUrl url(redirect, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.port() <= 0)
        return false;
    if (url.host() != QLatin1String("localhost") && url.host() != QLatin1String("127.0.0.1"))
        return false;
    return url.path() == QLatin1String("/auth-callback") && url.userInfo().isEmpty()
        && !url.hasFragment();
}

} // namespace

// A "deny" mode redirects back with error parameters, which default to access_denied. An "approve"
// mode finds or creates the account and stores a fresh code, then redirects with that code. Any
// other mode yields nullopt, so the caller can show the consent page instead.
std::optional<Response> Backend::oauthAnswer(const QString &redirect, const QString &provider, const QString &challenge,
                                             const QString &method, const QString &mode, const QString &email,
                                             const QString &error, const QString &description)
{
    if (mode == QLatin1String("deny")) {
        return Response::redirect(withQuery(redirect, {{QStringLiteral("error"), error.isEmpty() ? QStringLiteral("access_denied") : error},
                                                       {QStringLiteral("error_description"),
                                                        description.isEmpty() ? QStringLiteral("The user denied the request") : description}}));
    }
    if (mode != QLatin1String("approve"))
        return std::nullopt;
    const QString addr = email.trimmed().toLower();
    if (!validEmail(addr))
        return htmlPage(400, QStringLiteral("Invalid address"), QStringLiteral("<p>Enter a valid e-mail address.</p>"));
    QString uid = db->scalar(QStringLiteral("SELECT id FROM auth_users WHERE email = ? AND deleted = 0"), {addr}).toString();
    // An address with no live account gets a new one, tied to the provider.
    if (uid.isEmpty())
        uid = createUser(addr, {}, true, QJsonObject{}, provider);
    const QString code = crypto::newUuid();
    // The row ties the one-time code to the user, the PKCE challenge and method, the provider and
    // the exact redirect it was issued for.
    db->exec(QStringLiteral("INSERT INTO auth_flow_state(auth_code, user_id, code_challenge, method, provider, redirect_to, "
                            "created_at) VALUES(?,?,?,?,?,?,?)"),
             {code, uid, challenge, method, provider, redirect, nowIso()});
    return Response::redirect(withQuery(redirect, {{QStringLiteral("code"), code}}));
}

Response consentPage(int status, const QString &provider, const QString &redirect, const QString &challenge,
                     const QString &method, const QString &email, const QString &error);

// Checks the query the same way authorizeDecision checks its form, sending each failure through
// authFail with status 400. The configured oauth.mode then decides whether to answer at once,
// hang, or show the consent form.
Response Backend::authorizeEndpoint(const Request &req)
{
    const QString provider = req.queryValue(QStringLiteral("provider"));
    const QString redirect = req.queryValue(QStringLiteral("redirect_to"));
    const QString challenge = req.queryValue(QStringLiteral("code_challenge"));
    // Lower-casing lets "S256" pass the check against "s256".
    const QString method = req.queryValue(QStringLiteral("code_challenge_method")).toLower();
    if (provider != QLatin1String("google") && provider != QLatin1String("apple"))
        authFail(400, QStringLiteral("validation_failed"), QStringLiteral("Unsupported provider: provider is not enabled"));
    if (!validLoopbackRedirect(redirect))
        authFail(400, QStringLiteral("validation_failed"),
                 QStringLiteral("redirect_to must be http://localhost:<port>/auth-callback or http://127.0.0.1:<port>/auth-callback"));
    if (challenge.isEmpty() || (method != QLatin1String("s256") && method != QLatin1String("plain")))
        authFail(400, QStringLiteral("validation_failed"), QStringLiteral("PKCE code_challenge and code_challenge_method are required"));
    // In hang mode a fully validated request gets a response whose status is -1, not a page or
    // redirect.
    if (oauth.mode == QLatin1String("hang")) {
        Response r;
        r.status = -1;
        return r;
    }
    // Configured approve or deny is answered without a page, using the configured email and error.
    // An invalid configured email ends in the 400 "Invalid address" page.
    if (auto answer = oauthAnswer(redirect, provider, challenge, method, oauth.mode, oauth.email, oauth.error,
                                  oauth.errorDescription))
        return *answer;
    return consentPage(200, provider, redirect, challenge, method, {}, {});
}

// The identity provider's stand-in: an address and the account's password
// (a new address gets the typed password as its own), Approve or Deny.
Response consentPage(int status, const QString &provider, const QString &redirect, const QString &challenge,
                     const QString &method, const QString &email, const QString &error)
{
    // Every value is HTML-escaped before it goes into the markup. %6 puts the optional alert above
    // the form. The hidden fields carry the request to authorizeDecision, which checks them again.
    // Deny has formnovalidate, so it submits even with the email and password left empty.
    const QString form = QStringLiteral(
        "%6<form method=\"post\" action=\"/auth/v1/authorize/decision\">"
        "<input type=\"hidden\" name=\"provider\" value=\"%1\">"
        "<input type=\"hidden\" name=\"redirect_to\" value=\"%2\">"
        "<input type=\"hidden\" name=\"code_challenge\" value=\"%3\">"
        "<input type=\"hidden\" name=\"code_challenge_method\" value=\"%4\">"
        "<p>Sign in with %1 as <input type=\"email\" name=\"email\" value=\"%5\" required></p>"
        "<p>Password <input type=\"password\" name=\"password\" minlength=\"6\" required></p>"
        "<p><button name=\"decision\" value=\"approve\">Approve</button> "
        "<button name=\"decision\" value=\"deny\" formnovalidate>Deny</button></p></form>")
                             .arg(htmlEscape(provider), htmlEscape(redirect), htmlEscape(challenge), htmlEscape(method),
                                  htmlEscape(email),
                                  error.isEmpty() ? QString() : QStringLiteral("<p role=\"alert\">%1</p>").arg(htmlEscape(error)));
    return htmlPage(status, QStringLiteral("Local sign-in"), form);
}

Response Backend::authorizeDecision(const Request &req)
{
    const auto f = formFields(req);
    const QString provider = f.value(QStringLiteral("provider"));
    const QString redirect = f.value(QStringLiteral("redirect_to"));
    const QString challenge = f.value(QStringLiteral("code_challenge"));
    const QString method = f.value(QStringLiteral("code_challenge_method")).toLower();
    // The hidden fields come back from the browser and may be altered, so they get the same checks
    // as the authorize query; a failure gives a bare 400 page.
    if ((provider != QLatin1String("google") && provider != QLatin1String("apple")) || !validLoopbackRedirect(redirect)
        || challenge.isEmpty() || (method != QLatin1String("s256") && method != QLatin1String("plain")))
        return htmlPage(400, QStringLiteral("Invalid request"), QString());
    // Any value other than "approve", including a missing one, counts as a deny.
    const QString decision = f.value(QStringLiteral("decision")) == QLatin1String("approve") ? QStringLiteral("approve")
                                                                                             : QStringLiteral("deny");
    const QString email = f.value(QStringLiteral("email")).trimmed().toLower();
    // Approve with an invalid address skips this block; oauthAnswer then returns its 400 "Invalid
    // address" page.
    if (decision == QLatin1String("approve") && validEmail(email)) {
        // Approving signs in as that account: its password first, counted
        // against the address as a password sign-in is.
        auto again = [&](int status, const QString &error) {
            return consentPage(status, provider, redirect, challenge, method, email, error);
        };
        // Once the failures recorded for this address within the window reach the limit, the
        // request is refused with 429 before the password is even read. With a limit of 5, the
        // sixth try after five wrong passwords is refused.
        if (recentEvents(QStringLiteral("sign-in"), email, settings.failureWindowSeconds) >= settings.failureLimit)
            return again(429, QStringLiteral("Too many failed attempts. Please try again later."));
        const QString password = f.value(QStringLiteral("password"));
        const auto user = db->row(QStringLiteral("SELECT id, password_hash FROM auth_users WHERE email = ? AND deleted = 0"), {email});
        if (!user) {
            // For an unknown address the typed password becomes the new account's password;
            // oauthAnswer then finds this account instead of creating another one.
            if (password.size() < 6)
                return again(400, QStringLiteral("Choose a password of at least 6 characters for this new account."));
            createUser(email, password, true, QJsonObject{}, provider);
        } else if (user->value(QStringLiteral("password_hash")).isNull()) {
            // An account with a null password hash cannot be confirmed here, so it gets 403 and no
            // failure is recorded.
            return again(403, QStringLiteral("This account has no password to confirm it with."));
        } else if (!checkPassword(user->value(QStringLiteral("id")).toString(), password)) {
            // Only a wrong password adds to the failure count; a correct one clears the count
            // below.
            recordEvent(QStringLiteral("sign-in"), email);
            return again(401, QStringLiteral("Wrong password for this account."));
        } else {
            clearEvents(QStringLiteral("sign-in"), email);
        }
    }
    // The decision is always "approve" or "deny", so oauthAnswer always returns a value and the
    // dereference holds.
    return *oauthAnswer(redirect, provider, challenge, method, decision, email, {}, {});
}

} // namespace localbackend
