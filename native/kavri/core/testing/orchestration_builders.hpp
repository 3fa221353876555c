// Short builders of events and records for tests and benchmarks of the read model and its views.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/core/projection/apply.hpp"
#include "kavri/core/read_model/read_model.hpp"

namespace kavri::core::testing {

using namespace contracts;

// The id type cannot be deduced from the text, so callers name it, as in id<ThreadId>("t1").
template <class Id>
Id id(std::string_view text) {
  return Id::trusted(std::string(text));
}

inline JsonValue json(std::string_view text) { return make_json_value(support::Json::parse(text)); }

inline ModelSelection model_selection(std::string_view model = "gpt-5") {
  return ModelSelection{.instance_id = id<ProviderInstanceId>("codex"), .model = std::string(model), .options = {}};
}

// The title and root are built from the id, so "p1" gets "/work/p1" and two projects never share a
// root unless they share an id. One time serves as both creation and update.
inline ProjectCreated project_created(std::string_view project, std::string_view at = "2026-01-01T00:00:00.000Z") {
  ProjectCreated p;
  p.project_id = id<ProjectId>(project);
  p.title = "Project " + std::string(project);
  p.workspace_root = "/work/" + std::string(project);
  p.created_at = std::string(at);
  p.updated_at = std::string(at);
  return p;
}

// The default project id is only a reference: nothing here creates "p1", and a test that needs the
// project folds project_created itself.
inline ThreadCreated thread_created(std::string_view thread, std::string_view project = "p1",
                                    std::string_view at = "2026-01-01T00:00:00.000Z") {
  ThreadCreated p;
  p.thread_id = id<ThreadId>(thread);
  p.project_id = id<ProjectId>(project);
  p.title = "Thread " + std::string(thread);
  p.model_selection = model_selection();
  p.created_at = std::string(at);
  p.updated_at = std::string(at);
  return p;
}

// Without a turn the message's turn id stays absent. Creation and update share `at`, so a test
// that needs them to differ must change the result.
inline ThreadMessageSent message_sent(std::string_view thread, std::string_view message, OrchestrationMessageRole role,
                                      std::string_view text, bool streaming, std::string_view at,
                                      std::optional<std::string_view> turn = std::nullopt) {
  ThreadMessageSent p;
  p.thread_id = id<ThreadId>(thread);
  p.message_id = id<MessageId>(message);
  p.role = role;
  p.text = std::string(text);
  p.streaming = streaming;
  if (turn) p.turn_id = id<TurnId>(*turn);
  p.created_at = std::string(at);
  p.updated_at = std::string(at);
  return p;
}

// The payload must be valid JSON text, because it is parsed here. The summary follows from the
// kind: "tool.started" gives "summary of tool.started". `sequence` comes before `turn`, so a
// caller that wants just a turn passes nullopt first.
inline OrchestrationThreadActivity activity(std::string_view activity_id, std::string_view kind,
                                            std::string_view payload_json, std::string_view created_at,
                                            std::optional<std::uint64_t> sequence = std::nullopt,
                                            std::optional<std::string_view> turn = std::nullopt) {
  OrchestrationThreadActivity a;
  a.id = id<EventId>(activity_id);
  a.tone = OrchestrationThreadActivityTone::Info;
  a.kind = std::string(kind);
  a.summary = "summary of " + std::string(kind);
  a.payload = json(payload_json);
  if (turn) a.turn_id = id<TurnId>(*turn);
  a.sequence = sequence;
  a.created_at = std::string(created_at);
  return a;
}

inline ThreadActivityAppended activity_appended(std::string_view thread, OrchestrationThreadActivity a) {
  return ThreadActivityAppended{.thread_id = id<ThreadId>(thread), .activity = std::move(a)};
}

// The thread id is written to both the event and the session inside it, so the two cannot
// disagree.
inline ThreadSessionSet session_set(std::string_view thread, OrchestrationSessionStatus status,
                                    std::optional<std::string_view> active_turn, std::string_view at) {
  ThreadSessionSet p;
  p.thread_id = id<ThreadId>(thread);
  p.session.thread_id = p.thread_id;
  p.session.status = status;
  p.session.provider_name = "codex";
  if (active_turn) p.session.active_turn_id = id<TurnId>(*active_turn);
  p.session.updated_at = std::string(at);
  return p;
}

// The checkpoint ref is built from the turn alone: "turn1" gives "refs/kavri/turn1", and equal
// turn ids in two threads give equal refs.
inline ThreadTurnDiffCompleted turn_diff(std::string_view thread, std::string_view turn, std::uint64_t count,
                                         OrchestrationCheckpointStatus status, std::string_view at) {
  ThreadTurnDiffCompleted p;
  p.thread_id = id<ThreadId>(thread);
  p.turn_id = id<TurnId>(turn);
  p.checkpoint_turn_count = count;
  p.checkpoint_ref = id<CheckpointRef>("refs/kavri/" + std::string(turn));
  p.status = status;
  p.completed_at = std::string(at);
  return p;
}

// `implemented_at` is left unset, so the plan starts out open; a test that wants an implemented
// plan stamps it afterwards.
inline OrchestrationProposedPlan plan(std::string_view plan_id, std::optional<std::string_view> turn,
                                      std::string_view created_at, std::string_view updated_at) {
  OrchestrationProposedPlan p;
  p.id = id<ProposedPlanId>(plan_id);
  if (turn) p.turn_id = id<TurnId>(*turn);
  p.plan_markdown = "1. do it";
  p.created_at = std::string(created_at);
  p.updated_at = std::string(updated_at);
  return p;
}

// The aggregate an event body belongs to.
inline std::pair<OrchestrationAggregateKind, std::string> aggregate_of(const EventBody& body) {
  return std::visit(
      [](const auto& p) -> std::pair<OrchestrationAggregateKind, std::string> {
        // Testing for project_id alone would be wrong, because ThreadCreated has both ids and
        // belongs to its thread. The choice has to be made at compile time, since each branch
        // names a member that some bodies lack.
        if constexpr (requires { p.project_id; } && !requires { p.thread_id; })
          return {OrchestrationAggregateKind::Project, p.project_id.str()};
        else
          return {OrchestrationAggregateKind::Thread, p.thread_id.str()};
      },
      body);
}

// Event and command ids come from the sequence, so 7 gives "event-7" and "command-7", unique
// within one run of sequences.
inline OrchestrationEvent event(std::uint64_t sequence, std::string_view occurred_at, EventBody body) {
  OrchestrationEvent e;
  e.sequence = sequence;
  e.event_id = id<EventId>("event-" + std::to_string(sequence));
  // The aggregate is read while `body` is still whole; the move into the event comes last for that
  // reason.
  auto [kind, aggregate] = aggregate_of(body);
  e.aggregate_kind = kind;
  e.aggregate_id = std::move(aggregate);
  e.occurred_at = std::string(occurred_at);
  e.command_id = id<CommandId>("command-" + std::to_string(sequence));
  // The event is correlated with its own command, as if that command had started the chain.
  e.correlation_id = e.command_id;
  e.actor_kind = OrchestrationActorKind::Client;
  e.body = std::move(body);
  return e;
}

// A read model with a running sequence: fold(body, at) applies one event.
struct Folder {
  OrchestrationReadModel model;
  // Holds the number of the last folded event. It is raised before use, so the first event gets 1.
  std::uint64_t sequence = 0;

  // Gives the model a valid time before anything is folded, a day earlier than the default event
  // time.
  Folder() { model.updated_at = "2026-01-01T00:00:00.000Z"; }
  void fold(EventBody body, std::string_view occurred_at = "2026-01-02T00:00:00.000Z") {
    apply_event_to_read_model(model, event(++sequence, occurred_at, std::move(body)));
  }
  // The id must name a thread that a folded event has created. The reference leads into `model`,
  // so fetch it again after another fold instead of keeping it.
  const OrchestrationThread& thread(std::string_view thread_id) const { return *find_thread(model, thread_id); }
};

}  // namespace kavri::core::testing
