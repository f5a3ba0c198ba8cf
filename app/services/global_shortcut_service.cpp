/*
 * Keeps the open_app and open_send hot keys registered with the platform backend and in step with
 * the preference store. loadSettings fills the member fields; registerHotKeys turns each enabled
 * field into a HotKey through parseShortcut; saveSettings writes the fields back after each
 * accepted change. Every setter changes a field, registers again while the feature is on, puts
 * back the old value when registering fails, and saves only on success. Presses reach onAction,
 * which drops quick repeats before it emits actionPressed. Suspending removes all registrations
 * until resumeRegistrations.
 */
#include "global_shortcut_service.h"

#include <QHash>
#include <QJSEngine>
#include <QUuid>

#include <stdexcept>

#include "providers/preference_store.h"
#include "utils/clock.h"

namespace quorvel {

namespace {

const QString kEnabledKey = QStringLiteral("global_shortcut_enabled");
const QString kOpenAppKeysKey = QStringLiteral("global_shortcut_open_app_keys");
const QString kOpenSendKeysKey = QStringLiteral("global_shortcut_open_send_keys");
const QString kOpenAppEnabledKey = QStringLiteral("global_shortcut_open_app_enabled");
const QString kOpenSendEnabledKey = QStringLiteral("global_shortcut_open_send_enabled");

// Expects a lowercased, trimmed word; cmd and meta both give the Meta modifier.
std::optional<Qt::KeyboardModifier> modifierFor(const QString &word)
{
    if (word == QLatin1String("ctrl"))
        return Qt::ControlModifier;
    if (word == QLatin1String("alt"))
        return Qt::AltModifier;
    if (word == QLatin1String("shift"))
        return Qt::ShiftModifier;
    if (word == QLatin1String("cmd") || word == QLatin1String("meta"))
        return Qt::MetaModifier;
    return std::nullopt;
}

std::optional<Qt::Key> keyFor(const QString &word)
{
    // A single letter maps by its offset from Key_A, since Qt's letter keys are consecutive: "c"
    // gives Key_A + 2, which is Key_C.
    if (word.size() == 1 && word.at(0) >= QLatin1Char('a') && word.at(0) <= QLatin1Char('z'))
        return Qt::Key(Qt::Key_A + (word.at(0).unicode() - 'a'));
    // The table is built once, on first use. It has no digits or punctuation, so a key such as "1"
    // is not recognised.
    static const QHash<QString, Qt::Key> named = [] {
        QHash<QString, Qt::Key> keys{
            {QStringLiteral("space"), Qt::Key_Space},       {QStringLiteral("enter"), Qt::Key_Return},
            {QStringLiteral("tab"), Qt::Key_Tab},           {QStringLiteral("escape"), Qt::Key_Escape},
            {QStringLiteral("backspace"), Qt::Key_Backspace}, {QStringLiteral("delete"), Qt::Key_Delete},
            {QStringLiteral("home"), Qt::Key_Home},         {QStringLiteral("end"), Qt::Key_End},
            {QStringLiteral("pageup"), Qt::Key_PageUp},     {QStringLiteral("pagedown"), Qt::Key_PageDown},
            {QStringLiteral("up"), Qt::Key_Up},             {QStringLiteral("down"), Qt::Key_Down},
            {QStringLiteral("left"), Qt::Key_Left},         {QStringLiteral("right"), Qt::Key_Right},
        };
        // Keys f1 to f12 map by offset from Key_F1: "f5" gives Key_F1 + 4.
        for (int i = 1; i <= 12; ++i)
            keys.insert(QStringLiteral("f%1").arg(i), Qt::Key(Qt::Key_F1 + i - 1));
        return keys;
    }();
    const auto it = named.constFind(word);
    if (it == named.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace

GlobalShortcutService &GlobalShortcutService::instance()
{
    static GlobalShortcutService *service = new GlobalShortcutService;
    return *service;
}

GlobalShortcutService *GlobalShortcutService::create(QQmlEngine *, QJSEngine *)
{
    // C++ ownership stops the QML engine from deleting the shared instance when it lets go of it.
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

QString GlobalShortcutService::formatShortcutForDisplay(const QString &keys)
{
    // Each part is trimmed and uppercased: "ctrl+ shift+t" becomes "CTRL + SHIFT + T".
    QStringList parts;
    for (const QString &part : keys.split(QLatin1Char('+')))
        parts << part.trimmed().toUpper();
    return parts.join(QStringLiteral(" + "));
}

QStringList GlobalShortcutService::getSuggestedShortcuts()
{
    return {QStringLiteral("ctrl+shift+t"), QStringLiteral("ctrl+alt+t"), QStringLiteral("ctrl+shift+q"),
            QStringLiteral("ctrl+alt+q"),   QStringLiteral("ctrl+shift+a"), QStringLiteral("ctrl+alt+a"),
            QStringLiteral("alt+space"),    QStringLiteral("ctrl+space")};
}

bool GlobalShortcutService::isValidShortcut(const QString &keys)
{
    if (keys.isEmpty())
        return false;
    // Case does not matter. A shortcut needs at least two parts, a known key last, and only
    // modifier words before it: "Shift+Ctrl+F5" passes, "ctrl+a+b" fails because a is not a
    // modifier, and "ctrl+" fails on its empty key.
    const QStringList parts = keys.toLower().split(QLatin1Char('+'));
    if (parts.size() < 2 || !keyFor(parts.constLast().trimmed()))
        return false;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (!modifierFor(parts.at(i).trimmed()))
            return false;
    }
    return true;
}

std::optional<HotKey> GlobalShortcutService::parseShortcut(const QString &keys)
{
    // Looser than isValidShortcut: unknown words before the key are skipped. It fails only when
    // the key is unknown or no modifier is left, so "foo+t" gives nothing while "foo+ctrl+t" gives
    // ctrl+T.
    const QStringList parts = keys.toLower().split(QLatin1Char('+'));
    if (parts.size() < 2)
        return std::nullopt;
    const std::optional<Qt::Key> key = keyFor(parts.constLast().trimmed());
    if (!key)
        return std::nullopt;
    Qt::KeyboardModifiers modifiers;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (const auto modifier = modifierFor(parts.at(i).trimmed()))
            modifiers |= *modifier;
    }
    if (!modifiers)
        return std::nullopt;
    // Each parse makes a new identifier, so the same keys parsed twice carry different ids.
    return HotKey{*key, modifiers, QUuid::createUuid().toString(QUuid::WithoutBraces)};
}

GlobalHotKeys *GlobalShortcutService::platform() const
{
    // A test override wins even when it is null; otherwise the platform backend is used, which may
    // also be null.
    return platformOverridden_ ? platformOverride_ : platformGlobalHotKeys();
}

PreferenceStore &GlobalShortcutService::store() const { return store_ ? *store_ : PreferenceStore::app(); }

void GlobalShortcutService::loadSettings()
{
    PreferenceStore &prefs = store();
    // When a key is absent, the feature is off, the keys are ctrl+shift+t and ctrl+shift+s, and
    // both kinds are off.
    enabled_ = prefs.readBool(kEnabledKey, false);
    openAppKeys_ = prefs.readString(kOpenAppKeysKey).value_or(QStringLiteral("ctrl+shift+t"));
    openSendKeys_ = prefs.readString(kOpenSendKeysKey).value_or(QStringLiteral("ctrl+shift+s"));
    openAppEnabled_ = prefs.readBool(kOpenAppEnabledKey, false);
    openSendEnabled_ = prefs.readBool(kOpenSendEnabledKey, false);
    emit configurationChanged();
}

void GlobalShortcutService::saveSettings()
{
    PreferenceStore &prefs = store();
    // The && chain stops at the first write that fails, and the keys after it keep their stored
    // values.
    const bool written = prefs.writeBool(kEnabledKey, enabled_) && prefs.writeString(kOpenAppKeysKey, openAppKeys_)
                         && prefs.writeString(kOpenSendKeysKey, openSendKeys_)
                         && prefs.writeBool(kOpenAppEnabledKey, openAppEnabled_)
                         && prefs.writeBool(kOpenSendEnabledKey, openSendEnabled_);
    // This is emitted before the failure is thrown, so views read the fields again even when
    // saving failed.
    emit configurationChanged();
    if (!written)
        throw std::runtime_error("the hot-key settings could not be saved");
}

void GlobalShortcutService::unregisterHotKeys()
{
    if (GlobalHotKeys *hotKeys = platform()) {
        try {
            hotKeys->unregisterAll();
        } catch (...) {
        }
    }
}

bool GlobalShortcutService::registerHotKeys()
{
    GlobalHotKeys *hotKeys = platform();
    // With no backend there is nothing to register, and that counts as success.
    if (!hotKeys)
        return true;
    try {
        // Earlier registrations are cleared first, so calling this again leaves no old keys
        // behind.
        unregisterHotKeys();
        if (suspended_)
            return true; // registered again when the editor resumes
        bool ok = true;
        // A kind that is off is skipped. A kind whose keys fail to parse, or that the backend
        // refuses, clears ok, but the other kind is still tried.
        const auto add = [&](bool on, const QString &keys, const QString &action) {
            if (!on)
                return;
            const std::optional<HotKey> hotKey = parseShortcut(keys);
            if (!hotKey || !hotKeys->registerHotKey(*hotKey, [this, action] { onAction(action); }))
                ok = false;
        };
        add(openAppEnabled_, openAppKeys_, QStringLiteral("open_app"));
        add(openSendEnabled_, openSendKeys_, QStringLiteral("open_send"));
        return ok;
    } catch (...) {
        // An exception anywhere above is reported as success.
        return true;
    }
}

void GlobalShortcutService::onAction(const QString &action)
{
    // Time passed, not the wall clock: set back, the clock would silence
    // every press until it caught up again.
    const qint64 now = Clock::monotonicMs();
    // A press of the same action within kRepeatMs of the last accepted press is dropped. A dropped
    // press does not move the timestamp, so the window runs from the last press that got through.
    // A different action passes at once.
    if (action == lastAction_ && lastActionMs_ && now - *lastActionMs_ < kRepeatMs)
        return;
    lastAction_ = action;
    lastActionMs_ = now;
    emit actionPressed(action);
}

QCoro::Task<> GlobalShortcutService::initialize()
{
    if (initialized_)
        co_return;
    // The flag is set before loading, so a later call does not run the load again, even when it
    // failed.
    initialized_ = true;
    try {
        loadSettings();
        if (enabled_)
            registerHotKeys();
    } catch (...) {
    }
    co_return;
}

QCoro::Task<bool> GlobalShortcutService::setEnabled(bool value)
{
    try {
        if (value) {
            // Enabling registers first; when that fails, enabled_ stays as it was and nothing is
            // saved.
            if (!registerHotKeys())
                co_return false;
            enabled_ = true;
        } else {
            unregisterHotKeys();
            enabled_ = false;
        }
        // A failed save is caught below and gives false, though enabled_ and the registrations
        // have already changed.
        saveSettings();
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> GlobalShortcutService::setShortcutEnabled(QString kind, bool value)
{
    // Any kind other than open_send selects the open_app flag.
    bool &flag = kind == QLatin1String("open_send") ? openSendEnabled_ : openAppEnabled_;
    const bool previous = flag;
    flag = value;
    if (enabled_) {
        unregisterHotKeys();
        if (!registerHotKeys()) {
            // The flag is put back and the previous set registered again. configurationChanged
            // lets views drop the refused value, and nothing is saved.
            flag = previous;
            registerHotKeys();
            emit configurationChanged();
            co_return false;
        }
    }
    saveSettings(); // a store failure reaches the caller
    co_return true;
}

// field points at openAppKeys_ or openSendKeys_, chosen by the two public setters below.
QCoro::Task<bool> GlobalShortcutService::setShortcut(QString *field, QString keys)
{
    try {
        // Keys that fail the stricter isValidShortcut change nothing, so parseShortcut later sees
        // only well-formed keys.
        if (!isValidShortcut(keys))
            co_return false;
        const QString previous = *field;
        *field = keys;
        if (enabled_) {
            unregisterHotKeys();
            if (!registerHotKeys()) {
                *field = previous;
                registerHotKeys();
                emit configurationChanged();
                co_return false;
            }
        }
        saveSettings();
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> GlobalShortcutService::setOpenAppShortcut(QString keys) { return setShortcut(&openAppKeys_, keys); }
QCoro::Task<bool> GlobalShortcutService::setOpenSendShortcut(QString keys) { return setShortcut(&openSendKeys_, keys); }

void GlobalShortcutService::suspendRegistrations()
{
    // Repeated calls do nothing. While suspended_ is set, registerHotKeys registers nothing and
    // still reports success.
    if (suspended_)
        return;
    suspended_ = true;
    unregisterHotKeys();
}

QCoro::Task<> GlobalShortcutService::resumeRegistrations()
{
    if (!suspended_)
        co_return;
    suspended_ = false;
    // Changes made while suspended are registered here, but only when the feature is on.
    if (enabled_)
        registerHotKeys();
}

void GlobalShortcutService::setPlatformForTest(GlobalHotKeys *platform, bool obtainable)
{
    platformOverridden_ = true;
    // When the backend is not obtainable, platform() gives null, so registering reports success
    // and unregistering does nothing.
    platformOverride_ = obtainable ? platform : nullptr;
}

void GlobalShortcutService::resetForTest()
{
    // Unregisters through the current backend before the override is cleared; the values set below
    // match loadSettings' defaults.
    unregisterHotKeys();
    enabled_ = false;
    openAppKeys_ = QStringLiteral("ctrl+shift+t");
    openSendKeys_ = QStringLiteral("ctrl+shift+s");
    openAppEnabled_ = openSendEnabled_ = false;
    initialized_ = false;
    lastAction_.clear();
    lastActionMs_.reset();
    platformOverridden_ = false;
    platformOverride_ = nullptr;
    store_ = nullptr;
    suspended_ = false;
}

} // namespace quorvel
