# Light and dark themes.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/app_theme.h ${CMAKE_CURRENT_LIST_DIR}/app_theme.cpp
)
