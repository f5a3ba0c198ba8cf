# Tray icon (QSystemTrayIcon; the host creates the QApplication).
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tray.h ${CMAKE_CURRENT_LIST_DIR}/tray.cpp
)
# Desktop toasts over the notification server's D-Bus interface.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/toast_service.h ${CMAKE_CURRENT_LIST_DIR}/toast_service.cpp
)
