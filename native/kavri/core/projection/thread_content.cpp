#include "kavri/core/projection/thread_content.hpp"

#include <algorithm>
#include <utility>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/projection/apply.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::core {

using namespace contracts;

namespace {

// Keeps the newest `limit` entries of a list ordered oldest first.
template <class T>
void keep_last(std::vector<T>& list, std::size_t limit) {
  if (list.size() > limit) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - limit));
}

// Appending to a sorted list and sorting it stably is inserting after every entry that does not sort after
// the new one; the lists are kept sorted by every change, so that is what happens here.
template <class T, class Less>
void insert_sorted(std::vector<T>& list, T&& item, Less less) {
  auto at = std::upper_bound(list.begin(), list.end(), item, less);
  list.insert(at, std::move(item));
}

// Id equality; ids of one list usually share a prefix and differ near the end, so the last byte is
// checked before the rest.
inline bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || (a.back() == b.back() && a == b));
}

// Byte order (unsigned), the order of JSON object members.
inline int byte_compare(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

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

bool activity_order_less(const OrchestrationThreadActivity& a, const OrchestrationThreadActivity& b) {
  if (a.sequence != b.sequence) {
    if (!a.sequence) return true;
    if (!b.sequence) return false;
    return *a.sequence < *b.sequence;
  }
  if (a.created_at != b.created_at) return a.created_at < b.created_at;
  return a.id < b.id;
}

bool is_sub_agent_activity(const OrchestrationThreadActivity& activity) {
  if (activity.payload.impl() == nullptr) return false;  // JSON null, without a call
  const support::Json& payload = json_of(activity.payload);
  if (!payload.is_object()) return false;
  // Members are in byte order and payloads are small: walking up to the key usually stops at the first
  // member, where a map search would compare several keys out of line. The trim calls this on every entry.
  static constexpr std::string_view kKey = "agentId";
  for (const auto& [key, value] : payload.get_ref<const support::Json::object_t&>()) {
    const int order = byte_compare(key, kKey);
    if (order < 0) continue;
    if (order > 0 || !value.is_string()) return false;
    return !support::is_blank(value.get_ref<const std::string&>());
  }
  return false;
}

void trim_thread_activities(std::vector<OrchestrationThreadActivity>& activities) {
  if (activities.size() <= kMaxThreadActivities) return;
  std::size_t sub_agent_budget = activities.size() - kMaxThreadActivities;
  std::erase_if(activities, [&](const OrchestrationThreadActivity& a) {
    if (sub_agent_budget == 0 || !is_sub_agent_activity(a)) return false;
    --sub_agent_budget;
    return true;
  });
  keep_last(activities, kMaxThreadActivities);
}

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

void apply_message_sent(OrchestrationThread& thread, const ThreadMessageSent& p, const IsoDateTime& occurred_at) {
  auto& messages = thread.messages;
  // Streamed pieces go to the newest messages, so the search runs from the end.
  auto found = std::find_if(messages.rbegin(), messages.rend(),
                            [&](const OrchestrationMessage& m) { return m.id == p.message_id; });
  if (found != messages.rend()) {
    OrchestrationMessage& m = *found;
    if (p.streaming) m.text += p.text;
    else if (!p.text.empty()) m.text = p.text;
    m.streaming = p.streaming;
    m.updated_at = p.updated_at;
    m.turn_id = p.turn_id;
    if (p.attachments) m.attachments = p.attachments;
  } else {
    messages.push_back(OrchestrationMessage{
        .id = p.message_id,
        .role = p.role,
        .text = p.text,
        .attachments = p.attachments,
        .turn_id = p.turn_id,
        .streaming = p.streaming,
        .created_at = p.created_at,
        .updated_at = p.updated_at,
    });
    keep_last(messages, kMaxThreadMessages);
  }
  thread.updated_at = occurred_at;
}

void apply_activity_appended(OrchestrationThread& thread, const ThreadActivityAppended& p,
                             const IsoDateTime& occurred_at) {
  auto& activities = thread.activities;
  const OrchestrationThreadActivity& incoming = p.activity;
  const std::string_view id = incoming.id.view();
  auto same = std::find_if(activities.begin(), activities.end(),
                           [&](const OrchestrationThreadActivity& a) { return same_text(a.id.view(), id); });
  if (same != activities.end() || activities.size() != kMaxThreadActivities) {
    // Replacing an entry, or a log that is not exactly full: the plain path (ids are unique, so at most
    // one entry goes; a hand-built list may hold more).
    if (same != activities.end())
      std::erase_if(activities, [&](const OrchestrationThreadActivity& a) { return same_text(a.id.view(), id); });
    insert_sorted(activities, OrchestrationThreadActivity(incoming), activity_order_less);
    trim_thread_activities(activities);
    thread.updated_at = occurred_at;
    return;
  }
  // A full log gaining one entry loses exactly one: the first sub-agent entry in the new order, or else
  // the oldest. Shifting only the entries between the two places avoids moving the whole list twice.
  const std::size_t at = static_cast<std::size_t>(
      std::upper_bound(activities.begin(), activities.end(), incoming, activity_order_less) - activities.begin());
  std::size_t victim = at;  // index in the list as it would be after inserting at `at`
  bool found = false;
  for (std::size_t i = 0; i < at && !found; ++i)
    if (is_sub_agent_activity(activities[i])) victim = i, found = true;
  if (!found && is_sub_agent_activity(incoming)) victim = at, found = true;
  for (std::size_t i = at; i < activities.size() && !found; ++i)
    if (is_sub_agent_activity(activities[i])) victim = i + 1, found = true;
  if (!found) victim = 0;

  if (victim == at) {
    // The new entry itself goes: the list stays as it was.
  } else if (victim < at) {
    std::move(activities.begin() + static_cast<std::ptrdiff_t>(victim + 1),
              activities.begin() + static_cast<std::ptrdiff_t>(at), activities.begin() + static_cast<std::ptrdiff_t>(victim));
    activities[at - 1] = incoming;
  } else {
    std::move_backward(activities.begin() + static_cast<std::ptrdiff_t>(at),
                       activities.begin() + static_cast<std::ptrdiff_t>(victim - 1),
                       activities.begin() + static_cast<std::ptrdiff_t>(victim));
    activities[at] = incoming;
  }
  thread.updated_at = occurred_at;
}

void apply_proposed_plan_upserted(OrchestrationThread& thread, const ThreadProposedPlanUpserted& p,
                                  const IsoDateTime& occurred_at) {
  auto& plans = thread.proposed_plans;
  std::erase_if(plans, [&](const OrchestrationProposedPlan& plan) { return plan.id == p.proposed_plan.id; });
  insert_sorted(plans, OrchestrationProposedPlan(p.proposed_plan), plan_order_less);
  keep_last(plans, kMaxThreadProposedPlans);
  thread.updated_at = occurred_at;
}

void apply_session_set(OrchestrationThread& thread, const ThreadSessionSet& p, const IsoDateTime& occurred_at) {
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
  thread.session = session;
  thread.updated_at = occurred_at;
}

void apply_turn_diff_completed(OrchestrationThread& thread, const ThreadTurnDiffCompleted& p,
                               const IsoDateTime& occurred_at) {
  auto& checkpoints = thread.checkpoints;
  auto first = std::find_if(checkpoints.begin(), checkpoints.end(),
                            [&](const OrchestrationCheckpointSummary& c) { return c.turn_id == p.turn_id; });
  // A late "missing" report never downgrades a checkpoint that was recorded.
  if (first != checkpoints.end() && first->status != OrchestrationCheckpointStatus::Missing &&
      p.status == OrchestrationCheckpointStatus::Missing)
    return;

  std::erase_if(checkpoints, [&](const OrchestrationCheckpointSummary& c) { return c.turn_id == p.turn_id; });
  insert_sorted(checkpoints,
                OrchestrationCheckpointSummary{
                    .turn_id = p.turn_id,
                    .checkpoint_turn_count = p.checkpoint_turn_count,
                    .checkpoint_ref = p.checkpoint_ref,
                    .status = p.status,
                    .files = p.files,
                    .assistant_message_id = p.assistant_message_id,
                    .completed_at = p.completed_at,
                },
                checkpoint_order_less);
  keep_last(checkpoints, kMaxThreadCheckpoints);

  const auto& session = thread.session;
  bool session_runs_turn = session && session->status == OrchestrationSessionStatus::Running &&
                           session->active_turn_id && *session->active_turn_id == p.turn_id;
  if (!session_runs_turn) {
    auto& latest = thread.latest_turn;
    bool same = same_turn(latest, p.turn_id);
    OrchestrationLatestTurn next{
        .turn_id = p.turn_id,
        .state = state_of_checkpoint(p.status),
        .requested_at = same ? latest->requested_at : p.completed_at,
        .started_at = same && latest->started_at ? latest->started_at : std::optional<IsoDateTime>(p.completed_at),
        .completed_at = p.completed_at,
        .assistant_message_id = p.assistant_message_id,
        .source_proposed_plan = std::nullopt,
    };
    latest = std::move(next);
  }
  thread.updated_at = occurred_at;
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
  std::erase_if(thread.proposed_plans, [&](const OrchestrationProposedPlan& plan) { return !kept_turn(plan.turn_id); });
  keep_last(thread.proposed_plans, kMaxThreadProposedPlans);
  std::erase_if(thread.activities, [&](const OrchestrationThreadActivity& a) { return !kept_turn(a.turn_id); });

  if (checkpoints.empty()) thread.latest_turn.reset();
  else thread.latest_turn = latest_turn_from_checkpoint(checkpoints.back());
  thread.updated_at = occurred_at;
}

}  // namespace kavri::core
