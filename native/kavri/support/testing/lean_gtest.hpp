// GoogleTest's assertion and test macros expanded into less code, for every test unit (the test precompiled headers
// include this after GoogleTest). At each of the thousands of assertions of a test batch, GoogleTest builds the
// failure branch inline: an AssertHelper, a Message and, for the boolean assertions, the failure text as a
// std::string, with the cleanups between them. Here the branch calls out of line to start a failure, streams into
// it and reports it; what it leaves at the site needs no destructor, so the site needs no cleanup code. Each TEST
// registers itself through one call instead of building the registration's arguments inline (a 300-test file
// compiled in a quarter less time). What is reported (kind, file, line, text and the streamed message) and what is
// registered are what GoogleTest's own expansion reports and registers.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kavri::support::testing {

// The text of a failed EXPECT_TRUE / EXPECT_FALSE, worked out only when it is reported.
struct BooleanFailureText {
  const ::testing::AssertionResult& result;
  const char* expression;
  const char* actual;
  const char* expected;
};

namespace lean_detail {

struct Pending {
  ::testing::TestPartResult::Type type;
  const char* file;
  int line;
  std::string text;
  ::testing::Message message;
};

// Failures being streamed on this thread, innermost last (a streamed value may itself assert).
inline std::vector<Pending>& pending() {
  thread_local std::vector<Pending> stack;
  return stack;
}

}  // namespace lean_detail

// A failure being streamed; trivially destructible, so an assertion site holds nothing to clean up.
class AssertionFailure {
 public:
  [[gnu::noinline, gnu::cold]] AssertionFailure(::testing::TestPartResult::Type type, const char* file, int line,
                                                const char* text)
      : index_(start(type, file, line, text ? std::string(text) : std::string())) {}
  [[gnu::noinline, gnu::cold]] AssertionFailure(::testing::TestPartResult::Type type, const char* file, int line,
                                                const ::testing::AssertionResult& result)
      : index_(start(type, file, line, result.failure_message())) {}
  [[gnu::noinline, gnu::cold]] AssertionFailure(::testing::TestPartResult::Type type, const char* file, int line,
                                                const BooleanFailureText& text)
      : index_(start(type, file, line,
                     ::testing::internal::GetBoolAssertionFailureMessage(text.result, text.expression, text.actual,
                                                                         text.expected))) {}

  // The same overloads as ::testing::Message, which does the streaming.
  template <class T>
  const AssertionFailure& operator<<(const T& value) const {
    message() << value;
    return *this;
  }
  template <class T>
  const AssertionFailure& operator<<(T* const& pointer) const {
    message() << pointer;
    return *this;
  }
  const AssertionFailure& operator<<(std::ostream& (*manipulator)(std::ostream&)) const {
    message() << manipulator;
    return *this;
  }

  // Reports the failure (and drops any left by a streamed value that threw).
  [[gnu::noinline, gnu::cold]] void report() const {
    auto& stack = lean_detail::pending();
    lean_detail::Pending failure = std::move(stack[index_]);
    stack.resize(index_);
    ::testing::internal::AssertHelper(failure.type, failure.file, failure.line, failure.text.c_str()) = failure.message;
  }

 private:
  [[gnu::noinline, gnu::cold]] static std::size_t start(::testing::TestPartResult::Type type, const char* file,
                                                        int line, std::string text) {
    auto& stack = lean_detail::pending();
    stack.push_back({type, file, line, std::move(text), ::testing::Message()});
    return stack.size() - 1;
  }
  [[gnu::noinline, gnu::cold]] ::testing::Message& message() const { return lean_detail::pending()[index_].message; }

  std::size_t index_;
};

// `AssertionReport() = AssertionFailure(...) << ...` reports once the streamed message is complete, as
// GoogleTest's `AssertHelper(...) = Message() << ...` does, and is void, so `return` can stand before it.
struct AssertionReport {
  void operator=(const AssertionFailure& failure) const { failure.report(); }
};

// A TEST's registration, made once per fixture class: GoogleTest's expansion builds the code location and asks the
// fixture for its suite set-up and tear-down inline in the static initialisation of every test.
template <class Fixture>
[[gnu::noinline, gnu::cold]] ::testing::TestInfo* register_test(const char* suite, const char* name, const char* file,
                                                                int line, ::testing::internal::TypeId fixture_id,
                                                                ::testing::internal::TestFactoryBase* factory) {
  return ::testing::internal::MakeAndRegisterTestInfo(
      suite, name, nullptr, nullptr, ::testing::internal::CodeLocation(file, line), fixture_id,
      ::testing::internal::SuiteApiResolver<Fixture>::GetSetUpCaseOrSuite(file, line),
      ::testing::internal::SuiteApiResolver<Fixture>::GetTearDownCaseOrSuite(file, line), factory);
}

}  // namespace kavri::support::testing

#undef GTEST_MESSAGE_AT_
#define GTEST_MESSAGE_AT_(file, line, message, result_type) \
  ::kavri::support::testing::AssertionReport() =            \
      ::kavri::support::testing::AssertionFailure(result_type, file, line, message)

// The comparisons and predicates: the result goes to the failure as it is, which reads its text out of line.
#undef GTEST_ASSERT_
#define GTEST_ASSERT_(expression, on_failure)                   \
  GTEST_AMBIGUOUS_ELSE_BLOCKER_                                 \
  if (const ::testing::AssertionResult gtest_ar = (expression)) \
    ;                                                           \
  else                                                          \
    on_failure(gtest_ar)

#undef GTEST_TEST_BOOLEAN_
#define GTEST_TEST_BOOLEAN_(expression, text, actual, expected, fail)                         \
  GTEST_AMBIGUOUS_ELSE_BLOCKER_                                                               \
  if (const ::testing::AssertionResult gtest_ar_ = ::testing::AssertionResult(expression))   \
    ;                                                                                         \
  else                                                                                        \
    fail((::kavri::support::testing::BooleanFailureText{gtest_ar_, text, #actual, #expected}))

// GoogleTest 1.12's GTEST_TEST_ (TEST and TEST_F) with the registration above.
#undef GTEST_TEST_
#define GTEST_TEST_(test_suite_name, test_name, parent_class, parent_id)                                       \
  static_assert(sizeof(GTEST_STRINGIFY_(test_suite_name)) > 1, "test_suite_name must not be empty");           \
  static_assert(sizeof(GTEST_STRINGIFY_(test_name)) > 1, "test_name must not be empty");                       \
  class GTEST_TEST_CLASS_NAME_(test_suite_name, test_name) : public parent_class {                             \
   public:                                                                                                     \
    GTEST_TEST_CLASS_NAME_(test_suite_name, test_name)() = default;                                            \
    ~GTEST_TEST_CLASS_NAME_(test_suite_name, test_name)() override = default;                                  \
    GTEST_TEST_CLASS_NAME_(test_suite_name, test_name)                                                         \
    (const GTEST_TEST_CLASS_NAME_(test_suite_name, test_name) &) = delete;                                     \
    GTEST_TEST_CLASS_NAME_(test_suite_name, test_name) & operator=(                                            \
        const GTEST_TEST_CLASS_NAME_(test_suite_name, test_name) &) = delete; /* NOLINT */                     \
    GTEST_TEST_CLASS_NAME_(test_suite_name, test_name)                                                         \
    (GTEST_TEST_CLASS_NAME_(test_suite_name, test_name) &&) noexcept = delete;                                 \
    GTEST_TEST_CLASS_NAME_(test_suite_name, test_name) & operator=(                                            \
        GTEST_TEST_CLASS_NAME_(test_suite_name, test_name) &&) noexcept = delete; /* NOLINT */                 \
                                                                                                               \
   private:                                                                                                    \
    void TestBody() override;                                                                                  \
    static ::testing::TestInfo* const test_info_ GTEST_ATTRIBUTE_UNUSED_;                                      \
  };                                                                                                           \
                                                                                                               \
  ::testing::TestInfo* const GTEST_TEST_CLASS_NAME_(test_suite_name, test_name)::test_info_ =                  \
      ::kavri::support::testing::register_test<parent_class>(                                                  \
          #test_suite_name, #test_name, __FILE__, __LINE__, (parent_id),                                       \
          new ::testing::internal::TestFactoryImpl<GTEST_TEST_CLASS_NAME_(test_suite_name, test_name)>);       \
  void GTEST_TEST_CLASS_NAME_(test_suite_name, test_name)::TestBody()
