// The records of the orchestration read model: projects and threads with everything a thread holds. The
// same records travel in thread snapshots; commands and events reuse several of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "kavri/contracts/identifiers.hpp"
#include "kavri/contracts/model_selection.hpp"
#include "kavri/contracts/orchestration/json_value.hpp"
#include "kavri/support/tristate.hpp"
#include "kavri/contracts/project.hpp"

namespace kavri::contracts {

// ISO-8601 UTC text; compared byte by byte, which for this form is time order.
using IsoDateTime = std::string;

enum class OrchestrationMessageRole { User, Assistant, System };
inline constexpr std::array<std::string_view, 3> kOrchestrationMessageRoleNames = {"user", "assistant", "system"};

enum class OrchestrationSessionStatus { Idle, Starting, Running, Ready, Interrupted, Stopped, Error };
inline constexpr std::array<std::string_view, 7> kOrchestrationSessionStatusNames = {
    "idle", "starting", "running", "ready", "interrupted", "stopped", "error"};

enum class OrchestrationCheckpointStatus { Ready, Missing, Error };
inline constexpr std::array<std::string_view, 3> kOrchestrationCheckpointStatusNames = {"ready", "missing", "error"};

enum class OrchestrationThreadActivityTone { Info, Tool, Approval, Error };
inline constexpr std::array<std::string_view, 4> kOrchestrationThreadActivityToneNames = {"info", "tool", "approval",
                                                                                          "error"};

enum class OrchestrationLatestTurnState { Running, Interrupted, Completed, Error };
inline constexpr std::array<std::string_view, 4> kOrchestrationLatestTurnStateNames = {"running", "interrupted",
                                                                                       "completed", "error"};

// The user's explicit settle choice.
enum class SettledOverride { Settled, Active };
inline constexpr std::array<std::string_view, 2> kSettledOverrideNames = {"settled", "active"};

constexpr const auto& enum_names(OrchestrationMessageRole) { return kOrchestrationMessageRoleNames; }
constexpr const auto& enum_names(OrchestrationSessionStatus) { return kOrchestrationSessionStatusNames; }
constexpr const auto& enum_names(OrchestrationCheckpointStatus) { return kOrchestrationCheckpointStatusNames; }
constexpr const auto& enum_names(OrchestrationThreadActivityTone) { return kOrchestrationThreadActivityToneNames; }
constexpr const auto& enum_names(OrchestrationLatestTurnState) { return kOrchestrationLatestTurnStateNames; }
constexpr const auto& enum_names(SettledOverride) { return kSettledOverrideNames; }

// The largest image a turn may carry and the most attachments the composer allows per turn.
inline constexpr std::uint64_t kProviderSendTurnMaxImageBytes = 10'485'760;
inline constexpr std::size_t kProviderSendTurnMaxAttachments = 8;

// A stored image attachment of a message (the only attachment kind; written with "type": "image").
struct ChatImageAttachment {
  std::string id;
  std::string name;
  std::string mime_type;
  std::uint64_t size_bytes = 0;
  bool operator==(const ChatImageAttachment&) const = default;
};
using ChatAttachment = ChatImageAttachment;

// An image as a client uploads it with a turn; `id` is only read when a sender gives one.
struct UploadChatImageAttachment {
  std::optional<std::string> id;
  std::string name;
  std::string mime_type;
  std::uint64_t size_bytes = 0;
  std::string data_url;
  bool operator==(const UploadChatImageAttachment&) const = default;
};
using UploadChatAttachment = UploadChatImageAttachment;

struct OrchestrationProject {
  ProjectId id;
  std::string title;
  std::string workspace_root;
  support::Tristate<RepositoryIdentity> repository_identity;   // the projection leaves it absent
  std::optional<ModelSelection> default_model_selection;  // null when empty
  std::vector<ProjectScript> scripts;
  IsoDateTime created_at;
  IsoDateTime updated_at;
  std::optional<IsoDateTime> deleted_at;  // null while live
  bool operator==(const OrchestrationProject&) const = default;
};

struct OrchestrationMessage {
  MessageId id;
  OrchestrationMessageRole role = OrchestrationMessageRole::User;
  std::string text;
  std::optional<std::vector<ChatAttachment>> attachments;  // left out when absent; an empty list is kept
  std::optional<TurnId> turn_id;                           // null when empty
  bool streaming = false;
  IsoDateTime created_at;
  IsoDateTime updated_at;
  bool operator==(const OrchestrationMessage&) const = default;
};

struct OrchestrationProposedPlan {
  ProposedPlanId id;
  std::optional<TurnId> turn_id;
  std::string plan_markdown;
  std::optional<IsoDateTime> implemented_at;
  std::optional<ThreadId> implementation_thread_id;
  IsoDateTime created_at;
  IsoDateTime updated_at;
  bool operator==(const OrchestrationProposedPlan&) const = default;
};

struct SourceProposedPlanReference {
  ThreadId thread_id;
  ProposedPlanId plan_id;
  bool operator==(const SourceProposedPlanReference&) const = default;
};

struct OrchestrationSession {
  ThreadId thread_id;
  OrchestrationSessionStatus status = OrchestrationSessionStatus::Idle;
  std::optional<std::string> provider_name;                // null when empty
  std::optional<ProviderInstanceId> provider_instance_id;  // left out when empty
  RuntimeMode runtime_mode = kDefaultRuntimeMode;
  std::optional<TurnId> active_turn_id;
  std::optional<std::string> last_error;
  IsoDateTime updated_at;
  bool operator==(const OrchestrationSession&) const = default;
};

struct OrchestrationCheckpointFile {
  std::string path;
  std::string kind;
  std::uint64_t additions = 0;
  std::uint64_t deletions = 0;
  bool operator==(const OrchestrationCheckpointFile&) const = default;
};

struct OrchestrationCheckpointSummary {
  TurnId turn_id;
  std::uint64_t checkpoint_turn_count = 0;
  CheckpointRef checkpoint_ref;
  OrchestrationCheckpointStatus status = OrchestrationCheckpointStatus::Ready;
  std::vector<OrchestrationCheckpointFile> files;
  std::optional<MessageId> assistant_message_id;
  IsoDateTime completed_at;
  bool operator==(const OrchestrationCheckpointSummary&) const = default;
};

struct OrchestrationThreadActivity {
  EventId id;
  OrchestrationThreadActivityTone tone = OrchestrationThreadActivityTone::Info;
  std::string kind;
  std::string summary;
  JsonValue payload;  // any JSON value, null included
  std::optional<TurnId> turn_id;
  std::optional<std::uint64_t> sequence;  // left out when empty
  IsoDateTime created_at;
  bool operator==(const OrchestrationThreadActivity&) const = default;
};

struct OrchestrationLatestTurn {
  TurnId turn_id;
  OrchestrationLatestTurnState state = OrchestrationLatestTurnState::Running;
  IsoDateTime requested_at;
  std::optional<IsoDateTime> started_at;
  std::optional<IsoDateTime> completed_at;
  std::optional<MessageId> assistant_message_id;
  std::optional<SourceProposedPlanReference> source_proposed_plan;  // left out when empty
  bool operator==(const OrchestrationLatestTurn&) const = default;
};

// A pending title regeneration.
struct ThreadTitleRegeneration {
  CommandId request_id;
  IsoDateTime started_at;
  bool operator==(const ThreadTitleRegeneration&) const = default;
};

// The account of the account pool a thread is pinned to.
struct QlixThreadAccount {
  std::string account_id;
  std::optional<std::string> label;  // left out when empty
  bool operator==(const QlixThreadAccount&) const = default;
};

// Where a thread was started when not in the application itself.
struct ThreadOrigin {
  std::string kind;
  std::optional<std::string> label;              // left out when empty
  std::optional<std::string> client_message_id;  // left out when empty
  bool operator==(const ThreadOrigin&) const = default;
};

// The keys a thread shares with its shell row, in their written order.
struct OrchestrationThreadBase {
  ThreadId id;
  ProjectId project_id;
  std::string title;
  ModelSelection model_selection;
  RuntimeMode runtime_mode = kDefaultRuntimeMode;
  ProviderInteractionMode interaction_mode = kDefaultProviderInteractionMode;
  std::optional<std::string> branch;
  std::optional<std::string> worktree_path;
  std::optional<OrchestrationLatestTurn> latest_turn;
  IsoDateTime created_at;
  IsoDateTime updated_at;
  std::optional<IsoDateTime> archived_at;
  std::optional<SettledOverride> settled_override;
  std::optional<QlixThreadAccount> qlix_account;  // left out when empty
  std::optional<ThreadOrigin> origin;             // left out when empty
  std::optional<IsoDateTime> settled_at;
  support::Tristate<IsoDateTime> snoozed_until;
  support::Tristate<IsoDateTime> snoozed_at;
  support::Tristate<IsoDateTime> pinned_at;
  support::Tristate<std::string> pin_order_key;
  support::Tristate<ThreadTitleRegeneration> title_regeneration;
  std::optional<OrchestrationSession> session;
  bool operator==(const OrchestrationThreadBase&) const = default;
};

// Position of a record in its list by id text; looked up with a string_view without copying.
struct IdTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using IdPositions = std::unordered_map<std::string, std::size_t, IdTextHash, std::equal_to<>>;

// Where a work-log entry sorts, without its contents.
struct ActivityIndexEntry {
  std::optional<std::uint64_t> sequence;
  IsoDateTime created_at;
  bool sub_agent = false;  // its payload names a sub-agent
};

// A lookup aid kept beside the data it indexes: no part of the record, so it takes no part in comparisons,
// and a copy starts empty, to be rebuilt from the copied data when next needed. `Tables` holds the aid's
// tables and their `clear()`.
template <class Tables>
struct KeptOutOfCopies : Tables {
  KeptOutOfCopies() = default;
  KeptOutOfCopies(const KeptOutOfCopies&) noexcept {}
  KeptOutOfCopies& operator=(const KeptOutOfCopies& other) noexcept {
    if (this != &other) Tables::clear();
    return *this;
  }
  KeptOutOfCopies(KeptOutOfCopies&&) = default;
  KeptOutOfCopies& operator=(KeptOutOfCopies&&) = default;
  ~KeptOutOfCopies() = default;
  bool operator==(const KeptOutOfCopies&) const noexcept { return true; }
};

// What the projection keeps beside a thread's work log, so that appending to a full log needs no scan:
// each entry's sort keys by id (the entry itself is then found by a binary search of the sorted list) and
// the sub-agent entries in work-log order. It counts as current only while it holds as many entries as the
// list; code that edits a list by hand calls `reindex_read_model` (or clears the index) before folding more
// events into it.
struct ActivityLogTables {
  // Sequence (none first), createdAt, id: the work-log order.
  using SortKey = std::tuple<std::optional<std::uint64_t>, IsoDateTime, std::string>;

  std::unordered_map<std::string, ActivityIndexEntry, IdTextHash, std::equal_to<>> entries;
  std::set<SortKey> sub_agents;

  void clear() noexcept {
    entries.clear();
    sub_agents.clear();
  }
};
using ActivityLogIndex = KeptOutOfCopies<ActivityLogTables>;

// The same kind of aid beside a thread's messages, so that a new message is known new without comparing
// its id with each of its thread's: a table of places by id hash (open addressing, no text kept), each
// place counted from the first message the thread ever kept (`first` is the count dropped from the
// front; places below it are dropped messages). It counts as current only while it counts as many
// messages as the list holds.
struct MessageTable {
  struct Slot {
    std::uint64_t hash = 0;
    std::uint64_t place = 0;  // plus one; 0 for a free slot
  };
  std::vector<Slot> slots;  // a power of two long, or empty
  std::size_t count = 0;    // the places at or past `first`
  std::size_t taken = 0;    // the slots in use, dropped places included
  std::uint64_t first = 0;

  void clear() noexcept {
    slots.clear();
    count = taken = 0;
    first = 0;
  }
};
using MessageIndex = KeptOutOfCopies<MessageTable>;

// List limits of one thread.
inline constexpr std::size_t kMaxThreadMessages = 2000;
inline constexpr std::size_t kMaxThreadProposedPlans = 200;
inline constexpr std::size_t kMaxThreadActivities = 900;
inline constexpr std::size_t kMaxThreadCheckpoints = 500;

struct OrchestrationThread : OrchestrationThreadBase {
  std::optional<IsoDateTime> deleted_at;  // null while live
  std::vector<OrchestrationMessage> messages;                // oldest first
  std::vector<OrchestrationProposedPlan> proposed_plans;     // by createdAt, then id
  std::vector<OrchestrationThreadActivity> activities;       // by sequence (none first), createdAt, id
  std::vector<OrchestrationCheckpointSummary> checkpoints;   // by checkpointTurnCount
  ActivityLogIndex activity_index;                           // not written, not compared
  MessageIndex message_index;                                // not written, not compared
  bool operator==(const OrchestrationThread&) const = default;
};

// The server's in-memory model. `projects` and `threads` keep creation order and hold deleted records too.
// The position maps are a lookup aid kept by the projection (ids are unique in their lists, so a hit is
// the first match in list order); lookups check an entry before trusting it and fall back to a scan.
struct OrchestrationReadModel {
  std::uint64_t snapshot_sequence = 0;
  std::vector<OrchestrationProject> projects;
  std::vector<OrchestrationThread> threads;
  IsoDateTime updated_at;

  IdPositions project_positions;
  IdPositions thread_positions;

  friend bool operator==(const OrchestrationReadModel& a, const OrchestrationReadModel& b) {
    return a.snapshot_sequence == b.snapshot_sequence && a.projects == b.projects && a.threads == b.threads &&
           a.updated_at == b.updated_at;
  }
};

}  // namespace kavri::contracts
