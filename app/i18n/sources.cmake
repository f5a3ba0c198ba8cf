# Localisation: translation files, the chosen locale, lookup with arguments.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/localization.h ${CMAKE_CURRENT_LIST_DIR}/localization.cpp
)
