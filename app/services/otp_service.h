// E-mailed one-time codes: asks the backend to mail a six-digit code and
// checks a code the user typed.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace quorvel {

enum class OTPType { registration, twoFactorSetup, twoFactorDisable };

// The purpose as it goes on the wire: the member's name.
QString otpTypeName(OTPType type);

struct OTPVerificationResult {
    bool success = false;
    QString message;
};

class OTPService {
public:
    static OTPService &instance();

    // True only when the backend confirms it sent the code; never fails.
    QCoro::Task<bool> sendOTPEmail(QString email, OTPType type);
    // Never fails: a refused or unanswered check is a failed result.
    QCoro::Task<OTPVerificationResult> verifyOTP(QString email, QString otp, OTPType type);

    // Exactly six ASCII digits, not trimmed.
    static bool isValidOTPFormat(const QString &code);

private:
    OTPService() = default;
};

} // namespace quorvel
