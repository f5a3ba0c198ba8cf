// What the screenshot tools share: pictures written as <prefix>-<name>.png
// into the folder given on the command line, and objects looked up by name
// in the window.
#pragma once

#include <QQuickWindow>
#include <QString>

namespace quorvel::test {

class ScreenshotSet {
public:
    // The folder is the first argument, the working folder without one; it
    // is created if missing.
    ScreenshotSet(int argc, char **argv, QString prefix, int defaultWaitMs);

    // Waits for animations to settle, grabs the window and reports the file
    // on the log.
    void shoot(QQuickWindow *window, const QString &name) { shoot(window, name, defaultWaitMs_); }
    void shoot(QQuickWindow *window, const QString &name, int waitMs);

    // For a tool that also checks what it shows.
    void markFailed() { ok_ = false; }
    // Warns and marks the set failed when a check of what is shown fails.
    void expect(bool condition, const char *what)
    {
        if (!condition) {
            qWarning("%s", what);
            markFailed();
        }
    }
    // The process exit code: 0 when every picture was written and nothing failed.
    int exitCode() const { return ok_ ? 0 : 1; }

private:
    QString folder_;
    QString prefix_;
    int defaultWaitMs_;
    bool ok_ = true;
};

// Looks along the window's visual tree; warns when nothing has the name.
QObject *findNamed(QQuickWindow *window, const char *name);
// Invokes a method without arguments on the named object, if there is one.
void invokeNamed(QQuickWindow *window, const char *name, const char *method);

} // namespace quorvel::test
