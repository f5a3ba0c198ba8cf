# Strict warnings on our own code only; Qt, QCoro and other imported headers
# come in as system includes and stay quiet.
function(quorvel_strict target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Screenshot tools and benchmarks are programs run by hand, not tests. The
# plain build compiles them so they cannot rot; the sanitizer pass turns this
# off and skips their links, which cost it minutes.
option(QUORVEL_BUILD_TOOLS "Build the screenshot tools and benchmarks by default" ON)
function(quorvel_tool target)
    quorvel_strict(${target})
    if(NOT QUORVEL_BUILD_TOOLS)
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
endfunction()
