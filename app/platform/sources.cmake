# Tray icon (QSystemTrayIcon; the host creates the QApplication).
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tray.h ${CMAKE_CURRENT_LIST_DIR}/tray.cpp
)
