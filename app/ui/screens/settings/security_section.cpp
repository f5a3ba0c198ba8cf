/*
 * Runs the security centre's authenticator road: the dialog host asks for an e-mailed code, then
 * the TOTP status and any existing factor id are read and the authenticator dialog is opened with
 * this section passed in. It also maps each SecurityMessage to a title and text key plus an icon
 * and tone for the centred message dialog. Each coroutine holds a QPointer to this object and
 * checks it after awaiting, so a section destroyed mid-road opens nothing and emits nothing.
 */
#include "security_section.h"

#include "authenticator_dialog.h"
#include "email_code_dialog.h"
#include "services/supabase_service.h"
#include "ui/dialog_host.h"

#include <QJsonObject>
#include <QPointer>

namespace quorvel {

namespace {

// Built outside the coroutines: GCC 12 fails on initializer lists there.
QJsonObject userIdParams(const QString &id) { return QJsonObject{{QString::fromUtf8("p_user_id"), id}}; }

// The section travels as a QObject, so the authenticator dialog gets a reference to this section.
QVariantMap authenticatorProperties(QObject *section, const QString &email, bool enabled, const QString &factorId)
{
    return {{QString::fromUtf8("section"), QVariant::fromValue(section)},
            {QString::fromUtf8("email"), email},
            {QString::fromUtf8("totpEnabled"), enabled},
            {QString::fromUtf8("existingFactorId"), factorId}};
}

} // namespace

SecuritySectionState::SecuritySectionState(QObject *parent) : QObject(parent) {}

QUrl SecuritySectionState::centeredMessageUrl()
{
    return QUrl(QString::fromUtf8("qrc:/Quorvel/ui/screens/settings/CenteredMessageDialog.qml"));
}

QStringList SecuritySectionState::messageKeys(SecurityMessage message)
{
    // Each case returns the title key first and the text key second; VerificationFailed reuses the
    // wrong-code text. An out-of-range value yields an empty list, and showMessage's value() calls
    // then pass empty keys.
    switch (message) {
    case SecurityMessage::SetupError:
        return {QString::fromUtf8("settings.setup_error"), QString::fromUtf8("settings.setup_error_desc")};
    case SecurityMessage::InvalidCode:
        return {QString::fromUtf8("settings.invalid_code"), QString::fromUtf8("settings.invalid_code_desc")};
    case SecurityMessage::EnabledSuccess:
        return {QString::fromUtf8("settings.enabled_success"), QString::fromUtf8("settings.enabled_success_desc")};
    case SecurityMessage::VerificationFailed:
        return {QString::fromUtf8("settings.verification_failed"), QString::fromUtf8("settings.wrong_code_desc")};
    case SecurityMessage::TwoFactorDisabled:
        return {QString::fromUtf8("settings.two_factor_disabled"), QString::fromUtf8("settings.two_factor_disabled_desc")};
    case SecurityMessage::WrongCode:
        return {QString::fromUtf8("settings.wrong_code"), QString::fromUtf8("settings.wrong_code_desc")};
    }
    return {};
}

void SecuritySectionState::showMessage(SecurityMessage message)
{
    struct Look {
        const char *icon;
        const char *tone; // the view's colour role
        bool success;
    };
    // The red error look covers SetupError, VerificationFailed and WrongCode through the default
    // branch.
    Look look{"error", "red", false};
    switch (message) {
    case SecurityMessage::InvalidCode:
        look = {"warning", "orange", false};
        break;
    case SecurityMessage::EnabledSuccess:
        look = {"verified", "green", true};
        break;
    case SecurityMessage::TwoFactorDisabled:
        look = {"shield", "orange", false};
        break;
    default:
        break;
    }
    const QStringList keys = messageKeys(message);
    DialogHost::instance().openDialog(centeredMessageUrl(),
                                      {{QString::fromUtf8("icon"), QLatin1String(look.icon)},
                                       {QString::fromUtf8("tone"), QLatin1String(look.tone)},
                                       {QString::fromUtf8("titleKey"), keys.value(0)},
                                       {QString::fromUtf8("messageKey"), keys.value(1)},
                                       {QString::fromUtf8("isSuccess"), look.success}},
                                      true);
}

void SecuritySectionState::setEmail(const QString &email)
{
    if (email == email_)
        return;
    email_ = email;
    emit inputsChanged();
}

void SecuritySectionState::setTotpEnabled(bool enabled)
{
    if (enabled == totpEnabled_)
        return;
    totpEnabled_ = enabled;
    emit inputsChanged();
}

// The task is not awaited; it runs until its first suspension and continues on its own.
void SecuritySectionState::startAuthenticatorRoad() { authenticatorRoad(); }

QCoro::Task<> SecuritySectionState::authenticatorRoad()
{
    // Without an address no code can be mailed, so nothing opens.
    if (email_.isEmpty())
        co_return;
    QPointer<SecuritySectionState> self(this);
    const DialogAnswer accepted = co_await DialogHost::instance().ask(
        this, EmailCodeDialogState::dialogUrl(), EmailCodeDialogState::properties(OTPType::twoFactorSetup, email_), false);
    // A cancelled code dialog or a section destroyed while it was open ends the road without
    // mfaChanged.
    if (!self || !accepted)
        co_return;
    try {
        co_await showAuthenticatorDialog();
    } catch (...) {
        // The factor could not be looked up: no dialog, nothing changed.
        co_return;
    }
    // Emitted once the authenticator dialog has been opened, not when it closes.
    if (self)
        emit mfaChanged();
}

QCoro::Task<bool> SecuritySectionState::totpEnabledOnce()
{
    // Captured before any await, so every fallback return gives the value the section held when
    // the read began.
    const bool fallback = totpEnabled_;
    const auto user = SupabaseService::instance().currentUser();
    // With no signed-in user or an empty id, no request is made.
    if (!user || user->id().isEmpty())
        co_return fallback;
    try {
        const QByteArray answer = co_await SupabaseService::instance().client().rpcText(
            QString::fromUtf8("user_totp_enabled"), userIdParams(user->id()));
        // The answer's raw text and the fallback are handed to totpEnabledFrom to reach a result.
        co_return AuthenticatorDialogState::totpEnabledFrom(answer, fallback);
    } catch (...) {
        co_return fallback;
    }
}

QCoro::Task<> SecuritySectionState::showAuthenticatorDialog()
{
    QPointer<SecuritySectionState> self(this);
    // The factor id is looked up only when the status reads enabled; otherwise the dialog receives
    // an empty id.
    const bool enabled = co_await totpEnabledOnce();
    QString existing;
    if (enabled)
        existing = (co_await SupabaseService::instance().fetchTotpFactorIdViaRpc()).value_or(QString());
    // Checked after both awaits, since either could outlive the section.
    if (!self)
        co_return;
    DialogHost::instance().openDialog(AuthenticatorDialogState::dialogUrl(),
                                      authenticatorProperties(this, email_, enabled, existing), false);
}

} // namespace quorvel
