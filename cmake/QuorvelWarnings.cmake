# Strict warnings on our own code only; Qt, QCoro and other imported headers
# come in as system includes and stay quiet.
function(quorvel_strict target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
