/*
 * Checks the one-shot run at two levels: the argument list, the answer search and the error line
 * as plain functions on literal input, and whole runs against shell scripts that stand in for the
 * CLI. The fixture writes a script, fills in a request, spawns the coroutine on its own io_context
 * and pumps that context until the future is ready. Results are compared as one string, so a
 * success and an error text go through the same kind of expectation. The two tests in which the
 * child must be ended read the pid it wrote and poll until that process is gone.
 */
#include "kavri/claude/one_shot.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>

#include "kavri/support/process/default_timers.hpp"

namespace kavri::claude {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using support::Json;

// The scripts never look at the schema, so it matters here only as argument text; it holds no
// newline, which keeps it on one line of `argv`.
constexpr std::string_view kSchema = R"({"type":"object","properties":{"title":{"type":"string"}},"required":["title"]})";

TEST(OneShotArgs, ModelOnlyWhenGiven) {
  const std::vector<std::string> base = {"-p", "--output-format", "json", "--json-schema", std::string(kSchema),
                                         "--strict-mcp-config", "--max-turns", "4", "--no-session-persistence"};
  EXPECT_EQ(build_oneshot_cli_args(kSchema, std::nullopt), base);
  // Whole vectors are compared in order, so the model pair has to come after all the fixed
  // arguments and must be missing entirely without a model.
  auto with_model = base;
  with_model.insert(with_model.end(), {"--model", "claude-sonnet-4-6"});
  EXPECT_EQ(build_oneshot_cli_args(kSchema, std::string("claude-sonnet-4-6")), with_model);
}

TEST(OneShotAnswer, ReportAndAnswerAreFoundInTheOutput) {
  struct Case {
    const char* name;
    const char* output;
    const char* report;  // the report found, or "" for none
    const char* answer;  // the answer found, or "" for none
  };
  // Expected reports are written with their keys sorted, since that is how the parsed object is
  // printed again: an input that begins with `type` comes back with `result` first.
  const Case cases[] = {
      {"structured_output wins over result", R"({"type":"result","structured_output":{"title":"a"},"result":"{\"title\":\"b\"}"})",
       R"({"result":"{\"title\":\"b\"}","structured_output":{"title":"a"},"type":"result"})", R"({"title":"a"})"},
      {"an empty structured object counts", R"({"structured_output":{}})", R"({"structured_output":{}})", "{}"},
      {"result text holding an object", R"({"type":"result","structured_output":"x","result":"{\"t\":1}"})",
       R"({"result":"{\"t\":1}","structured_output":"x","type":"result"})", R"({"t":1})"},
      {"result text holding an array", R"({"type":"result","result":"[1]"})", R"({"result":"[1]","type":"result"})", ""},
      {"result text holding a number", R"({"result":"7"})", R"({"result":"7"})", ""},
      {"an object that is no report", R"({"type":"assistant"})", "", ""},
      {"the last report of an array, even a failed one",
       R"([{"type":"result","structured_output":{"n":1}},{"type":"result","is_error":true}])",
       R"({"is_error":true,"type":"result"})", R"({"n":1})"},
      {"a tool call when no report answers",
       R"([{"type":"assistant","message":{"content":[{"type":"tool_use","name":"StructuredOutput","input":{"n":1}}]}},
          {"type":"assistant","message":{"content":[{"type":"text","text":"x"},{"type":"tool_use","name":"StructuredOutput","input":"no"}]}},
          {"type":"result","result":"[1]"}])",
       R"({"result":"[1]","type":"result"})", R"({"n":1})"},
      {"other tools are passed over",
       R"([{"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","input":{"n":1}}]}}])", "", ""},
      {"a number", "3", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json output = Json::parse(c.output);
    // The report is a pointer, so the parsed document has a name and outlives both checks.
    const Json* report = find_structured_output(output);
    // An empty string can stand for "none" because no JSON value prints as empty text; even an
    // empty object gives "{}".
    EXPECT_EQ(report ? support::to_json_text(*report) : "", c.report);
    auto answer = find_structured_output_tool_input(output);
    EXPECT_EQ(answer ? support::to_json_text(*answer) : "", c.answer);
  }
}

TEST(OneShotErrorLine, LastNonBlankLineTrimmed) {
  // The third line is the last with text; trimming removes the two spaces on each side as well as
  // the "\r", and the blank lines after it are passed over.
  EXPECT_EQ(last_error_line("warning: slow\n\n  Error: bad key  \r\n\n"), "Error: bad key");
  EXPECT_EQ(last_error_line(""), "no error output");
  EXPECT_EQ(last_error_line(" \n\t\r\n"), "no error output");
  // The byte 0xFF never occurs in valid UTF-8, so it is replaced by U+FFFD, whose three bytes are
  // EF BF BD.
  EXPECT_EQ(last_error_line("only\xFF"), "only\xEF\xBF\xBD");
}

// Runs against a fake CLI written as a shell script in a private folder; its standard input is kept in `stdin`
// and its arguments, one per line, in `argv`.
class OneShotRunTest : public ::testing::Test {
 protected:
  // The pid and the test name keep test processes running side by side out of each other's
  // folders; the removal first clears what an earlier process with the same pid may have left.
  OneShotRunTest() {
    dir_ = std::filesystem::temp_directory_path() /
           ("kavri-one-shot-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~OneShotRunTest() override { std::filesystem::remove_all(dir_); }

  // Writes the fake CLI and returns its path. The fixed first lines set `$d` to the script's own
  // folder and record the arguments before `body` runs, so bodies can use `$d` for their own
  // files. The stream is a temporary, closed at the end of its statement, so the file is complete
  // before it is made executable and started.
  std::filesystem::path script(std::string_view body) {
    const auto program = dir_ / "claude";
    std::ofstream(program) << "#!/bin/sh\nd=$(dirname \"$0\")\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/argv\"\n"
                           << body << "\n";
    ::chmod(program.c_str(), 0755);
    return program;
  }

  // A file that was never written reads as empty text; in the pid checks std::stoi then throws,
  // which fails the test.
  std::string file(std::string_view name) {
    std::ifstream in(dir_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // An empty body asks for a program that does not exist: the path lies in a folder that is never
  // created. Any other body becomes the script.
  std::expected<Json, std::string> run(std::string_view body, std::string prompt = "Name it",
                                       std::optional<std::string> model = std::nullopt) {
    OneShotRequest request;
    request.prompt = std::move(prompt);
    request.program = body.empty() ? dir_ / "missing" / "claude" : script(body);
    request.cwd = dir_;
    // Lets a script prove that the request's variables reach the child: the first run test exits
    // with 9 when this one is absent.
    request.env = {{"KAVRI_ONE_SHOT", "yes"}};
    request.schema = std::string(kSchema);
    request.model = std::move(model);
    return run(std::move(request));
  }

  std::expected<Json, std::string> run(OneShotRequest request) {
    auto done = asio::co_spawn(io_, run_structured_claude(std::move(request)), asio::use_future);
    // A context that ran out of work in an earlier run stays stopped, and run_one_for would then
    // return at once without running a handler. One test makes several runs on the same context,
    // so it is restarted each time.
    io_.restart();
    const auto limit = std::chrono::steady_clock::now() + 30s;
    // The future is only polled, since this same thread has to run the handlers that complete it;
    // a blocking wait would never end. The limit is read from the real clock, so scaled timers do
    // not shorten it.
    while (done.wait_for(0s) != std::future_status::ready && std::chrono::steady_clock::now() < limit)
      io_.run_one_for(5ms);
    if (done.wait_for(0s) != std::future_status::ready) return std::unexpected(std::string("the test's limit passed"));
    return done.get();
  }

  // The "ok " prefix keeps an answer from being mistaken for an error text.
  static std::string shown(const std::expected<Json, std::string>& result) {
    return result ? "ok " + support::to_json_text(*result) : result.error();
  }

  asio::io_context io_;
  std::filesystem::path dir_;
};

TEST_F(OneShotRunTest, WritesThePromptAndReadsTheAnswer) {
  // `cat` returns only when its input is closed, so this run also shows that the prompt is
  // followed by a close. The line on standard error must not matter when the exit code is 0.
  auto result = run(R"SH(cat > "$d/stdin"
[ "$KAVRI_ONE_SHOT" = yes ] || exit 9
echo "working" >&2
printf '[{"type":"system"},{"type":"result","is_error":false,"structured_output":{"title":"Fix login"}}]')SH",
                    "Name the thread\nwith two lines", std::string("claude-opus-4-7"));
  EXPECT_EQ(shown(result), R"(ok {"title":"Fix login"})");
  EXPECT_EQ(file("stdin"), "Name the thread\nwith two lines");
  EXPECT_EQ(file("argv"), "-p\n--output-format\njson\n--json-schema\n" + std::string(kSchema) +
                              "\n--strict-mcp-config\n--max-turns\n4\n--no-session-persistence\n--model\nclaude-opus-4-7\n");
}

TEST_F(OneShotRunTest, FailuresGiveTheirTexts) {
  // Longer than the 300 characters that an error report may keep, so the cut shows in the expected
  // text.
  const std::string report_text(1000, 'x');
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  // Only the first script reads its prompt. In the others the write may meet a closed pipe, and
  // the text about the exit or the output must still be the one returned. The first also prints
  // valid JSON before its exit code 1, which shows that the code is judged before the output.
  const Case cases[] = {
      {"exit 1 with four lines of stderr",
       "cat >/dev/null\nprintf 'warning: old\\n\\n  fatal: no key \\r\\n\\n' >&2\nprintf '{}'\nexit 1",
       "claude exited with 1: fatal: no key"},
      {"exit 1 without stderr", "exit 1", "claude exited with 1: no error output"},
      {"killed by a signal", "echo gone >&2\nkill -9 $$", "claude exited with a signal: gone"},
      {"nothing printed", "exit 0", "claude printed something other than JSON: EOF while parsing a value at line 1 column 0"},
      {"a failed run with a long text",
       "printf '{\"type\":\"result\",\"is_error\":true,\"result\":\"" + report_text + "\"}'",
       std::string(300, 'x')},
      {"a failed run without a text", R"(printf '{"type":"result","is_error":true,"structured_output":{"title":"x"}}')",
       "the run reported an error"},
      {"a result holding an array and no answer tool", R"(printf '[{"type":"result","result":"[\"Fix\"]"}]')",
       "the model answered without the requested JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(run(c.body)), c.expected);
  }
}

TEST_F(OneShotRunTest, AMissingProgramCannotStart) {
  // Must be the same path that run() builds for an empty body, as the error text quotes it.
  const auto program = dir_ / "missing" / "claude";
  EXPECT_EQ(shown(run("")), "could not start " + program.string() + ": No such file or directory");
}

// Signal 0 delivers nothing and only asks whether the pid exists. A process that has ended but is
// not yet collected still counts as existing, so callers poll for a while instead of asking once.
bool gone(pid_t pid) { return ::kill(pid, 0) != 0; }

TEST_F(OneShotRunTest, ACliThatNeverAnswersIsEndedAtTheLimit) {
  // 180 s in 0.9 s: time enough for the child to write its pid first, also on a busy machine.
  support::process::FastTimers fast(200);
  // run() passes no timer source, so the fast timers have to reach the run as the default ones,
  // for the length of this scope.
  support::process::ScopedTimers scoped(fast);
  // With `exec`, `sleep` takes over the shell's pid, so the pid in the file is that of the process
  // that must disappear.
  auto result = run("echo $$ > \"$d/pid\"\nexec sleep 600");
  EXPECT_EQ(shown(result), "the model did not answer within 180 seconds");
  const pid_t pid = std::stoi(file("pid"));
  const auto limit = std::chrono::steady_clock::now() + 5s;
  while (!gone(pid) && std::chrono::steady_clock::now() < limit) io_.run_one_for(5ms);
  EXPECT_TRUE(gone(pid));
}

TEST_F(OneShotRunTest, OutputPastTheCapEndsTheChild) {
  // 67108865 is 64 * 1024 * 1024 + 1, one byte past the cap. The long sleep afterwards means the
  // child cannot vanish by itself within the test, so its absence shows that it was ended.
  auto result = run("echo $$ > \"$d/pid\"\nhead -c 67108865 /dev/zero\nexec sleep 600");
  EXPECT_EQ(shown(result), "claude printed something other than JSON: output exceeds 64 MiB");
  const pid_t pid = std::stoi(file("pid"));
  const auto limit = std::chrono::steady_clock::now() + 5s;
  while (!gone(pid) && std::chrono::steady_clock::now() < limit) io_.run_one_for(5ms);
  EXPECT_TRUE(gone(pid));
}

TEST_F(OneShotRunTest, AChildThatIgnoresItsInputStillAnswers) {
  // A prompt far larger than a pipe's buffer, never read: the output is still read while the write waits.
  auto result = run(R"(printf '{"structured_output":{"title":"t"}}')", std::string(1 << 20, 'p'));
  // The script exits without reading any of the 1 MiB prompt, so an incomplete write must not take
  // the place of a good answer.
  EXPECT_EQ(shown(result), R"(ok {"title":"t"})");
}

}  // namespace
}  // namespace kavri::claude
