/*
 * Backs the device-setup page. loadDeviceInfo fills the detected-device card and, from the same
 * map, seeds the name, pictogram and colour through the static suggestion rules, while the QML
 * fields write back through setters that clamp or filter their input. registerDevice checks the
 * name and short name, then runs registerNow detached: it logs the session state through
 * checkSession and calls the device service. On a failure whose text isTokenFailure recognises, it
 * forces one refresh and retries with the fields read afresh. Success ends in redirect, which goes
 * to the dashboard unless the test seam answers instead. loadDeviceInfo and registerNow hold a
 * QPointer to the state and touch no member once it is gone.
 */
#include "device_setup_screen.h"

#include "i18n/localization.h"
#include "services/auth_refresh.h"
#include "services/device_icons.h"
#include "services/device_service.h"
#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"
#include "ui/screens/recipients_support.h"
#include "utils/clock.h"
#include "utils/detach.h"

#include <supabase/client.h>
#include <supabase/errors.h>

#include <QPointer>

namespace quorvel {

namespace {

// A function-local static, so the test seam is one for every DeviceSetupState; while it is empty,
// redirect() navigates for real.
std::function<bool()> &redirectOverride()
{
    static std::function<bool()> redirect;
    return redirect;
}

// Names the kind of a captured failure for the registration log by rethrowing it: the library's
// own exceptions give their typeName(), other standard exceptions "Exception", anything else
// "unknown". Called only with a captured, non-null exception, as a null pointer may not be
// rethrown.
QString failureTypeName(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const supabase::Exception &error) {
        return error.typeName();
    } catch (const std::exception &) {
        return QStringLiteral("Exception");
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

void log(const QString &message) { DiagnosticLog::write(message); }

QString key(const char *name) { return QString::fromLatin1(name); }

} // namespace

DeviceSetupState::DeviceSetupState(QObject *parent) : QObject(parent) {}

QColor DeviceSetupState::blue() { return QColor::fromRgba(device_icons::kBlue); }
QColor DeviceSetupState::green() { return QColor::fromRgba(device_icons::kGreen); }

// The seam stays set for all later instances until an empty function is stored again.
void DeviceSetupState::setRedirectForTest(std::function<bool()> redirect) { redirectOverride() = std::move(redirect); }

// ---- fields --------------------------------------------------------------

void DeviceSetupState::setDeviceName(const QString &name)
{
    // At most 50 characters are kept, so a longer paste is cut; a value whose cut form equals the
    // current name emits nothing.
    const QString kept = name.left(50);
    if (kept == deviceName_)
        return;
    deviceName_ = kept;
    emit fieldsChanged();
}

void DeviceSetupState::setShortName(const QString &text)
{
    const QString kept = device_icons::filterShortName(text);
    // Emitted also when the filter changed nothing of the old value, so a
    // field holding the dropped characters is set back.
    shortName_ = kept;
    emit fieldsChanged();
}

void DeviceSetupState::setSelectedIcon(const QString &icon)
{
    if (icon == selectedIcon_)
        return;
    selectedIcon_ = icon;
    emit fieldsChanged();
}

void DeviceSetupState::setSelectedColor(const QColor &color)
{
    if (color == selectedColor_)
        return;
    selectedColor_ = color;
    emit fieldsChanged();
}

QVariantList DeviceSetupState::iconChoices() const
{
    QVariantList out;
    // Each choice becomes an {icon, labelKey} record; the label key is passed on as it is, not
    // translated here.
    for (const auto &choice : device_icons::setupIconChoices())
        out.append(QVariantMap{{key("icon"), choice.pictogram}, {key("labelKey"), choice.labelKey}});
    return out;
}

QVariantList DeviceSetupState::palette() const { return devicePaletteColors(); }

QVariantList DeviceSetupState::detectedRows() const
{
    // Empty both before the load ends and after a failed load, since a failure leaves deviceInfo_
    // empty.
    if (!isDeviceInfoLoaded_ || deviceInfo_.isEmpty())
        return {};
    // Gives the first non-empty value among the keys in order, else the translated fallback; for
    // the brand row "brand" wins over "manufacturer".
    const auto first = [this](std::initializer_list<const char *> keys, const char *fallbackKey) {
        for (const char *k : keys) {
            const QString value = deviceInfo_.value(key(k));
            if (!value.isEmpty())
                return value;
        }
        return quorvel::tr(key(fallbackKey));
    };
    // A bare version ("12") says little without the system it belongs to.
    const auto system = [&] {
        // "system_version" is tried before "version": name "Linux" with only version "6" gives
        // "Linux 6", a version without a name is shown bare, and neither gives the translated
        // unknown text.
        const QString name = deviceInfo_.value(key("system_name"));
        QString version = deviceInfo_.value(key("system_version"));
        if (version.isEmpty())
            version = deviceInfo_.value(key("version"));
        if (name.isEmpty())
            return version.isEmpty() ? quorvel::tr(key("client_custom.friends.unknown")) : version;
        return version.isEmpty() ? name : name + QLatin1Char(' ') + version;
    };
    // Labels are translated at each call, so a rebuilt list follows the current language.
    const auto row = [](const char *labelKey, const QString &value) {
        return QVariant(QVariantMap{{key("label"), quorvel::tr(key(labelKey))}, {key("value"), value}});
    };
    return {
        row("client_custom.device_setup.label_name", first({"device_name"}, "client_custom.device_setup.unknown_device")),
        row("client_custom.device_setup.label_model", first({"model"}, "client_custom.friends.unknown")),
        row("client_custom.device_setup.label_brand", first({"brand", "manufacturer"}, "client_custom.friends.unknown")),
        row("client_custom.device_setup.label_system", system()),
    };
}

// ---- suggestions ---------------------------------------------------------

QString DeviceSetupState::defaultDeviceName(const DeviceInfo &info)
{
    // An empty map, as after a failed load, yields the generic "my device" text.
    if (info.isEmpty())
        return quorvel::tr(key("client_custom.device_setup.my_device"));
    const QString name = info.value(key("device_name"));
    const QString model = info.value(key("model"));
    QString brand = info.value(key("brand"));
    if (brand.isEmpty())
        brand = info.value(key("manufacturer"));
    // A name equal to the translated unknown-device text counts as no name. Then brand "B" with
    // model "M" gives "B M", a model alone is used bare, a brand alone goes into the brand_device
    // template, and nothing gives the generic text; manufacturer stands in for a missing brand.
    if (!name.isEmpty() && name != quorvel::tr(key("client_custom.device_setup.unknown_device")))
        return name;
    if (!brand.isEmpty() && !model.isEmpty())
        return brand + QLatin1Char(' ') + model;
    if (!model.isEmpty())
        return model;
    if (!brand.isEmpty())
        return quorvel::tr(key("client_custom.device_setup.brand_device"), {brand});
    return quorvel::tr(key("client_custom.device_setup.my_device"));
}

QString DeviceSetupState::suggestedIcon(const DeviceInfo &info)
{
    // Empty info gives the same pictogram as the field's initial value.
    if (info.isEmpty())
        return key("phone_iphone");
    // All matching is on lowercase substrings and the first rule that fits wins, so the order of
    // the checks below decides the result.
    const QString system = info.value(key("system_name")).toLower();
    const QString model = info.value(key("model")).toLower();
    const QString brand = info.value(key("brand")).toLower();
    auto has = [](const QString &text, const char *part) { return text.contains(QLatin1String(part)); };
    // This computer describes itself with a form factor: it is a computer
    // whatever its maker also builds (a Samsung or Apple laptop is no phone).
    // The suggestion is one of the page's tiles, so it shows as chosen: a
    // portable one is the Apple or the plain laptop, anything else the
    // desktop ("PC"), an Apple desktop too, as no tile shows one.
    const QString formFactor = info.value(key("form_factor"));
    if (!formFactor.isEmpty()) {
        if (formFactor != QLatin1String("laptop"))
            return key("desktop_windows");
        return has(brand, "apple") || has(model, "mac") ? key("laptop_mac") : key("laptop_windows");
    }
    // Under the iOS or Apple rule a Mac model still becomes laptop_mac; the "mac" test already
    // covers "macbook".
    if (has(system, "ios") || has(brand, "apple")) {
        if (has(model, "macbook") || has(model, "mac"))
            return key("laptop_mac");
        return has(model, "ipad") ? key("tablet_mac") : key("phone_iphone");
    }
    // A brand named here counts as Android even when system_name is empty; a model containing
    // "tab" picks the tablet.
    if (has(system, "android") || has(brand, "samsung") || has(brand, "poco") || has(brand, "xiaomi"))
        return has(model, "tab") ? key("tablet_android") : key("phone_android");
    if (has(system, "macos") || has(model, "mac"))
        return key("laptop_mac");
    // Windows gets the desktop unless the model mentions a laptop or notebook (model "Notebook 14"
    // gives laptop_windows); anything unmatched gets the phone pictogram, as empty info does.
    if (has(system, "windows") || has(model, "windows"))
        return has(model, "laptop") || has(model, "notebook") ? key("laptop_windows") : key("desktop_windows");
    return key("phone_iphone");
}

QColor DeviceSetupState::suggestedColor(const DeviceInfo &info)
{
    // Green only for the Android group of the icon rule; every other case, empty info included, is
    // blue.
    if (info.isEmpty())
        return blue();
    const QString system = info.value(key("system_name")).toLower();
    const QString brand = info.value(key("brand")).toLower();
    if (system.contains(QLatin1String("ios")) || brand.contains(QLatin1String("apple")))
        return blue();
    if (system.contains(QLatin1String("android")) || brand.contains(QLatin1String("samsung"))
        || brand.contains(QLatin1String("poco")) || brand.contains(QLatin1String("xiaomi")))
        return green();
    return blue();
}

// Case-insensitive substring test: texts such as "JWT expired" or "PGRST303" count, while a
// message naming none of the four words does not.
bool DeviceSetupState::isTokenFailure(const QString &failureText)
{
    const QString lower = failureText.toLower();
    for (const char *word : {"jwt", "expired", "unauthorized", "pgrst303"}) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

// ---- information load ----------------------------------------------------

void DeviceSetupState::start()
{
    // A second call does nothing, so the suggestions are applied at most once per object.
    if (started_)
        return;
    started_ = true;
    runDetached(loadDeviceInfo(), key("device information"), DetachedFailure::LogOnly);
}

QCoro::Task<> DeviceSetupState::loadDeviceInfo()
{
    // Failures are swallowed: the object still ends up loaded with empty info, so the page stops
    // waiting and the card stays hidden.
    QPointer<DeviceSetupState> self(this);
    DeviceInfo info;
    bool loaded = false;
    try {
        info = co_await DeviceService::instance().getDeviceInfo();
        loaded = true;
    } catch (...) {
    }
    // The page may have been closed while the service answered.
    if (!self)
        co_return;
    isDeviceInfoLoaded_ = true;
    if (loaded) {
        deviceInfo_ = info;
        // A name typed meanwhile stays; the pictogram and colour follow the suggestion.
        if (deviceName_.isEmpty())
            deviceName_ = defaultDeviceName(info).left(50);
        selectedIcon_ = suggestedIcon(info);
        selectedColor_ = suggestedColor(info);
        emit fieldsChanged();
    }
    // Emitted on both roads so isDeviceInfoLoaded and detectedRows are read again even when the
    // load failed.
    emit deviceInfoChanged();
}

// ---- registration --------------------------------------------------------

void DeviceSetupState::registerDevice()
{
    // Checks run in order and stop at the first, so the name warning shows before the short-name
    // one; whitespace-only fields count as empty.
    if (deviceName_.trimmed().isEmpty()) {
        DialogHost::instance().showWarning(quorvel::tr(key("devices.enter_device_name")));
        return;
    }
    if (shortName_.trimmed().isEmpty()) {
        DialogHost::instance().showWarning(quorvel::tr(key("client_custom.device_setup.enter_short_name_toast")));
        return;
    }
    // A press while a registration runs is dropped after the checks, so it may still show a
    // warning but never starts a second request.
    if (isRegistering_)
        return;
    setRegistering(true);
    // Failures escaping registerNow are only logged; registerNow handles the expected ones itself.
    runDetached(registerNow(), key("device registration"), DetachedFailure::LogOnly);
}

QCoro::Task<> DeviceSetupState::checkSession()
{
    // Diagnostic only: it logs and at most refreshes, throws nothing out, and registration goes
    // ahead whatever it finds.
    try {
        SupabaseService &session = SupabaseService::instance();
        const auto user = session.currentUser();
        log(key("Current user: ") + (user && !user->id().isEmpty() ? user->id() : key("null")));
        // Only a masked form of the address goes to the log, as the sign-in screens write it.
        log(key("User email: ") + (user && !user->email().isEmpty() ? maskEmail(user->email()) : key("null")));
        const auto &current = session.client().auth().currentSession();
        if (!current) {
            log(key("❌ ERROR: No session found! User needs to re-login."));
            co_return;
        }
        // An expiresAt of 0 is treated as unknown and logged as null. Minutes are truncated by
        // integer division: 299 seconds left gives 4 and triggers a refresh, and an already
        // expired session gives zero or less and does too.
        const bool hasExpiry = current->expiresAt != 0;
        const qint64 minutes = hasExpiry ? (current->expiresAt - Clock::nowSeconds()) / 60 : 0;
        log(key("Session exists: true"));
        log(key("Session expires at: ")
            + (hasExpiry ? QDateTime::fromSecsSinceEpoch(current->expiresAt).toString(key("yyyy-MM-ddTHH:mm:ss.zzz")) : key("null")));
        log(key("Time until expiry: ") + (hasExpiry ? QString::number(minutes) : key("null")) + key(" minutes"));
        if (hasExpiry && minutes < 5) {
            log(key("⚠️ WARNING: Session expires soon! Attempting to refresh..."));
            try {
                // A refresh failure is logged only and does not stop the registration.
                const auto refreshed = co_await AuthRefreshGuard::refreshIfAllowed(&session.client());
                log(key("Session refresh result: ") + (refreshed.session ? key("success") : key("failed")));
            } catch (...) {
                log(key("❌ Session refresh failed: ") + failureText(std::current_exception()));
            }
        }
    } catch (...) {
        log(key("Error checking session: ") + failureText(std::current_exception()));
    }
}

void DeviceSetupState::redirect()
{
    // Uses the test seam when set, otherwise replaces the route with the dashboard; both answer
    // whether navigation happened.
    const auto attempt = [] {
        if (redirectOverride())
            return redirectOverride()();
        return Navigator::instance().replace(key("/dashboard"));
    };
    // A refused first attempt is tried once more; the second answer is not checked.
    if (!attempt())
        attempt();
}

QCoro::Task<> DeviceSetupState::registerNow()
{
    QPointer<DeviceSetupState> self(this);
    // Set here as well so a direct call also shows busy; when registerDevice already set it, the
    // equal value emits nothing.
    setRegistering(true);
    // Reads the fields at each call, trimmed, with the pictogram turned into its stored name, so
    // the retry below sends what the fields hold by then.
    const auto values = [this] {
        return std::tuple{deviceName_.trimmed(), shortName_.trimmed(), device_icons::setupIconName(selectedIcon_),
                          selectedColor_};
    };
    const auto [name, shortName, icon, color] = values();
    log(key("========== STARTING DEVICE REGISTRATION =========="));
    log(key("Device name: ") + name);
    log(key("Short name: ") + shortName);
    log(key("Icon: ") + icon);
    log(key("Color: ") + QString::number(color.rgba(), 16));

    // Runs before the first attempt and may refresh a session close to expiry.
    co_await checkSession();

    std::exception_ptr first;
    try {
        log(key("Calling DeviceService().registerCurrentDevice..."));
        co_await DeviceService::instance().registerCurrentDevice(name, shortName, icon, color);
        log(key("✅ Device registration successful, redirecting..."));
        // Navigates only while the page object lives.
        if (self)
            redirect();
    } catch (...) {
        first = std::current_exception();
    }

    if (first) {
        const QString firstText = failureText(first);
        log(key("❌ Device registration failed: Error: ") + firstText + key(", type: ") + failureTypeName(first));
        log(key("Stack trace: (not available)"));
        bool recovered = false;
        // Only token-like failures get the refresh and retry; any other failure goes straight to
        // the error message.
        if (isTokenFailure(firstText)) {
            log(key("🔴 JWT EXPIRATION ERROR DETECTED!"));
            log(key("Attempting to refresh session and retry..."));
            try {
                // A forced refresh, passing true where checkSession's call passes nothing.
                const auto refreshed =
                    co_await AuthRefreshGuard::refreshIfAllowed(&SupabaseService::instance().client(), true);
                // No retry when the refresh gave no session or the page was closed meanwhile;
                // recovered stays false.
                if (refreshed.session && self) {
                    log(key("Session refreshed successfully, retrying registration..."));
                    // The fields as they stand now, not as they stood at the first try.
                    const auto [name2, shortName2, icon2, color2] = values();
                    co_await DeviceService::instance().registerCurrentDevice(name2, shortName2, icon2, color2);
                    log(key("✅ Retry successful after session refresh!"));
                    recovered = true;
                    if (self)
                        redirect();
                }
            } catch (...) {
                // A failing retry is logged with its own text, but the message below still quotes
                // the first failure.
                log(key("❌ Retry after refresh failed: ") + failureText(std::current_exception()));
            }
        }
        // Shown when the failure was not a token one, or its refresh or retry did not succeed, and
        // only while the page lives.
        if (!recovered && self) {
            log(key("Other exception, showing snackbar"));
            DialogHost::instance().showError(quorvel::tr(key("client_custom.device_setup.failed_register"), {firstText}));
        }
    }
    // Cleared on every road, success included, so the button works again if the redirect was
    // refused.
    if (self)
        setRegistering(false);
    log(QString(48, QLatin1Char('=')));
}

void DeviceSetupState::setRegistering(bool busy)
{
    if (isRegistering_ == busy)
        return;
    isRegistering_ = busy;
    emit registeringChanged();
}

} // namespace quorvel
