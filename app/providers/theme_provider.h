// The persisted theme mode that the root view follows.
#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace quorvel {

class PreferenceStore;
class SystemColorScheme;

class ThemeProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(ThemeMode themeMode READ themeMode NOTIFY themeModeChanged)
    // The mode resolved against the desktop's preference.
    Q_PROPERTY(bool dark READ isDark NOTIFY darkChanged)

public:
    enum ThemeMode { System = 0, Light = 1, Dark = 2 };
    Q_ENUM(ThemeMode)

    static inline const QString kPreferenceKey = QStringLiteral("theme_mode");

    // No default constructor, so QML takes the one instance from create().
    explicit ThemeProvider(QObject *parent);

    // themeProviderProvider: created at its first read, kept for the process.
    static ThemeProvider &instance();
    static ThemeProvider *create(QQmlEngine *, QJSEngine *);

    // The store is read through the process-wide one unless one is given.
    void setStore(PreferenceStore *store) { store_ = store; }
    void setSystemColorScheme(SystemColorScheme *scheme);

    // Answers system; the first call starts reading the stored mode
    // (not awaited), which switches the state once it is known.
    ThemeMode build();
    bool loadStarted() const { return loadStarted_; }

    ThemeMode themeMode() const { return mode_; }
    bool isDark() const;

    // Sets the state at once, then stores it; a failed write is ignored.
    Q_INVOKABLE void setThemeMode(quorvel::ThemeProvider::ThemeMode mode);
    // system → light → dark → system
    Q_INVOKABLE void toggleTheme();

    static ThemeMode parseStored(const QString &text);
    static QString storedText(ThemeMode mode);
    static ThemeMode next(ThemeMode mode);

signals:
    void themeModeChanged();
    void darkChanged();

private:
    void loadThemeMode();
    void setState(ThemeMode mode);
    PreferenceStore &store() const;

    ThemeMode mode_ = System;
    bool loadStarted_ = false;
    bool lastDark_ = false;
    PreferenceStore *store_ = nullptr;
    QPointer<SystemColorScheme> scheme_;
};

} // namespace quorvel
