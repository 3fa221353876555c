# kavri_component(<name> [DEPS <targets...>] [TEST_DEPS <targets...>] [UNITY_BATCH <n>])
#
# Builds native/kavri/<name> into the static library kavri_<name> (alias kavri::<name>) from every .cpp
# below the component's folder, leaving out *_test.cpp, *_benchmark.cpp and *_fuzz.cpp. The *_test.cpp files
# form the component's one GoogleTest binary kavri_<name>_tests, registered with CTest. New files are
# picked up without editing CMake (CONFIGURE_DEPENDS).
#
# With KAVRI_UNITY_BUILD (the CI build turns it on) a component that names UNITY_BATCH <n> compiles its library
# and test sources in batches of at most n files. Only components whose file-local names are unique within the
# component can take part. Each batch parses the standard library, nlohmann/json, GoogleTest and (in coroutine
# code) Asio, and the component's own headers, and compiles the inline and template code its files share, once.
# Every component takes 72, which fits its library and its tests in one batch each, but the server, which takes
# 240: one batch for its library and one for its tests. Side by side, the server's library took 15% less
# processor time in 4 batches than in 7, another 10% less in 3 and another 11% less in 2; its 2 library batches
# as one took another 11% less (184 s against 207 s) and its 2 test batches as one 15% less (203 s against
# 240 s), at 4.2 and 4.5 GB of memory instead of 2.8 and 3.0 GB. The provider's tests took 25% less in one batch
# than in 2.
#
# With KAVRI_HEAVY_PCH every library and test unit starts from a precompiled nlohmann/json and the Asio
# coroutine headers (plus GoogleTest in test units). All libraries share one precompiled header and all test
# binaries another: one per target cost ~150 MB of disk each (twice, with the compiler cache). The CI build
# turns it on: a unity batch spends several seconds parsing these headers, and the two shared headers are built
# once. KAVRI_TEST_PCH (GoogleTest precompiled per test binary) stays off there: most test binaries are a
# single batch, which would parse the headers once either way and also pay for building its own header.
function(kavri_component name)
  cmake_parse_arguments(ARG "" "UNITY_BATCH" "DEPS;TEST_DEPS" ${ARGN})
  if(NOT DEFINED ARG_UNITY_BATCH)
    set(ARG_UNITY_BATCH 0)
  endif()
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(lib_sources "")
  set(test_sources "")
  foreach(src IN LISTS all_sources)
    if(src MATCHES "_test\\.cpp$")
      list(APPEND test_sources "${src}")
    elseif(src MATCHES "_(benchmark|fuzz)\\.cpp$")
    else()
      list(APPEND lib_sources "${src}")
    endif()
  endforeach()

  set(lib kavri_${name})
  if(NOT lib_sources)
    # a component that is still header-only gets an empty unit so that it links like the others
    set(empty "${CMAKE_CURRENT_BINARY_DIR}/kavri_${name}_empty.cpp")
    if(NOT EXISTS "${empty}")
      file(WRITE "${empty}" "")
    endif()
    list(APPEND lib_sources "${empty}")
  endif()
  add_library(${lib} STATIC ${lib_sources})
  add_library(kavri::${name} ALIAS ${lib})
  target_include_directories(${lib} PUBLIC "${KAVRI_SOURCE_ROOT}/native")
  target_compile_definitions(${lib} PUBLIC KAVRI_VERSION="${KAVRI_VERSION}")
  target_link_libraries(${lib} PUBLIC ${ARG_DEPS})
  if(KAVRI_HEAVY_PCH)
    target_precompile_headers(${lib} REUSE_FROM kavri_pch_lib)
  endif()
  kavri_unity(${lib} ${ARG_UNITY_BATCH})

  if(KAVRI_BUILD_TESTS AND test_sources)
    set(tests kavri_${name}_tests)
    # Every outside service's address at a closed loopback port unless a test names its own.
    set(offline_addresses "${KAVRI_SOURCE_ROOT}/native/testing/offline_addresses.cpp")
    add_executable(${tests} ${test_sources} "${offline_addresses}")
    kavri_small_unit("${offline_addresses}")
    target_link_libraries(${tests} PRIVATE ${lib} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest GTest::gtest_main)
    target_compile_definitions(${tests} PRIVATE KAVRI_FIXTURES_DIR="${KAVRI_SOURCE_ROOT}/fixtures")
    target_compile_options(${tests} PRIVATE ${KAVRI_TEST_OPTIONS})
    if(KAVRI_HEAVY_PCH)
      target_precompile_headers(${tests} REUSE_FROM kavri_pch_tests)
    elseif(KAVRI_TEST_PCH)
      target_precompile_headers(${tests} PRIVATE ${KAVRI_PCH_GTEST})
    else()
      target_compile_options(${tests} PRIVATE -include "${KAVRI_LEAN_GTEST}")
    endif()
    kavri_unity(${tests} ${ARG_UNITY_BATCH})
    gtest_discover_tests(${tests} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "KAVRI_FIXTURES_DIR=${KAVRI_SOURCE_ROOT}/fixtures")
  endif()
endfunction()

# kavri_small_unit(<source>...)
#   For a unit of a few lines that must be compiled on its own (it carries its own definitions, or is generated
#   per target): keeps it out of the unity batches and off the shared precompiled header, whose load alone cost
#   such a unit 3-6 s of processor time against 0.1-0.7 s without it. Call it from the list that adds
#   the source.
function(kavri_small_unit)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# kavri_test_program(<tests> <program>)
#   For a test binary that starts a program of this build: defines kavri::support::testing::built_program
#   (support/testing/built_program.hpp) as the program's path in a generated unit of its own, and links the tests
#   after the program. The path is not a definition on the test sources: a source with its own flags leaves its
#   batch and parses every header again. LINK_DEPENDS, not add_dependencies, which would hold every unit of the
#   test binary back until the program is linked.
function(kavri_test_program tests program)
  set(unit "${CMAKE_CURRENT_BINARY_DIR}/${tests}_built_program.cpp")
  file(GENERATE OUTPUT "${unit}" CONTENT "// Generated by cmake/KavriComponent.cmake; do not edit.
#include \"kavri/support/testing/built_program.hpp\"

namespace kavri::support::testing {

const char* const built_program = \"$<TARGET_FILE:${program}>\";

}  // namespace kavri::support::testing
")
  target_sources(${tests} PRIVATE "${unit}")
  kavri_small_unit("${unit}")
  set_property(TARGET ${tests} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
endfunction()

set(KAVRI_PCH_JSON <nlohmann/json.hpp> <map> <optional> <string> <string_view> <vector> <expected> <variant>)
set(KAVRI_PCH_ASIO <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp> <boost/asio/use_awaitable.hpp>
  <boost/asio/io_context.hpp> <boost/asio/any_io_executor.hpp> <boost/asio/steady_timer.hpp>
  <boost/asio/thread_pool.hpp>)
# Every test unit takes GoogleTest's assertion and test macros from lean_gtest.hpp, which expand into less code
# (through the test precompiled header, or included first when there is none): side by side, the server's tests
# compiled in 7% less processor time with the assertions alone, at the same reports.
set(KAVRI_LEAN_GTEST "${KAVRI_SOURCE_ROOT}/native/kavri/support/testing/lean_gtest.hpp")
set(KAVRI_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h> <string> <vector> "${KAVRI_LEAN_GTEST}")

# The two shared precompiled headers. A unit only accepts a precompiled header built with its own flags, so
# these targets carry the same options as the components (GCC's -Winvalid-pch reports any that is refused).
if(KAVRI_HEAVY_PCH)
  set(pch_source "${CMAKE_BINARY_DIR}/kavri_pch.cpp")
  if(NOT EXISTS "${pch_source}")
    file(WRITE "${pch_source}" "")
  endif()
  add_library(kavri_pch_lib OBJECT "${pch_source}")
  target_link_libraries(kavri_pch_lib PRIVATE nlohmann_json::nlohmann_json Boost::headers)
  target_precompile_headers(kavri_pch_lib PRIVATE ${KAVRI_PCH_JSON} ${KAVRI_PCH_ASIO})
  if(KAVRI_BUILD_TESTS)
    add_library(kavri_pch_tests OBJECT "${pch_source}")
    target_link_libraries(kavri_pch_tests PRIVATE nlohmann_json::nlohmann_json Boost::headers GTest::gmock GTest::gtest)
    target_compile_options(kavri_pch_tests PRIVATE ${KAVRI_TEST_OPTIONS})
    target_precompile_headers(kavri_pch_tests PRIVATE ${KAVRI_PCH_GTEST} ${KAVRI_PCH_JSON} ${KAVRI_PCH_ASIO})
  endif()
endif()

# Batches a target's sources when unity builds are on and the batch size is not 0: as few batches as hold at
# most <batch> files each, filled evenly (80 files at most 72 a batch make 40 + 40, not 72 + 8), since a
# batch of one or two files pays the whole cost of the shared headers for little code. GCC takes the batch
# file for the main file, so a coroutine frame or class in a batched source that holds a file-local type
# draws -Wsubobject-linkage, which only applies to types in real headers.
function(kavri_unity target batch)
  if(KAVRI_UNITY_BUILD AND batch GREATER 0)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count GREATER batch)
      math(EXPR batches "(${count} + ${batch} - 1) / ${batch}")
      math(EXPR batch "(${count} + ${batches} - 1) / ${batches}")
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Static libraries are thin archives: they name their object files instead of holding a second copy of
# them, so the libraries take next to no disk (the linker reads the objects where they are). ranlib keeps
# the symbol index as usual.
set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qc --thin <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> q --thin <TARGET> <LINK_FLAGS> <OBJECTS>")

# The CI build links its programs without symbol tables: it carries no debug information to go with them,
# and the test and benchmark programs take about half the disk without. A build that records the functions the
# desktop program runs keeps them: they name what ran.
if(NOT KAVRI_RECORD_CALLS)
  add_link_options($<$<CONFIG:CI>:-s>)
endif()
