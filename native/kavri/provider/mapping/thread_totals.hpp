// What a thread's turns spent in all, as its turn statistics carry it: each turn's "turn.stats" row holds,
// as `threadTotals`, the totals of the thread's turns up to and with its own, so the thread's figures stand
// however many of its older rows the read model has let go of (it keeps a thread's newest 900 activities).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider::mapping {

struct ThreadTotals {
  std::uint64_t turns = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t thinking_tokens = 0;
  std::uint64_t tool_calls = 0;
  std::uint64_t api_calls = 0;
  std::uint64_t duration_ms = 0;
  std::optional<double> cost_usd;  // none until some turn reports a cost
  bool operator==(const ThreadTotals&) const = default;
};

// The `threadTotals` member of a turn.stats payload, and its reading (none when absent or malformed).
support::Json thread_totals_json(const ThreadTotals& totals);
std::optional<ThreadTotals> read_thread_totals(const support::Json& turn_stats_payload);

// The thread's totals over the turns its activities (in their stored order) hold statistics of: those the
// last row with totals carried, and the turns whose rows came after it added one by one, each by its last
// row; with no such row (rows recorded before the totals were), every turn's last row added up.
ThreadTotals thread_totals_of(const std::vector<contracts::OrchestrationThreadActivity>& activities);

}  // namespace kavri::provider::mapping
