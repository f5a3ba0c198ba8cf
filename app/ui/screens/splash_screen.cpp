/*
 * Drives the splash screen. start runs once per controller: on the next event-loop turn it looks
 * for the first decodable logo among fixed asset paths, crops it to a 280-pixel circle and
 * publishes it as a PNG data URL. Meanwhile a detached task asks the shell whether the launch came
 * from a share intent; if so it replaces the route with /auth at once, otherwise after delayMs.
 */
#include "splash_screen.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QImageReader>
#include <QPointer>
#include <QTimer>

#include "shell_seams.h"
#include "ui/navigator.h"
#include "utils/detach.h"

namespace quorvel {

SplashController::SplashController(QObject *parent) : QObject(parent) {}

QStringList SplashController::logoCandidates()
{
    // The order is the order of preference: the first path that decodes wins.
    return {QStringLiteral("all-icons/Android/Icon-512.png"), QStringLiteral("all-icons/Android/Icon-192.png"),
            QStringLiteral("all-icons/iOS/Icon-1024.png"),    QStringLiteral("all-icons/iOS/Icon-32.png"),
            QStringLiteral("all-icons/iOS/icon32.png"),       QStringLiteral("all-icons/Android/Icon-144.png"),
            QStringLiteral("all-icons/Android/Icon-96.png"),  QStringLiteral("all-icons/Android/Icon-72.png")};
}

std::optional<QString> SplashController::findLogo(const QString &root, const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        const QString path = QDir(root).filePath(candidate);
        QImageReader reader(path);
        // A decode, not an existence check, so an unreadable file is skipped; the winner is read
        // again in searchLogo.
        if (!reader.read().isNull())
            return path;
    }
    return std::nullopt;
}

void SplashController::searchLogo()
{
    if (const auto found = findLogo(assetRoot_, logoCandidates())) {
        // Cropped to a circle here: Qt 6.4's Quick has no mask effect.
        const QImage image = QImageReader(*found).read().scaled(280, 280, Qt::KeepAspectRatioByExpanding,
                                                                Qt::SmoothTransformation);
        QImage round(280, 280, QImage::Format_ARGB32_Premultiplied);
        round.fill(Qt::transparent);
        {
            QPainter painter(&round);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath circle;
            circle.addEllipse(QRectF(0, 0, 280, 280));
            painter.setClipPath(circle);
            painter.drawImage(QPointF((280 - image.width()) / 2.0, (280 - image.height()) / 2.0), image);
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        round.save(&buffer, "PNG");
        logoSource_ = QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
        logoPath_ = *found;
    }
    // Emitted whether or not a logo was found; when none was, the logo fields keep their earlier
    // values.
    isLogoLoading_ = false;
    emit logoChanged();
}

namespace {
QCoro::Task<> leaveSplash(QPointer<SplashController> self)
{
    bool shareWaiting = false;
    // Without a share-intent port the launch counts as an ordinary one and takes the delayed path.
    if (ShareIntentPort *share = Shell::shareIntent())
        shareWaiting = co_await share->wasLaunchedWithShareIntent();
    // Checked after the await: a controller destroyed meanwhile leaves the route untouched.
    if (!self)
        co_return;
    if (shareWaiting) {
        Navigator::instance().replace(QStringLiteral("/auth"));
        co_return;
    }
    // The controller is the timer's context object, so its destruction before the delay drops the
    // navigation.
    QTimer::singleShot(SplashController::delayMs(), self.data(),
                       [] { Navigator::instance().replace(QStringLiteral("/auth")); });
}
} // namespace

void SplashController::start()
{
    // A repeated start does nothing, so neither the search nor the leave task runs twice.
    if (started_)
        return;
    started_ = true;
    // Not awaited: the image search runs on the next turn of the loop.
    QTimer::singleShot(0, this, &SplashController::searchLogo);
    runDetached(leaveSplash(QPointer<SplashController>(this)), QStringLiteral("splash"));
}

} // namespace quorvel
