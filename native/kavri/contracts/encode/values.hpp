// The server's JSON value trees for events, stream items, snapshots and the read-model records they carry.
// Objects of a value tree hold their keys in ascending byte order whatever order they are put in, so the
// transport writes them sorted; lists keep their order. Building a value cannot fail for any record the
// server holds (every key is a string and every number an unsigned integer), so these return the value.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/contracts/model_selection.hpp"
#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/contracts/orchestration/shell.hpp"
#include "kavri/contracts/project.hpp"
#include "kavri/support/json.hpp"

namespace kavri::contracts {

// ---- read-model records ----

support::Json server_encode_model_selection_value(const ModelSelection& selection);
support::Json encode_project_scripts_value(const std::vector<ProjectScript>& scripts);
support::Json encode_repository_identity_value(const RepositoryIdentity& identity);
support::Json encode_session_value(const OrchestrationSession& session);
support::Json encode_proposed_plan_value(const OrchestrationProposedPlan& plan);
support::Json encode_thread_activity_value(const OrchestrationThreadActivity& activity);
support::Json encode_attachments_value(const std::vector<ChatAttachment>& attachments);
support::Json encode_message_value(const OrchestrationMessage& message);
support::Json encode_latest_turn_value(const OrchestrationLatestTurn& turn);

// Field writers: each puts its key by the key's writing class.
void encode_repository_identity_field(support::Json& object, const support::Tristate<RepositoryIdentity>& identity);
void encode_checkpoints_field(support::Json& object, const std::vector<OrchestrationCheckpointSummary>& checkpoints);
void encode_checkpoint_files_field(support::Json& object, const std::vector<OrchestrationCheckpointFile>& files);
void encode_title_regeneration_field(support::Json& object,
                                     const support::Tristate<ThreadTitleRegeneration>& regeneration);
void encode_origin_field(support::Json& object, const std::optional<ThreadOrigin>& origin);  // left out when empty
// `qlixAccount` of a thread is left out when empty; `account` of an event is written as null.
enum class EmptyAccount { Omit, Null };
void encode_qlix_account_field(support::Json& object, std::string_view key,
                               const std::optional<QlixThreadAccount>& account, EmptyAccount when_empty);

// The keys a thread shares with its shell row (identity, settings, latest turn, lifecycle, session).
void encode_thread_base_fields(const OrchestrationThreadBase& thread, support::Json& object);

support::Json encode_project_shell_value(const OrchestrationProjectShell& project);
support::Json encode_thread_shell_value(const OrchestrationThreadShell& thread);
// A whole thread as a thread snapshot carries it.
support::Json encode_thread_value(const OrchestrationThread& thread);
support::Json encode_shell_snapshot_value(const OrchestrationShellSnapshot& snapshot);
// As encode_shell_snapshot_value, taking the snapshot's strings instead of copying them.
support::Json into_shell_snapshot_value(OrchestrationShellSnapshot&& snapshot);
support::Json encode_thread_detail_snapshot_value(const OrchestrationThreadDetailSnapshot& snapshot);

// ---- events and stream items ----

support::Json encode_event_value(const OrchestrationEvent& event);
// Adds `type` and `payload` of `body` to `object`.
void put_event_body_entries(support::Json& object, const EventBody& body);
support::Json encode_event_payload_value(const EventBody& body);

support::Json encode_shell_stream_item_value(const OrchestrationShellStreamItem& item);
support::Json encode_thread_stream_item_value(const OrchestrationThreadStreamItem& item);

// ---- small values shared with other encoders ----

support::Json encode_str_list_value(const std::vector<std::string>& items);
support::Json encode_optional_string_value(const std::optional<std::string>& value);
support::Json encode_optional_str_value(std::optional<std::string_view> value);

struct DiffStat {
  std::optional<std::uint64_t> lines;
  std::optional<std::uint64_t> added;
  std::optional<std::uint64_t> removed;
  bool operator==(const DiffStat&) const = default;
};
// null when absent, else an object with each count that is present.
support::Json encode_diff_stat_value(const std::optional<DiffStat>& stat);
// The strings in ascending byte order.
support::Json encode_record_list_value(const std::set<std::string>& items);

}  // namespace kavri::contracts
