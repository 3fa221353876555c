// One thread's launch values for a turn, read from the read model under the engine lock: where the agent
// runs, what it runs with and what the user sent. Run it with server::run_read_model_query or
// server::async_run_read_model_query.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/contracts/model_selection.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/provider/mapping/thread_totals.hpp"

namespace kavri::provider {

struct TurnContext {
  std::filesystem::path cwd;                // the thread's worktree, else its project's workspace root
  std::vector<std::string> attachment_ids;  // of the requested message, in order
  std::string title;
  std::string model;        // as the agent program takes it (Claude: resolved, with "[1m]" where it applies)
  std::string instance_id;  // the model selection's instance id
  std::optional<std::string> effort;
  std::optional<std::string> service_tier;  // Codex only: the speed chosen for the turn
  std::optional<std::string> message_text;  // none when no message was requested or found
  std::optional<std::string> first_user_message_text;  // the thread's first user message, the one its title is drawn from
  std::optional<std::string> qlix_account_id;
  std::optional<std::string> qlix_account_label;
  std::uint64_t user_message_count = 0;
  // Whether an agent's reply comes before the requested message: the thread's conversation reached an agent
  // already (an earlier turn, or history imported from a stored session).
  bool replied_before = false;
  // The conversation total the thread's newest Claude turn statistics recorded, where a resumed Claude
  // session takes up the count.
  std::optional<double> claude_session_cost_usd;
  // What the thread's turns so far spent in all, which a new turn's statistics count on from.
  mapping::ThreadTotals thread_totals;
  contracts::ProviderInteractionMode interaction_mode = contracts::kDefaultProviderInteractionMode;
  contracts::RuntimeMode runtime_mode = contracts::kDefaultRuntimeMode;
  bool operator==(const TurnContext&) const = default;
};

// The instance id whose threads run the Codex app-server; every other one runs the Claude Code CLI.
inline constexpr std::string_view kCodexInstanceId = "codex";

// None when the thread or its project is not in the read model.
std::optional<TurnContext> query_turn_context(const contracts::OrchestrationReadModel& model,
                                              std::string_view thread_id,
                                              std::optional<std::string_view> message_id);

}  // namespace kavri::provider
