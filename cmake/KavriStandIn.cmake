# kavri_stand_in(<target> SOURCE <cpp> FILE <name> LINKS <name>... [TEST <test cpp>])
#   A library the desktop program and its WebKit processes load in place of the system's ones (web_process_tuning):
#   one file <name> in KAVRI_STAND_INS_DIR, beside the desktop program, with a link to it under each other name of
#   LINKS, so the loader maps it once for all of them; <target>_folder builds the file and its links. It runs in
#   WebKit's processes, not ours: it links nothing of the project's, binds every function it names at link time, and
#   is built without the sanitizers, whose runtime those processes lack. The test, a GoogleTest program, gets the
#   folder (KAVRI_STAND_INS_DIR), WebKit's library (KAVRI_WEBKIT_LIBRARY) and load_webkit_with_stand_ins
#   (stand_in_loading.hpp).
set(KAVRI_STAND_INS_DIR "${CMAKE_BINARY_DIR}/native/apps/kavri-desktop/stand-ins")
find_package(PkgConfig REQUIRED)
pkg_get_variable(KAVRI_STAND_IN_WEBKIT_LIBDIR webkit2gtk-4.1 libdir)

function(kavri_stand_in target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SOURCE;FILE;TEST" "LINKS")
  add_library(${target} MODULE ${arg_SOURCE})
  target_compile_options(${target} PRIVATE -fvisibility=hidden -fno-sanitize=all)
  target_link_options(${target} PRIVATE -fno-sanitize=all -Wl,--no-undefined -Wl,-soname,${arg_FILE})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME "${arg_FILE}" SUFFIX ""
    UNITY_BUILD OFF LIBRARY_OUTPUT_DIRECTORY "${KAVRI_STAND_INS_DIR}")
  set(paths)
  foreach(link IN LISTS arg_LINKS)
    add_custom_command(OUTPUT "${KAVRI_STAND_INS_DIR}/${link}" DEPENDS ${target}
      COMMAND ${CMAKE_COMMAND} -E create_symlink ${arg_FILE} "${KAVRI_STAND_INS_DIR}/${link}" VERBATIM)
    list(APPEND paths "${KAVRI_STAND_INS_DIR}/${link}")
  endforeach()
  add_custom_target(${target}_folder DEPENDS ${paths})
  if(KAVRI_BUILD_TESTS AND arg_TEST)
    add_executable(${target}_tests ${arg_TEST})
    target_include_directories(${target}_tests PRIVATE "${KAVRI_SOURCE_ROOT}/cmake")
    target_link_libraries(${target}_tests PRIVATE GTest::gtest GTest::gtest_main)
    target_compile_definitions(${target}_tests PRIVATE KAVRI_STAND_INS_DIR="${KAVRI_STAND_INS_DIR}"
      KAVRI_WEBKIT_LIBRARY="${KAVRI_STAND_IN_WEBKIT_LIBDIR}/libwebkit2gtk-4.1.so.0")
    add_dependencies(${target}_tests ${target}_folder)
    gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()
