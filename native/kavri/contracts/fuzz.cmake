# The record reader's fuzz target. The tests run it through a libFuzzer-free driver for a few seconds
# (a fixed-seed mutation loop); a compiler with libFuzzer that can build this code (clang 16 or later)
# also gets the libFuzzer binary kavri_contracts_reader_fuzz.
set(_kavri_fuzz_target "${CMAKE_CURRENT_SOURCE_DIR}/json/reader_fuzz.cpp")

add_executable(kavri_contracts_reader_fuzz_smoke "${_kavri_fuzz_target}"
               "${CMAKE_CURRENT_SOURCE_DIR}/json/smoke_driver_fuzz.cpp")
target_link_libraries(kavri_contracts_reader_fuzz_smoke PRIVATE kavri::contracts)
# The target and its driver in one batch: the driver alone paid a whole batch's shared headers.
kavri_unity(kavri_contracts_reader_fuzz_smoke 32)
# and starts from the libraries' precompiled header, as the component's own units do
if(KAVRI_HEAVY_PCH)
  target_precompile_headers(kavri_contracts_reader_fuzz_smoke REUSE_FROM kavri_pch_lib)
endif()

if(KAVRI_BUILD_TESTS)
  add_test(NAME contracts.reader_fuzz_smoke COMMAND kavri_contracts_reader_fuzz_smoke --seconds 3)
  set_tests_properties(contracts.reader_fuzz_smoke PROPERTIES
    ENVIRONMENT "KAVRI_FIXTURES_DIR=${KAVRI_SOURCE_ROOT}/fixtures" TIMEOUT 120)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 16)
  add_executable(kavri_contracts_reader_fuzz "${_kavri_fuzz_target}")
  target_compile_options(kavri_contracts_reader_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(kavri_contracts_reader_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(kavri_contracts_reader_fuzz PRIVATE kavri::contracts)
endif()
