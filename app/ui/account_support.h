// Helpers shared by the sign-in and account screens: the e-mail field check,
// the failure text a screen shows, the timers the screens wait on (a test
// moves them by hand), the sign-in diagnostic log, and the one-way trip of a
// screen to another route.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <map>
#include <optional>

namespace quorvel {

// The e-mail field check of the sign-in, registration and forgot-password
// screens: none when acceptable, else the translation key of the message.
// The text is tested as typed, not trimmed.
std::optional<QString> validateEmail(const std::optional<QString> &text);

// The failure's full text form: a backend client failure as the client
// writes it, a failure raised with a message as "Exception: " + message.
QString failureText(std::exception_ptr failure);

// The translated text of a key with positional arguments.
QString trKey(const QString &key, const QStringList &arguments = {});

// Shows at most the first character and the domain of an address, so a
// log never holds it whole.
QString maskEmail(const QString &email);

// Every delay and tick of these screens goes through here, so a test can
// run a 60 s countdown or a 15 s limit without waiting for it.
class ScreenTimers {
public:
    // Runs `callback` once after `ms`, unless `context` is gone by then.
    static void singleShot(int ms, QObject *context, std::function<void()> callback);
};

// Installs itself while it lives: delays then fire only when advance() has
// moved the manual time past them.
class ManualScreenTimers {
public:
    ManualScreenTimers();
    ~ManualScreenTimers();
    ManualScreenTimers(const ManualScreenTimers &) = delete;
    ManualScreenTimers &operator=(const ManualScreenTimers &) = delete;

    // Fires, in time order, everything due up to now + ms (also what the
    // callbacks schedule meanwhile).
    void advance(int ms);
    qint64 now() const { return now_; }
    int pending() const { return int(queue_.size()); }

private:
    friend class ScreenTimers;
    void add(int ms, QObject *context, std::function<void()> callback);

    struct Entry {
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    qint64 now_ = 0;
    quint64 sequence_ = 0;
    std::multimap<std::pair<qint64, quint64>, Entry> queue_;
};

// The sign-in diagnostic log: appends "\n[<local ISO time>] <message>\n" to
// the configured file and, when that fails, to Explanation.txt in the
// per-user application folder. Failures are ignored; nothing is read back.
class DiagnosticLog {
public:
    static void write(const QString &message);
    // The configured file: QUORVEL_DIAGNOSTIC_LOG_PATH, else sign-in.log in
    // the per-user application folder.
    static QString diagnosticLogPath();
    static void setPathForTest(const QString &path);
};

// Opens `route` and removes every route below it.
void resetToRoute(const QString &route);

// Signs out (a failure does not hold the user back), then, while `screen`
// still exists, shows the sign-in page alone.
QCoro::Task<> signOutToLogin(QPointer<QObject> screen);

} // namespace quorvel
