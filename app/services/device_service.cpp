/*
 * Implements the process-wide DeviceService, which identifies this computer and manages its rows
 * in the backend's devices table. The identifier and fingerprint are computed once from the
 * identity sources and kept until cleared. The user's device list and the registration check go
 * through two SharedCache instances keyed by user id, which writes and per-user clearing empty.
 * Reads ask the "dud" procedure first and query the table directly when that call throws. A
 * registration also calls back the listeners added through whenRowCreated.
 */
#include "device_service.h"

#include "auth_refresh.h"
#include "service_error.h"
#include "supabase_service.h"
#include "device_icons.h"
#include "utils/clock.h"

#include <supabase/client.h>

namespace quorvel {

namespace {

// Local time without a zone designator, as rows written by the app carry it.
QString localTimestamp() { return Clock::now().toLocalTime().toString(Qt::ISODateWithMs); }

QJsonObject registrationRecord(const QString &userId, const QString &deviceId, const QString &name,
                               const QString &shortName, const QString &icon, const QColor &color,
                               const QString &fingerprint, const QMap<QString, QString> &info)
{
    // Returns the first non-empty value among the keys, tried in order, else the fallback: with
    // brand missing and manufacturer "X", device_brand is "X"; with both empty it is "Unknown".
    const auto pick = [&info](std::initializer_list<const char *> keys, const char *fallback) {
        for (const char *key : keys) {
            const QString value = info.value(QLatin1String(key));
            if (!value.isEmpty())
                return value;
        }
        return QString::fromLatin1(fallback);
    };
    // The icon passes through iconNameForWriting, so a pictogram outside the vocabulary is stored
    // as "phone_iphone". The row starts online, with push on and no messaging token.
    return QJsonObject{
        {"user_id", userId},
        {"device_id", deviceId},
        {"name", name},
        {"short_name", shortName},
        {"icon", DeviceService::iconNameForWriting(icon)},
        {"color", DeviceService::encodeColor(color)},
        {"platform", DeviceIdentity::platformName()},
        {"device_fingerprint", fingerprint},
        {"device_model", pick({"model"}, "Unknown")},
        {"device_brand", pick({"brand", "manufacturer"}, "Unknown")},
        {"device_name", pick({"device_name"}, "Unknown Device")},
        {"system_version", pick({"system_version", "version"}, "Unknown")},
        {"is_online", true},
        {"push_enabled", true},
        {"fcm_token", QJsonValue::Null},
        {"created_at", localTimestamp()},
        {"updated_at", localTimestamp()},
    };
}

QJsonObject updateParams(const QString &id, bool push, const std::optional<QString> &name,
                         const std::optional<QString> &shortName, const std::optional<QString> &icon,
                         const std::optional<QColor> &color)
{
    // An absent optional becomes JSON null, so the procedure receives every parameter, null for
    // each field the caller left unset.
    const auto orNull = [](const std::optional<QString> &v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); };
    return QJsonObject{
        {"p_device_id", id},
        {"p_name", orNull(name)},
        {"p_short_name", orNull(shortName)},
        // As given: the settings dialog saves a pictogram outside the
        // vocabulary as "devices", which must read back as the generic one.
        {"p_icon", orNull(icon)},
        {"p_color", color ? QJsonValue(DeviceService::encodeColor(*color)) : QJsonValue(QJsonValue::Null)},
        {"p_push_enabled", push},
    };
}

QString col(const char *name) { return QString::fromLatin1(name); }

} // namespace

DeviceService::DeviceService()
{
    // Both caches are emptied whenever SupabaseService clears its per-user caches, so one user's
    // device list or registration answer never serves the next user.
    SupabaseService::instance().addPerUserCacheClearer([this] {
        devices_.clear();
        registration_.clear();
    });
}

DeviceService &DeviceService::instance()
{
    // Allocated once and never deleted, so the this pointer captured by the cache clearer stays
    // valid for the life of the process.
    static DeviceService *service = new DeviceService;
    return *service;
}

QCoro::Task<QString> DeviceService::getDeviceId()
{
    // Computed on first use from sources_ and kept until clearDeviceIdCache or a test reset.
    if (!deviceId_)
        deviceId_ = DeviceIdentity::deviceIdentifier(sources_);
    co_return QString(*deviceId_); // a copy: QCoro moves from a returned lvalue
}

QCoro::Task<QString> DeviceService::getDeviceFingerprint()
{
    if (!fingerprint_) {
        const QString id = co_await getDeviceId();
        // Checked again after the await, because another call may have set the fingerprint
        // meanwhile. The first value must stay, since the value includes the current time in
        // milliseconds and a second one would differ.
        if (!fingerprint_)
            fingerprint_ = DeviceIdentity::platformName() + u'_' + id + u'_' + QString::number(Clock::nowMs());
    }
    co_return QString(*fingerprint_);
}

void DeviceService::clearDeviceIdCache()
{
    deviceId_.reset();
    fingerprint_.reset();
}

QCoro::Task<QString> DeviceService::refreshDeviceId()
{
    // Clearing also drops the fingerprint, which is rebuilt with the new identifier and a new time
    // the next time it is asked for.
    clearDeviceIdCache();
    co_return co_await getDeviceId();
}

QCoro::Task<QMap<QString, QString>> DeviceService::getDeviceInfo()
{
    // Not cached: the information is gathered from the sources on every call.
    co_return DeviceIdentity::deviceInformation(sources_);
}

// ---- device list ---------------------------------------------------------

QCoro::Task<QJsonArray> DeviceService::getSharedDevicesData()
{
    // Without a user, the result is an empty list and no backend call is made.
    const auto user = SupabaseService::instance().currentUser();
    if (!user)
        co_return QJsonArray{};
    try {
        // Named, not a temporary: g++ 12 destroys a temporary bound to a
        // by-value coroutine parameter too early.
        const SharedCache<QJsonArray>::Fetch fetch = [id = user->id()] { return fetchDevices(id); };
        // The fetch lambda goes to devices_, keyed by the user id, with a 300-second lifetime. Any
        // exception from the fetch or the cache yields an empty list.
        co_return co_await instance().devices_.get(user->id(), fetch);
    } catch (...) {
        co_return QJsonArray{};
    }
}

QCoro::Task<QJsonArray> DeviceService::getCurrentUserDevices()
{
    devices_.clear();
    co_return co_await getSharedDevicesData();
}

QCoro::Task<Fetched<QJsonArray>> DeviceService::fetchDevices(QString userId)
{
    supabase::Client &client = SupabaseService::instance().client();
    bool procedureFailed = false;
    QJsonValue answer;
    try {
        answer = co_await client.rpc(col("dud"));
    } catch (...) {
        // Only a thrown call leads to the table query below. Exceptions from that query reach
        // getSharedDevicesData, which turns them into an empty list.
        procedureFailed = true;
    }
    if (!procedureFailed) {
        // If the procedure answers with something other than an object, the result is an empty
        // list flagged false, and the table query is not tried.
        if (!answer.isObject())
            co_return Fetched<QJsonArray>{QJsonArray{}, false};
        co_return Fetched<QJsonArray>{answer.toObject().value(col("devices")).toArray(), true};
    }
    // The procedure is down: read the table the same way it would.
    const QJsonValue rows = co_await SupabaseService::instance()
                                .client()
                                .from(col("devices"))
                                .select(col("*"))
                                .eq(col("user_id"), userId)
                                .order(col("created_at"), false)
                                .execute();
    co_return Fetched<QJsonArray>{rows.toArray(), true};
}

// ---- registration check --------------------------------------------------

QCoro::Task<bool> DeviceService::isCurrentDeviceRegistered()
{
    const auto user = SupabaseService::instance().currentUser();
    if (!user)
        co_return false;
    try {
        const SharedCache<bool>::Fetch check = [id = user->id()] { return checkRegistration(id); };
        // The answer is cached per user id for 1800 seconds. registerCurrentDevice sets it to true
        // and deleteDevice clears it.
        co_return co_await registration_.get(user->id(), check);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<Fetched<bool>> DeviceService::checkRegistration(QString userId)
{
    const QString deviceId = co_await instance().getDeviceId();
    std::optional<QJsonValue> answer;
    try {
        // A thrown call leaves answer empty, which, like a non-object answer, leads to the direct
        // table query below.
        answer = co_await SupabaseService::instance().client().rpc(col("dud"));
    } catch (...) {
    }
    if (answer && answer->isObject()) {
        const QJsonArray rows = answer->toObject().value(col("devices")).toArray();
        // The computer counts as registered when any returned row's device_id equals its
        // identifier.
        const bool found = std::any_of(rows.begin(), rows.end(), [&deviceId](const QJsonValue &row) {
            return row.toObject().value(QLatin1String("device_id")).toString() == deviceId;
        });
        co_return Fetched<bool>{found, true};
    }
    const QJsonValue rows = co_await SupabaseService::instance()
                                .client()
                                .from(col("devices"))
                                .select(col("id, name, device_id"))
                                .eq(col("user_id"), userId)
                                .eq(col("device_id"), deviceId)
                                .limit(1)
                                .execute();
    // At most one row is asked for; any row with this user and identifier means registered.
    co_return Fetched<bool>{!rows.toArray().isEmpty(), true};
}

QCoro::Task<std::optional<QString>> DeviceService::getDatabaseDeviceId()
{
    try {
        const auto user = SupabaseService::instance().currentUser();
        if (!user)
            co_return std::nullopt;
        const QString userId = user->id();
        const QString deviceId = co_await getDeviceId();
        const QJsonValue rows = co_await SupabaseService::instance()
                                    .client()
                                    .from(col("devices"))
                                    .select(col("id"))
                                    .eq(col("user_id"), userId)
                                    .eq(col("device_id"), deviceId)
                                    .limit(1)
                                    .execute();
        // An empty result makes at(0) undefined, so neither branch matches and none is returned. A
        // numeric id such as 42 becomes "42".
        const QJsonValue id = rows.toArray().at(0).toObject().value(col("id"));
        if (id.isString())
            co_return id.toString();
        if (id.isDouble())
            co_return QString::number(id.toInteger());
    } catch (...) {
    }
    co_return std::nullopt;
}

// ---- writes --------------------------------------------------------------

QCoro::Task<> DeviceService::registerCurrentDevice(QString name, QString shortName, QString icon, QColor color)
{
    SupabaseService &session = SupabaseService::instance();
    const auto user = session.currentUser();
    if (!user)
        throw ServiceError(col("User not logged in"));
    const QString userId = user->id();

    const auto &current = session.client().auth().currentSession();
    // Refreshes when the session expires in under five minutes: 240 seconds left gives 4 and
    // refreshes, 300 gives 5 and does not, and an expired session goes negative and refreshes. An
    // expiry of 0 skips the check. A failed refresh is ignored and the insert is tried anyway.
    if (current && current->expiresAt != 0 && (current->expiresAt - Clock::nowSeconds()) / 60 < 5) {
        try {
            co_await AuthRefreshGuard::refreshIfAllowed(&session.client());
        } catch (...) {
        }
    }

    // The identifier comes before the fingerprint, which awaits the identifier and embeds it.
    const QString deviceId = co_await getDeviceId();
    const QString fingerprint = co_await getDeviceFingerprint();
    const QMap<QString, QString> info = co_await getDeviceInfo();
    const QJsonObject record = registrationRecord(userId, deviceId, name, shortName, icon, color, fingerprint, info);
    co_await session.client().from(col("devices")).insert(record).execute();
    // The cached list lacks the new row, so it is dropped.
    devices_.clear();
    // This computer is registered now; a "no" kept from before would send it
    // back to device set-up.
    registration_.put(userId, true);
    // Listeners whose context object is gone are removed for good. The rest are copied before the
    // calls, so a callback that adds a listener cannot disturb the loop, and a context destroyed
    // by an earlier callback is skipped.
    std::erase_if(rowCreated_, [](const auto &listener) { return !listener.first; });
    const auto listeners = rowCreated_;
    for (const auto &[context, callback] : listeners) {
        if (context)
            callback();
    }
}

void DeviceService::whenRowCreated(QObject *context, std::function<void()> callback)
{
    // A listener is kept until its context is destroyed, and each successful registration calls
    // every listener whose context still lives.
    rowCreated_.emplace_back(context, std::move(callback));
}

QCoro::Task<> DeviceService::updateDevice(QString id, bool pushEnabled, std::optional<QString> name,
                                          std::optional<QString> shortName, std::optional<QString> icon,
                                          std::optional<QColor> color)
{
    SupabaseService &session = SupabaseService::instance();
    // Without a user, nothing is sent and no error is raised.
    if (!session.currentUser())
        co_return;
    const QJsonValue answer = co_await session.client().rpc(
        col("dud_update_device"), updateParams(id, pushEnabled, name, shortName, icon, color));
    // Anything but an object whose success field is exactly true fails, including a success of 1
    // or of the text "true".
    if (!answer.isObject() || answer.toObject().value(col("success")) != QJsonValue(true))
        throw ServiceError(col("Failed to update device: Invalid response"));
    // Only the list is dropped; the registration answer does not depend on these fields.
    devices_.clear();
}

QCoro::Task<> DeviceService::deleteDevice(QString id)
{
    SupabaseService &session = SupabaseService::instance();
    const auto user = session.currentUser();
    if (!user)
        co_return;
    // The user_id filter limits the delete to the signed-in user's rows.
    co_await session.client().from(col("devices")).remove().eq(col("id"), id).eq(col("user_id"), user->id()).execute();
    devices_.clear();
    // The removed row may have been this computer's.
    registration_.clear();
}

// ---- encodings -----------------------------------------------------------

QString DeviceService::encodeColor(const QColor &color)
{
    // Gives the ARGB value as eight zero-padded lower-case hex digits: opaque red is "ffff0000"
    // and fully transparent black is "00000000".
    return QStringLiteral("%1").arg(color.rgba(), 8, 16, QLatin1Char('0'));
}

std::optional<QColor> DeviceService::decodeColor(const QString &text)
{
    bool ok = false;
    // toUInt fails for text that is not hexadecimal and for values above 32 bits, and both cases
    // give none, as empty text does.
    const quint32 value = text.toUInt(&ok, 16);
    if (text.isEmpty() || !ok)
        return std::nullopt;
    return QColor::fromRgba(value);
}

const QStringList &DeviceService::iconNames()
{
    return device_icons::iconNames();
}

QString DeviceService::iconNameForWriting(const QString &icon)
{
    // Falls back to "phone_iphone" for anything outside the vocabulary, unlike updateDevice, which
    // sends the icon unchanged.
    return device_icons::setupIconName(icon);
}

void DeviceService::setIdentitySourcesForTest(DeviceIdentitySources sources)
{
    sources_ = std::move(sources);
    // The cached identifier and fingerprint came from the old sources, so they are cleared.
    clearDeviceIdCache();
}

void DeviceService::resetForTest()
{
    clearDeviceIdCache();
    sources_ = {};
    devices_.clear();
    registration_.clear();
}

} // namespace quorvel
