# The one place that turns on the warning list. Warnings are errors.
function(palgrid_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
    -Werror)
endfunction()
