/*
 * Holds the send page state in two steps. Step 0 gathers a message and files; step 1 loads the
 * account's devices and takes recipient choices. send() asks for confirmation in a dialog, starts
 * a SendJob and watches it; success clears the page and returns it to step 0. The platform and
 * file look tables and the tile helpers are shared with quick share. Device loads are numbered so
 * only the latest one applies.
 */
#include "send_screen.h"

#include "services/device_service.h"
#include "services/file_service.h"
#include "services/transfer_names.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "utils/detach.h"

#include <algorithm>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace quorvel {

namespace {

// blue, green, orange, purple, red, teal, indigo, pink, amber, cyan, lime, deep orange
constexpr QRgb kAccents[12] = {0xFF2196F3, 0xFF4CAF50, 0xFFFF9800, 0xFF9C27B0, 0xFFF44336, 0xFF009688,
                               0xFF3F51B5, 0xFFE91E63, 0xFFFFC107, 0xFF00BCD4, 0xFFCDDC39, 0xFFFF5722};

// Maps a platform text to its translation key and icon name.
struct PlatformLook {
    const char *platform;
    const char *typeKey;
    const char *icon;
};

constexpr PlatformLook kPlatforms[] = {
    {"ios", "client_custom.quick_share.device_type_ios", "phone_iphone"},
    {"android", "client_custom.quick_share.device_type_android", "phone_android"},
    {"macos", "client_custom.quick_share.device_type_mac", "laptop_mac"},
    {"windows", "client_custom.quick_share.device_type_windows", "laptop_windows"},
    {"linux", "client_custom.quick_share.device_type_linux", "laptop"},
    {"web", "client_custom.quick_share.device_type_browser", "language"},
};
// Used for any platform text not in the table, including the empty one.
constexpr PlatformLook kGenericPlatform = {"", "client_custom.quick_share.device_type_generic", "device_unknown"};

// Matching ignores case: "Android" finds the android entry, while "chromeos" gets the generic
// look.
const PlatformLook &lookOf(const QString &platform)
{
    const QString lower = platform.toLower();
    for (const PlatformLook &look : kPlatforms) {
        if (lower == QLatin1String(look.platform))
            return look;
    }
    return kGenericPlatform;
}

struct FileLook {
    const char *type;
    const char *icon;
    QRgb color;
};

// purple, red, orange, red, blue; everything else (archives too) the plain
// file in grey.
constexpr FileLook kFileLooks[] = {
    {"image", "image", 0xFF9C27B0},      {"video", "video_file", 0xFFF44336}, {"audio", "audio_file", 0xFFFF9800},
    {"pdf", "picture_as_pdf", 0xFFF44336}, {"document", "description", 0xFF2196F3},
};
// Fallback for any type not in the table.
constexpr FileLook kOtherFile = {"", "insert_drive_file", 0xFF9E9E9E};

// The comparison ignores case, e.g. "PDF" matches the pdf entry.
const FileLook &fileLookOf(const QString &type)
{
    for (const FileLook &look : kFileLooks) {
        if (type.compare(QLatin1String(look.type), Qt::CaseInsensitive) == 0)
            return look;
    }
    return kOtherFile;
}

// One device row as a tile; none when the row has no platform text (the
// whole list is then dropped).
std::optional<QVariantMap> deviceEntry(const QJsonObject &row, const std::optional<QString> &currentDeviceId)
{
    // A non-string platform, such as a missing one, makes the caller drop every row.
    const QJsonValue platform = row.value(QLatin1String("platform"));
    if (!platform.isString())
        return std::nullopt;
    const PlatformLook &look = lookOf(platform.toString());
    const QString id = row.value(QLatin1String("id")).toString();
    const QString deviceId = row.value(QLatin1String("device_id")).toString();
    return QVariantMap{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), row.value(QLatin1String("name")).toString()},
        {QStringLiteral("shortName"), row.value(QLatin1String("short_name")).toString().toUpper()},
        {QStringLiteral("type"), trKey(QLatin1String(look.typeKey))},
        {QStringLiteral("icon"), QLatin1String(look.icon)},
        {QStringLiteral("platform"), platform.toString()},
        {QStringLiteral("isOnline"), row.value(QLatin1String("is_online")).toBool(false)},
        {QStringLiteral("isCurrent"), currentDeviceId.has_value() && *currentDeviceId == deviceId},
        {QStringLiteral("deviceId"), deviceId},
        {QStringLiteral("accent"), SendScreenState::accentFor(id)},
    };
}

// Same text as quick share's version, taking an int count.
QString sentText(int recipients)
{
    return trKey(QStringLiteral("client_custom.quick_share.sent_to_recipients"), QStringList() << QString::number(recipients));
}

} // namespace

// Each entry is a copy with "chosen" added, so the stored list is left unchanged.
QVariantList tilesWithChoices(const QList<QVariantMap> &devices, const QStringList &chosen)
{
    QVariantList list;
    for (QVariantMap entry : devices) {
        entry.insert(QStringLiteral("chosen"), chosen.contains(entry.value(QStringLiteral("id")).toString()));
        list << entry;
    }
    return list;
}

// Returns false, changing nothing, for an unknown id or the current computer, so this computer can
// never be a recipient. Otherwise it flips the choice.
bool toggleChoice(const QList<QVariantMap> &devices, QStringList &chosen, const QString &id)
{
    const auto entry = std::find_if(devices.cbegin(), devices.cend(),
                                    [&id](const QVariantMap &e) { return e.value(QStringLiteral("id")).toString() == id; });
    if (entry == devices.cend() || entry->value(QStringLiteral("isCurrent")).toBool())
        return false;
    if (chosen.contains(id))
        chosen.removeAll(id);
    else
        chosen << id;
    return true;
}

// choicesChanged follows any change to message, files or devices, so views that depend on canNext
// and canSend re-read them.
SendScreenState::SendScreenState(QObject *parent) : QObject(parent)
{
    connect(this, &SendScreenState::messageChanged, this, &SendScreenState::choicesChanged);
    connect(this, &SendScreenState::filesChanged, this, &SendScreenState::choicesChanged);
    connect(this, &SendScreenState::devicesChanged, this, &SendScreenState::choicesChanged);
}

SendScreenState::~SendScreenState() = default;

void SendScreenState::start()
{
    // Repeated calls do not start another load.
    if (started_)
        return;
    started_ = true;
    runDetached(load(false), QStringLiteral("send page devices"), DetachedFailure::LogOnly);
}

QCoro::Task<> SendScreenState::load(bool current)
{
    QPointer<SendScreenState> self(this);
    // Each load gets a serial number. Only the load that is still the newest when it finishes
    // applies its rows.
    const quint64 serial = ++loads_;
    // Both asked at once, the identifier first; the rows are converted
    // with whatever identifier is known when they arrive.
    auto identifier = [](QPointer<SendScreenState> page) -> QCoro::Task<> {
        try {
            const QString id = co_await DeviceService::instance().getDeviceId();
            if (page)
                page->currentDeviceId_ = id;
        } catch (...) {
            // No tile is marked as this computer: every one can be chosen.
        }
    };
    // Started before the rows are requested, so both requests run at the same time.
    auto identifierTask = identifier(self);
    QJsonArray rows;
    try {
        // Two awaits in one conditional expression: g++ 12 destroys the
        // result of the one not taken as well.
        if (current)
            rows = co_await DeviceService::instance().getCurrentUserDevices();
        else
            rows = co_await DeviceService::instance().getUserDevices();
    } catch (...) {
        // A failed request gives an empty tile list, not an error dialog.
        rows = QJsonArray();
    }
    // Waited for before converting, so isCurrent uses the identifier if it arrived.
    co_await std::move(identifierTask);
    // For example, start() begins load 1 and next() begins load 2. If load 1 finishes last, it is
    // dropped.
    if (!self || serial != loads_)
        co_return;
    QList<QVariantMap> entries;
    for (const QJsonValue &row : rows) {
        const auto entry = deviceEntry(row.toObject(), currentDeviceId_);
        // A single row without a platform empties the whole list.
        if (!entry) {
            entries.clear();
            break;
        }
        entries << *entry;
    }
    devices_ = entries;
    // A device removed meanwhile can no longer be sent to.
    chosen_.erase(std::remove_if(chosen_.begin(), chosen_.end(),
                                 [this](const QString &id) {
                                     return std::none_of(devices_.cbegin(), devices_.cend(), [&id](const QVariantMap &e) {
                                         return e.value(QStringLiteral("id")).toString() == id;
                                     });
                                 }),
                  chosen_.end());
    emit devicesChanged();
}

void SendScreenState::setMessage(const QString &message)
{
    if (message == message_)
        return;
    message_ = message;
    emit messageChanged();
}

void SendScreenState::setDragging(bool dragging)
{
    if (dragging == dragging_)
        return;
    dragging_ = dragging;
    emit draggingChanged();
}

// The type comes from the file name alone, and the icon and colour come from that type.
QVariantList SendScreenState::files() const
{
    QVariantList list;
    for (const PickedFile &file : files_) {
        const QString type = UploadService::getFileType(file.name);
        const FileLook &look = fileLookOf(type);
        list << QVariantMap{{QStringLiteral("name"), file.name},
                            {QStringLiteral("size"), UploadService::formatFileSize(file.size)},
                            {QStringLiteral("type"), type},
                            {QStringLiteral("icon"), QLatin1String(look.icon)},
                            {QStringLiteral("color"), QColor::fromRgba(look.color)}};
    }
    return list;
}

QVariantList SendScreenState::devices() const { return tilesWithChoices(devices_, chosen_); }

// A message of only spaces does not count as content.
bool SendScreenState::canNext() const { return !message_.trimmed().isEmpty() || !files_.isEmpty(); }

bool SendScreenState::canSend() const { return canNext() && !chosen_.isEmpty(); }

void SendScreenState::addFiles(const QList<QUrl> &urls)
{
    QList<PickedFile> added;
    for (const QUrl &url : urls) {
        // Non-local URLs and anything that is not a regular file are skipped without notice.
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        // isFile() is false for folders, FIFOs and devices: opening a FIFO
        // to read it would wait for a writer.
        if (!info.isFile())
            continue;
        // Stored with its absolute path and a cleaned name for sending.
        added << PickedFile{info.absoluteFilePath(), TransferNames::cleanedBaseName(info.fileName()), info.size()};
    }
    // Nothing added means no signal.
    if (added.isEmpty())
        return;
    files_ << added;
    emit filesChanged();
}

void SendScreenState::chooseFiles()
{
    auto choose = [](QPointer<SendScreenState> page) -> QCoro::Task<> {
        const QStringList paths = co_await FileService::instance().showOpenFilesDialog();
        // The page may be closed while the dialog is open.
        if (!page)
            co_return;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls << QUrl::fromLocalFile(path);
        page->addFiles(urls);
    };
    runDetached(choose(QPointer<SendScreenState>(this)), QStringLiteral("choosing files to send"));
}

void SendScreenState::removeFile(int index)
{
    // An index out of range is ignored.
    if (index < 0 || index >= files_.size())
        return;
    files_.removeAt(index);
    emit filesChanged();
}

void SendScreenState::next()
{
    // Moves forward only from step 0 and only when there is content to send.
    if (currentStep_ != 0 || !canNext())
        return;
    currentStep_ = 1;
    emit currentStepChanged();
    // The list to choose from is the account's as it is now: a computer set
    // up a minute ago is offered too.
    runDetached(load(true), QStringLiteral("send page devices"), DetachedFailure::LogOnly);
}

void SendScreenState::back()
{
    // Already on step 0: no signal.
    if (currentStep_ == 0)
        return;
    currentStep_ = 0;
    emit currentStepChanged();
}

void SendScreenState::toggleRecipient(const QString &id)
{
    if (toggleChoice(devices_, chosen_, id))
        emit devicesChanged();
}

// Files=2, devices=1 with a message gives the files_message_recipients key with {"2",
// pluralSuffix(2), "1", pluralSuffix(1)}. With no files, only the device count and its suffix are
// passed.
SendScreenState::Confirmation SendScreenState::confirmation(int files, int devices, bool hasMessage)
{
    const QString d = QString::number(devices);
    const QString ds = pluralSuffix(devices);
    if (files == 0)
        return {QStringLiteral("client_custom.send.message_recipients"), {d, ds}};
    const QString f = QString::number(files);
    const QString fs = pluralSuffix(files);
    if (hasMessage)
        return {QStringLiteral("client_custom.send.files_message_recipients"), {f, fs, d, ds}};
    return {QStringLiteral("client_custom.send.files_recipients"), {f, fs, d, ds}};
}

// 1000 and wider gives 3 columns, 600 to 999 gives 2, and narrower gives 1. For example, 800 gives
// 2.
int SendScreenState::columnsFor(qreal width) { return width >= 1000 ? 3 : width >= 600 ? 2 : 1; }

// The same id always gets the same colour. For example, "ab" gives h = 97*31 + 98 = 3105, and 3105
// % 12 = 9 picks the tenth accent.
QColor SendScreenState::accentFor(const QString &id)
{
    // Unsigned arithmetic: the running value is kept to 31 bits anyway.
    quint32 h = 0;
    for (const QChar c : id)
        h = (h * 31u + c.unicode()) & 0x7FFFFFFFu;
    return QColor::fromRgba(kAccents[h % 12]);
}

QString SendScreenState::iconForPlatform(const QString &platform) { return QLatin1String(lookOf(platform).icon); }

QString SendScreenState::typeKeyForPlatform(const QString &platform) { return QLatin1String(lookOf(platform).typeKey); }

QUrl SendScreenState::confirmationDialog() { return QUrl(QStringLiteral("qrc:/Quorvel/ui/widgets/SendConfirmationDialog.qml")); }

QUrl SendScreenState::uploadDialog() { return QUrl(QStringLiteral("qrc:/Quorvel/ui/widgets/UploadDialog.qml")); }

void SendScreenState::send()
{
    sendAfterConfirmation();
}

QCoro::Task<> SendScreenState::sendAfterConfirmation()
{
    // A send already running, or no content or no recipients, ends it here.
    if (!canSend() || isSending())
        co_return;
    const QString trimmed = message_.trimmed();
    const Confirmation text = confirmation(int(files_.size()), int(chosen_.size()), !trimmed.isEmpty());
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), trKey(QStringLiteral("send.send_title")));
    properties.insert(QStringLiteral("text"), trKey(text.key, text.arguments));
    properties.insert(QStringLiteral("cancelLabel"), trKey(QStringLiteral("send.cancel")));
    properties.insert(QStringLiteral("sendLabel"), trKey(QStringLiteral("send.send")));
    QPointer<SendScreenState> self(this);
    const DialogAnswer answer = co_await DialogHost::instance().ask(this, confirmationDialog(), properties);
    // Checked again after the dialog: the page may be gone, the answer may be cancel, or another
    // send may have started meanwhile.
    if (!self || !answer || !answer->toBool() || isSending())
        co_return;

    SendJob::Request request;
    // The request copies the state at confirmation time, so edits afterwards do not change it.
    request.files = files_;
    request.recipients = chosen_;
    request.message = message_.trimmed();
    const bool withFiles = !request.files.isEmpty();
    SendJob *job = SendJob::start(std::move(request));
    watch(job);
    // Only file sends get the upload dialog, which is given the job itself.
    if (withFiles) {
        QVariantMap dialog;
        dialog.insert(QStringLiteral("job"), QVariant::fromValue(job));
        DialogHost::instance().openDialog(uploadDialog(), dialog, false);
    }
}

void SendScreenState::watch(SendJob *job)
{
    job_ = job;
    // Taken when the job starts and passed to jobFinished, so later page edits cannot change how
    // the outcome is shown.
    const bool withFiles = !job->files().isEmpty();
    const int deviceCount = job->deviceCount();
    connect(job, &SendJob::stateChanged, this, &SendScreenState::sendingChanged);
    // A destroyed job also notifies, so views re-read the sending state.
    connect(job, &SendJob::destroyed, this, &SendScreenState::sendingChanged);
    connect(job, &SendJob::finished, this, [this, withFiles, deviceCount](bool success, const QString &failure) {
        jobFinished(success, failure, withFiles, deviceCount);
    });
    emit sendingChanged();
}

void SendScreenState::jobFinished(bool success, const QString &failure, bool withFiles, int deviceCount)
{
    // On failure, files, message, choices and step all stay as they were.
    if (!success) {
        // Every choice stays, so the same send can be confirmed again.
        DialogHost::instance().showError(trKey(QStringLiteral("send.failed_send"), {failure}));
        return;
    }
    // A file send shows its outcome in its dialog; a text has none, so the
    // bar says it went.
    if (!withFiles)
        DialogHost::instance().showSuccess(sentText(deviceCount));
    // Files are cleared only for file sends; the message and choices are always cleared.
    if (withFiles) {
        files_.clear();
        emit filesChanged();
    }
    message_.clear();
    emit messageChanged();
    chosen_.clear();
    emit devicesChanged();
    // Nothing is left to send from the recipients step: the page starts the
    // next send where every send starts.
    if (currentStep_ != 0) {
        currentStep_ = 0;
        emit currentStepChanged();
    }
}

} // namespace quorvel
