# Returns in <out> the sources of <srcs> that do not exist yet (relative to the
# calling directory). Lets a package list a file in the same change that adds it
# while other packages keep configuring.
function(_hov_missing_sources out)
  set(missing "")
  foreach(src IN LISTS ARGN)
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(NOT EXISTS ${src} AND NOT src MATCHES "^${CMAKE_BINARY_DIR}")
      list(APPEND missing ${src})
    endif()
  endforeach()
  set(${out} "${missing}" PARENT_SCOPE)
endfunction()

# hov_library(<name> SRCS <files...> [DEPS <targets...>] [PUBLIC_DEPS <targets...>])
#   One static library per package directory. Header-only packages pass no SRCS.
function(hov_library name)
  cmake_parse_arguments(ARG "" "" "SRCS;DEPS;PUBLIC_DEPS" ${ARGN})
  _hov_missing_sources(missing ${ARG_SRCS})
  if(missing)
    message(WARNING "hov_library(${name}) skipped: missing ${missing}")
    return()
  endif()
  if(ARG_SRCS)
    add_library(${name} STATIC ${ARG_SRCS})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS} ${ARG_DEPS})
  endif()
endfunction()

# hov_test(<name> SRCS <files...> DEPS <targets...> LABELS <labels...>)
#   A GoogleTest binary registered with CTest, one CTest entry per test case so
#   failures name the case and labels select areas (ctest -L base).
function(hov_test name)
  cmake_parse_arguments(ARG "" "" "SRCS;DEPS;LABELS" ${ARGN})
  _hov_missing_sources(missing ${ARG_SRCS})
  if(missing)
    message(WARNING "hov_test(${name}) skipped: missing ${missing}")
    return()
  endif()
  add_executable(${name} ${ARG_SRCS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_options(${name} PRIVATE -O1)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300)
endfunction()
