# Builds the Windows host's Win32 layer with mingw-w64 as a separate tree
# inside this build (build/win32/build) and exposes where its programs land.
# Skipped with a message when the cross compiler or wine is missing.
option(QUORVEL_WIN32 "Cross-build the Windows host's Win32 layer and test it under wine" ON)

if(NOT QUORVEL_WIN32 OR WIN32)
    return()
endif()

set(_win32_missing "")
foreach(tool x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres
             wine wineserver Xvfb)
    string(MAKE_C_IDENTIFIER "QUORVEL_TOOL_${tool}" _var)
    find_program(${_var} ${tool})
    if(NOT ${_var})
        list(APPEND _win32_missing ${tool})
    endif()
endforeach()
if(_win32_missing)
    message(STATUS "Windows host: skipped, missing ${_win32_missing} (scripts/install-deps installs them)")
    return()
endif()

include(ExternalProject)
set(QUORVEL_WIN32_DIR ${CMAKE_BINARY_DIR}/win32)
ExternalProject_Add(quorvel_win32
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/host/win32
    BINARY_DIR ${QUORVEL_WIN32_DIR}/build
    PREFIX ${QUORVEL_WIN32_DIR}/ep
    CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
        -DCMAKE_BUILD_TYPE=Release
        -DQUORVEL_VERSION=${PROJECT_VERSION}
        -DQUORVEL_BUILD_TESTS=${QUORVEL_BUILD_TESTS}
        -DQUORVEL_WERROR=${QUORVEL_WERROR}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
)
set_property(GLOBAL PROPERTY QUORVEL_WIN32_DIR ${QUORVEL_WIN32_DIR})
message(STATUS "Windows host: cross-built with mingw-w64 into ${QUORVEL_WIN32_DIR}/build")
