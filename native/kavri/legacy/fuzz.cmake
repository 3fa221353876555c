# The legacy decoders' fuzz target, run by the tests through the record reader's libFuzzer-free driver for a
# few seconds, seeded with the legacy fixtures; clang 16 or later also builds the libFuzzer binary.
set(_kavri_legacy_fuzz_target "${CMAKE_CURRENT_SOURCE_DIR}/legacy_fuzz.cpp")

add_executable(kavri_legacy_fuzz_smoke "${_kavri_legacy_fuzz_target}"
               "${KAVRI_SOURCE_ROOT}/native/kavri/contracts/json/smoke_driver_fuzz.cpp")
target_link_libraries(kavri_legacy_fuzz_smoke PRIVATE kavri::legacy)
kavri_unity(kavri_legacy_fuzz_smoke 32)
# and starts from the libraries' precompiled header, as the component's own units do
if(KAVRI_HEAVY_PCH)
  target_precompile_headers(kavri_legacy_fuzz_smoke REUSE_FROM kavri_pch_lib)
endif()

if(KAVRI_BUILD_TESTS)
  add_test(NAME legacy.fuzz_smoke COMMAND kavri_legacy_fuzz_smoke --seconds 3 --fixtures legacy)
  set_tests_properties(legacy.fuzz_smoke PROPERTIES
    ENVIRONMENT "KAVRI_FIXTURES_DIR=${KAVRI_SOURCE_ROOT}/fixtures" TIMEOUT 120)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 16)
  add_executable(kavri_legacy_fuzz "${_kavri_legacy_fuzz_target}")
  target_compile_options(kavri_legacy_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(kavri_legacy_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(kavri_legacy_fuzz PRIVATE kavri::legacy)
endif()
