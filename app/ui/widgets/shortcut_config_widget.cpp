/*
 * Backs a QML hot-key editor for one shortcut kind, with every read and write of that shortcut
 * going through the GlobalShortcutService singleton. recordedShortcut turns a key press into
 * combination text. startEditing suspends the service's registrations, and stopRecording, a save
 * in updateShortcut or the destructor resume them, so editing_ is what keeps suspend and resume
 * paired. Saves and switch changes run as detached coroutines counted in pendingSaves_, so saving_
 * stays true until the last overlapping one finishes. Every property notifies through the single
 * changed signal, which is also forwarded from the service.
 */
#include "shortcut_config_widget.h"

#include <QPointer>

#include "i18n/localization.h"
#include "services/global_shortcut_service.h"
#include "ui/dialog_host.h"
#include "utils/detach.h"

namespace quorvel {

std::optional<QString> recordedShortcut(int key, Qt::KeyboardModifiers modifiers)
{
    QString keyText;
    // Each range is contiguous in Qt's key codes, so an offset gives the text: Key_C becomes "c",
    // and Key_F5 becomes "f" plus (F5 - F1 + 1) = "f5".
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        keyText = QChar(QLatin1Char('a' + (key - Qt::Key_A)));
    else if (key >= Qt::Key_0 && key <= Qt::Key_9)
        keyText = QChar(QLatin1Char('0' + (key - Qt::Key_0)));
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        keyText = QStringLiteral("f%1").arg(key - Qt::Key_F1 + 1);
    else
        return std::nullopt;
    QStringList parts;
    if (modifiers & Qt::ControlModifier)
        parts << QStringLiteral("ctrl");
    if (modifiers & Qt::AltModifier)
        parts << QStringLiteral("alt");
    if (modifiers & Qt::ShiftModifier)
        parts << QStringLiteral("shift");
    // X11 reports the Super (Windows logo) key as Meta.
    if (modifiers & Qt::MetaModifier)
        parts << QStringLiteral("cmd");
    // A key with no modifier yields nothing, so Key_A pressed alone is not recorded.
    if (parts.isEmpty())
        return std::nullopt;
    // The order is fixed whatever order the modifiers were pressed in: Shift+Ctrl+F2 gives
    // "ctrl+shift+f2".
    parts << keyText;
    return parts.join(QLatin1Char('+'));
}

ShortcutConfigController::ShortcutConfigController(QObject *parent) : QObject(parent)
{
    // Goes through setKind so the default kind is loaded from the service and fieldText_ is filled
    // before the first read.
    setKind(kind_);
    // masterEnabled and kindEnabled read the service live, so its changes must reach QML through
    // this object's changed signal.
    connect(&GlobalShortcutService::instance(), &GlobalShortcutService::configurationChanged, this,
            &ShortcutConfigController::changed);
}

ShortcutConfigController::~ShortcutConfigController()
{
    // Being destroyed in the middle of a recording would otherwise leave the service with its
    // registrations suspended.
    if (editing_)
        runDetached(GlobalShortcutService::instance().resumeRegistrations(), QStringLiteral("hot keys resume"),
                    DetachedFailure::LogOnly);
}

void ShortcutConfigController::setKind(const QString &kind)
{
    // Any value other than "open_send", such as "" or an unknown name, falls back to "open_app".
    kind_ = kind == QLatin1String("open_send") ? kind : QStringLiteral("open_app");
    const GlobalShortcutService &service = GlobalShortcutService::instance();
    current_ = kind_ == QLatin1String("open_send") ? service.openSendKeys() : service.openAppKeys();
    fieldText_ = display(current_);
    emit changed();
}

bool ShortcutConfigController::masterEnabled() const { return GlobalShortcutService::instance().enabled(); }

bool ShortcutConfigController::kindEnabled() const
{
    const GlobalShortcutService &service = GlobalShortcutService::instance();
    return kind_ == QLatin1String("open_send") ? service.openSendEnabled() : service.openAppEnabled();
}

QStringList ShortcutConfigController::suggestions() const { return GlobalShortcutService::getSuggestedShortcuts(); }

QString ShortcutConfigController::display(const QString &keys) const
{
    return GlobalShortcutService::formatShortcutForDisplay(keys);
}

void ShortcutConfigController::startEditing()
{
    // The guard keeps a repeated startEditing from suspending twice for the single resume that
    // stopRecording issues.
    if (!editing_)
        GlobalShortcutService::instance().suspendRegistrations();
    editing_ = true;
    emit changed();
}

void ShortcutConfigController::stopRecording()
{
    // Returns early when not recording, so resume is only ever issued to match an earlier suspend.
    if (!editing_)
        return;
    editing_ = false;
    runDetached(GlobalShortcutService::instance().resumeRegistrations(), QStringLiteral("hot keys resume"),
                DetachedFailure::LogOnly);
}

void ShortcutConfigController::cancelEditing()
{
    stopRecording();
    // Puts the field back to the stored combination and does not save anything.
    fieldText_ = display(current_);
    emit changed();
}

// Returns false while not recording, or when the press is not a combination, so the caller can let
// the key through. True only means a save was started; its outcome arrives later through changed
// or an error bar.
bool ShortcutConfigController::handleKeyPress(int key, int modifiers)
{
    if (!editing_)
        return false;
    const std::optional<QString> keys = recordedShortcut(key, Qt::KeyboardModifiers(modifiers));
    if (!keys)
        return false;
    runDetached(updateShortcut(*keys), QStringLiteral("hot-key change"), DetachedFailure::LogOnly);
    return true;
}

void ShortcutConfigController::applySuggestion(const QString &keys)
{
    runDetached(updateShortcut(keys), QStringLiteral("hot-key change"), DetachedFailure::LogOnly);
}

QCoro::Task<> ShortcutConfigController::updateShortcut(QString keys)
{
    // The object can be destroyed while the coroutine waits at a co_await; self becomes null then,
    // and members are only touched after that check.
    QPointer<ShortcutConfigController> self(this);
    GlobalShortcutService &service = GlobalShortcutService::instance();
    saving_ = true;
    ++pendingSaves_;
    emit changed();
    // The grabs must be live to learn whether the platform takes the new one.
    const bool wasEditing = editing_;
    // Captured before the first await, because editing_ can change while the coroutine is
    // suspended.
    if (wasEditing)
        co_await service.resumeRegistrations();
    bool accepted = false;
    QString failure;
    try {
        accepted = kind_ == QLatin1String("open_send") ? co_await service.setOpenSendShortcut(keys)
                                                        : co_await service.setOpenAppShortcut(keys);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    // Counts overlapping saves: with two in flight the count goes 2 to 1 and saving_ stays true,
    // then 1 to 0 and it clears.
    if (--pendingSaves_ == 0)
        saving_ = false;
    // Recording ends here without stopRecording, because the registrations were already resumed
    // before the save.
    if (accepted) {
        current_ = keys;
        editing_ = false;
        fieldText_ = display(keys);
        emit changed();
        emit shortcutChanged();
        co_return;
    }
    // Refused: the recording goes on, with the grabs let go again.
    if (editing_ && wasEditing)
        service.suspendRegistrations();
    // An empty failure means the service answered false without throwing, which gets the
    // invalid-shortcut message. A thrown error puts its text into the generic message instead.
    emit changed();
    showError(failure.isEmpty() ? quorvel::tr(QStringLiteral("settings.invalid_shortcut"))
                                : quorvel::tr(QStringLiteral("settings.error_generic"), {failure}));
}

void ShortcutConfigController::toggleEnabled(bool value)
{
    // Refused while the master switch is off. changed is still emitted so a switch bound to
    // kindEnabled rereads the unchanged service value.
    if (!masterEnabled()) {
        showError(quorvel::tr(QStringLiteral("settings.error_enable_shortcuts")));
        emit changed();
        return;
    }
    runDetached(setKindEnabled(value), QStringLiteral("hot-key switch"), DetachedFailure::LogOnly);
}

QCoro::Task<> ShortcutConfigController::setKindEnabled(bool value)
{
    QPointer<ShortcutConfigController> self(this);
    saving_ = true;
    ++pendingSaves_;
    emit changed();
    // Three outcomes: unset when the call threw, false when the service refused, true when it
    // accepted.
    std::optional<bool> accepted;
    QString failure;
    try {
        accepted = co_await GlobalShortcutService::instance().setShortcutEnabled(kind_, value);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (--pendingSaves_ == 0)
        saving_ = false;
    emit changed();
    if (accepted && *accepted) {
        emit shortcutChanged();
    } else if (accepted) {
        showError(quorvel::tr(QStringLiteral("settings.failed_toggle_shortcut"),
                     {value ? QStringLiteral("enable") : QStringLiteral("disable")}));
    } else {
        showError(quorvel::tr(QStringLiteral("settings.error_generic"), {failure}));
    }
}

void ShortcutConfigController::showError(const QString &message)
{
    // The error bar stays up for kMessageMs, which is 3000 ms.
    DialogHost::Bar bar;
    bar.text = message;
    bar.kind = DialogHost::Error;
    bar.durationMs = kMessageMs;
    DialogHost::instance().showBar(bar);
}

} // namespace quorvel
