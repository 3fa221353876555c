// The two views clients hold of the read model: the shell (one row per live project and thread) and the
// thread detail, with their snapshots, stream items and subscription inputs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kavri/contracts/identifiers.hpp"
#include "kavri/contracts/model_selection.hpp"
#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/support/tristate.hpp"
#include "kavri/contracts/project.hpp"

namespace kavri::contracts {

// A live project without `deletedAt`.
struct OrchestrationProjectShell {
  ProjectId id;
  std::string title;
  std::string workspace_root;
  support::Tristate<RepositoryIdentity> repository_identity;
  std::optional<ModelSelection> default_model_selection;
  std::vector<ProjectScript> scripts;
  IsoDateTime created_at;
  IsoDateTime updated_at;
  bool operator==(const OrchestrationProjectShell&) const = default;
};

// Running totals of one agent; each total only once the provider reported it.
struct OrchestrationThreadShellAgentUsage {
  std::optional<std::uint64_t> total_tokens;
  std::optional<std::uint64_t> tool_uses;
  std::optional<std::uint64_t> duration_ms;
  bool operator==(const OrchestrationThreadShellAgentUsage&) const = default;
};

enum class OrchestrationThreadShellAgentKind { Subagent, Workflow, WorkflowAgent };
inline constexpr std::array<std::string_view, 3> kOrchestrationThreadShellAgentKindNames = {"subagent", "workflow",
                                                                                            "workflow_agent"};
constexpr const auto& enum_names(OrchestrationThreadShellAgentKind) { return kOrchestrationThreadShellAgentKindNames; }

struct OrchestrationThreadShellAgent {
  RuntimeTaskId task_id;
  std::string title;
  std::optional<std::string> role;
  std::optional<std::string> model;
  OrchestrationThreadShellAgentKind kind = OrchestrationThreadShellAgentKind::Subagent;
  std::string status;  // a runtime task status, written as held
  std::optional<std::string> parent_agent_id;
  IsoDateTime started_at;
  std::optional<IsoDateTime> ended_at;
  std::optional<std::string> effort;                         // left out when unknown
  std::optional<OrchestrationThreadShellAgentUsage> usage;  // left out when unknown
  bool operator==(const OrchestrationThreadShellAgent&) const = default;
};

struct OrchestrationPlanProgress {
  std::string step;
  std::uint64_t completed_steps = 0;
  std::uint64_t total_steps = 0;
  bool operator==(const OrchestrationPlanProgress&) const = default;
};

// What a running turn is doing right now.
struct OrchestrationWorkingPhase {
  std::string phase;
  std::string label;
  std::optional<std::string> detail;
  IsoDateTime since;
  bool operator==(const OrchestrationWorkingPhase&) const = default;
};

// Native background work alive after a turn settled.
enum class BackgroundLiveness { Working, Monitoring };
inline constexpr std::array<std::string_view, 2> kBackgroundLivenessNames = {"working", "monitoring"};
constexpr const auto& enum_names(BackgroundLiveness) { return kBackgroundLivenessNames; }

// A live thread as the shell shows it: the thread base, then values derived from the thread's contents.
struct OrchestrationThreadShell : OrchestrationThreadBase {
  std::optional<IsoDateTime> latest_user_message_at;
  bool has_pending_approvals = false;
  bool has_pending_user_input = false;
  bool has_actionable_proposed_plan = false;
  support::Tristate<BackgroundLiveness> background_liveness;   // left out when no liveness registry answered
  support::Tristate<OrchestrationPlanProgress> plan_progress;
  std::optional<OrchestrationWorkingPhase> working_phase;             // left out when nothing runs
  std::optional<std::vector<OrchestrationThreadShellAgent>> agents;  // left out when no roster is held
  bool operator==(const OrchestrationThreadShell&) const = default;
};

struct OrchestrationShellSnapshot {
  std::uint64_t snapshot_sequence = 0;
  std::vector<OrchestrationProjectShell> projects;
  std::vector<OrchestrationThreadShell> threads;
  IsoDateTime updated_at;
  bool operator==(const OrchestrationShellSnapshot&) const = default;
};

// ---- shell stream ----

struct ShellProjectUpserted {
  std::uint64_t sequence = 0;
  OrchestrationProjectShell project;
  bool operator==(const ShellProjectUpserted&) const = default;
};
struct ShellProjectRemoved {
  std::uint64_t sequence = 0;
  ProjectId project_id;
  bool operator==(const ShellProjectRemoved&) const = default;
};
struct ShellThreadUpserted {
  std::uint64_t sequence = 0;
  OrchestrationThreadShell thread;
  bool operator==(const ShellThreadUpserted&) const = default;
};
struct ShellThreadRemoved {
  std::uint64_t sequence = 0;
  ThreadId thread_id;
  bool operator==(const ShellThreadRemoved&) const = default;
};
using OrchestrationShellStreamEvent =
    std::variant<ShellProjectUpserted, ShellProjectRemoved, ShellThreadUpserted, ShellThreadRemoved>;

// "synchronized": the initial snapshot or replay is complete.
struct StreamSynchronized {
  bool operator==(const StreamSynchronized&) const = default;
};
struct ShellStreamSnapshot {
  OrchestrationShellSnapshot snapshot;
  bool operator==(const ShellStreamSnapshot&) const = default;
};
using OrchestrationShellStreamItem = std::variant<StreamSynchronized, ShellStreamSnapshot, ShellProjectUpserted,
                                                  ShellProjectRemoved, ShellThreadUpserted, ShellThreadRemoved>;

struct OrchestrationSubscribeShellInput {
  std::optional<std::uint64_t> after_sequence;
  std::optional<bool> request_completion_marker;
  bool operator==(const OrchestrationSubscribeShellInput&) const = default;
};

// ---- thread detail ----

struct OrchestrationThreadDetailWindow {
  std::optional<std::uint64_t> turn_limit;
  std::optional<std::string> before_cursor;
  bool operator==(const OrchestrationThreadDetailWindow&) const = default;
};

struct OrchestrationThreadDetailPage {
  std::optional<std::string> before_cursor;  // null when fully loaded below this page
  bool has_more = false;
  std::uint64_t snapshot_sequence = 0;
  std::optional<std::uint64_t> thread_sequence;  // left out when empty
  bool operator==(const OrchestrationThreadDetailPage&) const = default;
};

struct OrchestrationThreadDetailSnapshot {
  std::uint64_t snapshot_sequence = 0;
  OrchestrationThread thread;
  std::optional<OrchestrationThreadDetailPage> page;  // only on windowed reads; this server sends none
  bool operator==(const OrchestrationThreadDetailSnapshot&) const = default;
};

struct OrchestrationSubscribeThreadInput {
  ThreadId thread_id;
  std::optional<std::uint64_t> after_sequence;
  std::optional<bool> request_completion_marker;
  std::optional<std::uint64_t> turn_limit;  // accepted and ignored
  bool operator==(const OrchestrationSubscribeThreadInput&) const = default;
};

struct ThreadStreamSnapshot {
  OrchestrationThreadDetailSnapshot snapshot;
  bool operator==(const ThreadStreamSnapshot&) const = default;
};
struct ThreadStreamEvent {
  OrchestrationEvent event;
  bool operator==(const ThreadStreamEvent&) const = default;
};
using OrchestrationThreadStreamItem = std::variant<StreamSynchronized, ThreadStreamSnapshot, ThreadStreamEvent>;

}  // namespace kavri::contracts
