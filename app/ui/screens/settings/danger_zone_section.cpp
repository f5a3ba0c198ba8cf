#include "danger_zone_section.h"

#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"

#include <QPointer>

namespace quorvel {

namespace {

bool sessionGone() { return !SupabaseService::instance().currentUser(); }

void leaveForGate() { Navigator::instance().replace(QString::fromUtf8("/auth")); }

void showPlain(const char *key) { DialogHost::instance().showMessage(trKey(QString::fromUtf8(key)), DialogHost::Plain); }

} // namespace

QUrl SignOutAllDialogState::dialogUrl()
{
    return QUrl(QString::fromUtf8("qrc:/Quorvel/ui/screens/settings/SignOutAllDialog.qml"));
}

void SignOutAllDialogState::confirm() { confirmTask(); }

QCoro::Task<> SignOutAllDialogState::confirmTask()
{
    if (busy_)
        co_return;
    busy_ = true;
    emit busyChanged();
    QPointer<SignOutAllDialogState> self(this);
    const bool ok = co_await SupabaseService::instance().signOutAllDevices();
    if (self) {
        busy_ = false;
        emit busyChanged();
    }
    // The local session goes before the server is told: after a failure it
    // may be gone all the same, and then the gate is the only sound place.
    const bool gone = sessionGone();
    if (!self && !gone)
        co_return;
    if (!ok)
        showPlain("settings.sign_out_all_failed");
    if (ok || gone) {
        if (self)
            emit self->closeRequested();
        leaveForGate();
    }
}

QUrl DeleteAccountDialogState::warningUrl()
{
    return QUrl(QString::fromUtf8("qrc:/Quorvel/ui/screens/settings/DeleteAccountWarningDialog.qml"));
}

QUrl DeleteAccountDialogState::dialogUrl()
{
    return QUrl(QString::fromUtf8("qrc:/Quorvel/ui/screens/settings/DeleteAccountDialog.qml"));
}

bool DeleteAccountDialogState::deleteEnabled(const QString &word, const QString &password, bool busy)
{
    return !busy && word.toUpper() == QLatin1String("DELETE") && !password.isEmpty();
}

void DeleteAccountDialogState::setWord(const QString &word)
{
    if (word == word_)
        return;
    word_ = word;
    emit formChanged();
    rebuild();
}

void DeleteAccountDialogState::setPassword(const QString &password)
{
    if (password == password_)
        return;
    password_ = password;
    emit formChanged();
    rebuild();
}

void DeleteAccountDialogState::setCode(const QString &code)
{
    if (code == code_)
        return;
    code_ = code;
    emit codeChanged();
}

void DeleteAccountDialogState::setBusy(bool busy)
{
    if (busy == busy_)
        return;
    busy_ = busy;
    emit formChanged();
    rebuild();
}

void DeleteAccountDialogState::start() { rebuild(); }

void DeleteAccountDialogState::rebuild() { askFactorStatus(++requestSeq_); }

QCoro::Task<> DeleteAccountDialogState::askFactorStatus(int seq)
{
    QPointer<DeleteAccountDialogState> self(this);
    bool enabled = false;
    try {
        enabled = co_await SupabaseService::instance().fetchTotpEnabledViaRpc();
    } catch (...) {
        enabled = false;
    }
    // An older answer arriving late must not undo a newer one.
    if (!self || seq != requestSeq_)
        co_return;
    if (enabled != showCodeField_) {
        showCodeField_ = enabled;
        emit codeFieldChanged();
    }
}

void DeleteAccountDialogState::deleteAccount() { deleteTask(); }

QCoro::Task<> DeleteAccountDialogState::deleteTask()
{
    if (!deleteEnabled())
        co_return;
    setBusy(true);
    QPointer<DeleteAccountDialogState> self(this);
    SupabaseService &service = SupabaseService::instance();
    // The code field's text counts even when the field has gone meanwhile.
    const bool deleted = co_await service.deleteAccount(word_.trimmed(), password_, code_.trimmed());
    if (self)
        setBusy(false);
    if (deleted) {
        // Also when the dialog was closed meanwhile: the account is gone,
        // and a dashboard must not stay signed in to it. The server has
        // nothing left to sign out of, so a logout request could only fail
        // and leave the dead session in the secret store.
        try {
            co_await service.forgetLocalSession();
        } catch (...) {
            // Only the secret store can fail here, after the session in
            // memory is already gone.
        }
    }
    const bool gone = sessionGone();
    if (!deleted && (self || gone))
        showPlain("settings.delete_failed");
    if (deleted || gone) {
        if (self)
            emit self->closeRequested();
        leaveForGate();
    }
}

} // namespace quorvel
