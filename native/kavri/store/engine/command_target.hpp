// Which command id and aggregate a command targets: the key under which its receipt is read and
// written.
#pragma once

#include <string>

#include "kavri/contracts/commands/commands.hpp"

namespace kavri::store {

struct CommandTarget {
  std::string command_id;
  contracts::OrchestrationAggregateKind aggregate_kind = contracts::OrchestrationAggregateKind::Thread;
  std::string aggregate_id;
  bool operator==(const CommandTarget&) const = default;
};

// Project commands target their project, every other command its thread. Commands whose fields are
// read directly: the three project commands and the session set, assistant delta and complete, and
// activity append; the others through their JSON value form ("missing" for a command id that is not
// there, an empty aggregate id for a missing thread id). Never changes anything.
CommandTarget command_target(const contracts::OrchestrationCommand& command);

}  // namespace kavri::store
