# Sanitizer builds: -DHOV_SANITIZE=address,undefined compiles and links every target with those
# sanitizers, makes undefined behaviour fatal, and has CTest run each test with the runtime
# options below (see hov_sanitize_environment). Meant for a build directory of its own
# (scripts/test.sh uses build-sanitize/); the plain build is unaffected when the option is empty.
include_guard(GLOBAL)

set(HOV_SANITIZE "" CACHE STRING
    "Comma-separated sanitizers to build with (for example address,undefined); empty for none")

# Instrumented compiles of the files that include the big schema headers take more than 2 GB
# each, so the compile pool is sized from the machine's memory, not its cores.
set(HOV_SANITIZE_COMPILE_JOBS "" CACHE STRING
    "Parallel compile jobs of a sanitizer build; empty: one per 3 GB of memory")

set(HOV_SANITIZE_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/testing/sanitize)

function(_hov_sanitize_setup)
  if(HOV_SANITIZE STREQUAL "")
    return()
  endif()
  string(REPLACE "," ";" sanitizers "${HOV_SANITIZE}")
  foreach(sanitizer IN LISTS sanitizers)
    if(NOT sanitizer MATCHES "^(address|undefined|leak)$")
      message(FATAL_ERROR "HOV_SANITIZE: unsupported sanitizer '${sanitizer}' "
                          "(address, undefined, leak)")
    endif()
  endforeach()
  set(flag "-fsanitize=${HOV_SANITIZE}")
  add_compile_options(${flag} -fno-omit-frame-pointer)
  if("undefined" IN_LIST sanitizers)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  add_link_options(${flag})

  set(jobs "${HOV_SANITIZE_COMPILE_JOBS}")
  if(jobs STREQUAL "")
    cmake_host_system_information(RESULT total_mib QUERY TOTAL_PHYSICAL_MEMORY)
    cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
    math(EXPR jobs "${total_mib} / 3072")
    if(jobs GREATER cores)
      set(jobs ${cores})
    endif()
    if(jobs LESS 1)
      set(jobs 1)
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS hov_sanitize_compile=${jobs})
  set(CMAKE_JOB_POOL_COMPILE hov_sanitize_compile PARENT_SCOPE)
  set(CMAKE_JOB_POOL_PRECOMPILE_HEADER hov_sanitize_compile PARENT_SCOPE)
endfunction()
_hov_sanitize_setup()

# The runtime options every test of a sanitizer build runs with: any report fails the test
# (abort_on_error, halt_on_error), leaks are reported at exit, and suppressions for third-party
# code come from testing/sanitize/.
function(hov_sanitize_environment out)
  set(env "")
  if(NOT HOV_SANITIZE STREQUAL "")
    set(dir ${HOV_SANITIZE_SUPPRESSIONS})
    list(APPEND env
         "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1:print_stacktrace=1"
         "LSAN_OPTIONS=suppressions=${dir}/lsan.supp:print_suppressions=0"
         "UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1:suppressions=${dir}/ubsan.supp")
  endif()
  set(${out} "${env}" PARENT_SCOPE)
endfunction()
