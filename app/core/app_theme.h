// The light and the dark theme. Qt 6.4's Material style is Material 2, so
// the views take their colours from these roles rather than from the
// style's own palette; AppTheme exposes the roles of the theme in effect.
#pragma once

#include <QColor>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace quorvel {

struct TextStyle {
    int size = 14;
    int weight = 400;
    bool muted = false;
};

struct ThemeData {
    bool dark = false;
    // Colour roles by name: primary, onPrimary, ..., pageBackground,
    // appBarBackground, appBarForeground; the dark theme adds card, dialog
    // and text-field roles.
    QVariantMap colors;
    QVariantMap textStyles;
    qreal cardRadius = 4;
    qreal dialogRadius = 4;
    qreal fieldRadius = 4;
};

ThemeData buildLightTheme();
ThemeData buildDarkTheme();

class AppTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QVariantMap colors READ colors NOTIFY changed)
    Q_PROPERTY(QVariantMap text READ textStyles NOTIFY changed)
    Q_PROPERTY(qreal cardRadius READ cardRadius NOTIFY changed)
    Q_PROPERTY(qreal dialogRadius READ dialogRadius NOTIFY changed)
    Q_PROPERTY(qreal fieldRadius READ fieldRadius NOTIFY changed)

public:
    static AppTheme &instance();
    static AppTheme *create(QQmlEngine *, QJSEngine *);

    bool dark() const { return data_.dark; }
    QVariantMap colors() const { return data_.colors; }
    QVariantMap textStyles() const { return data_.textStyles; }
    qreal cardRadius() const { return data_.cardRadius; }
    qreal dialogRadius() const { return data_.dialogRadius; }
    qreal fieldRadius() const { return data_.fieldRadius; }

    Q_INVOKABLE QColor color(const QString &role) const;

signals:
    void changed();

private:
    AppTheme();
    void follow();
    ThemeData data_;
};

} // namespace quorvel
