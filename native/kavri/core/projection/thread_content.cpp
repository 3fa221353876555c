#include "kavri/core/projection/thread_content.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <optional>
#include <utility>

#include "kavri/core/projection/apply.hpp"
#include "kavri/core/projection/list_ops.hpp"

namespace kavri::core {

using namespace contracts;
using list_ops::insert_sorted;
using list_ops::keep_last;

namespace {

bool plan_order_less(const OrchestrationProposedPlan& a, const OrchestrationProposedPlan& b) {
  if (a.created_at != b.created_at) return a.created_at < b.created_at;
  return a.id < b.id;
}

bool checkpoint_order_less(const OrchestrationCheckpointSummary& a, const OrchestrationCheckpointSummary& b) {
  return a.checkpoint_turn_count < b.checkpoint_turn_count;
}

bool same_turn(const std::optional<OrchestrationLatestTurn>& latest, const TurnId& turn_id) {
  return latest && latest->turn_id == turn_id;
}

OrchestrationLatestTurnState state_of_checkpoint(OrchestrationCheckpointStatus status) {
  switch (status) {
    case OrchestrationCheckpointStatus::Ready:
      return OrchestrationLatestTurnState::Completed;
    case OrchestrationCheckpointStatus::Missing:
      return OrchestrationLatestTurnState::Interrupted;
    case OrchestrationCheckpointStatus::Error:
      break;
  }
  return OrchestrationLatestTurnState::Error;
}

// The state a running latest turn takes when its session settles; nothing while the session still starts
// or runs.
std::optional<OrchestrationLatestTurnState> state_of_settled_session(OrchestrationSessionStatus status) {
  switch (status) {
    case OrchestrationSessionStatus::Idle:
    case OrchestrationSessionStatus::Ready:
      return OrchestrationLatestTurnState::Completed;
    case OrchestrationSessionStatus::Interrupted:
    case OrchestrationSessionStatus::Stopped:
      return OrchestrationLatestTurnState::Interrupted;
    case OrchestrationSessionStatus::Error:
      return OrchestrationLatestTurnState::Error;
    case OrchestrationSessionStatus::Starting:
    case OrchestrationSessionStatus::Running:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::vector<OrchestrationMessage> retain_messages_after_revert(std::vector<OrchestrationMessage> messages,
                                                               const std::unordered_set<std::string>& retained,
                                                               std::uint64_t turn_count) {
  std::vector<char> keep(messages.size(), 0);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const auto& m = messages[i];
    keep[i] = m.role == OrchestrationMessageRole::System || (m.turn_id && retained.contains(m.turn_id->str()));
  }
  // Messages that never got a turn id are kept by count: the earliest ones, up to one per retained turn.
  for (auto role : {OrchestrationMessageRole::User, OrchestrationMessageRole::Assistant}) {
    std::uint64_t count = 0;
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      if (messages[i].role != role) continue;
      if (keep[i]) ++count;
      else if (!messages[i].turn_id) candidates.push_back(i);
    }
    if (count >= turn_count) continue;
    std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
      if (messages[a].created_at != messages[b].created_at) return messages[a].created_at < messages[b].created_at;
      return messages[a].id < messages[b].id;
    });
    for (std::size_t i = 0; i < candidates.size() && count < turn_count; ++i, ++count) keep[candidates[i]] = 1;
  }
  std::vector<OrchestrationMessage> survivors;
  survivors.reserve(messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i)
    if (keep[i]) survivors.push_back(std::move(messages[i]));
  return survivors;
}

OrchestrationLatestTurn latest_turn_from_checkpoint(const OrchestrationCheckpointSummary& checkpoint) {
  return OrchestrationLatestTurn{
      .turn_id = checkpoint.turn_id,
      .state = state_of_checkpoint(checkpoint.status),
      .requested_at = checkpoint.completed_at,
      .started_at = checkpoint.completed_at,
      .completed_at = checkpoint.completed_at,
      .assistant_message_id = checkpoint.assistant_message_id,
      .source_proposed_plan = std::nullopt,
  };
}

namespace {

// Copies `text` over `to`, whose room it usually fits.
void replace_text(std::string& to, const std::string& text) { to = text; }

// Takes `text` over. Not by move assignment, which would hand `to`'s buffer to the event: a replay frees
// its events on the decoding threads, and buffers this thread grew would be freed there, each free
// contending for this thread's heap while it allocates.
void replace_text(std::string& to, std::string&& text) {
  std::string dropped = std::exchange(to, std::move(text));
}

std::uint64_t id_hash(std::string_view id) { return std::hash<std::string_view>{}(id); }

// The place of the message with this id and hash, or none.
std::optional<std::size_t> indexed_place(const MessageIndex& index, const std::vector<OrchestrationMessage>& messages,
                                         std::string_view id, std::uint64_t hash) {
  if (index.slots.empty()) return std::nullopt;
  const std::size_t mask = index.slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const MessageIndex::Slot& slot = index.slots[i];
    if (slot.place == 0) return std::nullopt;
    if (slot.hash != hash || slot.place - 1 < index.first) continue;
    const std::size_t at = slot.place - 1 - index.first;
    if (at < messages.size() && list_ops::same_text(messages[at].id.view(), id)) return at;
  }
}

// Enters a place for an id (over the id's earlier place, if it has one).
void index_place(MessageIndex& index, const std::vector<OrchestrationMessage>& messages, std::string_view id,
                 std::size_t at) {
  const std::uint64_t hash = id_hash(id);
  if (2 * (index.taken + 1) > index.slots.size()) {
    // Grown, and rid of the dropped places, once half the slots are in use.
    std::vector<MessageIndex::Slot> old = std::move(index.slots);
    index.slots.assign(std::max<std::size_t>(16, std::bit_ceil(4 * (index.count + 1))), {});
    index.taken = 0;
    for (const auto& slot : old) {
      if (slot.place == 0 || slot.place - 1 < index.first) continue;
      std::size_t i = slot.hash & (index.slots.size() - 1);
      while (index.slots[i].place != 0) i = (i + 1) & (index.slots.size() - 1);
      index.slots[i] = slot;
      ++index.taken;
    }
  }
  const std::size_t mask = index.slots.size() - 1;
  std::size_t i = hash & mask;
  for (; index.slots[i].place != 0; i = (i + 1) & mask) {
    MessageIndex::Slot& slot = index.slots[i];
    const std::uint64_t place = slot.place - 1;
    if (slot.hash == hash && place >= index.first && place - index.first < messages.size() &&
        list_ops::same_text(messages[place - index.first].id.view(), id)) {
      slot.place = index.first + at + 1;  // the same id at a later place
      return;
    }
  }
  index.slots[i] = {hash, index.first + at + 1};
  ++index.taken;
  ++index.count;
}

void reindex_messages(MessageIndex& index, const std::vector<OrchestrationMessage>& messages) {
  index.clear();
  for (std::size_t i = 0; i < messages.size(); ++i) index_place(index, messages, messages[i].id.view(), i);
}

// The thread's message with this id, the last one should the list hold it twice, from the index (made
// again from the list when it is not current).
OrchestrationMessage* find_message(OrchestrationThread& thread, std::string_view id) {
  auto& messages = thread.messages;
  // Streamed pieces go to the newest message, whatever the index holds.
  if (!messages.empty() && list_ops::same_text(messages.back().id.view(), id)) return &messages.back();
  MessageIndex& index = thread.message_index;
  if (index.count != messages.size()) reindex_messages(index, messages);
  if (index.count != messages.size()) {
    // Ids repeated in a list edited by hand: the index cannot count it whole, so the list is searched.
    auto last = std::find_if(messages.rbegin(), messages.rend(),
                             [&](const OrchestrationMessage& m) { return list_ops::same_text(m.id.view(), id); });
    return last == messages.rend() ? nullptr : &*last;
  }
  auto at = indexed_place(index, messages, id, id_hash(id));
  return at ? &messages[*at] : nullptr;
}

// Appends a new message and keeps its index current, trimming the oldest past the limit.
void append_message(OrchestrationThread& thread, OrchestrationMessage&& message) {
  auto& messages = thread.messages;
  MessageIndex& index = thread.message_index;
  const bool current = index.count == messages.size();
  messages.push_back(std::move(message));
  if (current) index_place(index, messages, messages.back().id.view(), messages.size() - 1);
  if (messages.size() <= kMaxThreadMessages) return;
  const std::size_t dropped = messages.size() - kMaxThreadMessages;
  if (current && index.count == messages.size()) {
    index.first += dropped;
    index.count -= dropped;
  }
  keep_last(messages, kMaxThreadMessages);
}

// `Payload` is a ThreadMessageSent, const or owned: an owned one gives up its strings instead of having
// them copied (each member is taken at most once).
template <class Payload>
void message_sent(OrchestrationThread& thread, Payload&& p, const IsoDateTime& occurred_at) {
  if (OrchestrationMessage* found = find_message(thread, p.message_id.view())) {
    OrchestrationMessage& m = *found;
    if (p.streaming) m.text += p.text;
    else if (!p.text.empty() && m.text != p.text) replace_text(m.text, std::forward<Payload>(p).text);
    m.streaming = p.streaming;
    // Copied: the existing strings usually have the room, where taking the event's would free them.
    m.updated_at = p.updated_at;
    m.turn_id = p.turn_id;
    if (p.attachments) m.attachments = std::forward<Payload>(p).attachments;
  } else {
    append_message(thread, OrchestrationMessage{
                               .id = std::forward<Payload>(p).message_id,
                               .role = p.role,
                               .text = std::forward<Payload>(p).text,
                               .attachments = std::forward<Payload>(p).attachments,
                               .turn_id = std::forward<Payload>(p).turn_id,
                               .streaming = p.streaming,
                               .created_at = std::forward<Payload>(p).created_at,
                               .updated_at = std::forward<Payload>(p).updated_at,
                           });
  }
  thread.updated_at = occurred_at;
}

}  // namespace

void apply_message_sent(OrchestrationThread& thread, const ThreadMessageSent& p, const IsoDateTime& occurred_at) {
  message_sent(thread, p, occurred_at);
}

void apply_message_sent(OrchestrationThread& thread, ThreadMessageSent&& p, const IsoDateTime& occurred_at) {
  message_sent(thread, std::move(p), occurred_at);
}

void apply_proposed_plan_upserted(OrchestrationThread& thread, const ThreadProposedPlanUpserted& p,
                                  const IsoDateTime& occurred_at) {
  auto& plans = thread.proposed_plans;
  std::erase_if(plans, [&](const OrchestrationProposedPlan& plan) { return plan.id == p.proposed_plan.id; });
  insert_sorted(plans, OrchestrationProposedPlan(p.proposed_plan), plan_order_less);
  keep_last(plans, kMaxThreadProposedPlans);
  thread.updated_at = occurred_at;
}

namespace {

// `Payload` const or owned, as in message_sent: an owned session set or checkpoint gives up its strings,
// so that the thread applying the log allocates nothing for them.
template <class Payload>
void session_set(OrchestrationThread& thread, Payload&& p, const IsoDateTime& occurred_at) {
  const OrchestrationSession& session = p.session;
  auto& latest = thread.latest_turn;
  if (session.status == OrchestrationSessionStatus::Running && session.active_turn_id) {
    const TurnId& turn_id = *session.active_turn_id;
    OrchestrationLatestTurn next;
    next.turn_id = turn_id;
    next.state = OrchestrationLatestTurnState::Running;
    if (same_turn(latest, turn_id)) {
      next.requested_at = latest->requested_at;
      next.started_at = latest->started_at ? latest->started_at : std::optional<IsoDateTime>(session.updated_at);
      next.assistant_message_id = latest->assistant_message_id;
    } else {
      next.requested_at = session.updated_at;
      next.started_at = session.updated_at;
    }
    latest = std::move(next);
  } else if (auto settled = state_of_settled_session(session.status);
             settled && latest && latest->state == OrchestrationLatestTurnState::Running) {
    latest->state = *settled;
    latest->completed_at = session.updated_at;
  }
  thread.session = std::forward<Payload>(p).session;
  thread.updated_at = occurred_at;
}

template <class Payload>
void turn_diff_completed(OrchestrationThread& thread, Payload&& p, const IsoDateTime& occurred_at) {
  auto& checkpoints = thread.checkpoints;
  // A new turn's checkpoint matches none of the thread's (up to kMaxThreadCheckpoints of them): one pass
  // over the list, comparing ids from their differing ends, finds that out; the earlier checkpoints of
  // the same turn, when there are any, are no earlier than the first.
  const std::string_view turn = p.turn_id.view();
  auto of_turn = [&](const OrchestrationCheckpointSummary& c) { return list_ops::same_text(c.turn_id.view(), turn); };
  auto first = std::find_if(checkpoints.begin(), checkpoints.end(), of_turn);
  // A late "missing" report never downgrades a checkpoint that was recorded.
  if (first != checkpoints.end() && first->status != OrchestrationCheckpointStatus::Missing &&
      p.status == OrchestrationCheckpointStatus::Missing)
    return;

  // The latest turn first: it copies the few short texts the checkpoint then takes over.
  const auto& session = thread.session;
  const bool session_running = session && session->status == OrchestrationSessionStatus::Running && session->active_turn_id;
  bool session_runs_turn = session_running && *session->active_turn_id == p.turn_id;
  // The turn of a message that waited behind this one may already run: an earlier turn's checkpoint lands
  // after it started, and the running turn stays the latest.
  bool session_runs_latest = session_running && same_turn(thread.latest_turn, *session->active_turn_id);
  if (!session_runs_turn && !session_runs_latest) {
    auto& latest = thread.latest_turn;
    bool same = same_turn(latest, p.turn_id);
    // The checkpoint is taken after the turn settled: a stop or a failure of that turn stays what it was.
    bool settled_badly = same && (latest->state == OrchestrationLatestTurnState::Interrupted ||
                                  latest->state == OrchestrationLatestTurnState::Error);
    OrchestrationLatestTurn next{
        .turn_id = p.turn_id,
        .state = settled_badly ? latest->state : state_of_checkpoint(p.status),
        .requested_at = same ? latest->requested_at : p.completed_at,
        .started_at = same && latest->started_at ? latest->started_at : std::optional<IsoDateTime>(p.completed_at),
        .completed_at = p.completed_at,
        .assistant_message_id = p.assistant_message_id,
        .source_proposed_plan = std::nullopt,
    };
    latest = std::move(next);
  }

  checkpoints.erase(std::remove_if(first, checkpoints.end(), of_turn), checkpoints.end());
  insert_sorted(checkpoints,
                OrchestrationCheckpointSummary{
                    .turn_id = std::forward<Payload>(p).turn_id,
                    .checkpoint_turn_count = p.checkpoint_turn_count,
                    .checkpoint_ref = std::forward<Payload>(p).checkpoint_ref,
                    .status = p.status,
                    .files = std::forward<Payload>(p).files,
                    .assistant_message_id = std::forward<Payload>(p).assistant_message_id,
                    .completed_at = std::forward<Payload>(p).completed_at,
                },
                checkpoint_order_less);
  keep_last(checkpoints, kMaxThreadCheckpoints);
  thread.updated_at = occurred_at;
}

}  // namespace

void apply_session_set(OrchestrationThread& thread, const ThreadSessionSet& p, const IsoDateTime& occurred_at) {
  session_set(thread, p, occurred_at);
}

void apply_session_set(OrchestrationThread& thread, ThreadSessionSet&& p, const IsoDateTime& occurred_at) {
  session_set(thread, std::move(p), occurred_at);
}

void apply_turn_diff_completed(OrchestrationThread& thread, const ThreadTurnDiffCompleted& p,
                               const IsoDateTime& occurred_at) {
  turn_diff_completed(thread, p, occurred_at);
}

void apply_turn_diff_completed(OrchestrationThread& thread, ThreadTurnDiffCompleted&& p,
                               const IsoDateTime& occurred_at) {
  turn_diff_completed(thread, std::move(p), occurred_at);
}

void apply_reverted(OrchestrationThread& thread, const ThreadReverted& p, const IsoDateTime& occurred_at) {
  const std::uint64_t n = p.turn_count;
  auto& checkpoints = thread.checkpoints;
  std::erase_if(checkpoints, [&](const OrchestrationCheckpointSummary& c) { return c.checkpoint_turn_count > n; });
  std::stable_sort(checkpoints.begin(), checkpoints.end(), checkpoint_order_less);
  keep_last(checkpoints, kMaxThreadCheckpoints);

  std::unordered_set<std::string> retained;
  for (const auto& c : checkpoints) retained.insert(c.turn_id.str());
  auto kept_turn = [&](const std::optional<TurnId>& turn_id) { return !turn_id || retained.contains(turn_id->str()); };

  thread.messages = retain_messages_after_revert(std::move(thread.messages), retained, n);
  keep_last(thread.messages, kMaxThreadMessages);
  thread.message_index.clear();  // rebuilt from the list on the next message
  std::erase_if(thread.proposed_plans, [&](const OrchestrationProposedPlan& plan) { return !kept_turn(plan.turn_id); });
  keep_last(thread.proposed_plans, kMaxThreadProposedPlans);
  if (std::erase_if(thread.activities, [&](const OrchestrationThreadActivity& a) { return !kept_turn(a.turn_id); }) > 0)
    thread.activity_index.clear();  // rebuilt from the list on the next append

  if (checkpoints.empty()) thread.latest_turn.reset();
  else thread.latest_turn = latest_turn_from_checkpoint(checkpoints.back());
  thread.updated_at = occurred_at;
}

}  // namespace kavri::core
