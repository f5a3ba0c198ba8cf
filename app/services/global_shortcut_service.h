// The two system-wide hot keys, "open_app" and "open_send": their
// configuration (a master switch, and per action a combination and a
// switch) in the preference store, their registration with the platform,
// and each triggered action on actionPressed(). It never shows a window;
// the dashboard listens and reacts.
//
// A combination is a text such as "ctrl+shift+t": modifier words, then one
// key word. Reading ignores case and blanks around parts, so the display
// form "CTRL + SHIFT + T" reads the same.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

#include "platform/global_hotkeys.h"

class QQmlEngine;
class QJSEngine;

namespace quorvel {

class PreferenceStore;

class GlobalShortcutService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool enabled READ enabled NOTIFY configurationChanged)
    Q_PROPERTY(QString openAppKeys READ openAppKeys NOTIFY configurationChanged)
    Q_PROPERTY(QString openSendKeys READ openSendKeys NOTIFY configurationChanged)
    Q_PROPERTY(bool openAppEnabled READ openAppEnabled NOTIFY configurationChanged)
    Q_PROPERTY(bool openSendEnabled READ openSendEnabled NOTIFY configurationChanged)

public:
    static constexpr qint64 kRepeatMs = 500;

    static GlobalShortcutService &instance();
    static GlobalShortcutService *create(QQmlEngine *, QJSEngine *);

    // Once per process; a second call returns at once, also while the
    // first still loads. actionPressed() is there before the first wait.
    QCoro::Task<> initialize();
    bool isInitialized() const { return initialized_; }

    // Each answers false where the change was refused; nothing saved then.
    QCoro::Task<bool> setEnabled(bool value);
    // "open_send", else "open_app". A store that cannot be written throws.
    QCoro::Task<bool> setShortcutEnabled(QString kind, bool value);
    QCoro::Task<bool> setOpenAppShortcut(QString keys);
    QCoro::Task<bool> setOpenSendShortcut(QString keys);
    // The registrations stay as the last registration left them.
    QCoro::Task<> reRegisterIfNeeded() { co_return; }

    bool enabled() const { return enabled_; }
    QString openAppKeys() const { return openAppKeys_; }
    QString openSendKeys() const { return openSendKeys_; }
    bool openAppEnabled() const { return openAppEnabled_; }
    bool openSendEnabled() const { return openSendEnabled_; }

    Q_INVOKABLE static QString formatShortcutForDisplay(const QString &keys);
    Q_INVOKABLE static QStringList getSuggestedShortcuts();
    static bool isValidShortcut(const QString &keys);
    static std::optional<HotKey> parseShortcut(const QString &keys);

    // Lets the key grabs go while the editor records a combination, so the
    // keys reach the editor instead of firing the action; on resume the
    // configuration is registered again.
    void suspendRegistrations();
    QCoro::Task<> resumeRegistrations();

    // Tests: a platform (nothing: none can be obtained), a store, and a
    // fresh state.
    void setPlatformForTest(GlobalHotKeys *platform, bool obtainable = true);
    void setStoreForTest(PreferenceStore *store) { store_ = store; }
    void resetForTest();
    // The platform's key-down callback.
    void onAction(const QString &action);

    // Publishes as a key-down would (tests and the least callers).
    void publish(const QString &action) { emit actionPressed(action); }

signals:
    void actionPressed(const QString &action);
    void configurationChanged();

private:
    GlobalShortcutService() = default;
    GlobalHotKeys *platform() const;
    PreferenceStore &store() const;
    void loadSettings();
    void saveSettings();
    bool registerHotKeys();
    void unregisterHotKeys();
    QCoro::Task<bool> setShortcut(QString *field, QString keys);

    bool enabled_ = false;
    QString openAppKeys_ = QStringLiteral("ctrl+shift+t");
    QString openSendKeys_ = QStringLiteral("ctrl+shift+s");
    bool openAppEnabled_ = false;
    bool openSendEnabled_ = false;
    bool initialized_ = false;
    QString lastAction_;
    std::optional<qint64> lastActionMs_;

    bool platformOverridden_ = false;
    GlobalHotKeys *platformOverride_ = nullptr;
    PreferenceStore *store_ = nullptr;
    bool suspended_ = false;
};

} // namespace quorvel
