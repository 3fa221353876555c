// The model a project, thread or turn runs with, and the small vocabularies that commands, events
// and read models share.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kavri/contracts/enum_names.hpp"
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

constexpr const auto& enum_names(RuntimeMode) { return kRuntimeModeNames; }
constexpr const auto& enum_names(ProviderInteractionMode) { return kProviderInteractionModeNames; }
constexpr const auto& enum_names(ProviderApprovalDecision) { return kProviderApprovalDecisionNames; }

constexpr const auto& enum_names(ProviderAgentControlAction) { return kProviderAgentControlActionNames; }
constexpr const auto& enum_names(ProviderMcpControlAction) { return kProviderMcpControlActionNames; }

}  // namespace kavri::contracts
