# Shared helpers for the module CMakeLists files.

# vesk_include_fragments(): a directory shared by several modules keeps one
# *.cmake fragment per module; this pulls them all in, in name order.
macro(vesk_include_fragments)
  file(GLOB _vesk_frags CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _vesk_frags)
  foreach(_f ${_vesk_frags})
    include(${_f})
  endforeach()
endmacro()

# vesk_add_gtest(NAME SOURCES ... LIBS ...): one GoogleTest executable whose
# cases are registered with ctest one by one.
find_package(GTest QUIET)
if(VESK_TESTS)
  include(GoogleTest)
endif()
function(vesk_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VESK_BUILD_DIR=${PROJECT_BINARY_DIR};VESK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# Fuzz build flags. Every sanitizer report must end the run as a finding:
# without -fno-sanitize-recover an undefined-behaviour report is printed and
# the target goes on, so the run still exits 0.
set(VESK_FUZZ_TARGET_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
set(VESK_FUZZ_LIB_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)

# vesk_fuzz_coverage(TARGET): in the fuzz build (clang), the library is built
# with coverage and the sanitizers, so the fuzzers are guided by and check the
# code they exercise; whatever links it then needs the runtimes too.
function(vesk_fuzz_coverage target)
  if(VESK_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE ${VESK_FUZZ_LIB_FLAGS})
    target_link_options(${target} INTERFACE ${VESK_FUZZ_LIB_FLAGS})
  endif()
endfunction()
