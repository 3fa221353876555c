/*
 * Runs the claude program once with a JSON schema and returns the object it answers with, or an
 * error text. run_structured_claude starts the child and races two coroutines: collect reads both
 * output streams and waits for the exit, while write_then_time_out sends the prompt and then
 * sleeps until the limit. Whichever ends first decides the outcome. When collect wins without a
 * failure, judge_output checks size, exit status, JSON and reported errors in that order before
 * looking for the answer.
 */
#include "kavri/claude/one_shot.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <span>
#include <system_error>
#include <utility>

#include "kavri/contracts/json/content.hpp"
#include "kavri/support/process/child.hpp"
#include "kavri/support/process/default_timers.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::claude {

namespace asio = boost::asio;
namespace proc = support::process;
using support::Json;

namespace {

using RunResult = std::expected<Json, std::string>;

// Also opens the message for output over the cap, not only for text that fails to parse.
constexpr std::string_view kNotJson = "claude printed something other than JSON: ";
constexpr std::string_view kNoAnswer = "the model answered without the requested JSON";

// In UTF-8 every byte of a character after its first has the form 10xxxxxx.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Cuts after `n` code points without splitting one. For "aéb" and n = 2, the bytes of "a" and "é"
// are passed and the cut falls at "b", index 3, giving "aé".
std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    if (seen == n) return std::string(text.substr(0, i));
    ++seen;
  }
  return std::string(text);
}

// False for a value that is not an object, so callers can pass any array element.
bool has_type(const Json& value, std::string_view type) {
  if (!value.is_object()) return false;
  auto it = value.find("type");
  return it != value.end() && it->is_string() && it->get_ref<const std::string&>() == type;
}

// The answer a result message carries: its `structured_output` object, else its `result` text parsed as an
// object.
std::optional<Json> structured_payload(const Json& message) {
  if (!message.is_object()) return std::nullopt;
  // A null or other non-object here does not end the search; the `result` text is tried next.
  if (auto it = message.find("structured_output"); it != message.end() && it->is_object()) return *it;
  if (auto it = message.find("result"); it != message.end() && it->is_string()) {
    // Plain prose fails to parse, and a text such as "[1]" parses to a non-object; both give no
    // answer.
    auto parsed = contracts::parse_content(it->get_ref<const std::string&>());
    if (parsed && parsed->is_object()) return std::move(*parsed);
  }
  return std::nullopt;
}

// The input of the first "StructuredOutput" tool call of an assistant message; the call decides the message
// even when its input is not an object.
std::optional<std::optional<Json>> tool_call_input(const Json& element) {
  // The outer optional says whether a call was found, the inner one whether its input is an
  // object.
  if (!element.is_object()) return std::nullopt;
  auto message = element.find("message");
  if (message == element.end() || !message->is_object()) return std::nullopt;
  auto content = message->find("content");
  if (content == message->end() || !content->is_array()) return std::nullopt;
  for (const Json& block : *content) {
    if (!has_type(block, "tool_use")) continue;
    auto name = block.find("name");
    if (name == block.end() || !name->is_string() || name->get_ref<const std::string&>() != "StructuredOutput")
      continue;
    auto input = block.find("input");
    if (input != block.end() && input->is_object()) return std::optional<Json>(*input);
    // Call found but input unusable: later blocks of this message are not tried.
    return std::optional<Json>();
  }
  return std::nullopt;
}

// What one output stream gave: its bytes, or the read failure, or that it passed the cap.
struct Collected {
  // After a failure or an overrun this holds only the part read before it.
  std::string bytes;
  std::error_code error;
  bool over_cap = false;
};

// Reader and child are taken by value so that they live in the coroutine frame across its
// suspensions.
asio::awaitable<Collected> read_to_end(proc::PipeReader reader, proc::Child child) {
  Collected out;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    auto reading = reader.read_some(std::span<char>(buffer));
    auto read = co_await std::move(reading);
    if (!read) {
      out.error = read.error();
      break;
    }
    // A read of zero bytes is taken as the end of the stream.
    if (*read == 0) break;
    // Checked before appending, so `bytes` never grows past the cap; output of exactly the cap
    // still passes.
    if (out.bytes.size() + *read > kOneShotOutputCap) {
      out.over_cap = true;
      // With reading stopped, the child could block on a full pipe and never exit, and collect
      // would go on waiting for it.
      child.kill();
      break;
    }
    out.bytes.append(buffer.data(), *read);
  }
  co_return out;
}

asio::awaitable<proc::ExitStatus> wait_exit(proc::Child child) {
  auto waiting = child.wait();
  co_return co_await std::move(waiting);
}

struct Finished {
  Collected out;
  Collected err;
  proc::ExitStatus status;
};

// Both streams to their end and the exit, side by side.
asio::awaitable<Finished> collect(proc::PipeReader out, proc::PipeReader err, proc::Child child) {
  // The streams are read at the same time because a child stuck on a full stderr pipe would never
  // finish its stdout. Deferred operations start only when the group is awaited.
  auto executor = co_await asio::this_coro::executor;
  auto reading_out = asio::co_spawn(executor, read_to_end(std::move(out), child), asio::deferred);
  auto reading_err = asio::co_spawn(executor, read_to_end(std::move(err), child), asio::deferred);
  auto waiting = asio::co_spawn(executor, wait_exit(child), asio::deferred);
  auto group =
      asio::experimental::make_parallel_group(std::move(reading_out), std::move(reading_err), std::move(waiting));
  // Waiting for all means an early exit does not cut off output still in the pipes.
  auto all = group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  auto [order, out_error, out_bytes, err_error, err_bytes, wait_error, status] = co_await std::move(all);
  (void)order;
  // Passes a coroutine's exception on, so that it reaches run_structured_claude as
  // `collect_error`.
  for (const std::exception_ptr& e : {out_error, err_error, wait_error})
    if (e) std::rethrow_exception(e);
  co_return Finished{std::move(out_bytes), std::move(err_bytes), status};
}

// Writes the prompt and closes the input (a failed write is ignored: the output judges the run), then
// sleeps out the time limit and ends the child, whose streams then close.
asio::awaitable<void> write_then_time_out(std::optional<proc::PipeWriter> input, std::string prompt, proc::Child child,
                                          const proc::TimerSource* timers) {
  if (input) {
    auto writing = input->write_all(std::move(prompt));
    co_await std::move(writing);
    // Gives the child the end of its input, so it can tell that the prompt is complete.
    input->close();
  }
  // The sleep also follows a failed write. Returning early would end this side of the race first
  // and be reported as a timeout.
  auto sleeping = timers->sleep_until(timers->now() + kOneShotTimeLimit);
  co_await std::move(sleeping);
  child.kill();
}

RunResult judge_output(const Finished& finished) {
  // Must come before the exit status: an overrun kills the child, and the status would then hide
  // the real cause. The size in the text is a literal, so it has to be changed together with
  // kOneShotOutputCap.
  if (finished.out.over_cap || finished.err.over_cap)
    return std::unexpected(std::string(kNotJson) + "output exceeds 64 MiB");
  if (!finished.status.success()) {
    // No exit code is worded as "claude exited with a signal".
    const std::string code = finished.status.code ? std::to_string(*finished.status.code) : "a signal";
    return std::unexpected("claude exited with " + code + ": " + last_error_line(finished.err.bytes));
  }
  auto parsed = contracts::parse_content(finished.out.bytes);
  if (!parsed) return std::unexpected(std::string(kNotJson) + parsed.error().message());
  // A reported error wins over any answer in the same output, so this check comes before the
  // search for one.
  if (const Json* report = find_structured_output(*parsed); report && report->is_object()) {
    auto flag = report->find("is_error");
    if (flag != report->end() && flag->is_boolean() && flag->get<bool>()) {
      auto text = report->find("result");
      if (text != report->end() && text->is_string())
        return std::unexpected(first_chars(text->get_ref<const std::string&>(), kOneShotErrorChars));
      return std::unexpected(std::string("the run reported an error"));
    }
  }
  auto answer = find_structured_output_tool_input(*parsed);
  if (!answer) return std::unexpected(std::string(kNoAnswer));
  return std::move(*answer);
}

}  // namespace

// A one-shot run (a thread's title, a commit message) stores no session: its transcript would join the user's own
// sessions, in the CLI's list to resume and in the list of sessions to import.
std::vector<std::string> build_oneshot_cli_args(std::string_view schema, const std::optional<std::string>& model) {
  // The prompt is not among the arguments; it goes through standard input.
  std::vector<std::string> args = {"-p",      "--output-format", "json", "--json-schema", std::string(schema), "--strict-mcp-config",
                                   "--max-turns", "4",            "--no-session-persistence"};
  if (model) {
    args.emplace_back("--model");
    args.push_back(*model);
  }
  return args;
}

// The pointer refers into `output`, which must outlive it. Of several result messages in an array
// the last one counts.
const Json* find_structured_output(const Json& output) {
  if (output.is_array()) {
    for (auto it = output.rbegin(); it != output.rend(); ++it)
      if (has_type(*it, "result")) return &*it;
    return nullptr;
  }
  // A single object may lack the type if it has either payload member; inside an array the type is
  // required.
  if (output.is_object() &&
      (has_type(output, "result") || output.contains("structured_output") || output.contains("result")))
    return &output;
  return nullptr;
}

// Result messages are preferred over tool calls, and later ones over earlier ones. For an
// assistant message whose StructuredOutput input is {"a":1}, followed by a result with the text
// "done", the text does not parse and {"a":1} is returned.
std::optional<Json> find_structured_output_tool_input(const Json& output) {
  if (!output.is_array()) return structured_payload(output);
  // A result without a usable object does not stop the loop; earlier results are still tried.
  for (auto it = output.rbegin(); it != output.rend(); ++it)
    if (has_type(*it, "result"))
      if (auto answer = structured_payload(*it)) return answer;
  // Messages whose call had no object input are passed over here, and the search goes on to
  // earlier ones.
  for (auto it = output.rbegin(); it != output.rend(); ++it)
    if (auto input = tool_call_input(*it); input && *input) return std::move(**input);
  return std::nullopt;
}

// Finds the last line that is not blank: "bad\r\n  \n" gives "bad", and empty or blank input gives
// a fixed text, so the message built from it does not end in nothing.
std::string last_error_line(std::string_view stderr_bytes) {
  // Owns the bytes that `rest` and `last` point into, which is why the result is copied on return.
  const std::string text = proc::to_valid_utf8(stderr_bytes);
  std::string_view rest = text;
  std::string_view last;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Without a further newline the rest becomes empty, which ends the loop after the last line.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = support::trim_unicode_white_space(line);
    if (!line.empty()) last = line;
  }
  if (last.empty()) return "no error output";
  return std::string(last);
}

// The request is held by value for the whole run. A given timer source must outlive the run,
// because the time limit sleeps on it; null selects the default one.
asio::awaitable<RunResult> run_structured_claude(OneShotRequest request, const proc::TimerSource* timers) {
  if (!timers) timers = &proc::default_timers();
  auto executor = co_await asio::this_coro::executor;
  proc::Command command;
  command.program = request.program;
  command.args = build_oneshot_cli_args(request.schema, request.model);
  command.cwd = request.cwd;
  for (const auto& [name, value] : request.env) command.env.emplace_back(name, value);
  auto spawned = proc::spawn(executor, command);
  if (!spawned)
    co_return std::unexpected("could not start " + request.program.string() + ": " + spawned.error().error.message());
  // The copies of this handle passed to the coroutines refer to the same process, so each of them
  // can end it.
  proc::Child child = std::move(*spawned);
  auto input = child.take_stdin();
  auto out = child.take_stdout();
  auto err = child.take_stderr();

  // Nothing runs yet: both sides start when the race is awaited below.
  auto collecting = asio::co_spawn(executor, collect(std::move(*out), std::move(*err), child), asio::deferred);
  // Only the prompt is moved out of the request; `program` is still needed for the error texts.
  auto timing_out = write_then_time_out(std::move(input), std::move(request.prompt), child, timers);
  auto timing = asio::co_spawn(executor, std::move(timing_out), asio::deferred);
  auto race = asio::experimental::make_parallel_group(std::move(collecting), std::move(timing));
  // The first side to finish makes the group cancel the other.
  auto first = race.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  // `order` lists the sides as they finished: 0 is collecting, 1 is the time limit. The timer's
  // error is ignored, since being cancelled is its normal end after a win by collecting.
  auto [order, collect_error, finished, timer_error] = co_await std::move(first);
  (void)timer_error;
  if (order[0] == 1 || collect_error) {
    // When the wait failed the child may still be running, so it is ended on this path too.
    child.kill();
    // A failure of the wait itself, rather than the limit, says what failed.
    if (order[0] == 0 && collect_error) {
      // Rethrown to get at its type; std::system_error is caught first because it derives from
      // std::exception and carries the code.
      try {
        std::rethrow_exception(collect_error);
      } catch (const std::system_error& e) {
        co_return std::unexpected("waiting for " + request.program.string() + ": " + e.code().message());
      } catch (const std::exception& e) {
        co_return std::unexpected("waiting for " + request.program.string() + ": " + e.what());
      }
    }
    co_return std::unexpected("the model did not answer within " + std::to_string(kOneShotTimeLimit.count()) +
                              " seconds");
  }
  // A stream that broke off leaves partial bytes, so the read error is returned and the output is
  // not judged.
  for (const Collected* stream : {&finished.out, &finished.err})
    if (stream->error && !stream->over_cap)
      co_return std::unexpected("waiting for " + request.program.string() + ": " + stream->error.message());
  co_return judge_output(finished);
}

}  // namespace kavri::claude
