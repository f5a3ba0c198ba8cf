/*
 * Builds crash events, filters them, serialises them into the newline-delimited envelope format
 * and posts them to the address derived from the DSN. CrashClient is a singleton that is never
 * deleted. configure, or start when nothing was configured, parses the DSN. captureEvent fills in
 * the id, time, environment, release and user, applies the filter, adds provider attachments
 * unless a secret view is open, and posts the envelope asynchronously. report and captureException
 * both funnel into captureEvent with the caller's stack. Without a parsed DSN, captureEvent
 * returns before building anything.
 */
#include "crash_reporting.h"

#include "services/build_settings.h"

#include <supabase/errors.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <typeinfo>

namespace quorvel {

namespace {

// Events of these kinds are expected in normal use (a refused sign-in, no
// network) and would only bury real faults.
struct FilterRule {
    const char *type;
    const char *messageContains;  // nullptr: any message
    const char *frameContains;    // nullptr: any stack
};

// Rules are tested only against an event's first exception. The type must match exactly, and a
// non-null text must occur as a substring: the last rule needs type TypeError, a message
// containing its text and at least one frame containing "_sendOTP".
constexpr FilterRule kDroppedEvents[] = {
    {"AuthRetryableFetchException", nullptr, nullptr},
    {"AuthApiException", nullptr, nullptr},
    {"SocketException", nullptr, nullptr},
    {"TypeError", "Null check operator", "_sendOTP"},
};

bool matches(const FilterRule &rule, const CrashException &e)
{
    if (e.type != QLatin1String(rule.type))
        return false;
    // A rule that requires message text never matches an exception that has no value.
    if (rule.messageContains && !(e.value && e.value->contains(QLatin1String(rule.messageContains))))
        return false;
    if (rule.frameContains) {
        bool found = false;
        for (const auto &frame : e.frames)
            found = found || frame.function.contains(QLatin1String(rule.frameContains));
        if (!found)
            return false;
    }
    return true;
}

QString demangle(const char *name)
{
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, freed below; on failure the raw name is kept, and
    // freeing the null result does nothing.
    char *out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    QString result = status == 0 && out ? QString::fromUtf8(out) : QString::fromUtf8(name);
    std::free(out);
    return result;
}

QJsonObject eventJson(const CrashEvent &event)
{
    QJsonArray values;
    for (const auto &e : event.exceptions) {
        QJsonObject ex{{"type", e.type}};
        if (e.value)
            ex.insert("value", *e.value);
        // With no frames the "stacktrace" key is left out entirely.
        if (!e.frames.isEmpty()) {
            QJsonArray frames;
            for (const auto &f : e.frames)
                frames.append(QJsonObject{{"function", f.function}});
            ex.insert("stacktrace", QJsonObject{{"frames", frames}});
        }
        values.append(ex);
    }
    QJsonObject json{
        {"event_id", event.eventId},
        {"timestamp", event.timestamp.toUTC().toString(Qt::ISODateWithMs)},
        {"platform", "native"},
        {"level", event.level},
        {"environment", event.environment},
        {"exception", QJsonObject{{"values", values}}},
    };
    if (!event.release.isEmpty())
        json.insert("release", event.release);
    // A user with both fields empty is still sent, as an empty object.
    if (event.user) {
        QJsonObject user;
        if (!event.user->id.isEmpty())
            user.insert("id", event.user->id);
        if (!event.user->email.isEmpty())
            user.insert("email", event.user->email);
        json.insert("user", user);
    }
    return json;
}

// Id128 gives 32 hex digits without braces or hyphens, the form CrashEvent.eventId describes.
QString newEventId() { return QUuid::createUuid().toString(QUuid::Id128); }

} // namespace

std::optional<CrashDsn> CrashDsn::parse(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty()
        || url.userName().isEmpty())
        return std::nullopt;
    // A path of "/foo/42" gives the project id "42" and the prefix "foo". A path with no segments
    // is rejected.
    QStringList parts = url.path().split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    CrashDsn dsn;
    dsn.scheme = url.scheme();
    dsn.publicKey = url.userName();
    dsn.host = url.host();
    // QUrl::port() is -1 when the DSN names no port, and setPort(-1) in envelopeUrl leaves it out
    // again.
    dsn.port = url.port();
    dsn.projectId = parts.takeLast();
    dsn.pathPrefix = parts.join(u'/');
    dsn.original = text.trimmed();
    return dsn;
}

QUrl CrashDsn::envelopeUrl() const
{
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    url.setPort(port);
    // With prefix "foo" and project "42" the path is "/foo/api/42/envelope/"; with no prefix it is
    // "/api/42/envelope/".
    const QString prefix = pathPrefix.isEmpty() ? QString() : u'/' + pathPrefix;
    url.setPath(prefix + QStringLiteral("/api/") + projectId + QStringLiteral("/envelope/"));
    return url;
}

QByteArray CrashDsn::authHeader() const
{
    return "Sentry sentry_version=7, sentry_key=" + publicKey.toUtf8() + ", sentry_client=quorvel/"
        + QCoreApplication::applicationVersion().toUtf8();
}

bool crashEventPassesFilter(const CrashEvent &event)
{
    // Events with no exception always pass.
    if (event.exceptions.isEmpty())
        return true;
    const CrashException &first = event.exceptions.first();
    for (const auto &rule : kDroppedEvents) {
        if (matches(rule, first))
            return false;
    }
    return true;
}

QByteArray buildCrashEnvelope(const CrashEvent &event, const CrashDsn &dsn, const QDateTime &sentAt)
{
    const auto line = [](const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n'; };
    QByteArray out = line(QJsonObject{
        {"event_id", event.eventId},
        {"sent_at", sentAt.toUTC().toString(Qt::ISODateWithMs)},
        {"dsn", dsn.original},
        {"sdk", QJsonObject{{"name", "quorvel.native"}, {"version", QCoreApplication::applicationVersion()}}},
    });
    const QByteArray payload = QJsonDocument(eventJson(event)).toJson(QJsonDocument::Compact);
    // length is the byte size of the compact payload written next, so a reader can take exactly
    // that many bytes before the newline.
    out += line(QJsonObject{{"type", "event"}, {"length", payload.size()}});
    out += payload + '\n';
    for (const auto &a : event.attachments) {
        out += line(QJsonObject{{"type", "attachment"},
                                {"length", a.data.size()},
                                {"filename", a.fileName},
                                {"content_type", a.contentType},
                                {"attachment_type", a.attachmentType}});
        // Attachment bytes go in raw; the newline after them is outside the declared length.
        out += a.data + '\n';
    }
    return out;
}

QList<CrashFrame> currentStackFrames(int skip)
{
    void *addresses[64];
    // At most 64 addresses are taken; on a deeper stack the outermost frames are missing.
    const int count = backtrace(addresses, 64);
    char **symbols = backtrace_symbols(addresses, count);
    QList<CrashFrame> frames;
    // Innermost first from backtrace(); the service wants the outermost first.
    for (int i = count - 1; i > skip; --i) {
        QString text = symbols ? QString::fromUtf8(symbols[i]) : QString();
        // "module(mangled+0x12) [0x...]"
        const qsizetype open = text.indexOf(u'(');
        const qsizetype plus = text.indexOf(u'+', open);
        QString function;
        // "module(_Z3foov+0x12) [0x...]" yields "foo()". A line without a name between "(" and "+"
        // keeps its whole text.
        if (open >= 0 && plus > open + 1)
            function = demangle(text.mid(open + 1, plus - open - 1).toUtf8().constData());
        frames.append(CrashFrame{function.isEmpty() ? text : function});
    }
    std::free(symbols);
    return frames;
}

CrashException describeException(std::exception_ptr error)
{
    CrashException out;
    try {
        // A null pointer skips the rethrow and is labelled "Unknown" with no value. Otherwise the
        // catch clauses below classify it, with the backend client's type checked first so its own
        // type name wins.
        if (error)
            std::rethrow_exception(error);
        out.type = QStringLiteral("Unknown");
    } catch (const supabase::Exception &e) {
        out.type = e.typeName();
        out.value = e.message();
    } catch (const std::exception &e) {
        out.type = demangle(typeid(e).name());
        out.value = QString::fromUtf8(e.what());
    } catch (...) {
        out.type = QStringLiteral("UnknownException");
    }
    return out;
}

CrashClient &CrashClient::instance()
{
    // Allocated once and never deleted, so it is still usable during static destruction.
    static CrashClient *client = new CrashClient;
    return *client;
}

void CrashClient::configure(CrashOptions options)
{
    // configured_ is set even when the DSN does not parse, so a later start() does not replace a
    // deliberately disabled setup.
    configured_ = true;
    options_ = std::move(options);
    dsn_ = CrashDsn::parse(options_.dsn);
    if (options_.release.isEmpty())
        options_.release = QCoreApplication::applicationVersion();
}

void CrashClient::start()
{
    // Start-up calls this first thing; an address configured before (tests,
    // a developer's override) is kept.
    if (!configured_)
        configure(CrashOptions{BuildSettings::crashReportDsn(), QStringLiteral("production"), QString()});
}

QNetworkAccessManager *CrashClient::network()
{
    // The manager is created lazily on the first send and parented to the client.
    if (!network_)
        network_ = new QNetworkAccessManager(this);
    return network_;
}

void CrashClient::report(const QString &what)
{
    CrashEvent event;
    event.exceptions.append(CrashException{QStringLiteral("Error"), what, currentStackFrames(1)});
    captureEvent(std::move(event));
}

void CrashClient::captureException(std::exception_ptr error, const QString &what)
{
    CrashException e = describeException(error);
    // what "saving" with value "boom" becomes "saving: boom"; with no value it becomes "saving: ".
    if (!what.isEmpty())
        e.value = what + QStringLiteral(": ") + e.value.value_or(QString());
    e.frames = currentStackFrames(1);
    CrashEvent event;
    event.exceptions.append(std::move(e));
    captureEvent(std::move(event));
}

void CrashClient::captureEvent(CrashEvent event)
{
    if (!dsn_)
        return;
    if (event.eventId.isEmpty())
        event.eventId = newEventId();
    if (!event.timestamp.isValid())
        event.timestamp = QDateTime::currentDateTimeUtc();
    event.environment = options_.environment;
    event.release = options_.release;
    // Environment, release and user always come from the client, overwriting whatever the caller
    // set on the event.
    event.user = user_;
    // The filter runs before the attachment provider is called, so dropped events never take a
    // screenshot.
    if (!crashEventPassesFilter(event))
        return;
    if (attachmentProvider_ && secretViews_ == 0)
        event.attachments += attachmentProvider_();

    QNetworkRequest request(dsn_->envelopeUrl());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-sentry-envelope"));
    request.setRawHeader("X-Sentry-Auth", dsn_->authHeader());
    request.setTransferTimeout(30'000);
    QNetworkReply *reply = network()->post(request, buildCrashEnvelope(event, *dsn_, QDateTime::currentDateTimeUtc()));
    // With no HTTP response the status attribute converts to 0, which counts as not delivered.
    // deleteLater only defers the deletion, so the reply can still be read in this handler.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        emit envelopeSent(status >= 200 && status < 300);
    });
}

void CrashClient::setUser(const QString &email, const QString &id) { user_ = CrashUser{id, email}; }

void CrashClient::clearUser() { user_.reset(); }

void CrashClient::setAttachmentProvider(std::function<QList<CrashAttachment>()> provider)
{
    attachmentProvider_ = std::move(provider);
}

// The network manager is kept; everything else returns to the unconfigured state, so start()
// configures again.
void CrashClient::resetForTest()
{
    configured_ = false;
    dsn_.reset();
    options_ = {};
    user_.reset();
    attachmentProvider_ = {};
    secretViews_ = 0;
}

void SentryHelper::setUser(const QString &email, const QString &id) { CrashClient::instance().setUser(email, id); }

void SentryHelper::clearUser() { CrashClient::instance().clearUser(); }

} // namespace quorvel
