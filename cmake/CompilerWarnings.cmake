# The one place that turns on the warning list. Warnings are errors only where asked for
# (PALGRID_WARNINGS_AS_ERRORS, as CI and the benchmark build): a newer compiler that warns
# about something new must not stop a user's build.
option(PALGRID_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

function(palgrid_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow)
  if(PALGRID_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
