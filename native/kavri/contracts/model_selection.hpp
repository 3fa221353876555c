// The model a project, thread or turn runs with, and the small vocabularies that commands, events
// and read models share.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kavri/contracts/identifiers.hpp"

namespace kavri::contracts {

// One chosen option of a model; the value is a string or a boolean.
struct ProviderOptionSelection {
  std::string id;
  std::variant<std::string, bool> value;
  bool operator==(const ProviderOptionSelection&) const = default;
};

struct ModelSelection {
  ProviderInstanceId instance_id;
  std::string model;
  // Absent: the model's defaults. Present and empty is kept apart (written as []).
  std::optional<std::vector<ProviderOptionSelection>> options;
  bool operator==(const ModelSelection&) const = default;
};

enum class RuntimeMode { ApprovalRequired, AutoAcceptEdits, Auto, FullAccess };
inline constexpr std::array<std::string_view, 4> kRuntimeModeNames = {"approval-required", "auto-accept-edits",
                                                                      "auto", "full-access"};
inline constexpr RuntimeMode kDefaultRuntimeMode = RuntimeMode::FullAccess;

enum class ProviderInteractionMode { Default, Plan };
inline constexpr std::array<std::string_view, 2> kProviderInteractionModeNames = {"default", "plan"};
inline constexpr ProviderInteractionMode kDefaultProviderInteractionMode = ProviderInteractionMode::Default;

enum class ProviderApprovalDecision { Accept, AcceptForSession, Decline, Cancel };
inline constexpr std::array<std::string_view, 4> kProviderApprovalDecisionNames = {"accept", "acceptForSession",
                                                                                   "decline", "cancel"};

// Control requests for a sub-agent task and for an MCP server of a session (commands and events share them).
enum class ProviderAgentControlAction { Stop, Background };
inline constexpr std::array<std::string_view, 2> kProviderAgentControlActionNames = {"stop", "background"};

enum class ProviderMcpControlAction { Reconnect, Enable, Disable };
inline constexpr std::array<std::string_view, 3> kProviderMcpControlActionNames = {"reconnect", "enable", "disable"};

template <class E, std::size_t N>
constexpr std::string_view enum_name(E value, const std::array<std::string_view, N>& names) {
  return names[static_cast<std::size_t>(value)];
}
inline constexpr std::string_view to_string(RuntimeMode v) { return enum_name(v, kRuntimeModeNames); }
inline constexpr std::string_view to_string(ProviderInteractionMode v) {
  return enum_name(v, kProviderInteractionModeNames);
}
inline constexpr std::string_view to_string(ProviderApprovalDecision v) {
  return enum_name(v, kProviderApprovalDecisionNames);
}

inline constexpr std::string_view to_string(ProviderAgentControlAction v) {
  return enum_name(v, kProviderAgentControlActionNames);
}
inline constexpr std::string_view to_string(ProviderMcpControlAction v) {
  return enum_name(v, kProviderMcpControlActionNames);
}

}  // namespace kavri::contracts
