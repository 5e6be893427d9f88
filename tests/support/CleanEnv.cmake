# Every test runs through support/clean-env.sh: only what the test sets for itself gets in, never
# the caller's display, session bus, scale, fonts, style, theme or locale.
set(PROCBENCH_CLEAN_ENV bash ${CMAKE_CURRENT_LIST_DIR}/clean-env.sh)

# procbench_add_test(NAME COMMAND <program or target> [ARG...] [ENV NAME=VALUE...])
function(procbench_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "COMMAND;ENV")
  list(POP_FRONT arg_COMMAND program)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  add_test(NAME ${name} COMMAND ${PROCBENCH_CLEAN_ENV} ${arg_ENV} -- ${program} ${arg_COMMAND})
endfunction()

# procbench_clean_env(TARGET [NAME=VALUE...]): gtest_discover_tests lists and runs the target's
# tests through its emulator, which is the same wrapper.
function(procbench_clean_env target)
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${PROCBENCH_CLEAN_ENV} ${ARGN} --)
endfunction()
