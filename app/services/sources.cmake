# The core services: backend session with sign-in and account security,
# device identity, one-time codes, files; and the platform pieces they use
# (device identity, file manager), listed here so the platform folder's own
# list stays with the tray.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/service_error.h
    ${CMAKE_CURRENT_LIST_DIR}/failure_text.h ${CMAKE_CURRENT_LIST_DIR}/failure_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/build_settings.h ${CMAKE_CURRENT_LIST_DIR}/build_settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ordered_json.h ${CMAKE_CURRENT_LIST_DIR}/ordered_json.cpp
    ${CMAKE_CURRENT_LIST_DIR}/auth_refresh.h ${CMAKE_CURRENT_LIST_DIR}/auth_refresh.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oauth_loopback.h ${CMAKE_CURRENT_LIST_DIR}/oauth_loopback.cpp
    ${CMAKE_CURRENT_LIST_DIR}/supabase_service.h ${CMAKE_CURRENT_LIST_DIR}/supabase_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/device_service.h ${CMAKE_CURRENT_LIST_DIR}/device_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/otp_service.h ${CMAKE_CURRENT_LIST_DIR}/otp_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_service.h ${CMAKE_CURRENT_LIST_DIR}/file_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/friends_service.h ${CMAKE_CURRENT_LIST_DIR}/friends_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/notification_click_service.h ${CMAKE_CURRENT_LIST_DIR}/notification_click_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../platform/device_identity.h ${CMAKE_CURRENT_LIST_DIR}/../platform/device_identity.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../platform/file_manager.h ${CMAKE_CURRENT_LIST_DIR}/../platform/file_manager.cpp
)

# The sending services list themselves apart, so work on them and on the
# core services does not edit the same lines.
include(${CMAKE_CURRENT_LIST_DIR}/sources-sending.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/sources-desktop.cmake)
# Support tickets: the two services and the attachment rules.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/support_ticket_service.h ${CMAKE_CURRENT_LIST_DIR}/support_ticket_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support_attachments.h ${CMAKE_CURRENT_LIST_DIR}/support_attachments.cpp
)
