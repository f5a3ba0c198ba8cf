/*
 * Holds the theme mode, resolves it to dark or light against an optional desktop scheme, and
 * persists it as text in a preference store. The stored mode is read one event-loop turn after the
 * first build, so callers see System first and then a themeModeChanged once the store says
 * otherwise. Every path that can change the answer compares with lastDark_, so darkChanged fires
 * only on a real flip.
 */
#include "theme_provider.h"

#include "shell_seams.h"

#include <QJSEngine>
#include <QTimer>

#include "preference_store.h"
#include "system_color_scheme.h"

namespace quorvel {

ThemeProvider::ThemeProvider(QObject *parent) : QObject(parent) {}

ThemeProvider &ThemeProvider::instance()
{
    // Built once per process and never deleted; build schedules the read of the stored mode.
    static ThemeProvider *provider = [] {
        auto *p = new ThemeProvider(nullptr);
        p->build();
        return p;
    }();
    return *provider;
}

ThemeProvider *ThemeProvider::create(QQmlEngine *, QJSEngine *) { return sharedWithQml(instance()); }

void ThemeProvider::setSystemColorScheme(SystemColorScheme *scheme)
{
    // Only the previous scheme's connections to this object are dropped.
    if (scheme_)
        disconnect(scheme_, nullptr, this, nullptr);
    scheme_ = scheme;
    if (scheme_) {
        connect(scheme_, &SystemColorScheme::changed, this, [this] {
            const bool dark = isDark();
            if (dark != lastDark_) {
                lastDark_ = dark;
                emit darkChanged();
            }
        });
    }
    // Swapping schemes can flip the answer in System mode, so it is resolved again at once.
    const bool dark = isDark();
    if (dark != lastDark_) {
        lastDark_ = dark;
        emit darkChanged();
    }
}

PreferenceStore &ThemeProvider::store() const { return store_ ? *store_ : PreferenceStore::app(); }

ThemeProvider::ThemeMode ThemeProvider::build()
{
    if (!loadStarted_) {
        loadStarted_ = true;
        QTimer::singleShot(0, this, &ThemeProvider::loadThemeMode);
    }
    return System;
}

bool ThemeProvider::isDark() const
{
    if (mode_ == Dark)
        return true;
    if (mode_ == Light)
        return false;
    // System mode without a scheme counts as light.
    return scheme_ && scheme_->prefersDark();
}

ThemeProvider::ThemeMode ThemeProvider::parseStored(const QString &text)
{
    if (text == QLatin1String("light"))
        return Light;
    if (text == QLatin1String("dark"))
        return Dark;
    // Any other text, including "system" or a damaged value, falls back to System.
    return System;
}

QString ThemeProvider::storedText(ThemeMode mode)
{
    switch (mode) {
    case Light:
        return QStringLiteral("light");
    case Dark:
        return QStringLiteral("dark");
    case System:
        break;
    }
    return QStringLiteral("system");
}

ThemeProvider::ThemeMode ThemeProvider::next(ThemeMode mode)
{
    switch (mode) {
    case System:
        return Light;
    case Light:
        return Dark;
    case Dark:
        break;
    }
    return System;
}

void ThemeProvider::loadThemeMode()
{
    const std::optional<QString> stored = store().readString(kPreferenceKey);
    // Nothing stored keeps the current mode, which is System unless it was set earlier.
    if (!stored)
        return;
    const ThemeMode mode = parseStored(*stored);
    if (mode != mode_)
        setState(mode);
}

void ThemeProvider::setState(ThemeMode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    emit themeModeChanged();
    const bool dark = isDark();
    if (dark != lastDark_) {
        lastDark_ = dark;
        emit darkChanged();
    }
}

void ThemeProvider::setThemeMode(ThemeMode mode)
{
    setState(mode);
    // A store that cannot be written keeps the mode for this run only.
    store().writeString(kPreferenceKey, storedText(mode));
}

void ThemeProvider::toggleTheme() { setThemeMode(next(mode_)); }

} // namespace quorvel
