// The device vocabulary both device pages share: the 17 icon names of the
// `devices.icon` column with the pictogram each shows, the mappings back
// from a pictogram, the colour palette and the reader of the `color` column.
//
// A pictogram is a Material icon named like the icon name it stands for, so
// it travels as that text and IconGlyph draws it; "devices" is the generic
// pictogram for every name outside the vocabulary.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace quorvel::device_icons {

// In the order every mapping tests them.
inline const QStringList &iconNames()
{
    static const QStringList names{
        QStringLiteral("phone_iphone"),   QStringLiteral("phone_android"),  QStringLiteral("phone"),
        QStringLiteral("laptop_mac"),     QStringLiteral("laptop"),         QStringLiteral("laptop_windows"),
        QStringLiteral("desktop_windows"), QStringLiteral("desktop_mac"),   QStringLiteral("computer"),
        QStringLiteral("tablet_mac"),     QStringLiteral("tablet"),         QStringLiteral("tablet_android"),
        QStringLiteral("watch"),          QStringLiteral("language"),       QStringLiteral("videogame_asset"),
        QStringLiteral("tv"),             QStringLiteral("speaker"),
    };
    return names;
}

inline QString genericPictogram() { return QStringLiteral("devices"); }

// A stored icon name to its pictogram: exact and case-sensitive, anything
// else (the empty text and "devices" included) the generic pictogram.
inline QString iconFromName(const QString &name)
{
    return iconNames().contains(name) ? name : genericPictogram();
}

// A pictogram back to the name the settings dialog saves; the generic one
// (and anything unknown) becomes "devices", which reads back as generic.
inline QString iconToName(const QString &pictogram)
{
    return iconNames().contains(pictogram) ? pictogram : genericPictogram();
}

// The same for the setup page, whose fallback is "phone_iphone".
inline QString setupIconName(const QString &pictogram)
{
    return iconNames().contains(pictogram) ? pictogram : QStringLiteral("phone_iphone");
}

constexpr quint32 kBlue = 0xFF2196F3;
constexpr quint32 kGreen = 0xFF4CAF50;
constexpr quint32 kCyan = 0xFF00BCD4;

// Blue, green, orange, purple, red, teal, indigo, pink, amber, cyan, lime,
// deep orange: what both editing places offer, in this order.
constexpr std::array<quint32, 12> devicePalette{
    0xFF2196F3, 0xFF4CAF50, 0xFFFF9800, 0xFF9C27B0, 0xFFF44336, 0xFF009688,
    0xFF3F51B5, 0xFFE91E63, 0xFFFFC107, 0xFF00BCD4, 0xFFCDDC39, 0xFFFF5722,
};

// The `color` column read back: missing, empty or not base 16 gives blue;
// otherwise the low 32 bits of the number, alpha as it stands (six digits
// give a transparent colour, nine keep their low eight).
inline quint32 parseColor(const QString &text)
{
    const QString digits = text.trimmed();
    if (digits.isEmpty() || digits.size() > 16)
        return kBlue;
    qulonglong value = 0;
    for (const QChar c : digits) {
        const int digit = (c >= u'0' && c <= u'9') ? c.unicode() - '0'
                          : (c >= u'a' && c <= u'f') ? c.unicode() - 'a' + 10
                          : (c >= u'A' && c <= u'F') ? c.unicode() - 'A' + 10
                                                     : -1;
        if (digit < 0)
            return kBlue;
        value = value * 16 + qulonglong(digit);
    }
    return quint32(value & 0xFFFFFFFFull);
}

// The `color` column written: eight lower-case hex digits.
inline QString colorText(quint32 argb) { return QStringLiteral("%1").arg(argb, 8, 16, QLatin1Char('0')); }

// What a short-name field keeps of a typed or pasted text: its letters
// and digits of [a-zA-Z0-9], at most five; the case stays as typed.
inline QString filterShortName(const QString &text)
{
    QString kept;
    for (const QChar c : text) {
        if (kept.size() == 5)
            break;
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            kept.append(c);
    }
    return kept;
}

struct IconChoice {
    QString pictogram;
    QString labelKey;  // empty where the choices carry no label
};

// The eight tiles of the setup page, labelled.
inline const QList<IconChoice> &setupIconChoices()
{
    static const QList<IconChoice> choices{
        {QStringLiteral("phone_iphone"), QStringLiteral("client_custom.device_setup.icon_iphone")},
        {QStringLiteral("phone_android"), QStringLiteral("client_custom.device_setup.icon_android")},
        {QStringLiteral("laptop_mac"), QStringLiteral("client_custom.device_setup.icon_macbook")},
        {QStringLiteral("laptop_windows"), QStringLiteral("client_custom.device_setup.icon_windows")},
        {QStringLiteral("desktop_windows"), QStringLiteral("client_custom.device_setup.icon_pc")},
        {QStringLiteral("tablet_mac"), QStringLiteral("client_custom.device_setup.icon_ipad")},
        {QStringLiteral("watch"), QStringLiteral("client_custom.device_setup.icon_watch")},
        {QStringLiteral("language"), QStringLiteral("client_custom.device_setup.icon_browser")},
    };
    return choices;
}

// The eight tiles of the settings dialog, without labels.
inline const QStringList &settingsIconChoices()
{
    static const QStringList choices{
        QStringLiteral("phone_iphone"), QStringLiteral("phone_android"), QStringLiteral("laptop_mac"),
        QStringLiteral("desktop_windows"), QStringLiteral("tablet_mac"), QStringLiteral("watch"),
        QStringLiteral("language"), QStringLiteral("tv"),
    };
    return choices;
}

} // namespace quorvel::device_icons
