# kavri_component(<name> [DEPS <targets...>] [TEST_DEPS <targets...>])
#
# Builds native/kavri/<name> into the static library kavri_<name> (alias kavri::<name>) from every .cpp
# below the component's folder, leaving out *_test.cpp, *_benchmark.cpp and *_fuzz.cpp. The *_test.cpp files
# form the component's one GoogleTest binary kavri_<name>_tests, registered with CTest. New files are
# picked up without editing CMake (CONFIGURE_DEPENDS).
function(kavri_component name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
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
    file(WRITE "${empty}" "")
    list(APPEND lib_sources "${empty}")
  endif()
  add_library(${lib} STATIC ${lib_sources})
  add_library(kavri::${name} ALIAS ${lib})
  target_include_directories(${lib} PUBLIC "${KAVRI_SOURCE_ROOT}/native")
  target_compile_definitions(${lib} PUBLIC KAVRI_VERSION="${KAVRI_VERSION}")
  target_link_libraries(${lib} PUBLIC ${ARG_DEPS})

  if(KAVRI_BUILD_TESTS AND test_sources)
    set(tests kavri_${name}_tests)
    add_executable(${tests} ${test_sources})
    target_link_libraries(${tests} PRIVATE ${lib} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest GTest::gtest_main)
    target_compile_definitions(${tests} PRIVATE KAVRI_FIXTURES_DIR="${KAVRI_SOURCE_ROOT}/fixtures")
    target_precompile_headers(${tests} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <string> <vector>)
    gtest_discover_tests(${tests} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "KAVRI_FIXTURES_DIR=${KAVRI_SOURCE_ROOT}/fixtures")
  endif()
endfunction()
