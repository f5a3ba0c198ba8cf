# Tray icon (QSystemTrayIcon; the host creates the QApplication).
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tray.h ${CMAKE_CURRENT_LIST_DIR}/tray.cpp
)

# Web addresses in the desktop's browser (xdg-open, exit code checked).
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/url_opener.h ${CMAKE_CURRENT_LIST_DIR}/url_opener.cpp
)
# System-wide hot keys; the X11 back end uses Qt's own xcb connection.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/window_front.h ${CMAKE_CURRENT_LIST_DIR}/window_front.cpp
    ${CMAKE_CURRENT_LIST_DIR}/global_hotkeys.h
    ${CMAKE_CURRENT_LIST_DIR}/linux/x11_global_hotkeys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/launch_at_startup.h
    ${CMAKE_CURRENT_LIST_DIR}/linux/xdg_autostart.h ${CMAKE_CURRENT_LIST_DIR}/linux/xdg_autostart.cpp
)
if(NOT QUORVEL_X11_LINKS_DEFERRED)
    set(QUORVEL_X11_LINKS_DEFERRED ON)
    find_package(X11 REQUIRED)
    cmake_language(DEFER CALL target_link_libraries appcore PRIVATE X11::X11 X11::xcb)
endif()
# Desktop toasts over the notification server's D-Bus interface.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/toast_service.h ${CMAKE_CURRENT_LIST_DIR}/toast_service.cpp
)
