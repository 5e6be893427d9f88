# The CPU kernels depend on nothing above them: a file under src/imaging/core/kernels includes only
# other kernel headers, the standard library, intrinsics headers, and the generator's own headers of
# the run-time layer (rtl/random.h, rtl/randomjump.h), which in turn include only the standard
# library and intrinsics. Run as: cmake -DSRC=<source dir> -P kernel_includes.cmake
if(NOT SRC)
  message(FATAL_ERROR "kernel_includes: pass -DSRC=<source dir>")
endif()

set(stdOnly "^<[a-z_0-9]+>$|^<[a-z0-9]*intrin\\.h>$")
set(generator "^\"rtl/random\\.h\"$|^\"rtl/randomjump\\.h\"$")
set(kernel "^\"imaging/core/kernels/[a-z_0-9]+\\.h\"$")

set(bad "")
set(checked 0)
function(check file allowed)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"][^>\"]*[>\"]).*$" "\\1" target "${line}")
    if(NOT target MATCHES "${allowed}")
      file(RELATIVE_PATH rel "${SRC}" "${file}")
      set(bad "${bad}\n  ${rel}: ${target}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

file(GLOB_RECURSE kernelFiles "${SRC}/src/imaging/core/kernels/*.h" "${SRC}/src/imaging/core/kernels/*.cpp")
list(LENGTH kernelFiles checked)
if(checked EQUAL 0)
  message(FATAL_ERROR "kernel_includes: no kernel files under ${SRC}/src/imaging/core/kernels")
endif()
foreach(f IN LISTS kernelFiles)
  check("${f}" "${kernel}|${generator}|${stdOnly}")
endforeach()
foreach(f "${SRC}/src/rtl/random.h" "${SRC}/src/rtl/randomjump.h")
  check("${f}" "${generator}|${stdOnly}")
endforeach()

if(bad)
  message(FATAL_ERROR "kernel_includes: includes from outside the kernels:${bad}")
endif()
message(STATUS "kernel_includes: ${checked} kernel files include only kernels, the generator and the standard library")
