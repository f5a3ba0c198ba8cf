// The page of the initial route "/": logo, name and subtitle, then the gate.
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quorvel {

class SplashController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl logoSource READ logoSource NOTIFY logoChanged)
    Q_PROPERTY(bool isLogoLoading READ isLogoLoading NOTIFY logoChanged)

public:
    static constexpr int kFadeInMs = 600;
    static constexpr int kDelayMs = 1500;
    // How long the page stays when no share waits. Tests lengthen it to
    // tell "no wait" from "a wait" without racing a loaded machine's clock.
    static int delayMs() { return delayMs_; }
    static void setDelayMs(int ms) { delayMs_ = ms; }

    explicit SplashController(QObject *parent = nullptr);

    // The logo images tried in turn, relative to the asset root.
    static QStringList logoCandidates();
    // The first candidate under `root` that loads as an image.
    static std::optional<QString> findLogo(const QString &root, const QStringList &candidates);
    void setAssetRoot(const QString &root) { assetRoot_ = root; }

    QUrl logoSource() const { return logoSource_; }
    bool isLogoLoading() const { return isLogoLoading_; }
    // The image file the logo came from, empty when none was found.
    QString logoPath() const { return logoPath_; }

    // Starts the logo search and the share check; "/auth" follows at once
    // when a share waits, otherwise after 1.5 s.
    Q_INVOKABLE void start();

signals:
    void logoChanged();

private:
    void searchLogo();

    QString assetRoot_ = QStringLiteral(":/assets");
    QUrl logoSource_;
    QString logoPath_;
    bool isLogoLoading_ = true;
    bool started_ = false;
    static inline int delayMs_ = kDelayMs;
};

} // namespace quorvel
