/*
 * Talks to the host over one binary share channel, turns its answers into ShareData, publishes
 * each share it finds and opens it as a quick-share page through an installed opener. call() sends
 * one encoded method call and waits for the reply callback through a ReplyRelay signal, bounded by
 * a time-out. readSharedData() chains four such calls, and handleShareIntent() falls back to the
 * pending share when the host holds none. deliver() records pending_, tracks the paths published
 * while a screen is open and decides whether to open. finishQuickShare() and forgetSent() read the
 * store again, clear it and republish what is left.
 */
#include "share_intent_service.h"

#include <QJSEngine>
#include <QQmlEngine>

#include <qcoro/qcorosignal.h>

#include <memory>

#include "hostapi.h"
#include "method_codec.h"
#include "utils/detach.h"

namespace quorvel {

namespace {

// Owned jointly by call() and the reply callback, so a reply that arrives after the wait has given
// up still writes into a live object.
class ReplyRelay : public QObject {
    Q_OBJECT
public:
    // This may already be set when send() returns, which is why call() checks it before awaiting
    // the signal.
    std::optional<QByteArray> answer;
signals:
    void done();
};

// Null becomes an invalid QVariant, lists convert element by element, and 64-bit integers stay
// qint64 rather than narrowing.
QVariant toVariant(const codec::Value &value)
{
    if (value.isNull())
        return {};
    if (const bool *b = value.asBool())
        return *b;
    if (const std::string *s = value.asString())
        return QString::fromStdString(*s);
    if (const codec::List *list = value.asList()) {
        QVariantList out;
        for (const codec::Value &v : *list)
            out << toVariant(v);
        return out;
    }
    if (auto i = std::get_if<std::int32_t>(&value.data))
        return *i;
    if (auto i = std::get_if<std::int64_t>(&value.data))
        return QVariant::fromValue<qint64>(*i);
    if (auto d = std::get_if<double>(&value.data))
        return *d;
    // Maps and byte arrays are no answer this channel gives.
    return QVariant::fromValue(QVariantMap{{QStringLiteral("unsupported"), true}});
}

// Only a QString counts. The invalid QVariant produced by a null answer is not text, and neither
// is a missing reply.
bool isText(const std::optional<QVariant> &v) { return v && v->typeId() == QMetaType::QString; }

// A static pointer read by every delivery. It stays null until setQuickShareOpener() runs, and
// while it is null deliver() publishes but never opens.
QuickShareOpener *&installedOpener()
{
    static QuickShareOpener *opener = nullptr;
    return opener;
}

} // namespace

QVariantMap ShareData::toVariantMap() const
{
    QVariantMap map;
    map.insert(QStringLiteral("text"), text ? QVariant(*text) : QVariant());
    map.insert(QStringLiteral("files"), files ? QVariant(*files) : QVariant());
    map.insert(QStringLiteral("app"), app);
    // Always true: every map built from ShareData is marked as coming from the share sheet.
    map.insert(QStringLiteral("fromShareSheet"), true);
    return map;
}

QStringList ShareData::keys() const
{
    return {QStringLiteral("text"), QStringLiteral("files"), QStringLiteral("app"), QStringLiteral("fromShareSheet")};
}

ShareIntentService &ShareIntentService::instance()
{
    static ShareIntentService *service = new ShareIntentService;
    return *service;
}

ShareIntentService *ShareIntentService::create(QQmlEngine *, QJSEngine *)
{
    return sharedWithQml(instance());
}

void ShareIntentService::setQuickShareOpener(QuickShareOpener *opener) { installedOpener() = opener; }

void ShareIntentService::setQuickShareOpen(bool open)
{
    // Emits only on a real change, so repeated writes of the same value do not re-trigger QML
    // bindings.
    if (quickShareOpen == open)
        return;
    quickShareOpen = open;
    emit quickShareOpenChanged();
}

QCoro::Task<std::optional<QVariant>> ShareIntentService::call(QString method, int timeoutMs)
{
    // Without a messenger every method answers none.
    if (!messenger_)
        co_return std::nullopt;
    // The reply arrives through a callback; the relay turns it into a signal
    // to await. The callback keeps the relay alive if it comes after the wait.
    auto relay = std::make_shared<ReplyRelay>();
    const codec::Bytes request = codec::encodeMethodCall({method.toStdString(), codec::Value()});
    try {
        messenger_->send(QString::fromLatin1(hostapi::kShareChannel),
                         QByteArray(reinterpret_cast<const char *>(request.data()), static_cast<qsizetype>(request.size())),
                         [relay](const QByteArray &reply) {
                             relay->answer = reply;
                             emit relay->done();
                         });
    } catch (...) {
        co_return std::nullopt;
    }
    if (!relay->answer) {
        // A time-out gives none. If the reply arrives later, the callback's copy keeps the relay
        // alive for it.
        const auto arrived = co_await qCoro(relay.get(), &ReplyRelay::done, std::chrono::milliseconds(timeoutMs));
        if (!arrived)
            co_return std::nullopt;
    }
    const codec::Bytes bytes(relay->answer->begin(), relay->answer->end());
    auto envelope = codec::decodeEnvelope(bytes);
    // Error envelopes and undecodable bytes both become none, so callers cannot tell a host error
    // from silence.
    if (!envelope || envelope->kind != codec::Envelope::Kind::Success)
        co_return std::nullopt;
    co_return toVariant(envelope->result);
}

QCoro::Task<std::optional<ShareData>> ShareIntentService::readSharedData()
{
    try {
        const std::optional<QVariant> has = co_await call(QStringLiteral("hasShareData"));
        // A non-bool answer, such as the unsupported marker, is read as no share at all.
        if (!has || has->typeId() != QMetaType::Bool || !has->toBool())
            co_return std::nullopt;
        ShareData data;
        const std::optional<QVariant> text = co_await call(QStringLiteral("getSharedText"));
        if (isText(text))
            data.text = text->toString();
        const std::optional<QVariant> files = co_await call(QStringLiteral("getSharedFiles"));
        // The file list is taken whole or not at all: one non-text element, as in ["a", 3], drops
        // every path.
        if (files && files->typeId() == QMetaType::QVariantList) {
            QStringList paths;
            bool allText = true;
            for (const QVariant &element : files->toList()) {
                if (element.typeId() != QMetaType::QString) {
                    allText = false;
                    break;
                }
                paths << element.toString();
            }
            if (allText)
                data.files = paths;
        }
        const std::optional<QVariant> app = co_await call(QStringLiteral("getSourceApp"));
        // Only a missing or failed answer names the default; an empty text stays empty.
        data.app = isText(app) ? app->toString() : QStringLiteral("Windows App");
        // A share with no text and a missing or empty file list is not returned. For example, text
        // none and files [] gives none.
        if (!data.text && !(data.files && !data.files->isEmpty()))
            co_return std::nullopt;
        co_return data;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<bool> ShareIntentService::wasLaunchedWithShareIntent()
{
    // A pending share counts even if the host's store has since been emptied.
    if (pending_)
        co_return true;
    const std::optional<QVariant> answer = co_await call(QStringLiteral("hasShareData"));
    co_return answer && answer->typeId() == QMetaType::Bool && answer->toBool();
}

QCoro::Task<> ShareIntentService::handleShareIntent(QPointer<Navigator> navigator)
{
    co_await handleShareIntent(std::move(navigator), QPointer<QObject>());
}

QCoro::Task<> ShareIntentService::handleShareIntent(QPointer<Navigator> navigator, QPointer<QObject> context)
{
    try {
        std::optional<ShareData> data = co_await readSharedData();
        // When the host has nothing new, the share kept from an earlier delivery that could not
        // open is tried again.
        if (!data)
            data = pending_;
        // The context's navigator is the application's one, reached only
        // while the context still stands on it.
        if (data)
            deliver(*data, navigator, !context.isNull());
    } catch (...) {
        // Ends quietly with the state reached so far.
    }
}

void ShareIntentService::deliver(const ShareData &data, QPointer<Navigator> navigator, bool orApplications)
{
    // Stored before any early return, so a share that cannot open now waits for the next
    // handleShareIntent().
    pending_ = data;
    hasPendingShare = true;
    if (data.files) {
        for (const QString &path : *data.files) {
            // Duplicates are skipped, so finishQuickShare() compares against each path once.
            if (!publishedWhileOpen_.contains(path))
                publishedWhileOpen_ << path;
        }
    }
    // Published to every current listener, whether or not it is opened below.
    emit shareDataPublished(data.toVariantMap());
    // An open quick-share screen takes the share from the stream, so nothing stays pending and no
    // second page is opened.
    if (quickShareOpen) {
        pending_.reset();
        return;
    }
    // With navigation deferred the share stays pending until a later handleShareIntent().
    if (deferNavigation)
        return;
    QuickShareOpener *opener = installedOpener();
    if (!opener)
        return;
    bool opened = false;
    if (!navigator.isNull())
        opened = opener->openQuickShare(navigator, data.toVariantMap());
    // The application's navigator is tried only when the caller allows it and the given navigator
    // was null or refused, for example because no stack is attached yet.
    if (!opened && orApplications)
        opened = opener->openQuickShare(QPointer<Navigator>(), data.toVariantMap());
    // Only a successful open clears pending_; a refusal leaves the share for the next attempt.
    if (opened)
        pending_.reset();
}

QCoro::Task<> ShareIntentService::clearShareData()
{
    try {
        co_await call(QStringLiteral("clearShareData"));
    } catch (...) {
    }
}

QCoro::Task<> ShareIntentService::finishQuickShare(std::optional<QStringList> seen)
{
    // Without an explicit list, the paths this service published while the screen was open count
    // as seen.
    const QStringList seenPaths = seen ? *seen : publishedWhileOpen_;
    // Cleared before the host is read again, so paths delivered meanwhile start a fresh list for
    // the next screen.
    publishedWhileOpen_.clear();
    std::optional<ShareData> latest;
    try {
        latest = co_await readSharedData();
    } catch (...) {
    }
    // The store is emptied even when the read found nothing or failed.
    co_await clearShareData();
    if (!latest || !latest->files)
        co_return;
    QStringList unseen;
    for (const QString &path : *latest->files) {
        // For example, seen [a, b] and host [a, b, c] leave [c], which is delivered with no
        // navigator and opens on the application's navigator if it can.
        if (!seenPaths.contains(path))
            unseen << path;
    }
    if (unseen.isEmpty())
        co_return;
    // The host's store is empty now: the new paths open the next
    // quick-share, or wait here for the next pick-up.
    ShareData next;
    next.files = unseen;
    next.app = latest->app;
    deliver(next, QPointer<Navigator>(), true);
}

void ShareIntentService::closeQuickShare(const QStringList &seenPaths)
{
    // Detached: the caller returns at once, and failures are only logged.
    runDetached(finishQuickShare(seenPaths), QStringLiteral("quick-share close"), DetachedFailure::LogOnly);
}

void ShareIntentService::clearShareIntent(const QStringList &handled)
{
    // Identical to closeQuickShare(): the handled paths count as the seen ones.
    runDetached(finishQuickShare(handled), QStringLiteral("quick-share close"), DetachedFailure::LogOnly);
}

QCoro::Task<> ShareIntentService::forgetSent(QStringList sent)
{
    std::optional<ShareData> latest;
    try {
        latest = co_await readSharedData();
    } catch (...) {
    }
    // Unlike finishQuickShare(), a failed or empty read leaves the host's store untouched.
    if (!latest)
        co_return;
    co_await clearShareData();
    if (!latest->files)
        co_return;
    QStringList rest;
    for (const QString &path : *latest->files) {
        // For example, sent [a] and host [a, b] republish [b]. The shared text is not carried into
        // the new share.
        if (!sent.contains(path))
            rest << path;
    }
    if (rest.isEmpty())
        co_return;
    // The store is empty now: what the send did not take lives on only in
    // this publish (and in the screen that lists it).
    ShareData next;
    next.files = rest;
    next.app = latest->app;
    deliver(next, QPointer<Navigator>(), true);
}

void ShareIntentService::forgetSentPaths(const QStringList &sent)
{
    runDetached(forgetSent(sent), QStringLiteral("quick-share sent"), DetachedFailure::LogOnly);
}

QCoro::Task<> ShareIntentService::askHostToMinimize()
{
    try {
        co_await call(QStringLiteral("minimizeApp"));
    } catch (...) {
    }
}

void ShareIntentService::minimizeApp()
{
    runDetached(askHostToMinimize(), QStringLiteral("minimize"), DetachedFailure::LogOnly);
}

void ShareIntentService::resetForTest()
{
    pending_.reset();
    publishedWhileOpen_.clear();
    hasPendingShare = false;
    // Tests start with navigation deferred, so deliver() publishes without opening until a test
    // clears the flag.
    deferNavigation = true;
    messenger_ = nullptr;
    setQuickShareOpen(false);
}

} // namespace quorvel

#include "share_intent_service.moc"
