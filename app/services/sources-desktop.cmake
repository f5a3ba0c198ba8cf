# Desktop integration: share intents, hot keys, start at login, update check.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/share_intent_service.h ${CMAKE_CURRENT_LIST_DIR}/share_intent_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/global_shortcut_service.h ${CMAKE_CURRENT_LIST_DIR}/global_shortcut_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup_service.h ${CMAKE_CURRENT_LIST_DIR}/startup_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_manifest.h ${CMAKE_CURRENT_LIST_DIR}/update_manifest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_service.h ${CMAKE_CURRENT_LIST_DIR}/update_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_dialog.h ${CMAKE_CURRENT_LIST_DIR}/update_dialog.cpp
)
