// The mapping state of one agent session (`ProviderMapper`), shared in shape by the Claude and the Codex
// output mappings, and the turn bookkeeping both build on: opening and closing turns, the session status
// command, the turn statistics and thinking-progress rows, the assistant message and its segments, the ids
// of provider-made commands, the CLI's error-output tail and the session record used to resume the CLI.
//
// The state has no lock of its own: its owner (the live session) reaches it only under the session's lock,
// so every function here runs with exclusive access and in the order the agent's output arrived.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kavri/claude/permission_request.hpp"
#include "kavri/contracts/commands/commands.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/provider/mapping/monotonic.hpp"
#include "kavri/provider/mapping/thread_totals.hpp"
#include "kavri/server/runtime/runtime_port.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider::mapping {

using support::Json;
using Commands = std::vector<contracts::InternalCommand>;

inline constexpr std::string_view kClaudeProviderName = "claudeAgent";
inline constexpr std::string_view kCodexProviderName = "codex";
inline constexpr std::size_t kStderrTailLines = 12;
inline constexpr std::size_t kStderrLineChars = 400;

// The turn in progress. The assistant message id changes when a new message segment starts.
struct OpenTurn {
  contracts::TurnId turn_id;
  contracts::MessageId assistant_message_id;
  std::string started_at;  // IsoDateTime
};

// The counters published by the turn's "turn.stats" row, all under one activity id.
struct TurnStats {
  contracts::EventId activity_id;
  MonotonicInstant started{};
  std::optional<double> cost_usd{};  // the turn's own cost
  std::uint64_t output_tokens = 0;
  std::uint64_t input_tokens = 0;
  std::uint64_t thinking_tokens = 0;
  std::uint64_t tool_calls = 0;
  std::uint64_t api_calls = 0;
  std::uint64_t text_chars = 0;
};

// The turn-level "reasoning.progress" row fed by thinking estimates while no thinking block streams.
struct ThinkingProgress {
  std::optional<contracts::EventId> activity_id;  // none while no progress is open
  MonotonicInstant last_emission{};
  std::uint64_t estimated_tokens = 0;
  std::uint64_t last_emitted_estimate = 0;
};

// The state of the open turn's "turn.phase" row.
struct PhaseRecord {
  contracts::EventId activity_id;
  contracts::TurnId turn_id;
  std::string phase;
  std::optional<std::string> detail;
};

// The seven tool categories of the work log, numbered as the server numbers them.
enum class ToolItemType : std::uint8_t {
  CommandExecution,
  FileChange,
  McpToolCall,
  CollabAgentToolCall,
  WebSearch,
  ImageView,
  DynamicToolCall,
};

// One tool use of the turn, by tool-use id.
struct ToolUseRecord {
  std::string tool_name;
  std::string raw_input;  // the streamed input pieces so far
  std::optional<std::string> last_summary;
  std::optional<std::string> parent_tool_use_id;
  Json input = Json::object();
  ToolItemType item_type = ToolItemType::DynamicToolCall;
  // Where a scan of `raw_input` stands: the input can only parse once it is outside a string with every
  // bracket closed, so the whole text is parsed again only then.
  std::uint64_t open_brackets = 0;
  bool in_string = false;
  bool escaped = false;
};

// One streaming top-level thinking content block, by block index.
struct ThinkingBlock {
  std::optional<std::uint64_t> estimate;
  contracts::EventId activity_id;
  std::string text;
  std::uint64_t last_emitted_length = 0;  // bytes of `text` at the last emission
  std::uint64_t last_emitted_estimate = 0;
};

// One streaming text or thinking content block of a subagent, by (parent tool-use id, block index).
struct AgentBlock {
  contracts::EventId event_id;  // "agent-message:{threadId}:{taskId}:{n}"
  std::string task_id;
  std::string parent_tool_use_id;
  std::string text;
  MonotonicInstant last_emission{};
  std::string item_kind;  // "reasoning" or "assistant_message"
  std::uint64_t item_index = 0;
  std::uint64_t last_emitted_length = 0;
};
using AgentBlockKey = std::pair<std::string, std::uint64_t>;

// What the mapping knows of one background task or subagent, kept across turns by task id.
struct TaskInfo {
  std::optional<std::string> tool_use_id{};
  std::optional<std::string> title{};
  std::optional<std::string> role{};
  std::optional<std::string> task_type{};
  std::optional<std::string> workflow_name{};
  std::optional<std::string> agent_id{};
  std::optional<std::string> model{};
  std::optional<std::string> effort{};
  std::optional<std::string> turn_id{};     // the turn open when the task was registered
  std::optional<std::string> start_time{};  // IsoDateTime of the registration
  bool operator==(const TaskInfo&) const = default;
};

// A Claude approval or question waiting for the user, by approval request id.
struct PendingRequest {
  std::string cli_request_id;
  claude::PermissionRequest request;
  std::optional<contracts::TurnId> turn_id;
  bool is_question = false;
};

// A Codex app-server request waiting for an answer: its method and JSON-RPC id exactly as received.
struct PendingCodexRequest {
  std::string method;
  Json id;
};

// One app-server turn: the turn it ran in, and the tool items its end cut short whose rows keep their first
// time pinned, for the completion the app-server may still send for them.
struct CodexTurnRecord {
  std::string app_turn_id;
  contracts::TurnId turn_id;
  std::vector<std::string> stopped_tools;  // tool call ids
};
inline constexpr std::size_t kCodexTurnsKept = 8;

// (item kind, trimmed text) of a subagent item whose streaming ended.
using FinishedAgentText = std::pair<std::string, std::string>;

struct ProviderMapper {
  // Identity of the session.
  contracts::ThreadId thread_id;
  std::string provider_name{kClaudeProviderName};
  std::optional<contracts::ProviderInstanceId> provider_instance_id;
  contracts::RuntimeMode runtime_mode = contracts::kDefaultRuntimeMode;
  std::optional<std::string> session_model;
  std::optional<std::string> provider_session_id;  // the CLI session id; Codex: its app-server thread id
  std::optional<std::string> resume_at;
  std::deque<std::string> stderr_tail;  // oldest first
  std::uint64_t command_counter = 0;
  // The conversation's cost so far as the Claude CLI last reported it (`total_cost_usd` counts on over the
  // turns of a process and over a resume), from which each turn's own cost is worked out; none while not
  // known (a resumed conversation whose last total was not recorded).
  std::optional<double> session_cost_usd;

  // The open turn and its per-turn state.
  std::optional<OpenTurn> open_turn;
  std::uint32_t segment_counter = 0;
  bool assistant_text_started = false;
  bool assistant_message_completed = false;
  bool implicit_turn = false;
  bool assistant_text_sent_in_turn = false;
  std::optional<contracts::TurnId> last_finished_turn_id;
  std::optional<TurnStats> turn_stats;
  ThinkingProgress thinking_progress;
  std::optional<PhaseRecord> phase;
  std::optional<contracts::EventId> stall_warning_id;
  // The thread's totals before the open turn (none: not known, and the turn's rows carry no totals), and
  // with it as its last row told them, which the next turn starts from.
  std::optional<ThreadTotals> totals_before_turn;
  std::optional<ThreadTotals> totals_with_turn;
  // The user asked the session to stop (an interrupt, a session stop or restart): a turn that then ends in
  // an error or with the agent's exit ends interrupted instead, whatever order the agent's last words and
  // the stop's own commands come in.
  bool stop_requested = false;

  // Cleared when a turn opens.
  std::unordered_map<std::string, ToolUseRecord> tool_uses;
  std::unordered_map<std::uint64_t, std::string> block_tool_uses;
  std::map<std::uint64_t, ThinkingBlock> thinking_blocks;  // ordered: estimates go to the highest index
  // The input counts a model call announced at its start, by parent tool-use id ("" for the top level): the
  // Messages API sends them in message_start and often leaves them out of the closing message_delta.
  std::unordered_map<std::string, Json> call_start_usage;

  // Kept across turns.
  // The agent put the Claude CLI into plan mode by itself (it entered plan mode, or asked to leave it and was
  // refused because its plan was captured): the CLI stays there until it is told the thread's own mode.
  bool agent_plan_mode = false;
  std::unordered_map<std::string, PendingRequest> pending_requests;
  std::unordered_map<std::string, std::string> tool_call_times;  // tool call id -> first createdAt
  std::unordered_map<std::string, TaskInfo> tasks;
  std::map<AgentBlockKey, AgentBlock> agent_blocks;
  std::unordered_map<std::string, std::uint64_t> agent_message_counters;
  std::unordered_map<std::string, std::vector<FinishedAgentText>> finished_agent_texts;
  std::unordered_map<std::string, std::string> workflow_member_fingerprints;

  // Codex only.
  std::optional<std::string> codex_thread_id;
  std::optional<std::string> codex_turn_id;
  std::set<std::string> streamed_message_items;
  // The agent message item whose text the open assistant message holds: another item's text starts a message of
  // its own rather than running on from the last sentence of this one.
  std::optional<std::string> message_item;
  std::map<std::string, PendingCodexRequest> pending_server_requests;  // by approval request id
  // The agent's process (the Claude CLI or the app-server) has exited: set as its exit is mapped, before the
  // report reaches the log, so a turn start that sees the report also knows the session can take no more turns.
  bool process_exited = false;
  // The files of each file change started in this turn and not done yet (item id -> the files, as the tool
  // activity's detail names them): the app-server's approval request for it names none.
  std::map<std::string, std::string> codex_file_changes;
  // The tool items started and not completed yet (item id -> the started item): the app-server sends no
  // completion for an item its turn's end cut short, so the turn's end closes their rows as stopped.
  std::map<std::string, Json> codex_open_tools;
  // The last few app-server turns, oldest first: an item notification names its app-server turn, and one that
  // comes after its turn ended (a command still running when the user stopped the turn) belongs to that turn,
  // not to whichever turn is open by then.
  std::deque<CodexTurnRecord> codex_turns;
  // The message of the "error" notification the open turn already showed as a runtime error: the turn's end
  // that reports the same failure adds no second row for it.
  std::optional<std::string> codex_turn_error;
};

ProviderMapper new_claude_mapper(contracts::ThreadId thread_id,
                                 std::optional<contracts::ProviderInstanceId> provider_instance_id,
                                 contracts::RuntimeMode runtime_mode, std::optional<std::string> session_model);

// "provider:{threadId}:{purpose}:{uuid}"; counts the command.
contracts::CommandId new_provider_command_id(ProviderMapper& mapper, std::string_view purpose);
// A fresh random version-4 UUID.
contracts::EventId new_event_id();

struct OpenedTurn {
  contracts::TurnId turn_id;
  contracts::MessageId assistant_message_id;
  std::string started_at;
  Commands commands;  // the thread.session.set running with the new turn active
};
// Opens a new turn, replacing any open one, and resets the per-turn state. The thread's totals before it are
// those the last turn's row told.
OpenedTurn open_turn(ProviderMapper& mapper);

// Closes the open turn only when the mapping opened it by itself for output that came with no turn open:
// the thinking completion, the final turn.stats, the assistant completion and the session set ready.
Commands close_open_turn(ProviderMapper& mapper);

// The session's thread.session.set with `status`; the open turn is the active turn only while starting or
// running.
contracts::InternalCommand build_session_set_command(ProviderMapper& mapper, contracts::OrchestrationSessionStatus status,
                                                     std::optional<std::string> last_error);

// The open turn's turn.stats row; `durationMs` only when completed, `sessionCostUsd` (the conversation's
// total so far) only while it is known, `threadTotals` (the thread's totals with this turn) only while the
// totals before it are known.
std::optional<contracts::InternalCommand> build_turn_stats(ProviderMapper& mapper, bool completed);

// The completing reasoning.progress row of the open thinking progress; closes it.
std::optional<contracts::InternalCommand> finish_thinking_progress(ProviderMapper& mapper);

// Completes the current assistant message once, when it received text.
std::optional<contracts::InternalCommand> complete_assistant_message(ProviderMapper& mapper);

// Appends text to the open turn's assistant message; after a completion it starts the next segment
// ("assistant:{turnId}:{n}"). Nothing for empty text or without an open turn.
Commands map_assistant_delta(ProviderMapper& mapper, std::string text);

// The cost of the turn that the CLI's new conversation total `total` closes, and the total kept for the next
// turn. A total below the one kept is a count started afresh, all of it this turn's; with none kept the
// turn's share cannot be told.
std::optional<double> record_session_cost(ProviderMapper& mapper, double total);

// Keeps the last 12 non-blank lines, trimmed, each cut to 400 characters.
void push_stderr_tail(ProviderMapper& mapper, std::string_view line);

// Provider name, CLI session id and resume point; none while the CLI session id is unknown.
std::optional<server::ProviderCursor> build_claude_session_record(const ProviderMapper& mapper);

// The tool-use id that started a task, when recorded.
std::optional<std::string> lookup_task_tool_use_id(const ProviderMapper& mapper, std::string_view task_id);

// "ProviderInstanceId must be a non-empty string".
std::string empty_provider_instance_id_error();

}  // namespace kavri::provider::mapping
