function(qs_set_warnings target)
  target_compile_options(${target} INTERFACE -Wall -Wextra -Wno-unused-parameter)
endfunction()
