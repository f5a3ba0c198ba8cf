# Tray icon (QSystemTrayIcon; the host creates the QApplication).
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tray.h ${CMAKE_CURRENT_LIST_DIR}/tray.cpp
)

# Web addresses in the desktop's browser (xdg-open, exit code checked).
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/url_opener.h ${CMAKE_CURRENT_LIST_DIR}/url_opener.cpp
)
