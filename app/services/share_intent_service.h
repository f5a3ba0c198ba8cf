// The share-intent service: reads what the host holds on the share channel
// ("hasShareData", "getSharedText", "getSharedFiles", "getSourceApp"),
// publishes each share map it takes up, and opens "/quick-share" with it
// unless a quick-share screen is open already. One per process.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "shell_seams.h"

class QQmlEngine;
class QJSEngine;

namespace hostapi {
class BinaryMessenger;
}

namespace quorvel {

// A share as the host handed it over. Its map keeps the keys in this
// order: "text", "files", "app", "fromShareSheet".
struct ShareData {
    std::optional<QString> text;
    std::optional<QStringList> files;
    QString app;

    QVariantMap toVariantMap() const;
    QStringList keys() const;
    bool operator==(const ShareData &) const = default;
};

class ShareIntentService final : public ShareIntentPort {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // A quick-share screen exists; new shares reach it on the stream only.
    Q_PROPERTY(bool quickShareOpen READ quickShareOpen WRITE setQuickShareOpen NOTIFY quickShareOpenChanged)

public:
    static ShareIntentService &instance();
    static ShareIntentService *create(QQmlEngine *, QJSEngine *);

    // The host's share channel; nothing: every call answers none.
    void setMessenger(hostapi::BinaryMessenger *messenger) { messenger_ = messenger; }

    bool quickShareOpen() const { return quickShareOpen_; }
    void setQuickShareOpen(bool open);

    const std::optional<ShareData> &pendingShareData() const { return pending_; }

    QCoro::Task<bool> wasLaunchedWithShareIntent() override;
    QCoro::Task<> handleShareIntent(QPointer<Navigator> navigator) override;
    // As above; without a navigator, a push on the context's navigator
    // while that context is still alive.
    QCoro::Task<> handleShareIntent(QPointer<Navigator> navigator, QPointer<QObject> context);

    // Empties the host's store. Never throws.
    QCoro::Task<> clearShareIntent();
    // The quick-share screen closes: reads the host's store once more, so
    // paths handed over since the screen last looked are not emptied unseen,
    // then empties it. Unseen paths open a new quick-share. Never throws.
    QCoro::Task<> finishQuickShare(QStringList seenPaths);
    Q_INVOKABLE void closeQuickShare(const QStringList &seenPaths);
    // "not implemented" on every host so far; never throws.
    QCoro::Task<> minimizeApp();
    Q_INVOKABLE void requestMinimize();

    // The host's share map, or none; every failure becomes none.
    QCoro::Task<std::optional<ShareData>> readSharedData();

    // One call on the share channel; none when the host does not answer
    // within `timeoutMs`, answers "not implemented" or an error.
    QCoro::Task<std::optional<QVariant>> call(QString method, int timeoutMs = 3000);

    void resetForTest();

signals:
    // Every share map taken up, to the listeners present; no replay.
    void shareDataPublished(const QVariantMap &share);
    void quickShareOpenChanged();

private:
    ShareIntentService() = default;
    hostapi::BinaryMessenger *messenger_ = nullptr;
    std::optional<ShareData> pending_;
    bool quickShareOpen_ = false;
};

} // namespace quorvel
