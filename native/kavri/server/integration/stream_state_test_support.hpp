// Stored thread events built in memory, and a state that folds them, for the reducer tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/server/integration/stream_state.hpp"

namespace kavri::server::integration::testing {

namespace c = contracts;

// Numbers the events of one thread from 1 in the order the builders are called. The builders for
// thread bodies fill a typed body and hand it to event(), the one place that advances the counter,
// so build events in the order they are to be folded; one that is built and dropped leaves a gap.
class ThreadEvents {
 public:
  explicit ThreadEvents(std::string thread = "t1") : thread_(std::move(thread)) {}

  // Sequence and time come from the same counter: the third event has sequence 3 and the time
  // 10:00:03. The aggregate kind keeps its default.
  c::OrchestrationEvent event(c::EventBody body, std::string command_id = "cmd") {
    c::OrchestrationEvent event;
    event.sequence = ++sequence_;
    event.aggregate_id = thread_;
    event.occurred_at = at(sequence_);
    event.command_id = c::CommandId::trusted(std::move(command_id));
    event.body = std::move(body);
    return event;
  }
  // 75 gives 10:01:15. Minutes do not carry into the hour, so values from 3600 on give a minute of
  // 60 or more.
  static std::string at(std::uint64_t second) {
    return "2026-12-16T10:" + pad(second / 60) + ":" + pad(second % 60) + ".000Z";
  }

  c::OrchestrationEvent created(std::string title = "T", std::string model = "claude-opus-4-6") {
    c::ThreadCreated body;
    body.thread_id = c::ThreadId::trusted(thread_);
    body.project_id = c::ProjectId::trusted("p1");
    body.title = std::move(title);
    body.model_selection.model = std::move(model);
    return event(std::move(body));
  }
  c::OrchestrationEvent session(c::OrchestrationSessionStatus status, std::optional<std::string> turn = std::nullopt,
                                std::optional<std::string> error = std::nullopt) {
    c::ThreadSessionSet body;
    body.thread_id = c::ThreadId::trusted(thread_);
    body.session.status = status;
    if (turn) body.session.active_turn_id = c::TurnId::trusted(*turn);
    body.session.last_error = std::move(error);
    return event(std::move(body));
  }
  c::OrchestrationEvent message(c::OrchestrationMessageRole role, std::string id, std::string text, bool streaming,
                                std::optional<std::string> turn = std::nullopt, std::string command_id = "cmd") {
    c::ThreadMessageSent body;
    body.thread_id = c::ThreadId::trusted(thread_);
    body.message_id = c::MessageId::trusted(std::move(id));
    body.role = role;
    body.text = std::move(text);
    body.streaming = streaming;
    if (turn) body.turn_id = c::TurnId::trusted(*turn);
    return event(std::move(body), std::move(command_id));
  }
  // Unlike session() and message(), this puts the event in turn "u1" by default; pass std::nullopt
  // for an activity outside a turn.
  c::OrchestrationEvent activity(std::string kind, support::Json payload, std::optional<std::string> turn = "u1",
                                 std::string id = "") {
    c::ThreadActivityAppended body;
    body.thread_id = c::ThreadId::trusted(thread_);
    // event() has not run yet, so the counter plus one is the sequence this event will get: the
    // third event is "a3".
    body.activity.id = c::EventId::trusted(id.empty() ? "a" + std::to_string(sequence_ + 1) : std::move(id));
    body.activity.kind = std::move(kind);
    body.activity.payload = c::make_json_value(std::move(payload));
    if (turn) body.activity.turn_id = c::TurnId::trusted(*turn);
    return event(std::move(body));
  }

 private:
  static std::string pad(std::uint64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }
  std::string thread_;
  std::uint64_t sequence_ = 0;
};

// The project id is the one created() writes, so context and events agree.
inline std::shared_ptr<const ThreadStreamContext> test_context() {
  return std::make_shared<const ThreadStreamContext>(ThreadStreamContext{"p1", {"/work/app"}});
}

// "type" of each item, for order checks.
inline std::vector<std::string> types_of(const std::vector<support::Json>& items) {
  std::vector<std::string> types;
  // An item without a type adds an empty string, which keeps the result in step with the items.
  for (const auto& item : items) types.push_back(item.value("type", std::string()));
  return types;
}

}  // namespace kavri::server::integration::testing
