// The lean failure branch of the assertions reports what GoogleTest's own expansion of the same assertion reports,
// and a TEST registers with its suite, name and place as GoogleTest's own registration does.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "kavri/support/testing/lean_gtest.hpp"

namespace kavri::support::testing {
namespace {

using ::testing::AssertionResult;
using ::testing::Message;
using ::testing::ScopedFakeTestPartResultReporter;
using ::testing::TestPartResult;
using ::testing::TestPartResultArray;
using ::testing::internal::AssertHelper;

// Owned copy of one reported failure, so it can be compared after the array it was read from is
// gone.
struct Part {
  TestPartResult::Type type;
  std::string file;
  int line;
  std::string message;
  // Comparing two vectors of parts relies on this: type, file, line and text must all agree.
  bool operator==(const Part&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup when a comparison of parts fails;
// without it the parts would print as raw bytes.
void PrintTo(const Part& part, std::ostream* out) {
  *out << part.type << " " << part.file << ":" << part.line << " " << part.message;
}

// Runs `body` with its assertion results diverted into an array, then returns them in the order
// they were recorded. Failures inside `body` therefore don't fail the running test.
std::vector<Part> reported(const std::function<void()>& body) {
  TestPartResultArray array;
  {
    // The reporter is installed only for this block: its destructor puts the previous one back, so
    // assertions made after the block count for the running test again. It writes into `array`,
    // which must outlive it.
    ScopedFakeTestPartResultReporter reporter(ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &array);
    body();
  }
  std::vector<Part> parts;
  for (int i = 0; i < array.size(); ++i) {
    const TestPartResult& part = array.GetTestPartResult(i);
    // A part without a known file has a null name, from which a std::string must not be built.
    parts.push_back({part.type(), part.file_name() ? part.file_name() : "", part.line_number(), part.message()});
  }
  return parts;
}

AssertionResult refused() { return ::testing::AssertionFailure() << "refused: no key"; }

// Records a nonfatal failure at a fixed place and still returns, so the assertion that streams the
// result yields two parts.
std::string inner_failure() {
  ADD_FAILURE_AT("inner.cpp", 7) << "inner";
  return "outer value";
}

TEST(LeanAssertions, ReportTheKindPlaceAndTextOfGoogleTestsOwnExpansion) {
  // Being constexpr, these two can be used in the reference lambdas without a capture.
  constexpr auto nonfatal = TestPartResult::kNonFatalFailure;
  constexpr auto fatal = TestPartResult::kFatalFailure;
  struct Case {
    const char* name;
    int line;  // of the assertion, which stands on the line of its case
    std::function<void()> lean;
    std::function<void(int line)> reference;  // GoogleTest's expansion of the same assertion, written out
  };
  // Set only if execution goes on past the failed ASSERT_TRUE; its case captures this by
  // reference.
  bool after_assert = false;
  const std::vector<Case> cases = {
      {"EXPECT_EQ with a streamed message", __LINE__, [] { EXPECT_EQ(1 + 1, 3) << "sum " << 2; },
       [](int line) {
         // Assigning a Message to the AssertHelper is what records the failure, so even the cases
         // without streamed text assign an empty one.
         AssertHelper(nonfatal, __FILE__, line,
                      ::testing::internal::EqHelper::Compare("1 + 1", "3", 1 + 1, 3).failure_message()) =
             Message() << "sum " << 2;
       }},
      {"EXPECT_NE without a message", __LINE__, [] { EXPECT_NE(4, 4); },
       [](int line) {
         AssertHelper(nonfatal, __FILE__, line, ::testing::internal::CmpHelperNE("4", "4", 4, 4).failure_message()) =
             Message();
       }},
      {"ASSERT_TRUE of a result with its own text, which returns at once", __LINE__,
       [&] { ASSERT_TRUE(refused()) << "while linking"; after_assert = true; },
       [](int line) {
         const AssertionResult result = refused();
         // `line + 1` because the lean lambda starts on the line below the `__LINE__` of its case;
         // keep the two lines adjacent.
         AssertHelper(fatal, __FILE__, line + 1,
                      ::testing::internal::GetBoolAssertionFailureMessage(result, "refused()", "false", "true")
                          .c_str()) = Message() << "while linking";
       }},
      {"EXPECT_FALSE", __LINE__, [] { EXPECT_FALSE(2 > 1); },
       [](int line) {
         // The condition is negated as EXPECT_FALSE does it, while the texts still name the actual
         // value "true" and the expected "false".
         const AssertionResult result(!(2 > 1));
         AssertHelper(nonfatal, __FILE__, line,
                      ::testing::internal::GetBoolAssertionFailureMessage(result, "2 > 1", "true", "false").c_str()) =
             Message();
       }},
      {"ADD_FAILURE with a null pointer, a manipulator and a bool", __LINE__,
       [] { ADD_FAILURE() << static_cast<const int*>(nullptr) << std::endl << true; },
       [](int line) {
         AssertHelper(nonfatal, __FILE__, line + 1, "Failed") =
             Message() << static_cast<const int*>(nullptr) << std::endl << true;
       }},
      {"a streamed value that fails an assertion of its own", __LINE__, [] { EXPECT_EQ(1, 2) << inner_failure(); },
       [](int line) {
         // The inner failure comes first: the streamed value is evaluated before the outer
         // assertion records its own part.
         AssertHelper(nonfatal, "inner.cpp", 7, "Failed") = Message() << "inner";
         AssertHelper(nonfatal, __FILE__, line, ::testing::internal::EqHelper::Compare("1", "2", 1, 2).failure_message()) =
             Message() << "outer value";
       }},
  };
  for (const auto& c : cases) {
    const auto lean = reported(c.lean);
    // Without this check, two sides that both report nothing would compare equal and the case
    // would prove nothing.
    ASSERT_FALSE(lean.empty()) << c.name;
    EXPECT_EQ(lean, reported([&] { c.reference(c.line); })) << c.name;
  }
  EXPECT_FALSE(after_assert) << "a failed ASSERT_TRUE returns from the test function";
}

// Must stay directly above the TEST, with no line between them, or the expected number is off.
const int registered_line = __LINE__ + 1;
TEST(LeanTests, RegisterWithTheirSuiteNameAndPlace) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->test_suite_name(), "LeanTests");
  EXPECT_STREQ(info->name(), "RegisterWithTheirSuiteNameAndPlace");
  EXPECT_STREQ(info->file(), __FILE__);
  EXPECT_EQ(info->line(), registered_line);
  // A plain TEST has neither a type nor a value parameter, which GoogleTest reports as null.
  EXPECT_EQ(info->type_param(), nullptr);
  EXPECT_EQ(info->value_param(), nullptr);
}

class LeanFixture : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, hence the static flag, whereas SetUp runs for
  // each test on a fresh object.
  static void SetUpTestSuite() { suite_set_up = true; }
  void SetUp() override { value = 7; }
  static bool suite_set_up;
  int value = 0;
};
bool LeanFixture::suite_set_up = false;

TEST_F(LeanFixture, RunsTheFixturesSuiteSetUpAndSetUp) {
  EXPECT_TRUE(suite_set_up);
  EXPECT_EQ(value, 7);
  EXPECT_STREQ(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name(), "LeanFixture");
}

}  // namespace
}  // namespace kavri::support::testing
