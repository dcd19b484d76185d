# Warnings for every target of the project: on, and treated as errors in CI builds.
option(VANTOR_WERROR "Treat warnings as errors" OFF)
add_library(vantor_warnings INTERFACE)
if(MSVC)
  target_compile_options(vantor_warnings INTERFACE /W4)
else()
  target_compile_options(vantor_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                                   -Wno-sign-conversion -Wnon-virtual-dtor)
  if(VANTOR_WERROR)
    target_compile_options(vantor_warnings INTERFACE -Werror)
  endif()
endif()
