// Opens a web address in the desktop's browser through xdg-open. The
// address goes to it as one argument, never through a shell, and its exit
// code is checked, so a desktop without a browser is reported, not taken
// for a page that opened.
#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace quorvel {

class UrlOpener {
public:
    // Empty when the opener started and did not fail within `wait`; the
    // failure's text otherwise. An opener still running after `wait` (a
    // browser started in the foreground) counts as started.
    static QCoro::Task<QString> open(QUrl url, std::chrono::milliseconds wait = std::chrono::seconds(5));

    // Tests put a script in the opener's place; empty restores xdg-open.
    static void setProgramForTest(QString program);
};

} // namespace quorvel
