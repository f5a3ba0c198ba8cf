// Helpers shared by the sign-in and account screens: the sign-in diagnostic
// log and the one-way trip of a screen to another route. The view-independent
// helpers they also use (e-mail check, failure text, timers) live below the
// services and come in with this header.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include "services/failure_text.h"
#include "utils/email_address.h"
#include "utils/screen_timers.h"

namespace quorvel {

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
