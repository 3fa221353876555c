#include "kavri/provider/mapping/stall_warning.hpp"

#include "kavri/provider/mapping/activity_builders.hpp"
#include "kavri/provider/mapping/turn_phase.hpp"

namespace kavri::provider::mapping {

Commands map_stall_warning(ProviderMapper& mapper, std::uint64_t minutes) {
  Commands commands;
  if (!mapper.open_turn) return commands;
  // While an approval or a question waits for the user, the CLI is silent because it waits for us: telling the
  // user that Claude Code stopped answering (and showing it as the working phase) would be wrong.
  if (!mapper.pending_requests.empty()) return commands;
  if (!mapper.stall_warning_id) mapper.stall_warning_id = new_event_id();
  const std::string message = "No output from Claude Code for " + std::to_string(minutes) + " minutes";
  Json payload = Json::object();
  payload["message"] = message;
  payload["detail"] = "The CLI process is still running. Stop the turn if it does not resume.";
  commands.push_back(append_activity(mapper, *mapper.stall_warning_id, contracts::OrchestrationThreadActivityTone::Info,
                                     "runtime.warning", message, std::move(payload)));
  if (auto phase = set_turn_phase(mapper, "stalled", "Waiting on Claude Code",
                                  "no output for " + std::to_string(minutes) + "m"))
    commands.push_back(std::move(*phase));
  return commands;
}

}  // namespace kavri::provider::mapping
