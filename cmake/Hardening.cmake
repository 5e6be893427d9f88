# The hardening Debian builds its packages with, for the project's own builds as well: fortified libc
# calls, stack protection, stack clash probes, control-flow protection, full RELRO (bound at start),
# position-independent executables. None of them moves a row of `make bench` beyond its spread.
# Sanitizer and fuzz builds go without: they bring their own checks, and fortified calls would hide
# memory accesses from them.
option(PROCBENCH_HARDEN "Build with Debian's hardening flags" ON)
set(PROCBENCH_HARDENED OFF)
if(NOT PROCBENCH_HARDEN OR PROCBENCH_SANITIZE OR PROCBENCH_FUZZ)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# Fortified calls need the optimiser, so not in a Debug build; a package build (dpkg-buildflags)
# brings its own definition.
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "PROCBENCH_HAS${flag}" known)
  check_cxx_compiler_flag(${flag} ${known})
  if(${known})
    add_compile_options(${flag})
  endif()
endforeach()
add_link_options(LINKER:-z,relro LINKER:-z,now)
set(PROCBENCH_HARDENED ON)
