/*
 * Calls two backend functions through the shared Supabase client: one mails a code, the other
 * checks one. Each request body carries the e-mail, the purpose as its enum member's name and, for
 * checks, the code. Both calls turn every failure into a plain result. Sending answers false.
 * Checking answers an unsuccessful result whose message is the backend's refusal text when it
 * gives one, and otherwise a fixed or network text.
 */
#include "otp_service.h"

#include "service_error.h"
#include "supabase_service.h"

#include <supabase/errors.h>
#include <supabase/functions.h>

#include <QJsonObject>
#include <QRegularExpression>

namespace quorvel {

namespace {

QJsonObject sendBody(const QString &email, OTPType type)
{
    return QJsonObject{{"email", email}, {"type", otpTypeName(type)}};
}

QJsonObject verifyBody(const QString &email, const QString &otp, OTPType type)
{
    return QJsonObject{{"email", email}, {"otp", otp}, {"type", otpTypeName(type)}};
}

const QString kVerifyFailed = QStringLiteral("Failed to verify OTP");

// The refusal's own words when its body is an object that carries them.
QString refusalText(const QJsonValue &body)
{
    // For a body that is not an object, toObject() gives an empty object, so error is undefined
    // and the fixed text is used. An "error" that is a number is likewise ignored.
    const QJsonValue error = body.toObject().value(QLatin1String("error"));
    return body.isObject() && error.isString() ? error.toString() : kVerifyFailed;
}

QString failureText(std::exception_ptr error)
{
    // Rethrowing is the only way to read a stored exception_ptr by type. A supabase::Exception
    // gives its message, a standard exception gives its what() read as UTF-8, and anything else
    // gives a fixed text.
    try {
        std::rethrow_exception(error);
    } catch (const supabase::Exception &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace

QString otpTypeName(OTPType type)
{
    switch (type) {
    case OTPType::registration: return QStringLiteral("registration");
    case OTPType::twoFactorSetup: return QStringLiteral("twoFactorSetup");
    case OTPType::twoFactorDisable: return QStringLiteral("twoFactorDisable");
    }
    // Reached only for a value outside the three enumerators; the result is then empty.
    return {};
}

OTPService &OTPService::instance()
{
    static OTPService service;
    return service;
}

bool OTPService::isValidOTPFormat(const QString &code)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{6}$"));
    // In the pattern, $ also matches before one final newline, so "123456\n" matches and the size
    // check turns it away. [0-9] admits ASCII digits only.
    return pattern.match(code).hasMatch() && code.size() == 6;
}

QCoro::Task<bool> OTPService::sendOTPEmail(QString email, OTPType type)
{
    try {
        // Named: g++ 12 mishandles converted temporaries bound to by-value
        // coroutine parameters.
        const std::optional<QJsonValue> body = QJsonValue(sendBody(email, type));
        const supabase::FunctionResponse response =
            co_await SupabaseService::instance().client().invoke(QString::fromUtf8("send-otp-email"), body);
        // success must be the boolean true; a "success" of "true" or 1 counts as not sent.
        co_return response.status == 200 && response.data.isObject()
            && response.data.toObject().value(QLatin1String("success")) == QJsonValue(true);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<OTPVerificationResult> OTPService::verifyOTP(QString email, QString otp, OTPType type)
{
    std::exception_ptr unreachable;
    try {
        const std::optional<QJsonValue> body = QJsonValue(verifyBody(email, otp, type));
        const supabase::FunctionResponse response =
            co_await SupabaseService::instance().client().invoke(QString::fromUtf8("verify-otp"), body);
        // A non-200 answer uses the backend's error text. A 200 answer counts only with an object
        // body, and a missing or non-string message gets a fixed one.
        if (response.status != 200)
            co_return OTPVerificationResult{false, refusalText(response.data)};
        if (!response.data.isObject())
            co_return OTPVerificationResult{false, kVerifyFailed};
        const QJsonValue message = response.data.toObject().value(QLatin1String("message"));
        co_return OTPVerificationResult{true, message.isString() ? message.toString() : QString::fromUtf8("OTP verified successfully")};
    } catch (const supabase::FunctionException &refused) {
        // The refusal's details are read the same way a non-200 body is.
        co_return OTPVerificationResult{false, refusalText(refused.details())};
    } catch (...) {
        // Any other failure is kept and turned into text after the handler, then reported as a
        // network error.
        unreachable = std::current_exception();
    }
    co_return OTPVerificationResult{false, QString::fromUtf8("Network error: ") + failureText(unreachable)};
}

} // namespace quorvel
