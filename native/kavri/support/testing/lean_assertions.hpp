// GoogleTest's assertions with a smaller failure branch, for every test unit (the test precompiled headers include
// this after GoogleTest). GoogleTest expands the failure branch of each EXPECT_* and ASSERT_* into an AssertHelper,
// a Message and, for the boolean ones, the failure text as a std::string, all built inline with the cleanups
// between them, at each of the thousands of assertions of a test batch. Here the branch calls out of line to
// start a failure, streams into it, and reports it: the objects it leaves at the site need no destructor, so the
// site needs no cleanup code. What is reported (kind, file, line, text and the streamed message) is what
// GoogleTest's own expansion reports.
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
