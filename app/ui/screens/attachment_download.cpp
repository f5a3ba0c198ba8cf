/*
 * Downloads support attachments into temporary files. All AttachmentDownload objects share one
 * FileStore keyed by address. setAddress() asks the store for the file. The store then records an
 * entry, opens its file in a shared temporary folder and starts a GET. readyRead writes the body
 * to disk, downloadProgress updates the counts, and finished checks the status and marks the entry
 * Done or Failed. Every change emits changed(address), which each AttachmentDownload filters down
 * to its own address. The property getters read the entry fresh on every call.
 */
#include "attachment_download.h"

#include "services/supabase_service.h"
#include "services/support_attachments.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcAttachmentFiles, "quorvel.support.attachments")

namespace quorvel {

namespace {

// The reply's own buffer between two writes to disk.
constexpr qint64 kReadBufferBytes = 256 * 1024;
// No byte moved for this long ends a body's download.
constexpr int kInactivityMs = 60'000;

enum class State { Loading, Done, Failed };

struct Entry {
    State state = State::Loading;
    qint64 received = 0;
    // -1 stands for an unknown length; a reported total of zero or none is stored as -1 too.
    qint64 total = -1;
    QString path;
    // Open only while loading; it is closed and released on success or failure.
    std::unique_ptr<QFile> file;
    // Becomes null once the reply object is deleted.
    QPointer<QNetworkReply> reply;
};

class FileStore : public QObject {
    Q_OBJECT
public:
    // Created on first use, and that is when it registers its per-user clearer.
    static FileStore &instance()
    {
        static FileStore store;
        return store;
    }

    const Entry *entry(const QString &address) const
    {
        const auto it = entries_.find(address);
        // The pointer stays valid until the entry is erased or the store is cleared.
        return it == entries_.end() ? nullptr : it->get();
    }

    void request(const QString &address)
    {
        // Does nothing for addresses that are not loadable, or that are already loading or done.
        if (!SupportAttachments::isLoadable(address))
            return;
        // A failed address is tried again by the next view that shows it.
        if (const auto it = entries_.find(address); it != entries_.end()) {
            if ((*it)->state != State::Failed)
                return;
            entries_.erase(it);
        }
        auto entry = std::make_unique<Entry>();
        Entry *e = entry.get();
        // The entry goes in before the folder and file are created, so fail() can find it and mark
        // it Failed.
        entries_.insert(address, std::shared_ptr<Entry>(std::move(entry)));
        // One folder holds every file. It is created again after clear() resets it.
        if (!folder_ || !folder_->isValid())
            folder_ = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("quorvel-attachments-XXXXXX")));
        if (!folder_->isValid()) {
            fail(address, QStringLiteral("no folder for attachments"));
            return;
        }
        e->path = folder_->filePath(fileNameFor(address));
        e->file = std::make_unique<QFile>(e->path);
        if (!e->file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fail(address, e->file->errorString());
            return;
        }
        QNetworkRequest request{QUrl(address, QUrl::StrictMode)};
        request.setTransferTimeout(kInactivityMs);
        // Redirects that would go from HTTPS to HTTP are refused.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *reply = network().get(request);
        reply->setReadBufferSize(kReadBufferBytes);
        e->reply = reply;
        // Each lambda captures its own reply pointer; live() checks it, so signals from a
        // superseded reply are ignored.
        connect(reply, &QNetworkReply::readyRead, this, [this, address, reply] { drain(address, reply); });
        connect(reply, &QNetworkReply::downloadProgress, this, [this, address, reply](qint64 received, qint64 total) {
            Entry *e = live(address, reply);
            if (!e)
                return;
            e->received = received;
            e->total = total > 0 ? total : -1;
            emit changed(address);
        });
        connect(reply, &QNetworkReply::finished, this, [this, address, reply] { finish(address, reply); });
        emit changed(address);
    }

    // The map is emptied before the replies are aborted. As a result, any callback reached during
    // abort finds no live entry.
    void clear()
    {
        const auto entries = std::exchange(entries_, {});
        for (const auto &e : entries) {
            if (e->reply) {
                // Disconnecting before abort() keeps the finished signal from reaching finish().
                e->reply->disconnect(this);
                e->reply->abort();
                e->reply->deleteLater();
            }
        }
        folder_.reset();
        // Emitted after the map is empty, so views read no entry: no file URL, not loading,
        // progress -1.
        for (auto it = entries.begin(); it != entries.end(); ++it)
            emit changed(it.key());
    }

signals:
    void changed(const QString &address);

private:
    FileStore()
    {
        // Another user's pictures must not stay on this computer's disk.
        SupabaseService::instance().addPerUserCacheClearer([this] { clear(); });
    }

    QNetworkAccessManager &network()
    {
        if (!network_)
            network_ = new QNetworkAccessManager(this);
        return *network_;
    }

    static QString fileNameFor(const QString &address)
    {
        // The decoder looks at the content, but a known ending helps formats
        // that cannot be told from their first bytes.
        static const QRegularExpression ending(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
        const QString name = SupportAttachments::displayName(address);
        const QString extension = name.section(QLatin1Char('.'), -1);
        const QString hash =
            QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha1).toHex());
        // The name is the SHA-1 of the whole address, so two attachments both named "photo.JPG"
        // get different files, each ending ".JPG". An ending such as "a-b", or a name without a
        // dot, gives the bare hash.
        return name.contains(QLatin1Char('.')) && ending.match(extension).hasMatch() ? hash + QLatin1Char('.') + extension
                                                                                     : hash;
    }

    // The entry a reply still serves; a cleared store leaves none.
    Entry *live(const QString &address, QNetworkReply *reply)
    {
        const auto it = entries_.find(address);
        // An address retried after failure has a new reply, so late signals from the old reply
        // match nothing.
        return it != entries_.end() && (*it)->reply == reply ? it->get() : nullptr;
    }

    void drain(const QString &address, QNetworkReply *reply)
    {
        Entry *e = live(address, reply);
        if (!e || !e->file)
            return;
        const QByteArray chunk = reply->readAll();
        // A short write aborts the transfer and marks the entry failed; the disconnect keeps
        // finish() from running later.
        if (!chunk.isEmpty() && e->file->write(chunk) != chunk.size()) {
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
            fail(address, e->file->errorString());
        }
    }

    void finish(const QString &address, QNetworkReply *reply)
    {
        // Scheduled first, so the reply is freed on every return path.
        reply->deleteLater();
        Entry *e = live(address, reply);
        if (!e)
            return;
        // Any bytes still buffered are written before the status is checked. That write can fail
        // the entry, and fail() clears e->reply, so live() is checked again.
        drain(address, reply);
        e = live(address, reply);
        if (!e)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A missing HTTP status reads as 0, so the reply counts as failed.
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
            fail(address, reply->errorString());
            return;
        }
        if (!e->file->flush()) {
            fail(address, e->file->errorString());
            return;
        }
        e->file->close();
        e->file.reset();
        e->reply.clear();
        e->state = State::Done;
        // With an unknown length, the total becomes the bytes received. A 5000-byte chunked body
        // ends with 5000/5000, and an empty body ends with 0/0.
        if (e->total < 0)
            e->total = e->received;
        e->received = e->total;
        emit changed(address);
    }

    void fail(const QString &address, const QString &why)
    {
        const auto it = entries_.find(address);
        if (it == entries_.end())
            return;
        Entry *e = it->get();
        // The reason is logged without the address.
        qCInfo(lcAttachmentFiles) << "attachment not fetched:" << why;
        e->state = State::Failed;
        e->reply.clear();
        if (e->file) {
            e->file->close();
            e->file.reset();
        }
        // A partly written file is removed, and the entry stays Failed until a later request()
        // replaces it.
        if (!e->path.isEmpty())
            QFile::remove(e->path);
        emit changed(address);
    }

    QHash<QString, std::shared_ptr<Entry>> entries_;
    std::unique_ptr<QTemporaryDir> folder_;
    QPointer<QNetworkAccessManager> network_;
};

} // namespace

AttachmentDownload::AttachmentDownload(QObject *parent) : QObject(parent)
{
    // Every instance hears every address; only changes to its own address are passed on.
    connect(&FileStore::instance(), &FileStore::changed, this, [this](const QString &address) {
        if (address == address_)
            emit stateChanged();
    });
}

void AttachmentDownload::setAddress(const QString &address)
{
    if (address == address_)
        return;
    address_ = address;
    emit addressChanged();
    if (!address_.isEmpty())
        FileStore::instance().request(address_);
    // Emitted even when the request changed nothing, so bindings read the getters again; an empty
    // address reads as no entry.
    emit stateChanged();
}

QUrl AttachmentDownload::localUrl() const
{
    const Entry *e = FileStore::instance().entry(address_);
    return e && e->state == State::Done ? QUrl::fromLocalFile(e->path) : QUrl();
}

qreal AttachmentDownload::progress() const
{
    const Entry *e = FileStore::instance().entry(address_);
    if (!e || e->total <= 0)
        return e && e->state == State::Done ? 1.0 : -1.0;
    return qBound<qreal>(0.0, qreal(e->received) / qreal(e->total), 1.0);
}

bool AttachmentDownload::loading() const
{
    const Entry *e = FileStore::instance().entry(address_);
    return e && e->state == State::Loading;
}

bool AttachmentDownload::failed() const
{
    const Entry *e = FileStore::instance().entry(address_);
    // An address that is never fetched counts as failed, so its box says so.
    if (!e)
        return !address_.isEmpty() && !SupportAttachments::isLoadable(address_);
    return e->state == State::Failed;
}

// Does the same as the per-user cache clearer: aborts every transfer and deletes the folder.
void AttachmentDownload::clearAll() { FileStore::instance().clear(); }

} // namespace quorvel

#include "attachment_download.moc"
