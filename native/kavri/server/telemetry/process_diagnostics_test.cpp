/*
 * Checks the run-time text at its format boundaries and the reshaping of a snapshot whose entries
 * range from complete to nearly empty. No sampler or process table is involved: the snapshot is
 * parsed from literal JSON.
 */
#include "kavri/server/telemetry/process_diagnostics.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavri::server::telemetry {
namespace {

// 3'599'999 and 3'600'000 sit on either side of the switch to the hour format; 360'000'000 shows
// that hours grow past two digits.
TEST(ProcessDiagnostics, ElapsedTexts) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "00:00"},          {61'000, "01:01"},          {3'599'999, "59:59"},
      {3'600'000, "01:00:00"}, {3'723'000, "01:02:03"}, {360'000'000, "100:00:00"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(elapsed_text(ms), text) << ms;
}

// The first entry is complete apart from its empty status, the second has members of the right
// name but unusable values, and the third lacks most members.
TEST(ProcessDiagnostics, ReshapesTheSampleWithFallbacks) {
  const auto sample = support::Json::parse(R"({
    "readAt": "2026-01-01T00:00:00.000Z",
    "processes": [
      {"identity": {"pid": 10, "startTimeMs": 5000}, "ppid": 1, "status": "", "cpuPercent": 2,
       "residentBytes": 100, "runTimeMs": 3600000, "command": "  kavri serve ", "name": "kavri", "depth": 0,
       "childPids": [11]},
      {"identity": {"pid": 11, "startTimeMs": 6000}, "ppid": 10, "status": "Sleep", "cpuPercent": 1.5,
       "residentBytes": -4, "runTimeMs": -5, "command": " \t", "name": "sleep", "depth": 1, "childPids": []},
      {"ppid": 10, "status": 7, "runTimeMs": 2.5}
    ]})");
  const auto answer = process_diagnostics_json(sample, 10);
  EXPECT_EQ(answer["serverPid"], 10);
  EXPECT_EQ(answer["readAt"], "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(answer["processCount"], 3);
  EXPECT_EQ(answer["totalRssBytes"], 100);  // a negative size does not count
  // 2 + 1.5; the third entry has no cpuPercent and adds nothing.
  EXPECT_EQ(answer["totalCpuPercent"], 3.5);
  EXPECT_EQ(answer["error"], support::Json::parse(R"({"_tag":"None"})"));
  const auto& p = answer["processes"];
  EXPECT_EQ(p[0], support::Json::parse(R"({"pid":10,"startTimeMs":5000,"ppid":1,"pgid":{"_tag":"None"},
      "status":"running","cpuPercent":2,"rssBytes":100,"elapsed":"01:00:00","command":"  kavri serve ",
      "depth":0,"childPids":[11]})"));
  EXPECT_EQ(p[1]["command"], "sleep");
  // The run time of -5 is treated as 0.
  EXPECT_EQ(p[1]["elapsed"], "00:00");
  // The status 7 is a number, so the default text replaces it.
  EXPECT_EQ(p[2]["status"], "running");
  EXPECT_EQ(p[2]["pid"], nullptr);
  EXPECT_EQ(p[2]["command"], nullptr);
  EXPECT_EQ(p[2]["elapsed"], "00:00");

  // An empty object is also what the sampler yields for a failed sample. The CPU total is then the
  // finite sum 0, not null.
  const auto empty = process_diagnostics_json(support::Json::object(), 10);
  EXPECT_EQ(empty["processCount"], 0);
  EXPECT_EQ(empty["readAt"], nullptr);
  EXPECT_EQ(empty["totalCpuPercent"], 0.0);
}

}  // namespace
}  // namespace kavri::server::telemetry
