// The error value of every fallible operation: a message with a chain of context phrases
// ("loading server configuration", "opening state database") that is shown whole.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavri::support {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // Adds an outer phrase: what the caller was doing when the failure happened.
  Error& context(std::string phrase) & {
    contexts_.push_back(std::move(phrase));
    return *this;
  }
  Error&& context(std::string phrase) && {
    contexts_.push_back(std::move(phrase));
    return std::move(*this);
  }

  // The innermost text, as the failing operation gave it.
  const std::string& message() const { return message_; }
  // Context phrases from the outermost to the innermost.
  std::vector<std::string> chain() const { return {contexts_.rbegin(), contexts_.rend()}; }
  // "outer: inner: message".
  std::string to_string() const;
  bool mentions(std::string_view text) const { return to_string().find(text) != std::string::npos; }

 private:
  std::string message_;
  std::vector<std::string> contexts_;  // innermost first, as they were added
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }

// Stops the process after writing `message` to stderr: for failures the program cannot go on from (the
// system cannot give random bytes for an id). Flushes the log first.
[[noreturn]] void fatal(std::string_view message);

// Adds a context phrase to the error of a result, if it holds one.
template <class T>
Result<T> with_context(Result<T> result, std::string phrase) {
  if (!result) result.error().context(std::move(phrase));
  return result;
}

}  // namespace kavri::support
