/*
 * Runs the security centre's authenticator dialog against SupabaseService. generate enrols a TOTP
 * factor, rewrites its key URI, turns it into QR modules and opens a challenge; verifyEnable
 * checks the app's six-character code against that challenge; disable asks for an e-mailed code
 * and an app code before removing the account's factor. The invokable entry points only start
 * coroutine tasks: each task returns early while loading or closed, and checks a QPointer to
 * itself after every co_await because the dialog can be destroyed meanwhile. pendingFactorId_
 * holds an enrolled factor that was never enabled, which close and the destructor delete without
 * waiting.
 */
#include "authenticator_dialog.h"

#include "email_code_dialog.h"
#include "security_section.h"
#include "services/ordered_json.h"
#include "services/service_error.h"
#include "services/supabase_service.h"
#include "ui/account_support.h"
#include "ui/dialog_host.h"
#include "utils/crash_reporting.h"

#include <supabase/transport.h>

#include <QDateTime>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace quorvel {

namespace {

const QString kIssuer = QString::fromUtf8("Quorvel");

// Query values as a form encodes them: unreserved characters stay, a
// blank is "+", everything else is percent-encoded.
QString formEncode(const QString &value)
{
    // Works on UTF-8 bytes, so "a b@é" becomes "a+b%40%C3%A9"; rightJustified pads a one-digit
    // byte such as 0x0A to "%0A".
    QByteArray out;
    for (const char c : value.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' || u == '_'
            || u == '~')
            out.append(c);
        else if (u == ' ')
            out.append('+');
        else
            out.append('%').append(QByteArray::number(u, 16).toUpper().rightJustified(2, '0'));
    }
    return QString::fromLatin1(out);
}

bool isNumber(const QJsonValue &v) { return v.isDouble(); }

// Deletes a factor without anyone waiting; a failure leaves it for the
// next enrolment's clean-up or the backend's own expiry.
QCoro::Task<> deleteFactorDetached(QString factorId)
{
    // Every exception is swallowed because the caller discards the returned task and nothing else
    // would observe a failure.
    try {
        co_await SupabaseService::instance().disableMfaFactor(factorId);
    } catch (...) {
    }
}

// Overwrites a text in place before it is released.
void wipe(QString &text)
{
    text.fill(QLatin1Char(' '));
    text.clear();
}

} // namespace

AuthenticatorDialogState::AuthenticatorDialogState(QObject *parent) : QObject(parent) {}

// Runs the same clean-up as close() for a dialog destroyed without being closed; after close()
// both calls have nothing left to do.
AuthenticatorDialogState::~AuthenticatorDialogState()
{
    dropPendingFactor();
    forgetSecret();
}

QUrl AuthenticatorDialogState::dialogUrl()
{
    return QUrl(QString::fromUtf8("qrc:/Quorvel/ui/screens/settings/AuthenticatorDialog.qml"));
}

bool AuthenticatorDialogState::totpEnabledFrom(const QByteArray &answer, bool fallback)
{
    const QJsonValue value = supabase::parseJson(answer).value_or(QJsonValue());
    // A bare true is a yes, but a bare false returns fallback rather than false; an unparseable
    // answer becomes an undefined value and also returns fallback.
    if (value.isBool())
        return value.toBool() ? true : fallback;
    if (isNumber(value))
        return value.toDouble() != 0;
    if (!value.isObject())
        return fallback;
    // Example: {"user_totp_enabled":1} gives true; a missing or null member falls back to
    // firstMemberValue of the raw answer, and a string value gives fallback.
    QJsonValue entry = value.toObject().value(QString::fromUtf8("user_totp_enabled"));
    if (entry.isUndefined() || entry.isNull())
        entry = firstMemberValue(answer).value_or(QJsonValue());
    if (entry.isBool())
        return entry.toBool();
    if (isNumber(entry))
        return entry.toDouble() != 0;
    return fallback;
}

QString AuthenticatorDialogState::modifyTotpUri(const QString &uri, const QString &email)
{
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("otpauth") || url.host() != QLatin1String("totp"))
        return uri;
    // The label decoded, so an encoded "@" is not encoded a second time.
    QString label = url.path(QUrl::FullyDecoded);
    if (label.startsWith(QLatin1Char('/')))
        label.remove(0, 1);
    // Only text up to the first colon is dropped, so the label "A:B:c" keeps "B:c".
    if (const qsizetype colon = label.indexOf(QLatin1Char(':')); colon >= 0)
        label.remove(0, colon + 1);
    // A label that is empty after the prefix is dropped is replaced by the account's e-mail.
    if (label.isEmpty())
        label = email;
    const QUrlQuery query(url);
    auto param = [&](const char *key, const char *fallback) {
        const QString k = QLatin1String(key);
        return query.hasQueryItem(k) ? query.queryItemValue(k, QUrl::FullyDecoded) : QString::fromLatin1(fallback);
    };
    // Only these four parameters are carried over; the original issuer and any other parameter are
    // not, and a missing secret yields "secret=" with an empty value.
    const QString secret = param("secret", "");
    const QString period = param("period", "30");
    const QString digits = param("digits", "6");
    const QString algorithm = param("algorithm", "SHA1");
    // The path keeps what a path segment may hold unencoded (":" and "@").
    QString out = QString::fromUtf8("otpauth://totp/")
                  + QString::fromLatin1(QUrl::toPercentEncoding(kIssuer + QLatin1Char(':') + label, "!$&'()*+,;=:@"));
    out += QString::fromUtf8("?secret=") + formEncode(secret) + QString::fromUtf8("&issuer=") + formEncode(kIssuer);
    // Values equal to the otpauth defaults are left out of the rewritten URI.
    if (period != QLatin1String("30"))
        out += QString::fromUtf8("&period=") + formEncode(period);
    if (digits != QLatin1String("6"))
        out += QString::fromUtf8("&digits=") + formEncode(digits);
    if (algorithm != QLatin1String("SHA1"))
        out += QString::fromUtf8("&algorithm=") + formEncode(algorithm);
    return out;
}

QString AuthenticatorDialogState::friendlyName(qint64 msSinceEpoch)
{
    // Example: 1234 gives "Authenticator App 1234", so each enrolment gets a distinct name.
    return QString::fromUtf8("Authenticator App ") + QString::number(msSinceEpoch);
}

void AuthenticatorDialogState::setSection(SecuritySectionState *section)
{
    // Each setter returns before emitting when the value is unchanged, so bindings are not woken
    // for nothing.
    if (section == section_)
        return;
    section_ = section;
    emit inputsChanged();
}

void AuthenticatorDialogState::setEmail(const QString &email)
{
    if (email == email_)
        return;
    email_ = email;
    emit inputsChanged();
}

void AuthenticatorDialogState::setTotpEnabled(bool enabled)
{
    if (enabled == totpEnabled_)
        return;
    totpEnabled_ = enabled;
    emit inputsChanged();
}

void AuthenticatorDialogState::setExistingFactorId(const QString &id)
{
    if (id == existingFactorId_)
        return;
    existingFactorId_ = id;
    emit inputsChanged();
}

void AuthenticatorDialogState::setCode(const QString &code)
{
    if (code == code_)
        return;
    code_ = code;
    emit codeChanged();
}

void AuthenticatorDialogState::setLoading(bool loading)
{
    if (loading == isLoading_)
        return;
    isLoading_ = loading;
    emit stateChanged();
}

void AuthenticatorDialogState::forgetSecret()
{
    // The module bytes are zeroed before qr_ is replaced by a default QrMatrix.
    qr_.dark.fill(0);
    qr_ = {};
}

void AuthenticatorDialogState::dropPendingFactor()
{
    if (pendingFactorId_.isEmpty())
        return;
    // The id is cleared before the delete is sent, so a later close or destructor call cannot
    // delete the same factor twice.
    deleteFactorDetached(std::exchange(pendingFactorId_, QString()));
}

// The returned tasks are discarded; results reach the view only through the state signals and the
// centred messages.
void AuthenticatorDialogState::generate() { generateTask(); }
void AuthenticatorDialogState::verifyEnable() { verifyEnableTask(); }
void AuthenticatorDialogState::disable() { disableTask(); }

void AuthenticatorDialogState::close()
{
    // closed_ makes close idempotent and also tells running tasks not to show their results or
    // messages.
    if (closed_)
        return;
    closed_ = true;
    dropPendingFactor();
    forgetSecret();
    emit stateChanged();
    emit closeRequested();
}

QCoro::Task<> AuthenticatorDialogState::generateTask()
{
    // A press while a request runs or after closing is ignored.
    if (isLoading_ || closed_)
        co_return;
    setLoading(true);
    QPointer<AuthenticatorDialogState> self(this);
    // The factor of an earlier press was never enabled: it goes first, so
    // repeated presses do not use up the backend's factor allowance.
    if (!pendingFactorId_.isEmpty()) {
        // The id is taken before awaiting, so even if the delete fails it is not retried here or
        // by close.
        const QString earlier = std::exchange(pendingFactorId_, QString());
        try {
            co_await SupabaseService::instance().disableMfaFactor(earlier);
        } catch (...) {
        }
        if (!self)
            co_return;
    }
    bool failed = false;
    try {
        const QJsonObject answer = co_await SupabaseService::instance().enrollTotpFactor(
            friendlyName(QDateTime::currentMSecsSinceEpoch()));
        const QString id = answer.value(QString::fromUtf8("id")).toString();
        // A factor enrolled after the dialog went or closed would never be enabled, so it is
        // deleted at once.
        if (!self || closed_) {
            if (!id.isEmpty())
                deleteFactorDetached(id);
            co_return;
        }
        factorId_ = id;
        // Recorded before the response is checked: an answer with an id but no URI still leaves
        // the factor for the next clean-up.
        pendingFactorId_ = id;
        QString uri = answer.value(QString::fromUtf8("totp")).toObject().value(QString::fromUtf8("uri")).toString();
        if (id.isEmpty() || uri.isEmpty())
            throw ServiceError(QString::fromUtf8("Invalid enroll response"));
        QString rewritten = modifyTotpUri(uri, email_);
        wipe(uri);
        const QString challenge = co_await SupabaseService::instance().createTotpChallenge(factorId_);
        // If the dialog closed while the challenge was requested, close() or the destructor has
        // already dropped the pending factor; only the URI copy is wiped here.
        if (!self || closed_) {
            wipe(rewritten);
            co_return;
        }
        // The view receives only the QR modules; the rewritten URI is wiped right after encoding.
        qr_ = encodeQr(rewritten.toUtf8());
        wipe(rewritten);
        challengeId_ = challenge;
        showCodeStep_ = true;
        emit stateChanged();
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    // setLoading(false) runs even after closing, but the setup error is shown only while the
    // dialog is open.
    if (failed && !closed_)
        SecuritySectionState::showMessage(SecurityMessage::SetupError);
    setLoading(false);
}

QCoro::Task<> AuthenticatorDialogState::verifyEnableTask()
{
    if (factorId_.isEmpty() || challengeId_.isEmpty() || isLoading_ || closed_)
        co_return;
    const QString code = code_.trimmed();
    // Example: " 123456 " passes after trimming; the length is the only check, digits are not
    // verified here.
    if (code.size() != 6) {
        SecuritySectionState::showMessage(SecurityMessage::InvalidCode);
        co_return;
    }
    setLoading(true);
    QPointer<AuthenticatorDialogState> self(this);
    SupabaseService &service = SupabaseService::instance();
    // Copied so that the retry and the pending-factor comparison below use the factor this
    // verification started with.
    const QString factor = factorId_;
    std::exception_ptr failure;
    try {
        co_await service.verifyTotpCode(challengeId_, code, factor);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A challenge that ran out is renewed once and the same code tried again.
    if (failure && failureText(failure).contains(QLatin1String("mfa_challenge_expired"))) {
        failure = nullptr;
        try {
            const QString renewed = co_await service.createTotpChallenge(factor);
            if (!self)
                co_return;
            challengeId_ = renewed;
            emit stateChanged();
            co_await service.verifyTotpCode(renewed, code, factor);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
    }
    if (failure) {
        if (!closed_)
            SecuritySectionState::showMessage(SecurityMessage::VerificationFailed);
        setLoading(false);
        co_return;
    }
    // Enabled: nothing to clean up any more, and the cached profile no
    // longer tells the truth about the second factor.
    if (pendingFactorId_ == factor)
        pendingFactorId_.clear();
    service.clearSharedSudData();
    // Kept in a local so it stays usable after close(), even if handling closeRequested destroys
    // this dialog.
    QPointer<SecuritySectionState> section = section_;
    setLoading(false);
    close();
    if (section) {
        SecuritySectionState::showMessage(SecurityMessage::EnabledSuccess);
        emit section->mfaChanged();
    }
}

QCoro::Task<> AuthenticatorDialogState::disableTask()
{
    if (isLoading_ || closed_ || existingFactorId_.isEmpty())
        co_return;
    QPointer<AuthenticatorDialogState> self(this);
    DialogHost &host = DialogHost::instance();
    // An empty answer from either dialog, meaning it was dismissed, ends the task without loading
    // or messages.
    const DialogAnswer mailed = co_await host.ask(
        this, EmailCodeDialogState::dialogUrl(), EmailCodeDialogState::properties(OTPType::twoFactorDisable, email_), false);
    if (!self || !mailed || closed_)
        co_return;
    const DialogAnswer appCode = co_await host.ask(this, RemovalCodeState::dialogUrl(), QVariantMap(), false);
    if (!self || !appCode || closed_)
        co_return;
    const QString code = appCode->toString();
    setLoading(true);
    SupabaseService &service = SupabaseService::instance();
    bool failed = false;
    bool removed = false;
    try {
        // The factor id is fetched from the backend, not taken from existingFactorId_, which only
        // gates whether removal can start.
        const auto factor = co_await service.fetchTotpFactorIdViaRpc();
        if (factor) {
            const QString challenge = co_await service.createTotpChallenge(*factor);
            co_await service.verifyTotpCode(challenge, code, *factor);
            co_await service.disableMfaFactor(*factor);
            service.clearSharedSudData();
            removed = true;
        }
    } catch (...) {
        // Any failure along the challenge, verify and delete chain is reported as a wrong code.
        failed = true;
    }
    if (!self)
        co_return;
    setLoading(false);
    if (failed) {
        if (!closed_)
            SecuritySectionState::showMessage(SecurityMessage::WrongCode);
        co_return;
    }
    // When the backend reports no factor, loading ends with no message and the dialog stays open.
    if (!removed)
        co_return;
    QPointer<SecuritySectionState> section = section_;
    close();
    if (section) {
        SecuritySectionState::showMessage(SecurityMessage::TwoFactorDisabled);
        emit section->mfaChanged();
    }
}

QUrl RemovalCodeState::dialogUrl()
{
    return QUrl(QString::fromUtf8("qrc:/Quorvel/ui/screens/settings/RemovalCodeDialog.qml"));
}

std::optional<QString> RemovalCodeState::acceptedCode(const QString &text)
{
    const QString code = text.trimmed();
    // Same six-character rule as verifyEnableTask, with no digit check.
    if (code.size() != 6)
        return std::nullopt;
    return code;
}

void RemovalCodeState::submit(const QString &text)
{
    // An invalid code shows the message and emits nothing, so the asking dialog gets no answer
    // yet.
    if (const auto code = acceptedCode(text))
        emit answered(*code);
    else
        SecuritySectionState::showMessage(SecurityMessage::InvalidCode);
}

} // namespace quorvel
