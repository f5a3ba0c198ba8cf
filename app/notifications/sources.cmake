# Transfer notifications: the payload and its texts, and the desktop service
# with its realtime feed, polling fallback and toasts.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/notification_service.h ${CMAKE_CURRENT_LIST_DIR}/notification_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/notification_service_desktop.h ${CMAKE_CURRENT_LIST_DIR}/notification_service_desktop.cpp
)
