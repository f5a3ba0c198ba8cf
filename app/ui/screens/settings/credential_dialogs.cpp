/*
 * Backs three QML dialogs that change the signed-in account's credentials: a password change, an
 * e-mail change, and an authenticator-code step that the e-mail change opens when the server
 * reports a second factor. Each submit puts its validation messages into error properties, sets
 * isLoading and then calls the backend; the first two dialogs re-check the current password by
 * signing in again through verifyCurrentPassword. Every coroutine keeps QPointer copies of itself
 * and of the settings page. It reports an outcome only while the page still exists, and it touches
 * its own members only while the dialog object does. Failures end in a message built from the
 * exception's text.
 */
#include "credential_dialogs.h"

#include "security_section.h"
#include "services/service_error.h"
#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "ui/navigator.h"

#include <QJsonObject>

namespace quorvel {

namespace {

// Built outside the coroutines: GCC 12 fails on initializer lists there.
QString errorGeneric(const QString &text) { return trKey(QString::fromUtf8("settings.error_generic"), {text}); }

// Shows text in a floating message bar; kind and icon set its look, and the dialogs' results and
// errors go through here.
void showFloating(const QString &text, DialogHost::MessageKind kind, const QString &icon)
{
    DialogHost::Bar bar;
    bar.text = text;
    bar.kind = kind;
    bar.icon = icon;
    bar.floating = true;
    DialogHost::instance().showBar(bar);
}

// Arguments of the backend "vud" call that starts an e-mail change: the action name and the new
// address.
QJsonObject emailChangeParams(const QString &email)
{
    return QJsonObject{{QString::fromUtf8("p_action"), QString::fromUtf8("initiate_email_change")},
                       {QString::fromUtf8("p_email"), email}};
}

// Initial properties of the code dialog; the password is passed on so that dialog can send it with
// the code without asking again.
QVariantMap codeDialogProperties(QObject *page, const QString &email, const QString &password)
{
    return {{QString::fromUtf8("page"), QVariant::fromValue(page)},
            {QString::fromUtf8("newEmail"), email},
            {QString::fromUtf8("password"), password}};
}

QVariantMap sentMessageProperties(const QString &email)
{
    return {{QString::fromUtf8("email"), email}};
}

QVariantMap confirmationPageProperties(const QString &email) { return {{QString::fromUtf8("newEmail"), email}}; }

} // namespace

// Proves the password by a fresh e-mail sign-in as the current user. Any exception from that
// sign-in becomes the same "incorrect" message, whatever its cause.
QCoro::Task<> verifyCurrentPassword(QString password)
{
    const auto user = SupabaseService::instance().currentUser();
    // A missing user and a user without an address both end in the no-email error before any
    // network call.
    const QString email = user ? user->email() : QString();
    if (email.isEmpty())
        throw ServiceError(QString::fromUtf8("No current user email found"));
    bool refused = false;
    try {
        co_await SupabaseService::instance().signInWithEmail(email, password);
    } catch (...) {
        refused = true;
    }
    if (refused)
        throw ServiceError(QString::fromUtf8("Current password is incorrect"));
}

// ---- password ----

ChangePasswordDialogState::ChangePasswordDialogState(QObject *parent) : QObject(parent) {}

QUrl ChangePasswordDialogState::dialogUrl()
{
    return QUrl(QString::fromUtf8("qrc:/Quorvel/ui/screens/settings/ChangePasswordDialog.qml"));
}

// Collects one message per field rather than stopping at the first, so all fields show their
// errors at once. For example, an empty current password, "abc" as the new one and "abd" as the
// confirmation give three messages: enter current, at least 8 characters, and do not match.
ChangePasswordDialogState::Errors ChangePasswordDialogState::validate(const QString &current, const QString &newPassword,
                                                                       const QString &confirm)
{
    Errors e;
    if (current.isEmpty())
        e.current = QString::fromUtf8("Please enter your current password");
    if (newPassword.isEmpty())
        e.newPassword = QString::fromUtf8("Please enter a new password");
    else if (newPassword.size() < 8)
        e.newPassword = QString::fromUtf8("Password must be at least 8 characters");
    if (confirm.isEmpty())
        e.confirm = QString::fromUtf8("Please confirm your new password");
    else if (confirm != newPassword)
        e.confirm = QString::fromUtf8("Passwords do not match");
    return e;
}

void ChangePasswordDialogState::setPage(SettingsScreenState *page)
{
    // An equal pointer emits nothing, so bindings on page are not re-evaluated.
    if (page == page_)
        return;
    page_ = page;
    emit pageChanged();
}

void ChangePasswordDialogState::submit(const QString &current, const QString &newPassword, const QString &confirm)
{
    // Starts the task without awaiting it; its outcome reaches QML only through signals and the
    // message bar.
    submitTask(current, newPassword, confirm);
}

QCoro::Task<> ChangePasswordDialogState::submitTask(QString current, QString newPassword, QString confirm)
{
    // A second press while a request is out is dropped.
    if (isLoading_)
        co_return;
    errors_ = validate(current, newPassword, confirm);
    // Emitted even when every field is valid, so earlier error texts clear.
    emit stateChanged();
    if (errors_.any())
        co_return;
    isLoading_ = true;
    emit stateChanged();
    // self guards this object's members after each await, because the dialog may be destroyed
    // while a request runs.
    QPointer<ChangePasswordDialogState> self(this);
    // The outcome is told while the page is shown, also when this dialog
    // was closed meanwhile: the password may have changed.
    QPointer<SettingsScreenState> page = page_;
    QString failure;
    try {
        co_await verifyCurrentPassword(current);
        supabase::UserAttributes attributes;
        attributes.password = newPassword;
        // The new password goes to the auth API only after the current one has been proved.
        co_await SupabaseService::instance().client().auth().updateUser(attributes);
        SupabaseService::instance().clearSharedSudData();
        if (page)
            page->loadUserData();
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    // With the page gone, nothing is reported, not even a success.
    if (!page)
        co_return;
    if (failure.isEmpty()) {
        // On success isLoading stays true; the dialog is asked to close instead.
        if (self)
            emit self->closeRequested();
        showFloating(trKey(QString::fromUtf8("settings.password_updated")), DialogHost::Success, QString::fromUtf8("check_circle"));
        co_return;
    }
    // Only the failure path resets loading, so the form can be sent again.
    if (self) {
        isLoading_ = false;
        emit stateChanged();
    }
    showFloating(errorGeneric(failure), DialogHost::Error, QString::fromUtf8("error"));
}

// ---- e-mail ----

ChangeEmailDialogState::ChangeEmailDialogState(QObject *parent) : QObject(parent) {}

QUrl ChangeEmailDialogState::dialogUrl()
{
    return QUrl(QString::fromUtf8("qrc:/Quorvel/ui/screens/settings/ChangeEmailDialog.qml"));
}

QUrl ChangeEmailDialogState::codeDialogUrl()
{
    return QUrl(QString::fromUtf8("qrc:/Quorvel/ui/screens/settings/EmailChangeCodeDialog.qml"));
}

QString ChangeEmailDialogState::newEmailError(const QString &text)
{
    // The sign-in screens' address rule, with this dialog's own messages.
    const auto key = validateEmail(text);
    // When validateEmail returns nothing, the address passes; otherwise the emptiness of the text
    // picks which of the two messages is shown.
    if (!key)
        return {};
    return text.isEmpty() ? QString::fromUtf8("Please enter a new email address")
                          : QString::fromUtf8("Please enter a valid email address");
}

void ChangeEmailDialogState::setPage(SettingsScreenState *page)
{
    if (page == page_)
        return;
    page_ = page;
    emit pageChanged();
}

void ChangeEmailDialogState::submit(const QString &newEmail, const QString &password) { submitTask(newEmail, password); }

QCoro::Task<> ChangeEmailDialogState::submitTask(QString newEmail, QString password)
{
    if (isLoading_)
        co_return;
    emailError_ = newEmailError(newEmail);
    passwordError_ = password.isEmpty() ? QString::fromUtf8("Please enter your current password") : QString();
    emit stateChanged();
    // Both fields are checked before returning, so both errors can show together.
    if (!emailError_.isEmpty() || !passwordError_.isEmpty())
        co_return;
    isLoading_ = true;
    emit stateChanged();
    QPointer<ChangeEmailDialogState> self(this);
    QPointer<SettingsScreenState> page = page_;
    QString failure;
    try {
        co_await verifyCurrentPassword(password);
        const QJsonValue answer =
            co_await SupabaseService::instance().client().rpc(QString::fromUtf8("vud"), emailChangeParams(newEmail));
        // The rpc answer must be a JSON object; its verification_status.totp_enabled flag decides
        // whether a code step is needed.
        if (!answer.isObject())
            throw ServiceError(QString::fromUtf8("Invalid VUD response"));
        const QJsonValue status = answer.toObject().value(QString::fromUtf8("verification_status"));
        // The second factor leaves the try as a thrown marker text, like any error, and is told
        // apart below. In that case loadUserData is not reached.
        if (status.toObject().value(QString::fromUtf8("totp_enabled")).toBool())
            throw ServiceError(QString::fromUtf8("2FA_REQUIRED"));
        if (page)
            page->loadUserData();
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!page)
        co_return;
    // Tested before the empty check, because the marker arrives as a failure text. Any failure
    // text that contains it opens the code dialog instead of an error bar, and isLoading stays
    // true while this dialog closes.
    if (failure.contains(QString::fromUtf8("2FA_REQUIRED"))) {
        if (self)
            emit self->closeRequested();
        DialogHost::instance().openDialog(codeDialogUrl(), codeDialogProperties(page, newEmail, password), false);
        co_return;
    }
    if (failure.isEmpty()) {
        if (self)
            emit self->closeRequested();
        // Over the dashboard; the confirmation page returns to it.
        Navigator::instance().pushPage(QString::fromUtf8("NewEmailConfirmationScreen.qml"),
                                       confirmationPageProperties(newEmail));
        co_return;
    }
    if (self) {
        isLoading_ = false;
        emit stateChanged();
    }
    showFloating(errorGeneric(failure), DialogHost::Error, QString::fromUtf8("error"));
}

// ---- the authenticator code of an e-mail change ----

EmailChangeCodeDialogState::EmailChangeCodeDialogState(QObject *parent) : QObject(parent) {}

QUrl EmailChangeCodeDialogState::sentMessageUrl()
{
    return QUrl(QString::fromUtf8("qrc:/Quorvel/ui/screens/settings/EmailChangeSentMessage.qml"));
}

// Counts characters, not digits, before trimming: " 123456" is 7 long and gets the six-digit
// message.
QString EmailChangeCodeDialogState::codeError(const QString &text)
{
    if (text.isEmpty())
        return QString::fromUtf8("Please enter your 6-digit code");
    if (text.size() != 6)
        return QString::fromUtf8("Code must be 6 digits");
    return {};
}

void EmailChangeCodeDialogState::setPage(SettingsScreenState *page)
{
    if (page == page_)
        return;
    page_ = page;
    emit inputsChanged();
}

void EmailChangeCodeDialogState::setNewEmail(const QString &email)
{
    if (email == newEmail_)
        return;
    newEmail_ = email;
    emit inputsChanged();
}

void EmailChangeCodeDialogState::setPassword(const QString &password)
{
    if (password == password_)
        return;
    password_ = password;
    emit inputsChanged();
}

void EmailChangeCodeDialogState::submit(const QString &code) { submitTask(code); }

QCoro::Task<> EmailChangeCodeDialogState::submitTask(QString code)
{
    if (isLoading_)
        co_return;
    codeError_ = codeError(code);
    emit stateChanged();
    const QString trimmed = code.trimmed();
    // The trimmed test matters only for texts that codeError passed: "12345 " is 6 long and
    // passes, but it trims to 5 and returns here with no message shown.
    if (!codeError_.isEmpty() || trimmed.size() != 6)
        co_return;
    isLoading_ = true;
    emit stateChanged();
    QPointer<EmailChangeCodeDialogState> self(this);
    QPointer<SettingsScreenState> page = page_;
    // Copied before the await, so the sent-message dialog names the address actually used even if
    // newEmail changes meanwhile.
    const QString email = newEmail_;
    QString failure;
    try {
        co_await SupabaseService::instance().initiateEmailChangeWith2FA(email, password_, trimmed);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!page)
        co_return;
    // Unlike the other two dialogs, this one resets loading on success too.
    if (self) {
        isLoading_ = false;
        emit stateChanged();
    }
    if (failure.isEmpty()) {
        if (self)
            emit self->closeRequested();
        DialogHost::instance().openDialog(sentMessageUrl(), sentMessageProperties(email), true);
        co_return;
    }
    // Failures go to DialogHost's error display rather than to a floating bar.
    DialogHost::instance().showError(errorGeneric(failure));
}

} // namespace quorvel
