# Sign-in and account screens: sign-in, registration, password reset, the
# e-mailed code entry, e-mail confirmations, two-factor sign-in and the
# profile completion dialog.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/account_support.h ${CMAKE_CURRENT_LIST_DIR}/account_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/auth_screen_base.h ${CMAKE_CURRENT_LIST_DIR}/screens/auth_screen_base.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/login_screen.h ${CMAKE_CURRENT_LIST_DIR}/screens/login_screen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/register_screen.h ${CMAKE_CURRENT_LIST_DIR}/screens/register_screen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/forgot_password_screen.h ${CMAKE_CURRENT_LIST_DIR}/screens/forgot_password_screen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/email_confirmation_screen.h ${CMAKE_CURRENT_LIST_DIR}/screens/email_confirmation_screen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/new_email_confirmation_screen.h ${CMAKE_CURRENT_LIST_DIR}/screens/new_email_confirmation_screen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/two_factor_login_screen.h ${CMAKE_CURRENT_LIST_DIR}/screens/two_factor_login_screen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/widgets/otp_verification.h ${CMAKE_CURRENT_LIST_DIR}/widgets/otp_verification.cpp
    ${CMAKE_CURRENT_LIST_DIR}/widgets/profile_completion.h ${CMAKE_CURRENT_LIST_DIR}/widgets/profile_completion.cpp
)
list(APPEND APP_QML_FILES
    ui/screens/LoginScreen.qml
    ui/screens/RegisterScreen.qml
    ui/screens/ForgotPasswordScreen.qml
    ui/screens/EmailConfirmationScreen.qml
    ui/screens/TwoFactorLoginScreen.qml
    ui/screens/OTPVerificationScreen.qml
    ui/screens/NewEmailConfirmationScreen.qml
    ui/widgets/AuthTextField.qml
    ui/widgets/BusyButton.qml
    ui/widgets/ThemeToggleButton.qml
    ui/widgets/AuthSidePanel.qml
    ui/widgets/OrSeparator.qml
    ui/widgets/OTPVerificationWidget.qml
    ui/widgets/ProfileCompletionDialog.qml
)
