# Static linking of the shipped executables (hov, later reelsmith). Start-up is a product
# feature: every shared library costs the kernel a mapping and the dynamic linker a symbol
# search, so these executables link the archives Debian ships instead. Tests and benchmarks keep
# linking shared, which builds faster.
#
# The substitution happens at link time (cmake/static_link.sh as the target's link launcher), on
# the command CMake computed, so a library added to any package later is covered without a list
# to keep up to date. Which libraries stay shared, and why, is written to
# <build>/link-reports/<target>.txt after each link.
include_guard(GLOBAL)

# Kept shared on purpose, with the reason the link report gives. Whatever these load stays
# shared with them (OpenSSL, zlib, zstd, nghttp2 for curl), so one copy of each is in the process.
set(HOV_STATIC_KEEP_SHARED
    "curl=its static closure is much of the system: TLS, HTTP/2, SSH, LDAP, Kerberos, IDN, PSL")

# Must link statically: configuration stops when no archive matches, and a link that would load
# a match shared fails. Each entry is <library name glob>=<Debian package>.
set(HOV_STATIC_REQUIRED
    "absl_*=libabsl-dev"
    "protobuf=libprotobuf-dev"
    "re2=libre2-dev"
    "icuuc=libicu-dev"
    "icui18n=libicu-dev"
    "icudata=libicu-dev"
    "yaml-cpp=libyaml-cpp-dev"
    "dw=libdw-dev"
    "elf=libelf-dev"
    "stdc++=libstdc++-12-dev")

set(HOV_STATIC_LINK_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/static_link.sh)

# Configuration-time check that every required archive is installed, in the directories the
# compiler searches for libraries.
function(_hov_static_check_archives)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-search-dirs
                  OUTPUT_VARIABLE search OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX MATCH "(^|\n)libraries: =([^\n]*)" _ "${search}")
  string(REPLACE ":" ";" dirs "${CMAKE_MATCH_2}")
  set(missing "")
  foreach(entry IN LISTS HOV_STATIC_REQUIRED)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 package)
    set(found "")
    foreach(dir IN LISTS dirs)
      file(GLOB archives "${dir}/lib${name}.a")
      list(APPEND found ${archives})
    endforeach()
    if(NOT found)
      string(APPEND missing "\n  lib${name}.a (Debian package ${package})")
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR "static linking needs archives that are not installed:${missing}\n"
                        "Run scripts/setup.sh, or see cmake/static_link.cmake.")
  endif()
endfunction()

# hov_static_executable(<target>)
#   Links <target> against static archives where cmake/static_link.sh allows, with libstdc++ and
#   libgcc linked in; the C library and what HOV_STATIC_KEEP_SHARED names stay shared.
function(hov_static_executable target)
  # Sanitizer runtimes are shared libraries that must come first in the process; a sanitizer
  # build links these executables like the tests.
  if(NOT HOV_SANITIZE STREQUAL "")
    return()
  endif()
  get_property(first_use GLOBAL PROPERTY HOV_STATIC_LINK_USED)
  if(NOT first_use)
    set_property(GLOBAL PROPERTY HOV_STATIC_LINK_USED TRUE)
    _hov_static_check_archives()
    add_test(NAME hov_static_link_test
             COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/static_link_test.sh
                     ${HOV_STATIC_LINK_LAUNCHER} ${CMAKE_CXX_COMPILER})
    set_tests_properties(hov_static_link_test PROPERTIES LABELS build TIMEOUT 120)
  endif()
  # The launcher string goes to the shell as it is: paths are quoted here.
  set(launcher "\"${HOV_STATIC_LINK_LAUNCHER}\""
               --report "\"${CMAKE_BINARY_DIR}/link-reports/${target}.txt\"")
  foreach(entry IN LISTS HOV_STATIC_KEEP_SHARED)
    list(APPEND launcher --keep-shared "'${entry}'")
  endforeach()
  foreach(entry IN LISTS HOV_STATIC_REQUIRED)
    string(REGEX REPLACE "=.*" "" name "${entry}")
    list(APPEND launcher --require-static "'${name}'")
  endforeach()
  list(APPEND launcher --)
  list(JOIN launcher " " launcher)
  set_target_properties(${target} PROPERTIES RULE_LAUNCH_LINK "${launcher}")
  # Relink when the launcher changes.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${HOV_STATIC_LINK_LAUNCHER})
endfunction()
