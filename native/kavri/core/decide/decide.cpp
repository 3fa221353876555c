#include "kavri/core/decide/decide.hpp"

#include <fmt/format.h>
#include <type_traits>

#include "kavri/core/decide/internal/frame.hpp"
#include "kavri/core/projection/apply.hpp"

namespace kavri::core {

using namespace contracts;

std::string CommandInvariantError::to_string() const {
  return fmt::format("command invariant failed ({}): {}", command_type, detail);
}

// The type string of the variant is the "type" member of the command's value form (which every command
// type has), so it is read from the tag instead of building the value: a turn start's value would copy
// its attachments' image data.
std::string command_type_name(const OrchestrationCommand& command) { return std::string(command_type(command)); }
std::string command_type_name(const ClientCommand& command) { return std::string(command_type(command)); }
std::string command_type_name(const InternalCommand& command) { return std::string(command_type(command)); }

namespace {

template <class Variant>
Decision decide_variant(const OrchestrationReadModel& model, const Variant& command, OrchestrationActorKind actor) {
  const decision::Frame frame{model, command_type_name(command), actor};
  return std::visit([&](const auto& c) { return decision::decide(frame, c); }, command);
}

}  // namespace

Decision decide_client_command(const OrchestrationReadModel& model, const ClientCommand& command,
                               OrchestrationActorKind actor) {
  return decide_variant(model, command, actor);
}

Decision decide_internal_command(const OrchestrationReadModel& model, const InternalCommand& command,
                                 OrchestrationActorKind actor) {
  return decide_variant(model, command, actor);
}

Decision decide_command(const OrchestrationReadModel& model, const OrchestrationCommand& command,
                        OrchestrationActorKind actor) {
  return decide_variant(model, command, actor);
}

Decision decide_command_batch(const OrchestrationReadModel& model, const std::vector<OrchestrationCommand>& commands,
                              OrchestrationActorKind actor) {
  std::vector<PendingEvent> result;
  if (commands.empty()) return result;
  OrchestrationReadModel working = model;
  std::uint64_t sequence = model.snapshot_sequence;
  for (const auto& command : commands) {
    auto decided = decide_command(working, command, actor);
    if (!decided) return std::unexpected(std::move(decided.error()));
    for (auto& event : *decided) {
      // provisional sequence numbers that never leave this call; the store assigns the real ones
      apply_event_to_read_model(working, stored_event_from_pending(PendingEvent(event), ++sequence, 0));
      result.push_back(std::move(event));
    }
  }
  return result;
}

}  // namespace kavri::core
