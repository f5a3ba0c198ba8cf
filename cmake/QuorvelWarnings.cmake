# Strict warnings on our own code only; Qt, QCoro and other imported headers
# come in as system includes and stay quiet.
function(quorvel_strict target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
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
