// The path of the program of this build that a test binary starts. kavri_test_program() in
// cmake/KavriComponent.cmake defines it in a small generated unit of the test binary, so that the tests that use
// it compile with the target's own flags and stay in its unity batches.
#pragma once

namespace kavri::support::testing {

extern const char* const built_program;

}  // namespace kavri::support::testing
