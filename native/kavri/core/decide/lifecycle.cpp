// Settling, snoozing and pinning, and the two questions settling and snoozing ask about a thread.
#include <array>
#include <cstdint>
#include <fmt/format.h>
#include <set>
#include <string>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/decide/internal/frame.hpp"
#include "kavri/core/time/time.hpp"

namespace kavri::core {

using namespace contracts;

namespace {

// Each phrase is in lower case because it is searched for in lowered text; a phrase with a capital
// would never match.
constexpr std::array<std::string_view, 7> kStaleRequestPhrases = {
    "stale pending approval request",    "unknown pending approval request",
    "unknown pending permission request", "stale pending user-input request",
    "unknown pending user-input request", "unknown pending user input request",
    "unknown pending codex user input request"};

std::string unicode_lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// A queued user message may be that far from now in either direction.
constexpr std::int64_t kQueuedTurnWindowMs = 120'000;

}  // namespace

// True when the payload is an object whose detail string contains one of the phrases, in any
// letter case and at any position: "Error: Unknown pending approval request r-7" counts. A missing
// or non-string detail gives false, which keeps the request open in has_pending_requests.
bool is_stale_request_failure(const JsonValue& payload) {
  const auto& json = json_of(payload);
  if (!json.is_object()) return false;
  auto it = json.find("detail");
  if (it == json.end() || !it->is_string()) return false;
  const std::string lowered = unicode_lower(it->get_ref<const std::string&>());
  for (auto phrase : kStaleRequestPhrases)
    if (lowered.find(phrase) != std::string::npos) return true;
  return false;
}

// Replays the activities in their stored order and keeps the ids still unanswered. Requested r-1,
// requested r-2, resolved r-1 leaves r-2, so the answer is true. Order matters: a resolution
// stored before its request erases nothing, and the request then stays open.
bool has_pending_requests(const OrchestrationThread& thread) {
  // A set, so a request announced twice is open once and a single resolution closes it. Approvals
  // and user input share it, with the id alone as the key.
  std::set<std::string, std::less<>> open;
  for (const auto& activity : thread.activities) {
    const auto& payload = json_of(activity.payload);
    if (!payload.is_object()) continue;
    auto it = payload.find("requestId");
    if (it == payload.end() || !it->is_string()) continue;
    const auto& request_id = it->get_ref<const std::string&>();
    const std::string_view kind = activity.kind;
    if (kind == "approval.requested" || kind == "user-input.requested") {
      open.insert(request_id);
    } else if (kind == "approval.resolved" || kind == "user-input.resolved") {
      open.erase(request_id);
    } else if (kind == "provider.approval.respond.failed" || kind == "provider.user-input.respond.failed") {
      // a response that failed for any other reason leaves the request open
      if (is_stale_request_failure(activity.payload)) open.erase(request_id);
    }
  }
  return !open.empty();
}

// Decides whether a user message is still waiting for a turn. A message at 12:00:00 that no turn
// has taken up counts as queued at 12:01:30, 90,000 ms later, but no longer at 12:02:01, 121,000
// ms later; exactly 120,000 ms still counts.
bool has_queued_turn_start(const OrchestrationThread& thread, std::string_view now) {
  std::optional<std::int64_t> latest_user;
  for (const auto& message : thread.messages) {
    if (message.role != OrchestrationMessageRole::User) continue;
    // Takes the latest readable time rather than the last message in the list; a time that doesn't
    // parse is passed over.
    if (auto ms = parse_timestamp_ms(message.created_at); ms && (!latest_user || *ms > *latest_user)) latest_user = ms;
  }
  if (!latest_user) return false;
  if (thread.latest_turn) {
    // The latest of the turn's three times stands for the turn; missing or unreadable ones are
    // left out, and if none remains the turn doesn't rule the message out.
    std::optional<std::int64_t> turn_time;
    auto consider = [&](const std::optional<IsoDateTime>& text) {
      if (!text) return;
      if (auto ms = parse_timestamp_ms(*text); ms && (!turn_time || *ms > *turn_time)) turn_time = ms;
    };
    consider(thread.latest_turn->requested_at);
    consider(thread.latest_turn->started_at);
    consider(thread.latest_turn->completed_at);
    // Equal times count as taken up. A message at 12:00:05 and a turn requested at 12:00:00 but
    // completed at 12:00:09 gives false too, as the completion is later.
    if (turn_time && *turn_time >= *latest_user) return false;  // a turn has taken the message up
  }
  auto now_ms = parse_timestamp_ms(now);
  if (!now_ms) return false;
  // After a session error the message isn't treated as queued, so it doesn't stand in the way of
  // settling or snoozing.
  if (thread.session && thread.session->status == OrchestrationSessionStatus::Error) return false;
  // Subtracts the smaller from the larger, so a message dated slightly ahead of now is measured
  // like one behind it.
  const std::int64_t distance = *now_ms >= *latest_user ? *now_ms - *latest_user : *latest_user - *now_ms;
  return distance <= kQueuedTurnWindowMs;
}

}  // namespace kavri::core

namespace kavri::core::decision {

using namespace contracts;

// Refuses while work is under way or an answer is awaited: session, pending request and queued
// turn are checked in that order, and the first that applies gives the message. A pinned thread
// also loses its pin, dated now even when the settling is a restatement.
Decision decide(const Frame& frame, const ThreadSettleCommand& command) {
  auto found = find_thread(frame, command.thread_id);
  if (!found) return std::unexpected(found.error());
  const OrchestrationThread& thread = **found;
  const auto id = command.thread_id.view();
  if (thread.session && (thread.session->status == OrchestrationSessionStatus::Starting ||
                         thread.session->status == OrchestrationSessionStatus::Running))
    return refuse(frame, fmt::format("thread {} has an active session and cannot be settled", id));
  if (has_pending_requests(thread))
    return refuse(frame,
                  fmt::format("thread {} has a pending approval or user-input request and cannot be settled", id));
  // Read once, so that the queue check and the events use the same instant.
  const IsoDateTime now = now_iso();
  if (has_queued_turn_start(thread, now))
    return refuse(frame, fmt::format("thread {} has a queued turn start and cannot be settled", id));

  // Settling a settled thread restates it.
  const bool already = thread.settled_override == SettledOverride::Settled && thread.settled_at;
  std::vector<PendingEvent> events;
  // Restating needs both the Settled override and a settled_at; then both old dates are repeated,
  // and otherwise both are now.
  events.push_back(thread_event(frame, command.command_id, command.thread_id, now,
                                ThreadSettled{.thread_id = command.thread_id,
                                              .settled_at = already ? *thread.settled_at : now,
                                              .updated_at = already ? thread.updated_at : now}));
  if (thread.pinned_at.is_set())
    events.push_back(thread_event(frame, command.command_id, command.thread_id, now,
                                  ThreadUnpinnedPayload{{.thread_id = command.thread_id, .updated_at = now}}));
  return events;
}

Decision decide(const Frame& frame, const ThreadUnsettleCommand& command) {
  auto found = find_thread(frame, command.thread_id);
  if (!found) return std::unexpected(found.error());
  const OrchestrationThread& thread = **found;
  const IsoDateTime now = now_iso();
  // Only an unarchived thread already marked Active counts as unchanged and keeps its updated_at.
  // One with no override at all gets now.
  const bool unchanged = !thread.archived_at && thread.settled_override == SettledOverride::Active;
  std::vector<PendingEvent> events;
  events.push_back(thread_event(frame, command.command_id, command.thread_id, now,
                                ThreadUnsettledPayload{{.thread_id = command.thread_id,
                                                        .reason = ThreadUnsettleReason::User,
                                                        .updated_at = unchanged ? thread.updated_at : now}}));
  if (thread.archived_at)
    events.push_back(thread_event(frame, command.command_id, command.thread_id, now,
                                  ThreadUnarchivedPayload{{.thread_id = thread.id, .updated_at = now}}));
  return events;
}

Decision decide(const Frame& frame, const ThreadSnoozeCommand& command) {
  auto found = find_thread(frame, command.thread_id);
  if (!found) return std::unexpected(found.error());
  const OrchestrationThread& thread = **found;
  const auto id = command.thread_id.view();
  const IsoDateTime now = now_iso();
  const auto wake_ms = parse_timestamp_ms(command.snoozed_until);
  const auto now_ms = parse_timestamp_ms(now);
  // A wake time equal to now is refused as well, and one that doesn't parse gets the same message.
  if (!wake_ms || !now_ms || *now_ms >= *wake_ms)
    return refuse(frame, fmt::format("thread {} snooze wake time {} is not in the future", id, command.snoozed_until));
  if (has_pending_requests(thread))
    return refuse(frame,
                  fmt::format("thread {} has a pending approval or user-input request and cannot be snoozed", id));
  if (has_queued_turn_start(thread, now))
    return refuse(frame, fmt::format("thread {} has a queued turn start and cannot be snoozed", id));

  // Snoozing again until the same time keeps the first snooze.
  const bool same = thread.snoozed_until.is_set() && thread.snoozed_until.value() == command.snoozed_until &&
                    thread.snoozed_at.is_set();
  // The two wake times are compared as text, so the same instant written differently starts a new
  // snooze, and then both dates are now.
  return single(thread_event(frame, command.command_id, command.thread_id, now,
                             ThreadSnoozed{.thread_id = command.thread_id,
                                           .snoozed_until = command.snoozed_until,
                                           .snoozed_at = same ? thread.snoozed_at.value() : now,
                                           .updated_at = same ? thread.updated_at : now}));
}

Decision decide(const Frame& frame, const ThreadUnsnoozeCommand& command) {
  auto found = find_thread(frame, command.thread_id);
  if (!found) return std::unexpected(found.error());
  const OrchestrationThread& thread = **found;
  const IsoDateTime now = now_iso();
  // An event is produced even when the thread isn't snoozed; it then repeats the old updated_at,
  // so the thread doesn't look changed.
  return single(thread_event(frame, command.command_id, command.thread_id, now,
                             ThreadUnsnoozedPayload{{.thread_id = command.thread_id,
                                                     .reason = ThreadUnsettleReason::User,
                                                     .updated_at = thread.snoozed_until.is_set() ? now
                                                                                                : thread.updated_at}}));
}

// Yields pinned first, then whatever releases the thread: for one that is archived and snoozed,
// that is pinned, unsettled, unarchived, unsnoozed. The release also runs for a thread already
// pinned.
Decision decide(const Frame& frame, const ThreadPinCommand& command) {
  auto found = find_thread(frame, command.thread_id);
  if (!found) return std::unexpected(found.error());
  const OrchestrationThread& thread = **found;
  const IsoDateTime now = now_iso();
  const auto& id = command.thread_id;
  std::vector<PendingEvent> events;
  // An order key in the command is ignored here; moving an existing pin is the work of
  // ThreadPinReorderCommand.
  if (thread.pinned_at.is_set()) {
    // already pinned: the pin and its key stay as they are
    events.push_back(thread_event(frame, command.command_id, id, now,
                                  ThreadPinned{.thread_id = id,
                                               .pinned_at = thread.pinned_at.value(),
                                               .pin_order_key = std::nullopt,
                                               .updated_at = thread.updated_at}));
  } else {
    events.push_back(thread_event(
        frame, command.command_id, id, now,
        ThreadPinned{.thread_id = id, .pinned_at = now, .pin_order_key = command.order_key, .updated_at = now}));
  }
  // A pin overrides settling, archiving and snoozing.
  if (thread.settled_override == SettledOverride::Settled || thread.archived_at)
    events.push_back(thread_event(
        frame, command.command_id, id, now,
        ThreadUnsettledPayload{{.thread_id = id, .reason = ThreadUnsettleReason::User, .updated_at = now}}));
  if (thread.archived_at)
    events.push_back(thread_event(frame, command.command_id, id, now,
                                  ThreadUnarchivedPayload{{.thread_id = id, .updated_at = now}}));
  if (thread.snoozed_until.is_set())
    events.push_back(thread_event(
        frame, command.command_id, id, now,
        ThreadUnsnoozedPayload{{.thread_id = id, .reason = ThreadUnsettleReason::User, .updated_at = now}}));
  return events;
}

Decision decide(const Frame& frame, const ThreadUnpinCommand& command) {
  auto found = find_thread(frame, command.thread_id);
  if (!found) return std::unexpected(found.error());
  const OrchestrationThread& thread = **found;
  const IsoDateTime now = now_iso();
  // One event either way; unpinning a thread without a pin keeps its updated_at.
  return single(thread_event(
      frame, command.command_id, command.thread_id, now,
      ThreadUnpinnedPayload{{.thread_id = command.thread_id,
                             .updated_at = thread.pinned_at.is_set() ? now : thread.updated_at}}));
}

Decision decide(const Frame& frame, const ThreadPinReorderCommand& command) {
  auto found = find_thread(frame, command.thread_id);
  if (!found) return std::unexpected(found.error());
  const OrchestrationThread& thread = **found;
  if (!thread.pinned_at.is_set())
    return refuse(frame, fmt::format("thread {} is not pinned and cannot be reordered", command.thread_id.view()));
  const IsoDateTime now = now_iso();
  // Sending the same key again keeps updated_at, so a repeated command doesn't make the thread
  // look changed.
  const bool same_key = thread.pin_order_key.is_set() && thread.pin_order_key.value() == command.order_key;
  return single(thread_event(frame, command.command_id, command.thread_id, now,
                             ThreadPinReordered{.thread_id = command.thread_id,
                                                .order_key = command.order_key,
                                                .updated_at = same_key ? thread.updated_at : now}));
}

}  // namespace kavri::core::decision
