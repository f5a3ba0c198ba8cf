/*
 * Holds the state of the devices page. loadDevices reads the account's device rows and this
 * computer's id, turns each row into a shared DeviceListEntry and replaces the list; filtered()
 * narrows that list by the search text, and filteredDevices() hands it to QML as maps. Writes run
 * as detached coroutines: the notifications switch flips its entry first and restores it on
 * failure. Removal and settings open dialogs that call back removeDevice or saveDeviceSettings,
 * whose coroutines close them. Entries are held by shared_ptr, so a running write keeps its entry
 * even after a reload replaces the list.
 */
#include "devices_screen.h"

#include "i18n/localization.h"
#include "services/device_icons.h"
#include "services/device_service.h"
#include "services/service_error.h"
#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "ui/screens/recipients_support.h"
#include "utils/detach.h"

#include <QJsonArray>
#include <QMetaObject>

namespace quorvel {

namespace {

// Missing, null and non-string values all read as an empty string.
QString text(const QJsonObject &row, const char *key)
{
    const QJsonValue v = row.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// The page's own failures of the device service's silent no-user road: a
// write that did not happen is not reported as done.
void requireUser()
{
    // The thrown ServiceError lands in each caller's catch, so the write is reported as failed
    // with this text.
    if (!SupabaseService::instance().currentUser())
        throw ServiceError(QStringLiteral("User not authenticated"));
}

} // namespace

// ---- entries -------------------------------------------------------------

DeviceListEntry DeviceListEntry::fromRow(const QJsonObject &row, const QString &thisDeviceId)
{
    DeviceListEntry e;
    const QJsonValue id = row.value(QLatin1String("id"));
    // A numeric id becomes its integer text (42 gives "42"), a string id is kept, and any other
    // value gives an empty id, which the notifications switch ignores.
    e.id = id.isDouble() ? QString::number(id.toInteger()) : id.toString();
    e.name = text(row, "name");
    // A missing or non-string name becomes the fixed English text; short_name stays unset unless
    // it is a string, and toMap turns unset into a null.
    if (!row.value(QLatin1String("name")).isString())
        e.name = QStringLiteral("Unknown Device");
    if (row.value(QLatin1String("short_name")).isString())
        e.shortName = row.value(QLatin1String("short_name")).toString();
    // Lowercased once here, so the mapping helpers and the search all see one case.
    e.platform = text(row, "platform").toLower();
    e.systemVersion = text(row, "system_version");
    const QString icon = text(row, "icon");
    // A stored icon name is mapped to its pictogram; without one the pictogram is guessed from
    // platform and model.
    e.icon = icon.isEmpty() ? DevicesScreenState::suggestIcon(e.platform, text(row, "device_model"))
                            : device_icons::iconFromName(icon);
    // Marks the row whose device_id equals this computer's id.
    e.isCurrent = text(row, "device_id") == thisDeviceId;
    const QJsonValue push = row.value(QLatin1String("push_enabled"));
    // Any value but a boolean counts as enabled; notifications mirrors the push flag.
    e.pushEnabled = push.isBool() ? push.toBool() : true;
    e.notifications = e.pushEnabled;
    e.color = device_icons::parseColor(text(row, "color"));
    return e;
}

// Computed per call, not stored, so both texts follow a language change.
QString DeviceListEntry::type() const { return DevicesScreenState::platformToType(platform); }
QString DeviceListEntry::os() const { return DevicesScreenState::composeOs(platform, systemVersion); }

QVariantMap DeviceListEntry::toMap() const
{
    // The colour goes out twice, as a QColor and as a plain number under argb.
    return QVariantMap{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("short_name"), shortName ? QVariant(*shortName) : QVariant()},
        {QStringLiteral("type"), type()},
        {QStringLiteral("os"), os()},
        {QStringLiteral("icon"), icon},
        {QStringLiteral("isCurrent"), isCurrent},
        {QStringLiteral("push_enabled"), pushEnabled},
        {QStringLiteral("notifications"), notifications},
        {QStringLiteral("color"), QColor::fromRgba(color)},
        {QStringLiteral("argb"), double(color)},
    };
}

QString DevicesScreenState::platformToType(const QString &platform)
{
    // Case-insensitive; an unknown or empty platform gets the generic translated device word.
    const QString p = platform.toLower();
    if (p == u"ios" || p == u"android")
        return quorvel::tr(QStringLiteral("devices.mobile"));
    if (p == u"macos" || p == u"windows" || p == u"linux")
        return quorvel::tr(QStringLiteral("devices.desktop"));
    if (p == u"web")
        return quorvel::tr(QStringLiteral("devices.browser"));
    return quorvel::tr(QStringLiteral("devices.device"));
}

QString DevicesScreenState::composeOs(const QString &platform, const QString &version)
{
    const QString p = platform.toLower();
    // Without a version the lowercased platform is shown as it is, or the translated unknown text
    // when it is empty too. With one, known platforms get a prefix, so ("android", "14") gives
    // "Android 14"; web drops the version, and an unknown platform shows the bare version.
    if (version.isEmpty())
        return p.isEmpty() ? quorvel::tr(QStringLiteral("devices.unknown")) : p;
    if (p == u"ios")
        return QStringLiteral("iOS ") + version;
    if (p == u"android")
        return QStringLiteral("Android ") + version;
    if (p == u"macos")
        return QStringLiteral("macOS ") + version;
    if (p == u"windows")
        return QStringLiteral("Windows ") + version;
    if (p == u"linux")
        return QStringLiteral("Linux ") + version;
    if (p == u"web")
        return QStringLiteral("Web");
    return version;
}

QString DevicesScreenState::suggestIcon(const QString &platform, const QString &model)
{
    // The platform decides first; the model is looked at only for an unknown platform, where a
    // tablet model gets tablet_mac and anything else the generic pictogram.
    const QString p = platform.toLower();
    if (p == u"ios")
        return QStringLiteral("phone_iphone");
    if (p == u"android")
        return QStringLiteral("phone_android");
    if (p == u"macos")
        return QStringLiteral("laptop_mac");
    if (p == u"windows")
        return QStringLiteral("desktop_windows");
    if (p == u"linux")
        return QStringLiteral("computer");
    if (p == u"web")
        return QStringLiteral("language");
    if (model.toLower().contains(QLatin1String("ipad")))
        return QStringLiteral("tablet_mac");
    return device_icons::genericPictogram();
}

// ---- state ---------------------------------------------------------------

DevicesScreenState::DevicesScreenState(QObject *parent) : QObject(parent)
{
    // The type and os texts, and so the search results, are translated, so a language change emits
    // devicesChanged again.
    connect(&Localization::instance(), &Localization::localeChanged, this, &DevicesScreenState::devicesChanged);
}

QUrl DevicesScreenState::removeDialogUrl() { return QUrl(QStringLiteral("qrc:/Quorvel/ui/widgets/RemoveDeviceDialog.qml")); }
QUrl DevicesScreenState::settingsDialogUrl() { return QUrl(QStringLiteral("qrc:/Quorvel/ui/widgets/DeviceSettingsDialog.qml")); }
QUrl DevicesScreenState::addDeviceDialogUrl() { return QUrl(QStringLiteral("qrc:/Quorvel/ui/widgets/AddDeviceDialog.qml")); }

void DevicesScreenState::setSearchQuery(const QString &query)
{
    if (query == searchQuery_)
        return;
    searchQuery_ = query;
    emit devicesChanged();
}

QList<std::shared_ptr<DeviceListEntry>> DevicesScreenState::filtered() const
{
    // Untrimmed, over the texts as shown: a type word finds its devices in
    // the language on screen.
    const QString query = searchQuery_.toLower();
    // An empty query returns the whole list. Otherwise name, type and os are matched
    // case-insensitively, so "win" finds an entry whose os reads "Windows 10".
    if (query.isEmpty())
        return devices_;
    // The result shares its entries with devices_, so a change made through it shows in the full
    // list.
    QList<std::shared_ptr<DeviceListEntry>> out;
    for (const auto &e : devices_) {
        if (e->name.toLower().contains(query) || e->type().toLower().contains(query) || e->os().toLower().contains(query))
            out.append(e);
    }
    return out;
}

QVariantList DevicesScreenState::filteredDevices() const
{
    QVariantList out;
    for (const auto &e : filtered())
        out.append(e->toMap());
    return out;
}

QVariantList DevicesScreenState::settingsIconChoices() const
{
    QVariantList out;
    for (const QString &icon : device_icons::settingsIconChoices())
        out.append(icon);
    return out;
}

QVariantList DevicesScreenState::palette() const { return devicePaletteColors(); }

std::shared_ptr<DeviceListEntry> DevicesScreenState::entry(const QString &id) const
{
    // Linear search by id: on duplicates the first wins, and an unknown id gives null, which every
    // caller here treats as nothing to do.
    for (const auto &e : devices_) {
        if (e->id == id)
            return e;
    }
    return nullptr;
}

QString DevicesScreenState::filterShortName(const QString &text) { return device_icons::filterShortName(text); }

void DevicesScreenState::setLoading(bool loading)
{
    if (isLoading_ == loading)
        return;
    isLoading_ = loading;
    emit loadingChanged();
}

void DevicesScreenState::start()
{
    // Only the first call loads; later refreshes go through reload().
    if (started_)
        return;
    started_ = true;
    runDetached(loadDevices(false), QStringLiteral("device list"), DetachedFailure::LogOnly);
}

void DevicesScreenState::reload()
{
    // Unlike start(), reads through getCurrentUserDevices.
    runDetached(loadDevices(true), QStringLiteral("device list"), DetachedFailure::LogOnly);
}

QCoro::Task<> DevicesScreenState::loadDevices(bool current)
{
    QPointer<DevicesScreenState> self(this);
    // Set before the requests so the page shows loading during them; cleared at the end whether
    // the load worked or not, but only while the object lives.
    setLoading(true);
    std::optional<QList<std::shared_ptr<DeviceListEntry>>> loaded;
    try {
        // Both reads start before either is awaited.
        auto rowsTask = current ? DeviceService::instance().getCurrentUserDevices()
                                : DeviceService::instance().getUserDevices();
        auto idTask = DeviceService::instance().getDeviceId();
        const QJsonArray rows = co_await std::move(rowsTask);
        const QString deviceId = co_await std::move(idTask);
        QList<std::shared_ptr<DeviceListEntry>> entries;
        for (const QJsonValue &row : rows)
            entries.append(std::make_shared<DeviceListEntry>(DeviceListEntry::fromRow(row.toObject(), deviceId)));
        // A failure of either await skips this, leaving loaded empty.
        loaded = std::move(entries);
    } catch (...) {
        // The list stays as it was.
    }
    if (!self)
        co_return;
    // Replaced as a whole, so entries held by running writes are no longer in the list afterwards.
    if (loaded) {
        devices_ = std::move(*loaded);
        emit devicesChanged();
    }
    setLoading(false);
}

// ---- notifications switch ------------------------------------------------

void DevicesScreenState::toggleDeviceNotifications(const QString &id)
{
    auto e = entry(id);
    // Unknown ids and entries without an id are ignored.
    if (!e || e->id.isEmpty())
        return;
    runDetached(toggle(std::move(e)), QStringLiteral("notifications switch"), DetachedFailure::LogOnly);
}

QCoro::Task<> DevicesScreenState::toggle(std::shared_ptr<DeviceListEntry> entry)
{
    QPointer<DevicesScreenState> self(this);
    // Optimistic: the switch flips at once and devicesChanged redraws it before the request is
    // sent.
    const bool old = entry->pushEnabled;
    entry->pushEnabled = entry->notifications = !old;
    emit devicesChanged();
    std::exception_ptr failure;
    try {
        requireUser();
        co_await DeviceService::instance().updateDevice(entry->id, !old);
        // On success the server's rows replace the list, the flipped entry included.
        if (self)
            co_await loadDevices(false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // The entry may no longer be shown after a newer load; it gets its flag back all the same.
    entry->pushEnabled = entry->notifications = old;
    // The entry is restored even when the state is gone, but then nothing is emitted or shown.
    if (!self)
        co_return;
    emit devicesChanged();
    // The message prefix is fixed English text.
    DialogHost::instance().showError(QStringLiteral("Failed to update notifications: ") + failureText(failure));
}

// ---- actions and dialogs -------------------------------------------------

void DevicesScreenState::handleDeviceAction(const QString &choice, const QString &id)
{
    auto e = entry(id);
    if (!e)
        return;
    // Choices other than settings and remove are ignored.
    if (choice == u"settings")
        runDetached(openSettings(std::move(e)), QStringLiteral("device settings"), DetachedFailure::LogOnly);
    else if (choice == u"remove")
        runDetached(openRemoval(std::move(e)), QStringLiteral("device removal"), DetachedFailure::LogOnly);
}

void DevicesScreenState::showAddDeviceDialog() { DialogHost::instance().openDialog(addDeviceDialogUrl()); }

QCoro::Task<> DevicesScreenState::openRemoval(std::shared_ptr<DeviceListEntry> entry)
{
    // The dialog runs the removal through removeDevice(); it closes on its end.
    const QVariantMap properties{{QStringLiteral("screenState"), QVariant::fromValue<QObject *>(this)},
                                 {QStringLiteral("deviceId"), entry->id},
                                 {QStringLiteral("deviceName"), entry->name}};
    // Waits until the dialog closes; the shared entry is held for that time.
    co_await DialogHost::instance().ask(this, removeDialogUrl(), properties);
}

void DevicesScreenState::removeDevice(const QString &id, QObject *dialog)
{
    // The dialog is passed as a QPointer, which reads null if it is destroyed before the removal
    // ends.
    runDetached(remove(id, QPointer<QObject>(dialog)), QStringLiteral("device removal"), DetachedFailure::LogOnly);
}

QCoro::Task<> DevicesScreenState::remove(QString id, QPointer<QObject> dialog)
{
    QPointer<DevicesScreenState> self(this);
    std::exception_ptr failure;
    try {
        requireUser();
        co_await DeviceService::instance().deleteDevice(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        DialogHost::instance().showMessage(quorvel::tr(QStringLiteral("devices.failed_to_remove"), {failureText(failure)}),
                                           DialogHost::Plain);
    } else {
        // On success every entry with that id is dropped locally, without a reload.
        devices_.removeIf([&id](const auto &e) { return e->id == id; });
        emit devicesChanged();
    }
    // The dialog is closed after either outcome, following any message.
    closeDialogView(dialog);
}

QVariantMap DevicesScreenState::settingsStart(const QString &id) const
{
    const auto e = entry(id);
    // An unknown id gives an empty map.
    if (!e)
        return {};
    // The title is the name with an English suffix, a missing short name becomes empty, and a
    // missing pictogram falls back to phone_iphone.
    return QVariantMap{
        {QStringLiteral("id"), e->id},
        {QStringLiteral("title"), e->name + QStringLiteral(" Settings")},
        {QStringLiteral("name"), e->name},
        {QStringLiteral("shortName"), e->shortName.value_or(QString())},
        {QStringLiteral("push"), e->pushEnabled},
        {QStringLiteral("icon"), e->icon.isEmpty() ? QStringLiteral("phone_iphone") : e->icon},
        {QStringLiteral("color"), QColor::fromRgba(e->color)},
    };
}

QCoro::Task<> DevicesScreenState::openSettings(std::shared_ptr<DeviceListEntry> entry)
{
    const QVariantMap properties{{QStringLiteral("screenState"), QVariant::fromValue<QObject *>(this)},
                                 {QStringLiteral("start"), settingsStart(entry->id)}};
    co_await DialogHost::instance().ask(this, settingsDialogUrl(), properties);
}

void DevicesScreenState::saveDeviceSettings(const QString &id, const QString &name, const QString &shortName, bool push,
                                            const QString &icon, const QColor &color, QObject *dialog)
{
    auto e = entry(id);
    // An id no longer listed does nothing, and the dialog is left open.
    if (!e)
        return;
    runDetached(saveSettings(std::move(e), name, shortName, push, icon, color, QPointer<QObject>(dialog)),
                QStringLiteral("device settings"), DetachedFailure::LogOnly);
}

QCoro::Task<> DevicesScreenState::saveSettings(std::shared_ptr<DeviceListEntry> entry, QString name, QString shortName,
                                               bool push, QString icon, QColor color, QPointer<QObject> dialog)
{
    QPointer<DevicesScreenState> self(this);
    name = name.trimmed();
    // A blank name keeps the current one rather than failing.
    if (name.isEmpty())
        name = entry->name;
    shortName = shortName.trimmed();
    // A blank short name stops the save before any request and leaves the dialog open for
    // correction.
    if (shortName.isEmpty()) {
        DialogHost::instance().showMessage(quorvel::tr(QStringLiteral("devices.short_name_required")), DialogHost::Plain);
        co_return;
    }
    // The backend gets the icon's name, while the local entry below keeps the pictogram as given.
    const QString iconName = device_icons::iconToName(icon);
    std::exception_ptr failure;
    try {
        requireUser();
        co_await DeviceService::instance().updateDevice(entry->id, push, name, shortName, iconName, color);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A failed save shows its message and still closes the dialog.
    if (failure) {
        DialogHost::instance().showMessage(quorvel::tr(QStringLiteral("devices.failed_to_save"), {failureText(failure)}),
                                           DialogHost::Plain);
    } else {
        // The local entry is updated and shown at once, before the reload brings the server's
        // copy.
        entry->name = name;
        entry->shortName = shortName;
        entry->pushEnabled = entry->notifications = push;
        entry->icon = icon;
        entry->color = color.rgba();
        emit devicesChanged();
        co_await loadDevices(false);
        // If the state is destroyed during the reload, the dialog is not closed.
        if (!self)
            co_return;
    }
    closeDialogView(dialog);
}

} // namespace quorvel
