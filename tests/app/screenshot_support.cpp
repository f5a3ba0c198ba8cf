/*
 * Implements the screenshot set and name lookups: the constructor takes the output folder from the
 * first argument and creates it, and each shoot waits, grabs the window and saves
 * <prefix>-<name>.png, folding the result into a flag that can only fall. invokeNamed goes through
 * findNamed, so a missing name warns and skips the call.
 */
#include "screenshot_support.h"

#include "quick_items.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QTest>

namespace quorvel::test {

ScreenshotSet::ScreenshotSet(int argc, char **argv, QString prefix, int defaultWaitMs)
    : folder_(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."))
    , prefix_(std::move(prefix))
    , defaultWaitMs_(defaultWaitMs)
{
    QDir().mkpath(folder_);
}

void ScreenshotSet::shoot(QQuickWindow *window, const QString &name, int waitMs)
{
    QTest::qWait(waitMs);
    const QImage image = window->grabWindow();
    const QString path = QDir(folder_).filePath(QStringLiteral("%1-%2.png").arg(prefix_, name));
    // A null grab short-circuits, so no file is written and the picture counts as failed.
    const bool saved = !image.isNull() && image.save(path);
    qInfo("%s %s", saved ? "wrote" : "could not write", qPrintable(path));
    // Once false, ok_ stays false: a later picture that saves cannot clear an earlier failure.
    ok_ = ok_ && saved;
}

QObject *findNamed(QQuickWindow *window, const char *name)
{
    QObject *object = findObject(window->contentItem(), QString::fromLatin1(name));
    if (!object)
        qWarning("no object %s", name);
    return object;
}

void invokeNamed(QQuickWindow *window, const char *name, const char *method)
{
    if (QObject *object = findNamed(window, name))
        QMetaObject::invokeMethod(object, method);
}

} // namespace quorvel::test
