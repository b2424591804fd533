# Project-wide warning set; CI builds turn warnings into errors.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor)
if(QUILVO_WERROR)
  add_compile_options(-Werror)
endif()
