/*
 * Checks the log scan from single lines up to a 400 MiB file, then the signal answer, the
 * telemetry window and the route through the method table. The scan tests write real files below a
 * temporary directory and compare fields of the resulting JSON. Several tests walk a table of
 * cases, with SCOPED_TRACE naming the row that failed. Where JSON is compared as text, the keys
 * are expected in sorted order, not in the order the code sets them.
 */
#include "kavri/server/methods/diagnostics.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>

#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/support/log.hpp"

namespace kavri::server::methods {
namespace {

namespace fs = std::filesystem;
using support::Json;

TEST(LogLines, ParseByTheirStampLevelAndTarget) {
  struct Case {
    std::string_view line;
    bool parses;
    std::string_view level = "";
    std::string_view span = "";
    std::string_view message = "";
  };
  // The lines go to the parser untrimmed, which is why the TRACE row can keep its final blank and
  // yield the span "kavri::x". Inside a scan that blank would be trimmed first, and the line would
  // read like the DEBUG row: span "server", message "kavri::x:". The refused rows each break one
  // rule: stamp length, level case, unknown level, nothing after the level, a hyphen out of place,
  // no final Z.
  const Case cases[] = {
      {"2025-01-02T03:04:05.678901Z  WARN kavri_server::ws: socket closed", true, "WARN", "kavri_server::ws",
       "socket closed"},
      {"2025-01-02T03:04:05.678901Z ERROR kavri_server: failed error=\"a: b\"", true, "ERROR", "kavri_server",
       "failed error=\"a: b\""},
      {"2025-01-02T03:04:05.678901Z  WARN no target here", true, "WARN", "server", "no target here"},
      {"2025-01-02T03:04:05.678901Z  INFO : leading colon", true, "INFO", "server", "leading colon"},
      {"2025-01-02T03:04:05.678901Z DEBUG kavri::x:", true, "DEBUG", "server", "kavri::x:"},
      {"2025-01-02T03:04:05.678901Z TRACE kavri::x: ", true, "TRACE", "kavri::x", "(empty)"},
      {"2025-01-02 WARN kavri: short stamp", false},
      {"2025-01-02T03:04:05.678901Z  Info kavri: lower case", false},
      {"2025-01-02T03:04:05.678901Z FATAL kavri: unknown level", false},
      {"2025-01-02T03:04:05.678901Z  WARN", false},
      {"20250-01-02T03:04:05.678901Z  WARN kavri: bad hyphen", false},
      {"2025-01-02T03:04:05.678901+01:00  WARN kavri: no Z", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto parsed = parse_log_line(c.line);
    // ASSERT leaves the test at the first mismatch, so later rows are not run after it.
    ASSERT_EQ(parsed.has_value(), c.parses);
    if (!parsed) continue;
    EXPECT_EQ(parsed->level, c.level);
    EXPECT_EQ(parsed->span_name(), c.span);
    EXPECT_EQ(parsed->message(), c.message);
  }
  // Both complete sequences vanish, the ESC before "(" goes alone and leaves "(y", and the
  // unfinished ESC "[12" takes the rest of the text with it.
  EXPECT_EQ(strip_colour_codes("\x1b[33m WARN\x1b[0m x\x1b(y\x1b[12"), " WARN x(y");
}

// GoogleTest builds a new fixture for each test, so no log file is carried from one test to
// another.
class TraceDiagnosticsTest : public ::testing::Test {
 protected:
  fs::path logs() const { return dir_.path() / "logs"; }
  void write_log(std::string_view name, std::string_view text) {
    fs::create_directories(logs());
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // scan opens it. Opening truncates, so a second call with the same name replaces the log.
    std::ofstream(logs() / std::string(name), std::ios::binary) << text;
  }
  server::testing::TempDir dir_;
};

// Not even the "logs" directory exists here: the scan must report zeros and name the path it would
// have read.
TEST_F(TraceDiagnosticsTest, CountsNothingWithoutALog) {
  const Json result = scan_server_logs(dir_.path());
  EXPECT_EQ(result["traceFilePath"], (logs() / "server.log").string());
  EXPECT_EQ(result["scannedFilePaths"], Json::array());
  EXPECT_EQ(result["recordCount"], 0);
  EXPECT_EQ(result["parseErrorCount"], 0);
  EXPECT_EQ(support::to_json_text(result["firstSpanAt"]), R"({"_tag":"None"})");
  EXPECT_EQ(support::to_json_text(result["lastSpanAt"]), R"({"_tag":"None"})");
  // An empty object, not null, when no level was seen.
  EXPECT_EQ(result["logLevelCounts"], Json::object());
  EXPECT_EQ(support::to_json_text(result["error"]), R"({"_tag":"None"})");
  EXPECT_EQ(result["slowSpanThresholdMs"], 1000);
  EXPECT_TRUE(result["readAt"].is_string());
  // The same 19 keys are expected for a log with records, as the huge-log test checks.
  EXPECT_EQ(result.size(), 19u);
}

TEST_F(TraceDiagnosticsTest, SummarisesRecordsAndKeepsTheLatestWarnings) {
  // The CRLF ending must not turn this line into a parse error or a blank one.
  std::string text = "2025-01-01T00:00:00.000001Z  INFO kavri_server: server listening addr=127.0.0.1:1\r\n";
  // One parse error: the garbage counts, while the empty line and the line of blanks do not.
  text += "garbage line\n\n   \n";
  // The colour codes touch the level on both sides, so the line parses only after they are
  // removed.
  text += "2025-01-01T00:00:01.000000Z \x1b[31mERROR\x1b[0m kavri_server::ws: socket failed\n";
  for (int i = 0; i < 120; ++i) text += "2025-01-01T00:00:02.000000Z  WARN kavri_server::ws: warning " + std::to_string(i) + "\n";
  // Has no line feed, so it reaches the count through the reader's final step. If it were lost,
  // the total would be 122 and the last stamp that of a warning.
  text += "2025-01-01T00:00:03.000000Z DEBUG kavri_server: last";
  write_log("server.log", text);
  const Json result = scan_server_logs(dir_.path());
  // One INFO, one ERROR, 120 WARN and one DEBUG.
  EXPECT_EQ(result["recordCount"], 123);
  EXPECT_EQ(result["parseErrorCount"], 1);
  EXPECT_EQ(result["failureCount"], 1);
  EXPECT_EQ(support::to_json_text(result["logLevelCounts"]), R"({"DEBUG":1,"ERROR":1,"INFO":1,"WARN":120})");
  EXPECT_EQ(result["firstSpanAt"]["value"], "2025-01-01T00:00:00.000001Z");
  EXPECT_EQ(result["lastSpanAt"]["value"], "2025-01-01T00:00:03.000000Z");
  EXPECT_EQ(result["scannedFilePaths"], Json::array({(logs() / "server.log").string()}));
  const Json& latest = result["latestWarningAndErrorLogs"];
  ASSERT_EQ(latest.size(), kLatestWarningLimit);
  // The ERROR is event 0 and warning i is event i + 1, which makes 121 events. The last 50 are
  // events 71 to 120, so warnings 70 to 119.
  EXPECT_EQ(latest.front()["message"], "warning 70");
  EXPECT_EQ(support::to_json_text(latest.back()),
            R"({"level":"WARN","message":"warning 119","seenAt":"2025-01-01T00:00:02.000000Z",)"
            R"("spanId":"log","spanName":"kavri_server::ws","traceId":"log"})");
}

TEST_F(TraceDiagnosticsTest, ReadsTheDesktopLogWhenTheServerLogIsMissing) {
  write_log("desktop.log", "2025-01-01T00:00:00.000001Z ERROR kavri_desktop_lib: x\n");
  EXPECT_EQ(scan_server_logs(dir_.path())["recordCount"], 1);
  EXPECT_EQ(scan_server_logs(dir_.path())["traceFilePath"], (logs() / "desktop.log").string());
  // An empty server.log is enough to turn the scan away from desktop.log, whose one record no
  // longer counts.
  write_log("server.log", "");
  EXPECT_EQ(scan_server_logs(dir_.path())["recordCount"], 0);
  // The byte 0xFF occurs nowhere in UTF-8. The line would otherwise parse as an ERROR record, so
  // the check on the encoding is what discards it.
  write_log("server.log", "2025-01-01T00:00:00.000001Z ERROR kavri: \xff\n");  // not UTF-8: nothing counted
  EXPECT_EQ(scan_server_logs(dir_.path())["parseErrorCount"], 0);
}

// A log longer than the scan's window is summarised from its end: the line the window cuts is left out, a
// line the window begins with is whole and counts.
TEST_F(TraceDiagnosticsTest, ALongLogIsSummarisedFromTheLinesAtItsEnd) {
  const std::string first = "2025-01-01T00:00:00.000001Z  WARN kavri_server: first\n";
  const std::string second = "2025-01-01T00:00:01.000001Z ERROR kavri_server: second\n";
  const std::string third = "2025-01-01T00:00:02.000001Z  INFO kavri_server: third";
  write_log("server.log", first + second + third);
  const fs::path file = logs() / "server.log";
  const std::uint64_t whole = first.size() + second.size() + third.size();
  struct Case {
    std::uint64_t window;
    std::uint64_t records;
    std::string_view first_at;
    // Counts WARN and ERROR lines together, so the first two lines of the log both add to it.
    std::size_t warnings;
  };
  // The rows sit on either side of each line boundary. With `whole - 1` reading starts at byte 0
  // and the first line is skipped as cut. With exactly the second and third lines, the byte before
  // the window is the first line's feed, so the second line is whole. One byte less starts on the
  // second line's own first byte and loses it. In the last row no feed is found, so nothing is
  // delivered.
  const Case cases[] = {
      {whole + 100, 3, "2025-01-01T00:00:00.000001Z", 2},
      {whole, 3, "2025-01-01T00:00:00.000001Z", 2},
      {whole - 1, 2, "2025-01-01T00:00:01.000001Z", 1},
      {second.size() + third.size(), 2, "2025-01-01T00:00:01.000001Z", 1},
      {second.size() + third.size() - 1, 1, "2025-01-01T00:00:02.000001Z", 0},
      {third.size(), 1, "2025-01-01T00:00:02.000001Z", 0},
      {third.size() - 1, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    const Json result = scan_server_log_file(file, c.window);
    EXPECT_EQ(result["recordCount"], c.records);
    EXPECT_EQ(result["parseErrorCount"], 0) << "a cut line is no parse error";
    // Without a record both stamps are the None option, which has no "value" to read.
    if (c.records > 0) {
      EXPECT_EQ(result["firstSpanAt"]["value"], c.first_at);
      EXPECT_EQ(result["lastSpanAt"]["value"], "2025-01-01T00:00:02.000001Z");
    }
    EXPECT_EQ(result["latestWarningAndErrorLogs"].size(), c.warnings);
  }
}

// A log of hundreds of MB (sparse, so the test writes only its ends): the scan reads its end alone, in bounded
// memory. The start of the file, which is not UTF-8, is never read, so the end's records count.
TEST_F(TraceDiagnosticsTest, AHugeLogIsNotReadWhole) {
  // Far beyond the default window of 32 MiB, which the call below uses.
  constexpr std::uint64_t kSize = std::uint64_t{400} << 20;
  std::string tail = "\n";  // ends the line of NULs that the hole reads as
  for (int i = 0; i < 60; ++i)
    tail += "2025-01-01T00:00:02.000000Z  WARN kavri_server::ws: warning " + std::to_string(i) + "\n";
  tail += "2025-01-01T00:00:03.000000Z  INFO kavri_server: last\n";
  // These bytes would void the whole result if the scan ever read them.
  write_log("server.log", "\xff\xfe not text\n");
  {
    // Opening with `in` as well as `out` keeps the content; `out` alone would truncate the file
    // and lose the invalid start.
    std::ofstream out(logs() / "server.log", std::ios::binary | std::ios::in | std::ios::out);
    // Seeking past the end and writing leaves a hole that reads as NULs, and this position makes
    // the file end exactly at kSize.
    out.seekp(static_cast<std::streamoff>(kSize - tail.size()));
    out << tail;
  }
  ASSERT_EQ(fs::file_size(logs() / "server.log"), kSize);

  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  const Json result = scan_server_logs(dir_.path());
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  // On Linux ru_maxrss is the peak in KiB and does not fall, so the difference is how far the scan
  // raised it. The limit of 64 MiB leaves room for the chunk buffer but not for holding the file.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB more at the peak";

  // The line of NULs is cut by the window and left out.
  EXPECT_EQ(result["recordCount"], 61);
  // The window starts among the NULs, and the feed that opens `tail` ends the skip. Without that
  // skip the NUL line would count here as a parse error.
  EXPECT_EQ(result["parseErrorCount"], 0);
  EXPECT_EQ(result["firstSpanAt"]["value"], "2025-01-01T00:00:02.000000Z");
  EXPECT_EQ(result["lastSpanAt"]["value"], "2025-01-01T00:00:03.000000Z");
  EXPECT_EQ(support::to_json_text(result["logLevelCounts"]), R"({"INFO":1,"WARN":60})");
  const Json& latest = result["latestWarningAndErrorLogs"];
  ASSERT_EQ(latest.size(), kLatestWarningLimit);
  // Sixty warnings with 50 kept leaves numbers 10 to 59; the INFO line takes no slot.
  EXPECT_EQ(latest.front()["message"], "warning 10");
  EXPECT_EQ(latest.back()["message"], "warning 59");
  EXPECT_EQ(result.size(), 19u);
}

// Ties the parser to the real log format: a change in how the logger lays out a line shows up
// here, where the other tests use hand-written text.
TEST_F(TraceDiagnosticsTest, ReadsWhatTheLoggerWrites) {
  const fs::path file = logs() / "server.log";
  support::log::Config config;
  config.console = false;
  config.file = file;
  ASSERT_TRUE(support::log::init(config));
  support::log::warn("kavri_server::ws", "socket closed", {{"addr", "127.0.0.1:9"}});
  support::log::info("kavri_server", "started");
  // The records must have reached the file before the scan opens it.
  support::log::flush();
  // Takes the logger off the temporary file before the fixture removes its directory.
  ASSERT_TRUE(support::log::init(support::log::config_from_env()));
  const Json result = scan_server_logs(dir_.path());
  EXPECT_EQ(result["recordCount"], 2);
  EXPECT_EQ(result["parseErrorCount"], 0);
  // Stops the test before the element below is indexed if the list is empty.
  ASSERT_EQ(result["latestWarningAndErrorLogs"].size(), 1u);
  EXPECT_EQ(result["latestWarningAndErrorLogs"][0]["spanName"], "kavri_server::ws");
  // The field is expected after the text as key=value. The colon in the address has no blank after
  // it, so it cannot be taken for the end of the target.
  EXPECT_EQ(result["latestWarningAndErrorLogs"][0]["message"], "socket closed addr=127.0.0.1:9");
  // RFC 3339 with microseconds: 2026-12-14T05:40:08.123456Z
  EXPECT_EQ(result["firstSpanAt"]["value"].get<std::string>().size(), 27u);
}

TEST(SignalProcess, AnswersWithoutSignalling) {
  struct Case {
    std::string_view params;
    std::string_view answer;  // empty: refused
  };
  // The pid 4294967297 is 2^32 + 1 and keeps 1 in its low 32 bits; 4294967295 has all 32 bits set
  // and reads as -1. The signal 7 is not text, so the default name is used. The refused rows are a
  // missing pid, a negative one, a fraction, a quoted number, and params that are an array and so
  // have no named members.
  const Case cases[] = {
      {R"({"pid":4242,"signal":"SIGKILL"})",
       R"({"message":{"_tag":"None"},"pid":4242,"signal":"SIGKILL","signaled":false})"},
      {R"({"pid":1,"startTimeMs":5})", R"({"message":{"_tag":"None"},"pid":1,"signal":"SIGTERM","signaled":false})"},
      {R"({"pid":4294967297,"signal":7})",
       R"({"message":{"_tag":"None"},"pid":1,"signal":"SIGTERM","signaled":false})"},
      {R"({"pid":4294967295})", R"({"message":{"_tag":"None"},"pid":-1,"signal":"SIGTERM","signaled":false})"},
      {R"({"signal":"SIGKILL"})", ""},
      {R"({"pid":-1})", ""},
      {R"({"pid":1.5})", ""},
      {R"({"pid":"4242"})", ""},
      {"[4242]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto result = signal_process(*support::parse_json(c.params));
    if (c.answer.empty()) {
      // The error may be read only when there is no value, hence ASSERT and not EXPECT.
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().code, RpcErrorCode::invalid_params);
      EXPECT_EQ(result.error().message, "pid is required");
    } else {
      ASSERT_TRUE(result);
      EXPECT_EQ(support::to_json_text(*result), c.answer);
    }
  }
}

TEST(TelemetryWindow, ReadsNonNegativeIntegersElseTheDefaults) {
  using Window = std::pair<std::uint64_t, std::uint64_t>;
  // Zero is a valid value and is not replaced by the default.
  EXPECT_EQ(read_telemetry_window(*support::parse_json(R"({"windowMs":5000,"bucketMs":0})")), Window(5000, 0));
  // A fraction and a quoted number are not integers, so both defaults apply.
  EXPECT_EQ(read_telemetry_window(*support::parse_json(R"({"windowMs":5000.5,"bucketMs":"1"})")),
            Window(900000, 60000));
  EXPECT_EQ(read_telemetry_window(*support::parse_json(R"({"windowMs":-1})")), Window(900000, 60000));
  // Params that are not an object act like an empty one.
  EXPECT_EQ(read_telemetry_window(*support::parse_json("[1]")), Window(900000, 60000));
}

// Calls by method name, so it fails if the hook is not installed or routes a name wrongly, which
// the direct calls above cannot show.
TEST(DiagnosticsMethods, AreServedFromTheMethodTable) {
  testing::MethodsTestState env;
  fs::create_directories(env.state_dir() / "logs");
  std::ofstream(env.state_dir() / "logs" / "server.log") << "2025-01-01T00:00:00.000001Z ERROR kavri: x\n";
  auto trace = env.call("server.getTraceDiagnostics", "{}");
  ASSERT_TRUE(trace) << trace.error().message;
  EXPECT_EQ((*trace)["failureCount"], 1);
  // The refusal must come through the hook with its message unchanged.
  auto signal = env.call("server.signalProcess", "{}");
  ASSERT_FALSE(signal);
  EXPECT_EQ(signal.error().message, "pid is required");
  // The telemetry history takes its window here and is served by the telemetry hooks.
  auto telemetry = env.call("server.getResourceTelemetryHistory", R"({"windowMs":-5})");
  ASSERT_TRUE(telemetry) << telemetry.error().message;
  // The reply repeats the window it used, which shows that -5 was replaced by the default.
  EXPECT_EQ((*telemetry)["windowMs"], 900000);
}

}  // namespace
}  // namespace kavri::server::methods
