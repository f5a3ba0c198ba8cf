/*
 * Holds the settings page's profile state. A load copies the shared snapshot into the fields and,
 * on any failure, falls back to what the session's user metadata holds; a save sends the names and
 * country by RPC, stores the answer as the new shared snapshot and applies it. The TOTP status can
 * be refreshed on its own, with a second RPC tried when the first throws. The card's initials and
 * name are recomputed only in redraw, so typing in the name fields does not change the card until
 * a load, save or country pick. The strict JSON readers throw ServiceError on a mistyped member,
 * sending a malformed answer down the failure path.
 */
#include "settings_screen.h"

#include "services/service_error.h"
#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/breakpoints.h"
#include "ui/dialog_host.h"
#include "ui/widgets/profile_completion.h"

#include <QJsonValue>
#include <QPointer>

namespace quorvel {

namespace {

// A snapshot member read as text: absent or null is the empty text, any
// other kind is a malformed snapshot.
QString textOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        throw ServiceError(QString::fromUtf8("Unexpected value for ") + key);
    return value.toString();
}

// Same rule as textOf for booleans: absent or null reads false, while a number or a string throws.
bool boolOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return false;
    if (!value.isBool())
        throw ServiceError(QString::fromUtf8("Unexpected value for ") + key);
    return value.toBool();
}

// An absent or null member gives an empty object, so reads from it return the empty text or false.
QJsonObject objectOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isObject())
        throw ServiceError(QString::fromUtf8("Unexpected value for ") + key);
    return value.toObject();
}

// Brace-initialised values are built outside the coroutines: GCC 12 fails
// on initializer lists inside a coroutine body.
QJsonObject statusParams() { return QJsonObject{{QString::fromUtf8("p_action"), QString::fromUtf8("status")}}; }

QJsonObject profileParams(const QString &first, const QString &last, const QString &country)
{
    return QJsonObject{{QString::fromUtf8("p_first_name"), first},
                       {QString::fromUtf8("p_last_name"), last},
                       {QString::fromUtf8("p_country"), country}};
}

QString profileError(const QString &text) { return trKey(QString::fromUtf8("settings.profile_error"), {text}); }

} // namespace

// Both card texts start empty and empty names produce empty texts, so this first redraw emits
// nothing.
SettingsScreenState::SettingsScreenState(QObject *parent) : QObject(parent) { redraw(); }

const QStringList &SettingsScreenState::settingsCountries()
{
    // The profile dialog's list: a country chosen there is always one this
    // page can show and save back unchanged.
    static const QStringList countries = [] {
        QStringList names;
        for (const Country &country : ProfileCompletionController::countries())
            names << country.name;
        return names;
    }();
    return countries;
}

QString SettingsScreenState::normalizeCountry(const QString &country)
{
    return country.isEmpty() ? kDefaultCountry : country;
}

QStringList SettingsScreenState::countries() const
{
    // A stored name the list does not know (written by another client) is
    // offered too, so the field shows it and a save keeps it.
    if (settingsCountries().contains(selectedCountry_))
        return settingsCountries();
    // A stored name missing from the list becomes its first entry, ahead of the dialog's whole
    // list.
    return QStringList{selectedCountry_} + settingsCountries();
}

const QStringList &SettingsScreenState::referralOptions() { return ProfileCompletionController::referralOptions(); }

QString SettingsScreenState::initialsFor(const QString &firstName, const QString &lastName)
{
    if (firstName.isEmpty() && lastName.isEmpty())
        return {};
    // Whole characters: a name starting with a surrogate pair keeps both halves.
    auto first = [](const QString &name) {
        if (name.isEmpty())
            return QString();
        // For "anna" and "lee" this gives "AL"; a name whose first unit is a high surrogate
        // followed by another unit takes two units, and a lone trailing high surrogate takes one.
        const int n = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
        return name.left(n).toUpper();
    };
    return first(firstName) + first(lastName);
}

QString SettingsScreenState::fullNameFor(const QString &firstName, const QString &lastName)
{
    // Ann with an empty last name gives "Ann " with its trailing space; two empty names give " ",
    // which trims to blank and returns the empty text.
    const QString name = firstName + QLatin1Char(' ') + lastName;
    return name.trimmed().isEmpty() ? QString() : name;
}

bool SettingsScreenState::isCompactPage(qreal windowWidth) { return Breakpoints::isCompact(windowWidth); }

// A fixed limit of 600, independent of the page's compact breakpoint.
bool SettingsScreenState::isCompactField(qreal windowWidth) { return windowWidth <= 600; }

qreal SettingsScreenState::contentWidth(qreal windowWidth)
{
    // A 1400-wide window yields 1000; a compact window yields its own full width.
    return isCompactPage(windowWidth) ? windowWidth : qMin<qreal>(windowWidth, kMaxPageWidth);
}

int SettingsScreenState::pageMargin(qreal windowWidth) { return isCompactPage(windowWidth) ? 16 : 24; }

// Name setters notify the fields only; the card waits for the next redraw.
void SettingsScreenState::setFirstName(const QString &v)
{
    if (firstName_ == v)
        return;
    firstName_ = v;
    emit fieldsChanged();
}

void SettingsScreenState::setLastName(const QString &v)
{
    if (lastName_ == v)
        return;
    lastName_ = v;
    emit fieldsChanged();
}

void SettingsScreenState::setTotpEnabled(bool enabled)
{
    if (totpEnabled_ == enabled)
        return;
    totpEnabled_ = enabled;
    emit totpEnabledChanged();
}

void SettingsScreenState::redraw()
{
    const QString initials = initialsFor(firstName_, lastName_);
    const QString name = fullNameFor(firstName_, lastName_);
    // No cardChanged when neither text changed.
    if (initials == cardInitials_ && name == cardName_)
        return;
    cardInitials_ = initials;
    cardName_ = name;
    emit cardChanged();
}

void SettingsScreenState::start() { loadUserData(); }

void SettingsScreenState::loadUserData() { loadUserDataTask(); }
void SettingsScreenState::refreshMfaStatus() { refreshMfaStatusTask(); }
void SettingsScreenState::saveProfile() { saveProfileTask(); }

void SettingsScreenState::chooseCountry(const QString &country)
{
    if (country.isEmpty())
        return;
    // The redraw below runs even when the country is unchanged, since a pick is one of the moments
    // the card catches up with typed names.
    if (selectedCountry_ != country) {
        selectedCountry_ = country;
        emit fieldsChanged();
    }
    redraw();
}

void SettingsScreenState::applySnapshot(const QJsonObject &snapshot)
{
    // A missing user_data or security_data object reads as empty: blank names, the default country
    // and TOTP off.
    const QJsonObject user = objectOf(snapshot, QString::fromUtf8("user_data"));
    const QJsonObject security = objectOf(snapshot, QString::fromUtf8("security_data"));
    // Everything is read before anything is shown, so a malformed snapshot
    // leaves no half-filled page behind the fallback.
    const QString first = textOf(user, QString::fromUtf8("first_name"));
    const QString last = textOf(user, QString::fromUtf8("last_name"));
    const QString mail = textOf(user, QString::fromUtf8("email"));
    const QString heard = textOf(user, QString::fromUtf8("hear_about"));
    const QString country = normalizeCountry(textOf(user, QString::fromUtf8("country")));
    const bool totp = boolOf(security, QString::fromUtf8("totp_enabled"));
    firstName_ = first;
    lastName_ = last;
    email_ = mail;
    hearAbout_ = heard;
    selectedCountry_ = country;
    // One fieldsChanged covers all five fields; the TOTP status notifies separately. The caller
    // redraws the card.
    emit fieldsChanged();
    setTotpEnabled(totp);
}

void SettingsScreenState::applyMetadataFallback()
{
    const auto user = SupabaseService::instance().currentUser();
    // Without a session user the fields keep whatever they held.
    if (!user)
        return;
    const QJsonObject meta = user->userMetadata();
    auto text = [&](const char *key) {
        const QJsonValue v = meta.value(QLatin1String(key));
        return v.isString() ? v.toString() : QString();
    };
    firstName_ = text("first_name");
    lastName_ = text("last_name");
    hearAbout_ = text("hear_about");
    // The address comes from the session user itself, not from its metadata.
    email_ = user->email();
    // The metadata holds the country the profile dialog saved; the default
    // here would be written over it by the next save.
    selectedCountry_ = normalizeCountry(text("country"));
    emit fieldsChanged();
    redraw();
}

QCoro::Task<> SettingsScreenState::loadUserDataTask()
{
    // A second call during a load returns at once and does not wait for the running one.
    if (loading_)
        co_return;
    loading_ = true;
    emit loadingChanged();
    QPointer<SettingsScreenState> self(this);
    bool failed = false;
    try {
        const auto snapshot = co_await SupabaseService::getSharedSudData();
        if (!self)
            co_return;
        // A missing snapshot is handled like a thrown error, so it also reaches the metadata
        // fallback.
        if (!snapshot)
            throw ServiceError(QString::fromUtf8("Invalid SUD RPC response format"));
        applySnapshot(*snapshot);
        redraw();
    } catch (...) {
        failed = true;
    }
    // A destroyed page skips the fallback and the loading reset entirely.
    if (!self)
        co_return;
    // Silent: the page shows what the session knows of the user instead.
    if (failed)
        applyMetadataFallback();
    // Cleared on both the success and the fallback path.
    loading_ = false;
    emit loadingChanged();
}

QCoro::Task<> SettingsScreenState::refreshMfaStatusTask()
{
    QPointer<SettingsScreenState> self(this);
    bool fallBack = false;
    try {
        const QJsonValue answer = co_await SupabaseService::instance().client().rpc(
            QString::fromUtf8("sud_totp_management"), statusParams());
        if (!self)
            co_return;
        // A non-object answer changes nothing and does not trigger the fallback; an object lacking
        // totp_action reads as disabled.
        if (answer.isObject()) {
            const QJsonObject action = objectOf(answer.toObject(), QString::fromUtf8("totp_action"));
            setTotpEnabled(boolOf(action, QString::fromUtf8("enabled")));
        }
    } catch (...) {
        fallBack = true;
    }
    // The second read runs only after the first one threw.
    if (!fallBack || !self)
        co_return;
    try {
        const bool enabled = co_await SupabaseService::instance().fetchTotpEnabledViaRpc();
        if (self)
            setTotpEnabled(enabled);
    } catch (...) {
        // Both reads failed: the status stays as it was.
    }
}

void SettingsScreenState::applySaveAnswer(const QJsonObject &answer)
{
    const QJsonObject user = objectOf(answer, QString::fromUtf8("user_data"));
    const QJsonObject security = objectOf(answer, QString::fromUtf8("security_data"));
    const QString first = textOf(user, QString::fromUtf8("first_name"));
    const QString last = textOf(user, QString::fromUtf8("last_name"));
    // The save answer refreshes names, country and status; the address and referral field keep
    // their values.
    const QString country = textOf(user, QString::fromUtf8("country"));
    const bool totp = boolOf(security, QString::fromUtf8("totp_enabled"));
    firstName_ = first;
    lastName_ = last;
    selectedCountry_ = country.isEmpty() ? kDefaultCountry : country;
    emit fieldsChanged();
    setTotpEnabled(totp);
}

QCoro::Task<> SettingsScreenState::saveProfileTask()
{
    QPointer<SettingsScreenState> self(this);
    // Names go as typed: blanks are the user's to keep.
    const QJsonObject params = profileParams(firstName_, lastName_, selectedCountry_);
    try {
        const QJsonValue answer =
            co_await SupabaseService::instance().client().rpc(QString::fromUtf8("sud_update"), params);
        if (!answer.isObject())
            throw ServiceError(QString::fromUtf8("Invalid SUD Update RPC response format"));
        // The answer has the snapshot's shape: keep it, so the page opened
        // again (or reset) shows what was saved rather than a stale copy.
        SupabaseService::instance().setSharedSudData(answer.toObject());
        if (!self)
            co_return;
        applySaveAnswer(answer.toObject());
        redraw();
        DialogHost::instance().showSuccess(trKey(QString::fromUtf8("settings.profile_updated")));
    } catch (...) {
        // The failure text is computed either way; the error dialog opens only while the page
        // exists.
        const QString text = failureText(std::current_exception());
        if (self)
            DialogHost::instance().showError(profileError(text));
    }
}

} // namespace quorvel
