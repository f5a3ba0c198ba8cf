/*
 * Builds the two fixed themes and keeps the one in effect in a single AppTheme object. Each theme
 * is a table of named colour roles, a shared set of text styles and three corner radii. AppTheme
 * picks light or dark from ThemeProvider when it is first made, and again on every darkChanged.
 * Each time it replaces its whole data and emits changed, so every QML property bound to it reads
 * the new values. QML gets that same object through create.
 */
#include "app_theme.h"

#include "shell_seams.h"

#include <QJSEngine>

#include "providers/theme_provider.h"

namespace quorvel {

namespace {

// Builds the map that QML reads as AppTheme.text. Each style name maps to a map of size, weight
// and muted; for example, bodySmall gives {size: 12, weight: 400, muted: true}. Both themes call
// this function, so their text styles are the same.
QVariantMap textStyles()
{
    // name → [size, weight, muted]
    struct Row {
        const char *name;
        int size;
        int weight;
        bool muted;
    };
    static constexpr Row rows[] = {
        {"displayLarge", 32, 700, false},  {"displayMedium", 28, 700, false}, {"displaySmall", 24, 700, false},
        {"headlineLarge", 20, 600, false}, {"headlineMedium", 18, 600, false}, {"headlineSmall", 16, 600, false},
        {"titleLarge", 18, 600, false},    {"titleMedium", 16, 500, false},    {"titleSmall", 14, 500, false},
        {"bodyLarge", 16, 400, false},     {"bodyMedium", 14, 400, false},     {"bodySmall", 12, 400, true},
        {"labelLarge", 14, 500, false},    {"labelMedium", 12, 500, false},    {"labelSmall", 11, 500, true},
    };
    QVariantMap styles;
    for (const Row &row : rows)
        styles.insert(QLatin1String(row.name),
                      QVariantMap{{QStringLiteral("size"), row.size},
                                  {QStringLiteral("weight"), row.weight},
                                  {QStringLiteral("muted"), row.muted}});
    return styles;
}

// Takes the value as 0xAARRGGBB with alpha in the top byte, so the light theme's fieldFill of
// 0x00000000 is fully transparent.
QColor argb(quint32 value) { return QColor::fromRgba(value); }

} // namespace

ThemeData buildLightTheme()
{
    // The light theme keeps ThemeData's default radius of 4 for cards, dialogs and fields; only
    // the dark theme sets them to 12, 16 and 12.
    ThemeData t;
    t.dark = false;
    // The keys are the role names that views pass to color() or read from colors; a role left out
    // here reads as an invalid colour.
    t.colors = {
        {"primary", argb(0xFF2E5DD5)},          {"onPrimary", argb(0xFFFFFFFF)},
        {"primaryContainer", argb(0xFFE3F2FD)}, {"onPrimaryContainer", argb(0xFF0D47A1)},
        {"secondary", argb(0xFF39D2C0)},        {"onSecondary", argb(0xFFFFFFFF)},
        {"tertiary", argb(0xFFEE8B60)},         {"onTertiary", argb(0xFFFFFFFF)},
        {"error", argb(0xFFB00020)},            {"onError", argb(0xFFFFFFFF)},
        // The toolkit's defaults for an error of this hue.
        {"errorContainer", argb(0xFFFFDAD6)},   {"onErrorContainer", argb(0xFF410002)},
        {"surface", argb(0xFFFFFFFF)},          {"onSurface", argb(0xFF1A1A1A)},
        {"surfaceContainerHighest", argb(0xFFF5F5F5)},
        {"onSurfaceVariant", argb(0xFF6B7280)}, {"outline", argb(0xFFE5E7EB)},
        {"outlineVariant", argb(0xFFF3F4F6)},   {"background", argb(0xFFFFFFFF)},
        {"onBackground", argb(0xFF000000)},     {"pageBackground", argb(0xFFF8FAFC)},
        {"appBarBackground", argb(0xFFFFFFFF)}, {"appBarForeground", argb(0xFF1E293B)},
        {"textMain", argb(0xFF1A1A1A)},         {"textMuted", argb(0xFF6B7280)},
        {"card", argb(0xFFFFFFFF)},             {"dialog", argb(0xFFFFFFFF)},
        {"fieldFill", argb(0x00000000)},        {"fieldBorder", argb(0xFF9E9E9E)},
        {"fieldBorderFocused", argb(0xFF2E5DD5)},
    };
    t.textStyles = textStyles();
    return t;
}

ThemeData buildDarkTheme()
{
    ThemeData t;
    t.dark = true;
    t.colors = {
        {"primary", argb(0xFF6B95FF)},          {"onPrimary", argb(0xFF0F172A)},
        {"primaryContainer", argb(0xFF253C7A)}, {"onPrimaryContainer", argb(0xFFB8D4FF)},
        {"secondary", argb(0xFF4FA5A0)},        {"onSecondary", argb(0xFFE0F7F5)},
        {"tertiary", argb(0xFFC77A5A)},         {"onTertiary", argb(0xFFFFE5D9)},
        {"error", argb(0xFFDC4343)},            {"onError", argb(0xFFFFFFFF)},
        {"errorContainer", argb(0xFF6B2525)},   {"onErrorContainer", argb(0xFFFCC9C9)},
        {"surface", argb(0xFF1E293B)},          {"onSurface", argb(0xFFE2E8F0)},
        {"surfaceContainerHighest", argb(0xFF2D3748)},
        {"onSurfaceVariant", argb(0xFFA0AEC0)}, {"outline", argb(0xFF475569)},
        {"outlineVariant", argb(0xFF334155)},   {"background", argb(0xFF121212)},
        {"onBackground", argb(0xFFFFFFFF)},     {"pageBackground", argb(0xFF0F172A)},
        {"appBarBackground", argb(0xFF1E293B)}, {"appBarForeground", argb(0xFFFFFFFF)},
        {"textMain", argb(0xFFE2E8F0)},         {"textMuted", argb(0xFFA0AEC0)},
        {"card", argb(0xFF1E293B)},             {"dialog", argb(0xFF1E293B)},
        {"fieldFill", argb(0xFF334155)},        {"fieldBorder", argb(0xFF475569)},
        {"fieldBorderFocused", argb(0xFF5B8FFF)},
    };
    t.textStyles = textStyles();
    t.cardRadius = 12;
    t.dialogRadius = 16;
    t.fieldRadius = 12;
    return t;
}

AppTheme::AppTheme()
{
    // From here on, each darkChanged makes follow rebuild the whole theme; the line below sets the
    // starting theme from the current state.
    connect(&ThemeProvider::instance(), &ThemeProvider::darkChanged, this, &AppTheme::follow);
    data_ = ThemeProvider::instance().isDark() ? buildDarkTheme() : buildLightTheme();
}

AppTheme &AppTheme::instance()
{
    // Made on first use and never deleted here, so the connection to ThemeProvider lasts for the
    // whole process.
    static AppTheme *theme = new AppTheme();
    return *theme;
}

// QML's singleton factory ignores both engines and hands back the one instance, so C++ and QML
// read the same theme.
AppTheme *AppTheme::create(QQmlEngine *, QJSEngine *) { return sharedWithQml(instance()); }

// Replaces data_ as a whole, so dark, the colours, the text styles and the radii all change
// together. Every property notifies through this one changed signal.
void AppTheme::follow()
{
    data_ = ThemeProvider::instance().isDark() ? buildDarkTheme() : buildLightTheme();
    emit changed();
}

// An unknown role finds no entry, and the empty QVariant converts to a default-constructed,
// invalid QColor.
QColor AppTheme::color(const QString &role) const { return data_.colors.value(role).value<QColor>(); }

} // namespace quorvel
