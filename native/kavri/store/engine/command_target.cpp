/*
 * Maps a command to the id and aggregate its receipt is filed under. One visit picks the road by
 * the command's type at compile time: the types in the two lists have their id fields read
 * directly, and the rest go through their JSON value in from_value, which can only yield a thread
 * target.
 */
#include "kavri/store/engine/command_target.hpp"

#include <cassert>

#include "kavri/contracts/commands/command_value.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::store {

namespace {

using contracts::OrchestrationAggregateKind;

// A project command left out of this list would fall through to from_value and come back as a
// thread.
template <class C>
constexpr bool kProjectCommand = std::is_same_v<C, contracts::ProjectCreateCommand> ||
                                 std::is_same_v<C, contracts::ProjectMetaUpdateCommand> ||
                                 std::is_same_v<C, contracts::ProjectDeleteCommand>;

template <class C>
constexpr bool kDirectThreadCommand = std::is_same_v<C, contracts::ThreadSessionSetCommand> ||
                                      std::is_same_v<C, contracts::ThreadMessageAssistantDeltaCommand> ||
                                      std::is_same_v<C, contracts::ThreadMessageAssistantCompleteCommand> ||
                                      std::is_same_v<C, contracts::ThreadActivityAppendCommand>;

CommandTarget from_value(const contracts::OrchestrationCommand& command) {
  // Returned as it is when the value cannot be built or is no object; a field that is absent or
  // not a string keeps its part of it.
  CommandTarget target{"missing", OrchestrationAggregateKind::Thread, ""};
  auto value = contracts::command_to_json_value(command);
  if (!value || !value->is_object()) return target;
  if (auto it = value->find("commandId"); it != value->end() && it->is_string())
    target.command_id = it->get<std::string>();
  if (auto it = value->find("threadId"); it != value->end() && it->is_string())
    target.aggregate_id = it->get<std::string>();
  return target;
}

}  // namespace

CommandTarget command_target(const contracts::OrchestrationCommand& command) {
  CommandTarget target = std::visit(
      [&](const auto& c) -> CommandTarget {
        using C = std::decay_t<decltype(c)>;
        // The untaken branches are dropped for each type, so a command without project_id still
        // compiles here.
        if constexpr (kProjectCommand<C>)
          return {c.command_id.str(), OrchestrationAggregateKind::Project, c.project_id.str()};
        else if constexpr (kDirectThreadCommand<C>)
          return {c.command_id.str(), OrchestrationAggregateKind::Thread, c.thread_id.str()};
        else
          return from_value(command);
      },
      command);
  // Decoding refuses blank command ids, so one here is a broken invariant.
  assert(!support::is_blank(target.command_id) && "non-empty");
  return target;
}

}  // namespace kavri::store
