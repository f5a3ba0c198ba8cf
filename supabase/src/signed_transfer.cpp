/*
 * Moves files over HTTP using Qt's network stack. Uploads stream a whole file or a byte window of
 * it from disk as the request body. Downloads go to a hidden temporary file beside the target,
 * renamed over it only after status, length and write checks pass. sendDevice and downloadToFile
 * turn off Qt's own transfer timeout, use an inactivity watcher that sets a shared flag, and
 * disconnect their frame-capturing handlers once the reply ends. Failures without an HTTP status
 * raise SocketException, file problems raise FileTransferException, and a non-200 download returns
 * its status and body.
 */
#include "supabase/signed_transfer.h"

#include "supabase/config.h"
#include "supabase/errors.h"
#include "supabase/transport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>

#include <QCoro/QCoroNetworkReply>

#include <filesystem>
#include <memory>

#include <sys/stat.h>

namespace supabase {

namespace {

// A window [offset, offset + length) of a file as a device of its own, so a
// part is read from disk as the request sends it.
class FileRangeDevice : public QIODevice
{
public:
    FileRangeDevice(const QString &path, qint64 offset, qint64 length)
        : m_file(path)
        , m_offset(offset)
        , m_length(length)
    {
    }

    bool openRange()
    {
        // The window must lie inside the file: a 100-byte file accepts offset 30 with length 70
        // but not length 71.
        if (!m_file.open(QIODevice::ReadOnly) || m_offset < 0 || m_length < 0 || m_offset + m_length > m_file.size())
            return false;
        return QIODevice::open(QIODevice::ReadOnly);
    }

    // Random access with an exact size, so the request knows the body length up front.
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_length; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // pos() counts from the window start, so at most the bytes left in the window are read.
        const qint64 left = m_length - pos();
        if (left <= 0)
            return 0;
        // Seeks before every read because the device position and the file position are kept
        // separately.
        if (!m_file.seek(m_offset + pos()))
            return -1;
        return m_file.read(data, std::min(maxSize, left));
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile m_file;
    qint64 m_offset;
    qint64 m_length;
};

QNetworkAccessManager *managerOf(const TransferOptions &options)
{
    return options.manager ? options.manager : sharedNetworkAccessManager();
}

// Goes through the platform's file-name encoding so non-ASCII paths reach std::filesystem
// unchanged.
std::filesystem::path fsPath(const QString &path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

} // namespace

// Read from /proc: setting the umask to read it back races with any thread
// creating a file meanwhile.
QFileDevice::Permissions newFilePermissions()
{
    // Falls back to 022 until a mask is found.
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    bool known = false;
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                // The value after "Umask:" is octal, e.g. "0022".
                mask = mode_t(line.mid(6).trimmed().toUInt(&known, 8));
                break;
            }
        }
    }
    // Without a readable mask, the umask is read by setting it and at once restored.
    if (!known) {
        mask = ::umask(022);
        ::umask(mask);
    }
    // A mask of 022 gives 0644: owner read and write, group and others read only.
    const mode_t mode = 0666 & ~mask;
    QFile::Permissions permissions;
    const std::pair<mode_t, QFile::Permission> bits[] = {
        {S_IRUSR, QFile::ReadOwner}, {S_IWUSR, QFile::WriteOwner}, {S_IRGRP, QFile::ReadGroup},
        {S_IWGRP, QFile::WriteGroup}, {S_IROTH, QFile::ReadOther}, {S_IWOTH, QFile::WriteOther}};
    for (const auto &[bit, permission] : bits) {
        if (mode & bit)
            permissions |= permission;
    }
    // Qt reports the owner's bits twice, as owner and as user.
    if (mode & S_IRUSR)
        permissions |= QFile::ReadUser;
    if (mode & S_IWUSR)
        permissions |= QFile::WriteUser;
    return permissions;
}

namespace {

// The body of a download on its way to its name: a hidden, uniquely named
// file beside the target, user-only until it takes the name. Removed unless
// committed.
class PartialFile
{
public:
    explicit PartialFile(const QString &finalPath) : m_finalPath(finalPath) {}
    ~PartialFile() { discard(); }

    bool open()
    {
        const QFileInfo target(m_finalPath);
        // Up to 100 random names; a new name is tried only when the open failed because the name
        // was already taken.
        for (int attempt = 0; attempt < 100; ++attempt) {
            // The name starts with a dot and keeps at most 64 characters of the target's name,
            // followed by 16 hex digits, e.g. ".report.pdf.00af….part".
            m_file.setFileName(target.dir().filePath(
                QStringLiteral(".%1.%2.part")
                    .arg(target.fileName().left(64))
                    .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))));
            // NewOnly refuses an existing file, and the owner-only mode keeps the partial data
            // private until commit sets the final mode.
            if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser))
                return true;
            // Any other failure, such as a missing directory or no permission, stops at once.
            if (m_file.error() != QFileDevice::OpenError || !QFileInfo::exists(m_file.fileName()))
                return false;
        }
        return false;
    }
    QString path() const { return m_file.fileName(); }
    QString errorString() const { return m_file.errorString(); }
    qint64 write(const char *data, qint64 size) { return m_file.write(data, size); }
    qint64 write(const QByteArray &data) { return m_file.write(data); }

    // Takes the final name: the mode of the file it replaces, else a new file's.
    bool commit()
    {
        const QFileInfo existing(m_finalPath);
        // An existing target's mode is carried over; otherwise the mode a new file would get under
        // the current umask.
        const QFile::Permissions mode = existing.exists() ? existing.permissions() : newFilePermissions();
        m_file.close();
        // Closing flushes, so a write error surfacing at close also fails the commit before the
        // rename.
        if (m_file.error() != QFileDevice::NoError || !m_file.setPermissions(mode))
            return false;
        std::error_code error;
        // The rename happens within one directory, replacing any existing target.
        std::filesystem::rename(fsPath(m_file.fileName()), fsPath(m_finalPath), error);
        if (error) {
            m_error = QString::fromStdString(error.message());
            return false;
        }
        m_committed = true;
        return true;
    }
    // The rename's message when the rename failed, else the file's own error.
    QString commitError() const { return m_error.isEmpty() ? m_file.errorString() : m_error; }

    void discard()
    {
        // Marking as committed after removal makes later calls, including the destructor's, do
        // nothing.
        if (m_committed || m_file.fileName().isEmpty())
            return;
        m_file.close();
        QFile::remove(m_file.fileName());
        m_committed = true;
    }

private:
    QString m_finalPath;
    QFile m_file;
    QString m_error;
    bool m_committed = false;
};

} // namespace

// Sends a request whose body is read from the device as it goes out. Returns status, ETag, body,
// bytes sent and elapsed time for any HTTP status; a transfer with no status throws.
QCoro::Task<PutResult> sendDevice(QByteArray method, QUrl url, std::unique_ptr<QIODevice> device, QByteArray contentType,
                                  HeaderList headers, TransferOptions options)
{
    QNetworkRequest request(url);
    // Zero turns off Qt's own timeout; inactivity is judged by the watcher below instead.
    request.setTransferTimeout(0);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    request.setRawHeader("Content-Type", contentType.isEmpty() ? QByteArray("application/octet-stream") : contentType);
    // The header and the progress total both use the device size; openFileRange gives the window
    // length.
    request.setHeader(QNetworkRequest::ContentLengthHeader, device->size());
    const qint64 total = device->size();

    QElapsedTimer clock;
    clock.start();
    // The reply gets a raw pointer; ownership moves to the reply just below.
    QNetworkReply *reply = managerOf(options)->sendCustomRequest(request, method, device.get());
    std::unique_ptr<QNetworkReply, QScopedPointerDeleteLater> owned(reply);
    // The reply may read its body until it is gone.
    device.release()->setParent(reply);
    // Shared so the watcher can set it even after this frame stops reading it.
    auto timedOut = std::make_shared<bool>(false);
    // Parts sent side by side can outnumber the connections to their host;
    // a part waiting for one has not stalled. An empty body may show no
    // progress at all, so its clock starts at once.
    auto watcher = watchInactivity(reply, options.inactivity, timedOut,
                                   total > 0 ? InactivityStart::OnTheWire : InactivityStart::AtOnce);
    qint64 sent = 0;
    // Qt ends with a (0, 0) report; only forward growth.
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [&sent, &clock, &options, total](qint64 done, qint64) {
        // A report not larger than the last, such as the final (0, 0), is ignored, so callers
        // never see progress go backwards.
        if (done <= sent)
            return;
        sent = done;
        if (options.progress)
            options.progress(TransferProgress{done, total, clock.elapsed()});
    });

    co_await reply;
    watcher.reset();
    // The handlers above point into this frame.
    QObject::disconnect(reply, nullptr, nullptr, nullptr);

    // Status 0 means no HTTP response arrived at all.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (*timedOut || status == 0) {
        HttpResponse failure;
        failure.timedOut = *timedOut;
        failure.networkError = reply->error();
        failure.networkErrorText = reply->errorString();
        throw SocketException(failure.failureText(), failure.timedOut);
    }
    PutResult result;
    result.status = status;
    result.etag = reply->rawHeader("ETag");
    result.body = reply->readAll();
    // A successful reply counts the whole body as sent even if the last progress report was short:
    // total 1000 with last report 900 and result.ok() holding gives 1000.
    result.bytesSent = std::max(sent, result.ok() ? total : sent);
    result.elapsedMs = clock.elapsed();
    co_return result;
}

std::unique_ptr<QIODevice> openFileRange(const QString &path, qint64 offset, qint64 length)
{
    if (!QFileInfo::exists(path))
        throw FileTransferException(QStringLiteral("File not found: ") + path);
    // A negative length means up to the end: a 100-byte file from offset 30 gives 70.
    if (length < 0)
        length = QFileInfo(path).size() - offset;
    auto device = std::make_unique<FileRangeDevice>(path, offset, length);
    if (!device->openRange())
        throw FileTransferException(QStringLiteral("Cannot read bytes %1 to %2 of %3").arg(offset).arg(offset + length).arg(path));
    return device;
}

double TransferProgress::mibPerSecond() const
{
    // Elapsed time has a floor of 1 ms to avoid dividing by zero; 2 MiB done in 1000 ms gives 2.0.
    const double seconds = std::max<double>(double(elapsedMs) / 1000.0, 0.001);
    return double(done) / seconds / 1024.0 / 1024.0;
}

QCoro::Task<PutResult> putFile(QUrl url, QString path, QByteArray contentType, TransferOptions options)
{
    auto device = openFileRange(path, 0, -1);
    co_return co_await sendDevice("PUT", std::move(url), std::move(device), std::move(contentType), {}, std::move(options));
}

QCoro::Task<PutResult> putFileRange(QUrl url, QString path, qint64 offset, qint64 length, QByteArray contentType,
                                    TransferOptions options)
{
    auto device = openFileRange(path, offset, length);
    co_return co_await sendDevice("PUT", std::move(url), std::move(device), std::move(contentType), {}, std::move(options));
}

QCoro::Task<DownloadResult> downloadToFile(QUrl url, QString finalPath, TransferOptions options)
{
    // Written beside the target and renamed when complete: a partial
    // download never takes the final name.
    auto file = std::make_unique<PartialFile>(finalPath);
    // Fails before any network request if the temporary file cannot be created.
    if (!file->open())
        throw FileTransferException(QStringLiteral("Cannot write ") + finalPath + QStringLiteral(": ") + file->errorString());
    // Lets the caller learn the temporary path, e.g. to clean it up if the process dies.
    if (options.temporaryCreated)
        options.temporaryCreated(file->path());

    QNetworkRequest request(url);
    request.setTransferTimeout(0);
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = managerOf(options)->get(request);
    std::unique_ptr<QNetworkReply, QScopedPointerDeleteLater> owned(reply);
    // Bounds what waits in memory between the socket and the disk.
    reply->setReadBufferSize(256 * 1024);
    auto timedOut = std::make_shared<bool>(false);
    auto watcher = watchInactivity(reply, options.inactivity, timedOut);

    DownloadResult result;
    bool writeFailed = false;
    // Filled from Content-Length on the first 200 chunk and then reused for every progress report.
    qint64 total = -1;
    PartialFile *sink = file.get();
    // One buffer for the whole download: no allocation per chunk.
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    QObject::connect(reply, &QIODevice::readyRead, reply, [&, sink, reply] {
        // The status is re-read each time because an error body can arrive instead of file data.
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A non-200 body goes to memory, not the file, and is kept to at most 64 KiB here.
        if (result.status != 200) {
            const QByteArray chunk = reply->readAll();
            if (result.body.size() < 65536)
                result.body += chunk.left(65536 - result.body.size());
            return;
        }
        if (total < 0)
            total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        qint64 got = 0;
        // Drains everything available in 256 KiB steps; a short write aborts the reply, and
        // co_await then returns.
        while ((got = reply->read(buffer.data(), buffer.size())) > 0) {
            if (sink->write(buffer.constData(), got) != got) {
                writeFailed = true;
                reply->abort();
                return;
            }
            result.bytes += got;
        }
        if (options.progress)
            options.progress(TransferProgress{result.bytes, total, clock.elapsed()});
    });

    co_await reply;
    watcher.reset();
    QObject::disconnect(reply, nullptr, nullptr, nullptr);

    // Write failures are checked first so a disk error is reported as such, not as the abort it
    // caused.
    if (writeFailed) {
        const QString why = file->errorString();
        file->discard();
        throw FileTransferException(QStringLiteral("Cannot write ") + finalPath + QStringLiteral(": ") + why);
    }
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A 200 status with a network error means the body was cut off, so it counts as a transport
    // failure.
    if (*timedOut || result.status == 0 || (result.status == 200 && reply->error() != QNetworkReply::NoError)) {
        file->discard();
        HttpResponse failure;
        failure.timedOut = *timedOut;
        failure.networkError = reply->error();
        failure.networkErrorText = reply->errorString();
        throw SocketException(failure.failureText(), failure.timedOut);
    }
    // Any other HTTP status returns the error body and zero bytes; no file takes the final name.
    if (result.status != 200) {
        file->discard();
        result.body += reply->readAll();
        result.bytes = 0;
        co_return result;
    }
    // Collects what is still buffered after the reply finished; the byte count grows only when the
    // whole rest was written.
    const QByteArray rest = reply->readAll();
    if (!rest.isEmpty() && file->write(rest) == rest.size())
        result.bytes += rest.size();
    // Without Content-Length the received count is accepted as it is.
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).isValid()
        ? reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()
        : result.bytes;
    if (announced != result.bytes) {
        file->discard();
        throw FileTransferException(
            QStringLiteral("File size mismatch: expected %1, got %2").arg(announced).arg(result.bytes));
    }
    // Commit renames the temporary file over the target; the file then no longer discards itself.
    if (!file->commit())
        throw FileTransferException(QStringLiteral("Cannot write ") + finalPath + QStringLiteral(": ") + file->commitError());
    // Checks the renamed file on disk: its size must equal the bytes counted as written.
    const qint64 onDisk = QFileInfo(finalPath).size();
    if (onDisk != result.bytes)
        throw FileTransferException(QStringLiteral("File size mismatch: expected %1, got %2").arg(result.bytes).arg(onDisk));
    co_return result;
}

} // namespace supabase
