// The share-intent service: reads what the host holds on the share channel
// ("hasShareData", "getSharedText", "getSharedFiles", "getSourceApp"),
// publishes each share map it takes up, and has it opened as the quick-share
// page unless a quick-share screen is open already. One per process.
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

// Opens a share as the quick-share page. The view side implements it over
// its navigators; the service decides when a share opens and on which
// navigator, and never looks inside one.
class QuickShareOpener {
public:
    virtual ~QuickShareOpener() = default;
    // Opens `share` over the current page of `navigator`, or of the
    // application's navigator when `navigator` is null; false while that
    // navigator cannot take it (no stack attached yet).
    virtual bool openQuickShare(QPointer<Navigator> navigator, const QVariantMap &share) = 0;
};

class ShareIntentService final : public ShareIntentPort {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // A quick-share screen exists; new shares reach it on the stream only.
    // The same flag as the port's field, for views.
    Q_PROPERTY(bool quickShareOpen READ isQuickShareOpen WRITE setQuickShareOpen NOTIFY quickShareOpenChanged)

public:
    static ShareIntentService &instance();
    static ShareIntentService *create(QQmlEngine *, QJSEngine *);

    // Installed by the view side before any navigator is handed over;
    // without one every share stays pending.
    static void setQuickShareOpener(QuickShareOpener *opener);

    // The host's share channel; nothing: every call answers none.
    void setMessenger(hostapi::BinaryMessenger *messenger) { messenger_ = messenger; }

    bool isQuickShareOpen() const { return quickShareOpen; }
    void setQuickShareOpen(bool open);

    const std::optional<ShareData> &pendingShareData() const { return pending_; }

    QCoro::Task<bool> wasLaunchedWithShareIntent() override;
    QCoro::Task<> handleShareIntent(QPointer<Navigator> navigator) override;
    // As above; without a navigator, opened on the application's navigator
    // while that context is still alive.
    QCoro::Task<> handleShareIntent(QPointer<Navigator> navigator, QPointer<QObject> context);

    // Empties the host's store. Never throws.
    QCoro::Task<> clearShareData();
    // The quick-share screen closes: reads the host's store once more, so
    // paths handed over since the screen last looked are not emptied unseen,
    // then empties it. Unseen paths open a new quick-share. Never throws.
    // `seenPaths` nothing: the paths published while the screen was open.
    QCoro::Task<> finishQuickShare(std::optional<QStringList> seenPaths = std::nullopt);
    Q_INVOKABLE void closeQuickShare(const QStringList &seenPaths);
    // Not awaited; finishQuickShare() with what the screen handled.
    void clearShareIntent(const QStringList &handled) override;
    // A send took `sent`: reads the host's store, empties it, and publishes
    // again whatever else it held, so a path handed over meanwhile is not
    // lost. Never throws.
    QCoro::Task<> forgetSent(QStringList sent);
    void forgetSentPaths(const QStringList &sent) override;
    // "not implemented" on every host so far; never throws.
    QCoro::Task<> askHostToMinimize();
    Q_INVOKABLE void minimizeApp() override;

    // The host's share map, or none; every failure becomes none.
    QCoro::Task<std::optional<ShareData>> readSharedData();

    // One call on the share channel; none when the host does not answer
    // within `timeoutMs`, answers "not implemented" or an error.
    QCoro::Task<std::optional<QVariant>> call(QString method, int timeoutMs = 3000);

    void resetForTest();

signals:
    // shareDataPublished (the port's): every share map taken up, to the
    // listeners present; no replay.
    void quickShareOpenChanged();

private:
    ShareIntentService() = default;
    // Publishes a found share and opens it where it can (on `navigator`,
    // else on the application's navigator when `orApplications`); else it
    // stays pending.
    void deliver(const ShareData &data, QPointer<Navigator> navigator, bool orApplications);
    hostapi::BinaryMessenger *messenger_ = nullptr;
    std::optional<ShareData> pending_;
    // What the open quick-share screen was given on the stream.
    QStringList publishedWhileOpen_;
};

} // namespace quorvel
