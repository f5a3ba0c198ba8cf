# Shared utilities of the core services: clock, shared cache, detached
# tasks, crash reporting and its user tagging.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/clock.h ${CMAKE_CURRENT_LIST_DIR}/clock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shared_cache.h ${CMAKE_CURRENT_LIST_DIR}/shared_cache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/detach.h ${CMAKE_CURRENT_LIST_DIR}/detach.cpp
    ${CMAKE_CURRENT_LIST_DIR}/crash_reporting.h ${CMAKE_CURRENT_LIST_DIR}/crash_reporting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screen_timers.h ${CMAKE_CURRENT_LIST_DIR}/screen_timers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/email_address.h ${CMAKE_CURRENT_LIST_DIR}/email_address.cpp
)

# The core services reach the backend through the client library and the
# network. appcore is created after the folder lists are read, so the link
# is made once this directory is done.
if(NOT QUORVEL_CORE_LINKS_DEFERRED)
    set(QUORVEL_CORE_LINKS_DEFERRED ON)
    cmake_language(DEFER CALL target_link_libraries appcore PUBLIC supabase Qt6::Network QCoro6::Network)
endif()
# The tray icon's file on disk, from the packaged icon.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tray_icon_loader.h ${CMAKE_CURRENT_LIST_DIR}/tray_icon_loader.cpp
)
