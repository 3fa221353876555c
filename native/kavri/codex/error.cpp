/*
 * Turns an error into its display text, using only the fields that its kind fills.
 */
#include "kavri/codex/error.hpp"

namespace kavri::codex {

std::string codex_error_display(const CodexError& error) {
  switch (error.kind) {
    case CodexError::Kind::SpawnFailed:
      return "failed to start codex: " + error.message;
    case CodexError::Kind::StdinClosed:
      return "codex stdin is closed";
    case CodexError::Kind::RequestFailed:
      return "codex request " + error.method + " failed: " + error.message;
    case CodexError::Kind::RequestTimedOut:
      return "codex request " + error.method + " timed out after " + std::to_string(error.seconds) + "s";
    case CodexError::Kind::ExitedBeforeAnswer:
      // With method "initialize" and message "x" the text ends in "initialize: x"; an empty
      // message drops the colon too.
      return "codex exited before answering " + error.method + (error.message.empty() ? "" : ": " + error.message);
    case CodexError::Kind::Io:
      return "io: " + error.message;
  }
  // Reached only when kind holds a value outside the enumerators.
  return "io: " + error.message;
}

}  // namespace kavri::codex
