/*
 * Drives the quick-share screen. start() takes the handed-over text and paths, hooks the host's
 * share port so later hand-overs add their paths, and loads the account's devices as tiles. The
 * user toggles tiles, and sendNow() checks every path, uploads each file in turn, then creates one
 * transfer for all chosen devices. Paths a send took go into sent_ and are never listed again.
 * Paths that arrived during a send keep the screen open; otherwise leaving_ is set and the screen
 * closes after a delay. The destructor tells the share port which paths are done with.
 */
#include "quick_share_screen.h"

#include "send_screen.h"
#include "services/device_service.h"
#include "services/service_error.h"
#include "services/transfer_names.h"
#include "services/transfer_service.h"
#include "services/upload_service.h"
#include "shell_seams.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace quorvel {

namespace {

// Preview length limit in UTF-16 units when files are shared alongside the text, leaving room for
// the " + N file(s)" part.
constexpr int kTextWithFilesUnits = 30;
// Preview length limit in UTF-16 units for a text shared on its own.
constexpr int kTextAloneUnits = 60;

// With "..." when something was cut.
QString cut(const QString &text, qsizetype units)
{
    // With a limit of 60, a text of 70 units goes through cutWithoutSplitting and gets "..."
    // appended. A text of 60 units or fewer comes back unchanged, with no dots.
    return text.size() <= units ? text : TransferService::cutWithoutSplitting(text, units) + QStringLiteral("...");
}

// A rough test that only picks the preview icon. Any text containing ".com" anywhere counts, so
// "see foo.com later" gets the link icon too.
bool isLink(const QString &text)
{
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"))
        || text.startsWith(QLatin1String("www.")) || text.contains(QLatin1String(".com"));
}

// "%1", bare or in quotes: the shell's placeholder was handed over unexpanded.
bool isUnexpandedPlaceholder(const QString &path)
{
    // Only exact matches count; a path that merely contains "%1" passes this check.
    return path == QLatin1String("%1") || path == QLatin1String("\"%1\"") || path == QLatin1String("'%1'");
}

// A value that is not a list gives an empty result through toList(). Each element becomes its
// string form.
QStringList pathsOf(const QVariant &files)
{
    QStringList out;
    for (const QVariant &path : files.toList())
        out << path.toString();
    return out;
}

// Outside the coroutines: g++ 12 mishandles braced lists across a suspension.
QString failedText(const char *key, std::exception_ptr failure)
{
    // The translation key gets a single argument: the failure's own text.
    return trKey(QLatin1String(key), QStringList() << failureText(failure));
}

QString sentText(qsizetype recipients)
{
    // The recipient count is the only argument, e.g. 2 chosen devices gives "2".
    return trKey(QStringLiteral("client_custom.quick_share.sent_to_recipients"), QStringList() << QString::number(recipients));
}

} // namespace

QuickShareScreenState::QuickShareScreenState(QObject *parent) : QObject(parent) {}

// Runs only if start() found a share port. It lowers the open flag that start() raised and reports
// which paths the host may forget.
QuickShareScreenState::~QuickShareScreenState()
{
    if (share_) {
        share_->quickShareOpen = false;
        // Once leaving, only what was sent is done with; otherwise the user
        // closed a screen that listed every path it holds.
        QStringList handled = sent_;
        // Not leaving means the user closed the screen, so the listed paths go too. sent_ comes
        // first and duplicates are skipped, e.g. sent {a} plus listed {a,b} gives {a,b}.
        if (!leaving_) {
            for (const QString &path : files_) {
                if (!handled.contains(path))
                    handled << path;
            }
        }
        share_->clearShareIntent(handled);
    }
}

// Notifies only on a real change, so a QML binding that writes the same value does not loop.
void QuickShareScreenState::setBackToOpener(bool back)
{
    if (back == backToOpener_)
        return;
    backToOpener_ = back;
    emit backToOpenerChanged();
}

// Only the first call counts; later calls, e.g. from a reloaded view, change nothing. share_ is a
// QPointer, so a port that goes away simply turns the hand-over steps off.
void QuickShareScreenState::start(const QVariant &text, const QVariant &files, const QVariant &sourceApp)
{
    if (started_)
        return;
    started_ = true;
    text_ = text.toString();
    sourceApp_ = sourceApp.toString();
    files_ = pathsOf(files);
    share_ = Shell::shareIntent();
    if (share_) {
        share_->quickShareOpen = true;
        // Later hand-overs reach this object through addPublished while it lives.
        connect(share_, &ShareIntentPort::shareDataPublished, this, &QuickShareScreenState::addPublished);
    }
    emit filesChanged();
    // The recipient load runs on its own and reports through devicesChanged and loadingChanged.
    loadRecipients();
}

void QuickShareScreenState::addPublished(const QVariantMap &share)
{
    // After a successful send, new paths are left to the host, which opens the next quick share
    // with them.
    if (leaving_)
        return;
    // The host repeats every path until it is told to forget them.
    bool added = false;
    // Because the host repeats paths, each one is checked against both the listed and the sent
    // paths. Listed {a} with sent {b}, when {a,b,c} arrives, adds only c.
    for (const QString &path : pathsOf(share.value(QStringLiteral("files")))) {
        if (!files_.contains(path) && !sent_.contains(path)) {
            files_ << path;
            added = true;
        }
    }
    if (added)
        emit filesChanged();
}

// Both requests are awaited one after the other. self is checked after them because the screen may
// be closed while they run.
QCoro::Task<> QuickShareScreenState::loadRecipients()
{
    QPointer<QuickShareScreenState> self(this);
    try {
        const QString deviceId = co_await DeviceService::instance().getDeviceId();
        // Shared a minute after setting up another computer: it must be there.
        const QJsonArray rows = co_await DeviceService::instance().getCurrentUserDevices();
        if (!self)
            co_return;
        QList<QVariantMap> devices;
        for (const QJsonValue &value : rows) {
            const QJsonObject row = value.toObject();
            const QString platform = row.value(QLatin1String("platform")).toString();
            QVariantMap device;
            device.insert(QStringLiteral("id"), row.value(QLatin1String("id")).toString());
            device.insert(QStringLiteral("name"), row.value(QLatin1String("name")).toString());
            device.insert(QStringLiteral("type"), trKey(SendScreenState::typeKeyForPlatform(platform)));
            device.insert(QStringLiteral("icon"), SendScreenState::iconForPlatform(platform));
            // Marks the row of this computer by comparing its device_id with the local identifier.
            // toggleChoice later refuses that tile.
            device.insert(QStringLiteral("isCurrent"), row.value(QLatin1String("device_id")).toString() == deviceId);
            devices << device;
        }
        devices_ = devices;
        loading_ = false;
        emit devicesChanged();
        emit loadingChanged();
    } catch (...) {
        if (!self)
            co_return;
        loading_ = false;
        emit loadingChanged();
        DialogHost::instance().showError(failedText("client_custom.quick_share.failed_load_recipients", std::current_exception()));
    }
}

// Adds each tile's "chosen" flag from chosen_ at read time, so devices_ itself never holds
// choices.
QVariantList QuickShareScreenState::devices() const { return tilesWithChoices(devices_, chosen_); }

// Unknown ids and the current computer are refused by toggleChoice, and then nothing is emitted.
void QuickShareScreenState::toggleDevice(const QString &id)
{
    if (toggleChoice(devices_, chosen_, id))
        emit devicesChanged();
}

// The cases are tried in order: text with files, text alone, one file, several files, nothing. For
// example, "hi" with 2 files gives "hi + 2 file(s)" with the attachment icon.
QuickShareScreenState::Preview QuickShareScreenState::preview(const QString &text, const QStringList &files)
{
    if (!text.isEmpty() && !files.isEmpty())
        return {cut(text, kTextWithFilesUnits) + QStringLiteral(" + ") + QString::number(files.size()) + QStringLiteral(" file(s)"),
                QStringLiteral("attachment")};
    if (!text.isEmpty())
        return {cut(text, kTextAloneUnits), isLink(text) ? QStringLiteral("link") : QStringLiteral("format_quote")};
    if (files.size() == 1)
        return {QFileInfo(files.first()).fileName(), QStringLiteral("insert_drive_file")};
    if (files.size() > 1)
        return {trKey(QStringLiteral("client_custom.quick_share.sharing_files_selected"), {QString::number(files.size())}),
                QStringLiteral("insert_drive_file")};
    return {QString(), QStringLiteral("share")};
}

QString QuickShareScreenState::previewText() const { return preview(text_, files_).text; }

QString QuickShareScreenState::previewIcon() const { return preview(text_, files_).icon; }

// 0 or 1 gives an empty suffix and 2 or more gives "s". For example, 3 gives {"3", "s"}.
QStringList QuickShareScreenState::sendLabelArguments(int chosen)
{
    return {QString::number(chosen), chosen < 2 ? QString() : QStringLiteral("s")};
}

// Starts the send coroutine without awaiting it; all its outcomes are shown by the coroutine
// itself.
void QuickShareScreenState::send()
{
    sendNow();
}

QCoro::Task<> QuickShareScreenState::sendNow()
{
    // A second press while a send runs is ignored.
    if (sending_)
        co_return;
    if (chosen_.isEmpty()) {
        DialogHost::instance().showWarning(trKey(QStringLiteral("send.select_recipient")));
        co_return;
    }
    QPointer<QuickShareScreenState> self(this);
    sending_ = true;
    emit sendingChanged();
    // What this send covers; paths handed over meanwhile stay for the next.
    const QStringList sent = files_;
    const QStringList recipients = chosen_;
    try {
        std::optional<qint64> size;
        std::optional<QString> mime;
        std::optional<QString> message;
        std::optional<QString> names;
        std::optional<QString> keys;
        QString kind = QStringLiteral("text");
        if (!text_.isEmpty())
            message = text_;
        // Thrown errors land in the catch below and are shown as a failed send.
        if (sent.isEmpty() && text_.isEmpty())
            throw ServiceError(QStringLiteral("No content to share"));
        if (!sent.isEmpty()) {
            // Every path is checked before anything is stored.
            for (const QString &path : sent) {
                if (isUnexpandedPlaceholder(path))
                    throw ServiceError(QStringLiteral("Windows integration error: File path placeholder was not expanded."));
                if (!QFileInfo(path).isFile())
                    throw ServiceError(QStringLiteral("File not found: ") + path);
            }
            // Names are built per path and made unique as a list, so unique.at(i) belongs to
            // sent.at(i).
            QStringList unique;
            for (const QString &path : sent)
                unique << TransferNames::cleanedBaseName(path);
            unique = TransferNames::uniqueNames(unique);
            QStringList sentNames;
            QStringList sentKeys;
            qint64 total = 0;
            for (qsizetype i = 0; i < sent.size(); ++i) {
                const PickedFile file{sent.at(i), unique.at(i), QFileInfo(sent.at(i)).size()};
                // Files are uploaded one at a time. A failure here throws before any transfer is
                // created, so nothing is announced to the recipients.
                const UploadedFileInfo info = co_await UploadService::instance().uploadFile(file, UploadProgressCallback());
                // An empty returned name is left out, but the key is always kept, so the names and
                // keys lists can differ in length.
                if (!info.fileName.isEmpty())
                    sentNames << info.fileName;
                sentKeys << info.key;
                total += info.size;
                // The transfer's mime type is the first file's.
                if (!mime)
                    mime = info.mimeType;
            }
            kind = QStringLiteral("file");
            size = total;
            if (!sentNames.isEmpty())
                names = TransferNames::joinNames(sentNames);
            keys = TransferNames::joinKeys(sentKeys);
        }
        // If there is no message, text and no size or mime are sent; otherwise the file fields are
        // filled in.
        const QJsonObject answer =
            co_await TransferService::instance().createTransfer(size, kind, mime, recipients, message, names, keys);
        // An answer without a transfer is no success.
        if (answer.value(QLatin1String("transfer_id")).toString().isEmpty())
            throw ServiceError(QStringLiteral("Failed to create transfer"));
        // The uploads and the transfer creation may outlast the screen; in that case nothing more
        // is touched.
        if (!self)
            co_return;
        DialogHost::instance().showSuccess(sentText(recipients.size()));
        // Remembered so the host's repeats of these paths are never listed again.
        for (const QString &path : sent) {
            if (!sent_.contains(path))
                sent_ << path;
        }
        // Paths added by addPublished while this send ran.
        QStringList arrived;
        for (const QString &path : files_) {
            if (!sent.contains(path))
                arrived << path;
        }
        // The screen stays open for the new paths. The text went with this send, so it is cleared,
        // and the port is told to stop repeating the sent paths.
        if (!arrived.isEmpty()) {
            // Handed over during the send: they stay listed, unsent. The
            // host still repeats the sent ones at every pick-up.
            files_ = arrived;
            text_.clear();
            sending_ = false;
            emit filesChanged();
            emit sendingChanged();
            if (share_)
                share_->forgetSentPaths(sent);
            co_return;
        }
        // From now on addPublished ignores hand-overs and the destructor reports only sent_.
        leaving_ = true;
        // This object is the timer's context, so the lambda's this refers to the screen that
        // started it.
        ScreenTimers::singleShot(kLeaveAfterSuccessMs, this, [this] { leave(); });
    } catch (...) {
        if (!self)
            co_return;
        sending_ = false;
        emit sendingChanged();
        DialogHost::instance().showError(failedText("client_custom.quick_share.failed_send", std::current_exception()));
    }
}

// The window is minimised first, then the page is popped back to its opener or replaced by the
// dashboard.
void QuickShareScreenState::close()
{
    if (share_)
        share_->minimizeApp();
    if (backToOpener_)
        Navigator::instance().pop();
    else
        Navigator::instance().replace(QStringLiteral("/dashboard"));
}

void QuickShareScreenState::leave()
{
    close();
}

} // namespace quorvel
