// Our own small client of the crash-reporting service's envelope protocol:
// the project address (DSN), events with exception type, message and stack
// frames, the user on the scope, attachments, and the event filter.
// Without a configured address the client is off and sends nothing.
#pragma once

#include "shell_seams.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>

namespace quorvel {

// "<scheme>://<public key>@<host>[:port]/[path/]<project id>"
struct CrashDsn {
    QString scheme;
    QString publicKey;
    QString host;
    int port = -1;
    QString pathPrefix; // without leading or trailing "/"
    QString projectId;
    QString original;

    static std::optional<CrashDsn> parse(const QString &dsn);
    QUrl envelopeUrl() const;
    QByteArray authHeader() const;
};

struct CrashFrame {
    QString function;
};

struct CrashException {
    QString type;
    std::optional<QString> value;
    // Outermost caller first, as the service expects; empty = no stack trace.
    QList<CrashFrame> frames;
};

struct CrashAttachment {
    QString fileName;
    QString contentType;
    // "event.attachment", "event.view_hierarchy", ...
    QString attachmentType;
    QByteArray data;
};

struct CrashUser {
    QString id;
    QString email;
};

struct CrashEvent {
    QString eventId; // 32 lower-case hex digits
    QDateTime timestamp;
    QString level = QStringLiteral("error");
    QString environment;
    QString release;
    QList<CrashException> exceptions;
    std::optional<CrashUser> user;
    QList<CrashAttachment> attachments;
};

// The filter applied to every event before it is sent; false drops it.
bool crashEventPassesFilter(const CrashEvent &event);

// The newline-delimited envelope: header, the event item, one item per attachment.
QByteArray buildCrashEnvelope(const CrashEvent &event, const CrashDsn &dsn, const QDateTime &sentAt);

// Frames of the calling thread's stack, outermost first, demangled.
QList<CrashFrame> currentStackFrames(int skip = 0);

// The type name and message of a caught failure: the backend client's own
// names for its failures, the demangled C++ type otherwise.
CrashException describeException(std::exception_ptr error);

struct CrashOptions {
    QString dsn;
    QString environment = QStringLiteral("production");
    QString release;
};

class CrashClient final : public QObject, public CrashReporter {
    Q_OBJECT
public:
    static CrashClient &instance();

    // Reads the address and options; an empty or unreadable address turns
    // reporting off.
    void configure(CrashOptions options);
    bool isEnabled() const { return dsn_.has_value(); }

    // CrashReporter. start() reads the build's address unless one was
    // configured already.
    void start() override;
    void report(const QString &what) override;
    void reportException(std::exception_ptr error, const QString &what) override { captureException(error, what); }
    void setUser(const QString &email, const QString &id) override;
    void clearUser() override;

    // Sends one event for this failure, with the stack of the caller.
    void captureException(std::exception_ptr error, const QString &what = {});
    void captureEvent(CrashEvent event);

    std::optional<CrashUser> user() const { return user_; }

    // The window screenshot and view hierarchy come from the view layer.
    // While a view that shows a secret is open nothing of the window is
    // attached (counted, so nested views work).
    void setAttachmentProvider(std::function<QList<CrashAttachment>()> provider);
    void enterSecretView() { ++secretViews_; }
    void leaveSecretView() { secretViews_ = qMax(0, secretViews_ - 1); }
    bool inSecretView() const { return secretViews_ > 0; }

    void resetForTest();

signals:
    // An envelope left (true) or could not be delivered (false).
    void envelopeSent(bool delivered);

private:
    CrashClient() = default;
    QNetworkAccessManager *network();

    bool configured_ = false;
    std::optional<CrashDsn> dsn_;
    CrashOptions options_;
    std::optional<CrashUser> user_;
    std::function<QList<CrashAttachment>()> attachmentProvider_;
    int secretViews_ = 0;
    QPointer<QNetworkAccessManager> network_;
};

// Held by the state of every view that shows a code or a secret: while one
// lives, no window screenshot goes into a crash event.
class CrashSecretView {
public:
    CrashSecretView() { CrashClient::instance().enterSecretView(); }
    ~CrashSecretView() { CrashClient::instance().leaveSecretView(); }
    CrashSecretView(const CrashSecretView &) = delete;
    CrashSecretView &operator=(const CrashSecretView &) = delete;
};

// Tags crash reports with the signed-in user; no state of its own.
class SentryHelper {
public:
    static void setUser(const QString &email, const QString &id);
    static void clearUser();
};

} // namespace quorvel
