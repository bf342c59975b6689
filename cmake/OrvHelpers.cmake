# Small helpers shared by every folder's CMakeLists.

# orv_library(NAME SOURCES ... [LIBS ...] [PRIVATE_LIBS ...])
# One static library per folder; its folder is its public include root, and the
# tree's src/ folder so that headers can be named "common/x.h".
function(orv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC
    ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS} PRIVATE ${A_PRIVATE_LIBS})
endfunction()

# orv_test(NAME SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [SLOW_UNWIND])
# A GoogleTest binary whose cases are registered with CTest one by one, each
# named "NAME.Suite.Case" so that `ctest -R NAME` picks one binary's cases.
function(orv_test name)
  cmake_parse_arguments(A "SLOW_UNWIND" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    ORV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ORV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  # SLOW_UNWIND: in the client program that such a test starts, LeakSanitizer's
  # fast unwinder stops at the first frame of GTK's libraries (built without
  # frame pointers), and the suppressions of their process-lifetime caches
  # (tests/support/lsan.supp) cannot match. Slow unwinding makes every
  # allocation dearer, so only the tests that need it get it.
  # Every address-sanitized test and the programs it starts get the options
  # of platform/sanitizer_options.h (libraries loaded while running).
  set(_env "")
  if(ORV_SANITIZE MATCHES "address")
    set(_asan ":intercept_tls_get_addr=0")
    if(A_SLOW_UNWIND)
      string(APPEND _asan ":fast_unwind_on_malloc=0")
    endif()
    set(_env ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append:${_asan}")
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}" ${_env})
endfunction()

# orv_bench(NAME SOURCES ... [LIBS ...])
function(orv_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# orv_fuzz(NAME SOURCES ... [LIBS ...]) -- seeds live in fuzz/corpus/NAME/
function(orv_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  set_property(GLOBAL APPEND PROPERTY ORV_FUZZ_TARGETS ${name})
endfunction()

# Adds every direct sub-folder of the current folder that has a CMakeLists.txt.
macro(orv_add_subfolders)
  file(GLOB _orv_children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _orv_children)
  foreach(_c ${_orv_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_c} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_c}/CMakeLists.txt)
      add_subdirectory(${_c})
    endif()
  endforeach()
endmacro()
