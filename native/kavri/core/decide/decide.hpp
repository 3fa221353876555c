// Deciding commands into events. A decision reads the read model, the command, the clock and the random
// source of event ids, and either returns the events that record the command, in the order they must be
// stored, or refuses the command with a sentence. It never changes the read model.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/contracts/commands/commands.hpp"
#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/core/envelope/pending_event.hpp"

namespace kavri::core {

// The domain's refusal of a command: the command's type name ("unknown" when it cannot be named) and
// the sentence that says why.
struct CommandInvariantError {
  std::string command_type;
  std::string detail;

  // "command invariant failed (thread.create): Thread 'T' already exists and cannot be created twice."
  std::string to_string() const;
  bool operator==(const CommandInvariantError&) const = default;
};

// The events of an accepted command (at least one), or the refusal.
using Decision = std::expected<std::vector<PendingEvent>, CommandInvariantError>;

// The name rejections give a command: its type string.
std::string command_type_name(const contracts::OrchestrationCommand& command);
std::string command_type_name(const contracts::ClientCommand& command);
std::string command_type_name(const contracts::InternalCommand& command);

// The 27 client commands.
Decision decide_client_command(const contracts::OrchestrationReadModel& model,
                               const contracts::ClientCommand& command, contracts::OrchestrationActorKind actor);
// The 9 internal commands.
Decision decide_internal_command(const contracts::OrchestrationReadModel& model,
                                 const contracts::InternalCommand& command,
                                 contracts::OrchestrationActorKind actor);
// Any command: the client or the internal decision, after its kind.
Decision decide_command(const contracts::OrchestrationReadModel& model, const contracts::OrchestrationCommand& command,
                        contracts::OrchestrationActorKind actor);

// Decides the commands in order, each against a private copy of `model` that already holds the events of
// the commands before it; all their events, or the first refusal and no events. `model` is not changed.
Decision decide_command_batch(const contracts::OrchestrationReadModel& model,
                              const std::vector<contracts::OrchestrationCommand>& commands,
                              contracts::OrchestrationActorKind actor);

// The stored attachments a turn start's message records: ids kept or taken from the names, no image data.
std::vector<contracts::ChatAttachment> map_turn_attachments(
    const std::vector<contracts::UploadChatAttachment>& uploads);

// Whether an approval or user-input request of the thread is still open, from its activities.
bool has_pending_requests(const contracts::OrchestrationThread& thread);
// Whether a failed response's payload says its request was stale or unknown (which closes the request).
bool is_stale_request_failure(const contracts::JsonValue& payload);
// Whether a user message of the last two minutes has not yet been taken up by a turn.
bool has_queued_turn_start(const contracts::OrchestrationThread& thread, std::string_view now);

}  // namespace kavri::core
