// Set-up shared by the output mapping tests: a fixed wall clock, monotonic clock and random source, a
// Claude mapper for thread "t1", and readable forms of the commands.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavri/contracts/commands/command_value.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/provider/mapping/monotonic.hpp"
#include "kavri/provider/mapping/provider_mapper.hpp"
#include "kavri/support/clock.hpp"
#include "kavri/support/random.hpp"

namespace kavri::provider::mapping::testing {

// 2026-03-01T10:00:00.000Z
inline constexpr std::int64_t kStartMs = 1772359200000;

class MappingTest : public ::testing::Test {
 protected:
  support::ManualClock clock_{kStartMs * 1'000'000};
  support::ScopedClock scoped_clock_{clock_};
  support::DeterministicRandom random_{7};
  support::ScopedRandom scoped_random_{random_};
  ManualMonotonic monotonic_;
  ScopedMonotonic scoped_monotonic_{monotonic_};
  ProviderMapper mapper_ = new_claude_mapper(contracts::ThreadId::trusted("t1"), std::nullopt,
                                             contracts::RuntimeMode::FullAccess, std::nullopt);

  void advance_ms(std::int64_t ms) {
    clock_.advance_millis(ms);
    monotonic_.advance(std::chrono::milliseconds(ms));
  }
  std::string turn() const { return mapper_.open_turn ? mapper_.open_turn->turn_id.str() : std::string("none"); }
};

// The command's value form: {"type": …, the command's members}.
inline support::Json value(const contracts::InternalCommand& command) {
  auto json = contracts::command_to_json_value(command);
  return json ? *json : support::Json();
}

inline const contracts::ThreadActivityAppendCommand& as_activity(const contracts::InternalCommand& command) {
  return std::get<contracts::ThreadActivityAppendCommand>(command);
}
inline const support::Json& payload(const contracts::InternalCommand& command) {
  return contracts::json_of(as_activity(command).activity.payload);
}

// One short line per command: "session:<status>", "delta:<message id>:<text>", "complete:<message id>",
// "<activity kind>", or the command type.
inline std::string describe(const contracts::InternalCommand& command) {
  if (const auto* a = std::get_if<contracts::ThreadActivityAppendCommand>(&command)) return a->activity.kind;
  if (const auto* d = std::get_if<contracts::ThreadMessageAssistantDeltaCommand>(&command))
    return "delta:" + d->message_id.str() + ":" + d->delta;
  if (const auto* c = std::get_if<contracts::ThreadMessageAssistantCompleteCommand>(&command))
    return "complete:" + c->message_id.str();
  if (const auto* s = std::get_if<contracts::ThreadSessionSetCommand>(&command))
    return "session:" + std::string(contracts::to_string(s->session.status));
  return std::string(contracts::command_type(command));
}
inline std::vector<std::string> describe(const Commands& commands) {
  std::vector<std::string> out;
  for (const auto& c : commands) out.push_back(describe(c));
  return out;
}

}  // namespace kavri::provider::mapping::testing
