# The settings page with its sections and dialogs.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../services/bug_report_submission.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/settings_screen.h ${CMAKE_CURRENT_LIST_DIR}/screens/settings_screen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/settings/security_section.h ${CMAKE_CURRENT_LIST_DIR}/screens/settings/security_section.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/settings/email_code_dialog.h ${CMAKE_CURRENT_LIST_DIR}/screens/settings/email_code_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/settings/authenticator_dialog.h ${CMAKE_CURRENT_LIST_DIR}/screens/settings/authenticator_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/settings/credential_dialogs.h ${CMAKE_CURRENT_LIST_DIR}/screens/settings/credential_dialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/settings/danger_zone_section.h ${CMAKE_CURRENT_LIST_DIR}/screens/settings/danger_zone_section.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/settings/qr_code_view.h ${CMAKE_CURRENT_LIST_DIR}/screens/settings/qr_code_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/settings/desktop_sections.h ${CMAKE_CURRENT_LIST_DIR}/screens/settings/desktop_sections.cpp
)
list(APPEND APP_QML_FILES
    ui/screens/settings/widgets/SettingsCard.qml
    ui/screens/settings/widgets/SettingsFormField.qml
    ui/screens/settings/widgets/SettingsDropdownField.qml
    ui/screens/settings/widgets/SettingsDisplayField.qml
    ui/screens/settings/widgets/DialogHeaderBand.qml
    ui/screens/settings/widgets/ErrorPanel.qml
    ui/screens/settings/AccountDetailsSection.qml
    ui/screens/settings/AppearanceSection.qml
    ui/screens/settings/SecuritySection.qml
    ui/screens/settings/EmailCodeDialog.qml
    ui/screens/settings/AuthenticatorDialog.qml
    ui/screens/settings/RemovalCodeDialog.qml
    ui/screens/settings/CenteredMessageDialog.qml
    ui/screens/settings/widgets/PasswordField.qml
    ui/screens/settings/ChangePasswordDialog.qml
    ui/screens/settings/ChangeEmailDialog.qml
    ui/screens/settings/EmailChangeCodeDialog.qml
    ui/screens/settings/EmailChangeSentMessage.qml
    ui/screens/settings/widgets/DangerDialogHeader.qml
    ui/screens/settings/DangerZoneSection.qml
    ui/screens/settings/SignOutAllDialog.qml
    ui/screens/settings/DeleteAccountWarningDialog.qml
    ui/screens/settings/DeleteAccountDialog.qml
    ui/screens/settings/StartupSection.qml
    ui/screens/settings/ShortcutsSection.qml
    ui/screens/settings/ShortcutTipsDialog.qml
)
