# Strict warnings on our own code only; Qt, QCoro and other imported headers
# come in as system includes and stay quiet.
# Warnings are errors where someone can act on them at once: CI and the
# developers' builds (scripts/test, scripts/run, scripts/fuzz, bench/run.sh
# and .ci/run turn this on). A packager's build with a newer compiler, which raises
# warnings nobody here has seen yet, still builds.
option(QUORVEL_WERROR "Treat compiler warnings in our own code as errors" OFF)
function(quorvel_strict target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(QUORVEL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# Screenshot tools and benchmarks are programs run by hand, not tests. Every
# build compiles them so they cannot rot; turning this off skips them.
option(QUORVEL_BUILD_TOOLS "Build the screenshot tools and benchmarks by default" ON)
function(quorvel_tool target)
    quorvel_strict(${target})
    if(NOT QUORVEL_BUILD_TOOLS)
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
endfunction()
