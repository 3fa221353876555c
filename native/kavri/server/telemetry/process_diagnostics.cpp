/*
 * Turns a telemetry snapshot into the flat diagnostics answer. The coroutine takes a fresh sample
 * and hands it to process_diagnostics_json, which reshapes each listed process through
 * diagnostics_entry and adds up memory and CPU on the way. Lookups go through member_or_null, so a
 * missing member becomes null or a fallback, and an empty snapshot gives an answer with no
 * processes.
 */
#include "kavri/server/telemetry/process_diagnostics.hpp"

#include <unistd.h>

#include <boost/asio/awaitable.hpp>
#include <cmath>
#include <cstdio>
#include <utility>

#include "kavri/server/methods/params.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::telemetry {

using support::Json;

namespace {

// Returns a copy, and accepts a non-object, so lookups can be chained: without "identity", both
// pid and startTimeMs come out null.
Json member_or_null(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto at = object.find(key);
  return at == object.end() ? Json(nullptr) : *at;
}

Json diagnostics_entry(const Json& p) {
  const Json identity = member_or_null(p, "identity");
  Json entry = Json::object();
  entry["pid"] = member_or_null(identity, "pid");
  entry["startTimeMs"] = member_or_null(identity, "startTimeMs");
  entry["ppid"] = member_or_null(p, "ppid");
  entry["pgid"] = methods::option_none_json();
  const Json status = member_or_null(p, "status");
  // The type check must come first, because get_ref throws on a value that is not a string.
  entry["status"] = status.is_string() && !status.get_ref<const std::string&>().empty() ? status : Json("running");
  entry["cpuPercent"] = member_or_null(p, "cpuPercent");
  entry["rssBytes"] = member_or_null(p, "residentBytes");
  const Json run_time = member_or_null(p, "runTimeMs");
  // A negative or fractional run time is not an unsigned number and counts as 0, shown as "00:00".
  entry["elapsed"] = elapsed_text(run_time.is_number_unsigned() ? run_time.get<std::uint64_t>() : 0);
  const Json command = member_or_null(p, "command");
  const bool has_command = command.is_string() && !support::is_blank(command.get_ref<const std::string&>());
  // A command that is not blank is passed on untouched, outer blanks included; a blank or missing
  // one gives way to the name, which may itself be null.
  entry["command"] = has_command ? command : member_or_null(p, "name");
  entry["depth"] = member_or_null(p, "depth");
  entry["childPids"] = member_or_null(p, "childPids");
  return entry;
}

}  // namespace

// Fractions of a second are dropped, so 3'599'999 ms is still "59:59". For 3'723'000 ms the hours
// are 1, and the remaining 123 s give 2 minutes and 3 seconds: "01:02:03".
std::string elapsed_text(std::uint64_t ms) {
  const std::uint64_t hours = ms / 3'600'000;
  const std::uint64_t total_seconds = ms / 1000;
  const std::uint64_t minutes = (total_seconds % 3600) / 60;
  const std::uint64_t seconds = total_seconds % 60;
  // The largest input gives 13 hour digits, so text and terminator need 20 bytes and are not cut
  // off.
  char text[48];
  if (ms < 3'600'000) {
    std::snprintf(text, sizeof text, "%02llu:%02llu", static_cast<unsigned long long>(minutes),
                  static_cast<unsigned long long>(seconds));
  } else {
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(hours),
                  static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(seconds));
  }
  return text;
}

Json process_diagnostics_json(const Json& sample, std::uint32_t server_pid) {
  Json processes = Json::array();
  std::uint64_t total_rss = 0;
  double total_cpu = 0;
  if (const Json listed = member_or_null(sample, "processes"); listed.is_array()) {
    for (const Json& p : listed) {
      Json entry = diagnostics_entry(p);
      // Both totals read the entry before it is moved into the array. A size of -4 stays in the
      // listing but adds nothing.
      if (entry["rssBytes"].is_number_unsigned()) total_rss += entry["rssBytes"].get<std::uint64_t>();
      if (entry["cpuPercent"].is_number()) total_cpu += entry["cpuPercent"].get<double>();
      processes.push_back(std::move(entry));
    }
  }
  Json answer = Json::object();
  answer["serverPid"] = server_pid;
  answer["readAt"] = member_or_null(sample, "readAt");
  // Must be read before `processes` is moved into the answer below.
  answer["processCount"] = processes.size();
  answer["totalRssBytes"] = total_rss;
  // JSON has no form for infinity or NaN, so such a sum is sent as null.
  answer["totalCpuPercent"] = std::isfinite(total_cpu) ? Json(total_cpu) : Json(nullptr);
  answer["processes"] = std::move(processes);
  answer["error"] = methods::option_none_json();
  return answer;
}

boost::asio::awaitable<TelemetrySampleResult> read_process_diagnostics(TelemetrySampler sampler) {
  // Goes straight to collect_telemetry_sample rather than get_telemetry_sample, which could return
  // a cached snapshot of unknown age.
  TelemetrySampleResult sample = co_await collect_telemetry_sample(sampler.state);
  if (!sample) co_return std::unexpected(sample.error());
  co_return process_diagnostics_json(*sample, static_cast<std::uint32_t>(::getpid()));
}

}  // namespace kavri::server::telemetry
