# Shared observable state and the preference store it persists in.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/preference_store.h ${CMAKE_CURRENT_LIST_DIR}/preference_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/theme_provider.h ${CMAKE_CURRENT_LIST_DIR}/theme_provider.cpp
    ${CMAKE_CURRENT_LIST_DIR}/system_color_scheme.h ${CMAKE_CURRENT_LIST_DIR}/system_color_scheme.cpp
)
