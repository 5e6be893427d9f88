# procbench_test_groups(TARGET PREFIX [TEST_FILTER FILTER]): one ctest entry for each test of a
# gtest program (`Suite.Test`, with all of a parameterised test's cases), instead of one entry a
# case. A process a case spent most of the suite's time starting programs; a group still runs
# apart from the others, in parallel, through the target's clean-environment wrapper
# (procbench_clean_env). The entries are `PREFIX.Suite.Test`; the groups are listed from the
# program after every build, so a new test needs no CMake line.
set(PROCBENCH_LIST_GROUPS ${CMAKE_CURRENT_LIST_DIR}/ListGroups.cmake)

function(procbench_test_groups target prefix)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "TEST_FILTER" "")
  set(groups "${CMAKE_CURRENT_BINARY_DIR}/${target}_${prefix}_groups.txt")
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${target}_${prefix}_include.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} "-DPROGRAM=$<TARGET_FILE:${target}>"
      "-DWRAPPER=$<TARGET_PROPERTY:${target},CROSSCOMPILING_EMULATOR>" "-DFILTER=${arg_TEST_FILTER}"
      "-DOUT=${groups}" -P ${PROCBENCH_LIST_GROUPS}
    BYPRODUCTS ${groups} VERBATIM)
  # Written at configure time with the program's path and wrapper; read by ctest.
  file(GENERATE OUTPUT ${include} CONTENT "if(EXISTS \"${groups}\")
  file(STRINGS \"${groups}\" groups)
  foreach(group IN LISTS groups)
    add_test(\"${prefix}.\${group}\" \"$<JOIN:$<TARGET_PROPERTY:${target},CROSSCOMPILING_EMULATOR>,\" \">\" \"$<TARGET_FILE:${target}>\" \"--gtest_filter=\${group}:\${group}/*\")
  endforeach()
else()
  add_test(${target}_${prefix}_NOT_BUILT ${target}_${prefix}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
