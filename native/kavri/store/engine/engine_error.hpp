// The command engine's error: a store failure, a domain rejection, or the outcome of a command id
// that was used before, each with its fixed message.
#pragma once

#include <string>
#include <variant>

#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/store/store/error.hpp"

namespace kavri::store {

struct EngineInvariant {
  std::string command_type;
  std::string detail;
  bool operator==(const EngineInvariant&) const = default;
};
struct EnginePreviouslyRejected {
  std::string command_id;
  std::string error;  // the stored rejection text
  bool operator==(const EnginePreviouslyRejected&) const = default;
};
struct EngineCommandIdReused {
  std::string command_id;
  contracts::OrchestrationAggregateKind receipt_kind = contracts::OrchestrationAggregateKind::Thread;
  std::string receipt_aggregate_id;
  contracts::OrchestrationAggregateKind command_kind = contracts::OrchestrationAggregateKind::Thread;
  std::string command_aggregate_id;
  bool operator==(const EngineCommandIdReused&) const = default;
};
struct EngineNoEvents {
  bool operator==(const EngineNoEvents&) const = default;
};

using EngineError = std::variant<StoreError, EngineInvariant, EnginePreviouslyRejected, EngineCommandIdReused,
                                 EngineNoEvents>;

// The stored text of a rejected receipt when none was kept.
inline constexpr std::string_view kPreviouslyRejectedFallback = "Previously rejected.";

// "command invariant failed ({}): {}", "command {} was previously rejected: {}",
// "command {} was already used for {} {}, not {} {}", "command produced no events", or the store
// error's own text.
std::string engine_error_display(const EngineError& error);

}  // namespace kavri::store
