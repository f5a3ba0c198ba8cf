# Sending: the server-function convention, transfers with the shared
# history answer, names and keys, single and multipart uploads.
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/sending_functions.h ${CMAKE_CURRENT_LIST_DIR}/sending_functions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/transfer_names.h ${CMAKE_CURRENT_LIST_DIR}/transfer_names.cpp
    ${CMAKE_CURRENT_LIST_DIR}/transfer_history.h ${CMAKE_CURRENT_LIST_DIR}/transfer_history.cpp
    ${CMAKE_CURRENT_LIST_DIR}/transfer_service.h ${CMAKE_CURRENT_LIST_DIR}/transfer_service.cpp
)
if(NOT QUORVEL_SENDING_LINKS_DEFERRED)
    set(QUORVEL_SENDING_LINKS_DEFERRED ON)
    cmake_language(DEFER CALL target_link_libraries appcore PUBLIC transfernames)
endif()
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/upload_service.h ${CMAKE_CURRENT_LIST_DIR}/upload_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/multipart_upload_service.h ${CMAKE_CURRENT_LIST_DIR}/multipart_upload_service.cpp
)
list(APPEND APPCORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/send_job.h ${CMAKE_CURRENT_LIST_DIR}/send_job.cpp
)
