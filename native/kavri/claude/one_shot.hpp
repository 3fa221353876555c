// One run of the Claude Code CLI outside any session, for an answer that must be JSON of a given schema
// (thread titles, commit messages): the prompt goes to its standard input, its whole result comes back as
// one JSON document on standard output, and the run yields the answer object or a one-line error text.
//
// The child leads its own process group; it is ended at the time limit, when its output passes the cap,
// and when the caller stops the run. Both outputs are read to the end while the exit is awaited, so a
// chatty child never blocks on a full pipe.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/process/timers.hpp"

namespace kavri::claude {

inline constexpr std::chrono::seconds kOneShotTimeLimit{180};
// Per stream; past it the child is ended and the run fails.
inline constexpr std::size_t kOneShotOutputCap = std::size_t{64} * 1024 * 1024;
// The error text of a failed run report is cut to this many characters.
inline constexpr std::size_t kOneShotErrorChars = 300;

struct OneShotRequest {
  std::string prompt;  // written whole to standard input, which is then closed
  std::filesystem::path program;
  std::filesystem::path cwd;
  std::map<std::string, std::string> env;  // over the inherited environment, in key order
  std::string schema;                      // JSON schema text of the answer
  std::optional<std::string> model;        // none: the CLI's default
};

// "-p", "--output-format", "json", "--json-schema", <schema>, "--strict-mcp-config", "--max-turns", "4",
// then "--model", <model> only with a model.
std::vector<std::string> build_oneshot_cli_args(std::string_view schema, const std::optional<std::string>& model);

// The run's report in its parsed output: the last element of an array whose `type` is "result"; a single
// object when its `type` is "result" or it has `structured_output` or `result`.
const support::Json* find_structured_output(const support::Json& output);

// The answer object: the `structured_output` object of a result message, else its `result` text when that
// parses as an object; in an array the result messages are tried from the last, then the "StructuredOutput"
// tool calls of the messages, from the last.
std::optional<support::Json> find_structured_output_tool_input(const support::Json& output);

// The last line of standard error that is not blank (lines split at "\n", a "\r" before it dropped, trimmed,
// invalid UTF-8 replaced), or "no error output".
std::string last_error_line(std::string_view stderr_bytes);

// The answer object, or one of the texts "could not start {program}: {error}", "waiting for {program}: {error}",
// "the model did not answer within 180 seconds", "claude exited with {code|a signal}: {detail}",
// "claude printed something other than JSON: {parser error | output exceeds 64 MiB}", the run's own error
// report (cut to 300 characters) or "the run reported an error", "the model answered without the requested JSON".
// The time limit counts from the end of the prompt's write and reads `timers` (default_timers() when none).
support::async::Awaitable<std::expected<support::Json, std::string>> run_structured_claude(
    OneShotRequest request, const support::process::TimerSource* timers = nullptr);

}  // namespace kavri::claude
