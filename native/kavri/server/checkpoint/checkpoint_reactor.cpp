/*
 * Follows stored events from the broadcast and turns the ones about a thread's turns, reverts and
 * deletion into git work and follow-up commands. The loop passes each new event to a lane keyed by
 * thread, where `handle_checkpoint_event` picks a handler; that handler reads the thread's context
 * from the read model, runs git on the child-process pool and may dispatch a command with the
 * result. The handlers share `active_turns`, which a running session fills and the end of the turn
 * empties. Sequence numbers hold it together: they drop events delivered twice, mark baselines as
 * done and tell how far the lanes have come.
 */
#include "kavri/server/checkpoint/checkpoint_reactor.hpp"

#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <exception>
#include <utility>
#include <variant>
#include <vector>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/support/async/keyed_lanes.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/server/runtime/broadcast_async.hpp"
#include "kavri/server/checkpoint/checkpoint_git.hpp"
#include "kavri/server/checkpoint/turn_baselines.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/store/store/error.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/unicode.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::server::checkpoint {

namespace asio = boost::asio;
namespace c = contracts;
namespace log = support::log;

namespace {

// Upper size of one read from the log in `catch_up`. 1200 missed events come as pages of 500, 500
// and 200, and then an empty page ends the loop.
constexpr std::int64_t kCatchUpPage = 500;
constexpr std::string_view kRevertFailedKind = "checkpoint.revert.failed";
constexpr std::string_view kRevertFailedSummary = "Checkpoint revert failed";
constexpr std::string_view kThreadNotFound = "thread not found";

// Rethrows the stored exception to reach its message: a `std::exception` saying "boom" gives
// "checkpoint task failed: boom". A null pointer or an exception of another type leaves the bare
// prefix, so the text is never empty.
std::string task_failure_text(const std::exception_ptr& failure) {
  std::string text = "checkpoint task failed";
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    text += ": ";
    text += e.what();
  } catch (...) {
  }
  return text;
}

// Runs `job` (git work) on the child-process pool; a job that threw gives its text.
template <class F>
asio::awaitable<std::expected<std::invoke_result_t<F>, std::string>> run_git_task(F job) {
  using R = std::invoke_result_t<F>;
  std::exception_ptr failure;
  try {
    // A job without a result needs a branch of its own, since no variable of type void can hold
    // what the await gives.
    if constexpr (std::is_void_v<R>) {
      auto running = support::async::run_child_process(std::move(job));
      co_await std::move(running);
      co_return std::expected<void, std::string>{};
    } else {
      auto running = support::async::run_child_process(std::move(job));
      // When the job itself returns an `expected`, the two nest: the outer error means that the
      // job threw, the inner one that it ran and reported a failure. Callers have to check both.
      R result = co_await std::move(running);
      co_return std::move(result);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  co_return std::unexpected(task_failure_text(failure));
}

// Sends a command as the server and gives nothing on success or the engine's error as text. That
// is the same shape the event handlers return, so they can pass the answer straight on.
asio::awaitable<std::optional<std::string>> dispatch_reactor_command(ServerRuntime runtime,
                                                                     c::OrchestrationCommand command) {
  auto dispatching = async_dispatch_command(std::move(runtime), std::move(command), c::OrchestrationActorKind::Server);
  const DispatchResult result = co_await std::move(dispatching);
  if (result) co_return std::nullopt;
  co_return store::engine_error_display(result.error());
}

// Runs inside a read-model query and copies what it needs, so the result stays valid after the
// model has moved on.
std::optional<CheckpointContext> context_of(const c::OrchestrationReadModel& model, std::string_view thread_id) {
  const c::OrchestrationThread* thread = core::find_thread(model, thread_id);
  if (!thread) return std::nullopt;
  const c::OrchestrationProject* project = core::find_project(model, thread->project_id.view());
  if (!project) return std::nullopt;
  CheckpointContext context;
  // An empty worktree path counts as none, and the project's root is used instead.
  context.workspace = thread->worktree_path && !thread->worktree_path->empty() ? *thread->worktree_path
                                                                                : project->workspace_root;
  // The maximum is taken so that the order of the summaries doesn't matter. Summaries 1, 2 and 3
  // give 3; a thread without any keeps 0, the number of its baseline.
  for (const auto& summary : thread->checkpoints)
    context.highest_turn_count = std::max(context.highest_turn_count, summary.checkpoint_turn_count);
  return context;
}

// ---- baseline ----

// Tells the turn start that the baseline of its request is done, however the handling ends.
class BaselineDone {
 public:
  // The pointer may be null, in which case the destructor does nothing.
  BaselineDone(std::shared_ptr<TurnBaselines> baselines, std::uint64_t sequence)
      : baselines_(std::move(baselines)), sequence_(sequence) {}
  // Runs on an early return and when an exception unwinds the coroutine as well, so a turn start
  // waiting for this sequence is not left waiting by a failed baseline.
  ~BaselineDone() {
    if (baselines_) baselines_->finish(sequence_);
  }
  // A copy would report the same sequence a second time, and possibly before the git work is over.
  BaselineDone(const BaselineDone&) = delete;
  BaselineDone& operator=(const BaselineDone&) = delete;

 private:
  std::shared_ptr<TurnBaselines> baselines_;
  std::uint64_t sequence_;
};

// Makes sure of two refs before a turn: the checkpoint of the last finished turn, and the start of
// the one to come. With a highest count of 2 these are turn 2 and start 3. Git refusing a capture
// is only logged at debug level, so the text returned here comes from a job that threw.
asio::awaitable<std::optional<std::string>> on_turn_start_requested(std::shared_ptr<CheckpointReactor> reactor,
                                                                    std::string thread_id, std::uint64_t sequence) {
  // Has to stand before the first await and the first return, so that every way out of this
  // coroutine passes its destructor.
  const BaselineDone baseline_done(reactor->runtime.turn_baselines, sequence);
  auto querying = query_checkpoint_context(reactor->runtime, thread_id);
  std::optional<CheckpointContext> context = co_await std::move(querying);
  if (!context) co_return std::nullopt;
  // A message that joins the running turn finds that turn's start already kept.
  bool turn_open = false;
  {
    // The lock is held for the lookup alone. It must be released before the next await, as the
    // coroutine would otherwise suspend while holding the mutex.
    std::lock_guard lock(reactor->active_turns_mutex);
    turn_open = reactor->active_turns.contains(thread_id);
  }
  // Everything the job needs is copied or computed here, because it runs on another pool and must
  // not reach into this coroutine's state.
  auto job = [workspace = context->workspace, ref = checkpoint_ref_name(thread_id, context->highest_turn_count),
              start_ref = turn_start_ref_name(thread_id, context->highest_turn_count + 1), turn_open] {
    // A workspace that is in no git repository simply has no checkpoints; this is not logged as a
    // failure.
    auto repo = locate_checkpoint_repo(workspace);
    if (!repo) return;
    std::optional<std::string> baseline;
    // An existing checkpoint is kept. It holds the state at the end of its turn, and capturing it
    // again now would mix in what the user has edited since.
    if (!resolve_checkpoint(workspace, ref)) {
      auto captured = capture_checkpoint(workspace, *repo, ref);
      if (captured) baseline = std::move(*captured);
      else log::debug(kReactorLogTarget, "baseline checkpoint skipped", {{"error", captured.error().detail}});
    }
    // Comes after the check above, so a message joining a running turn can still supply a missing
    // checkpoint but never moves the start of that turn. A moved start would hide the changes the
    // turn has made so far.
    if (turn_open) return;
    // The turn's start: the baseline just taken is the same state.
    std::optional<CheckpointGitError> failure;
    // `baseline` is set only when the checkpoint was captured a moment ago, and then the start ref
    // can share its commit. If the checkpoint existed already or its capture failed, the start
    // gets a capture of its own, which includes edits made between the turns.
    if (baseline) {
      if (auto pointed = point_checkpoint_ref(workspace, start_ref, *baseline); !pointed) failure = pointed.error();
    } else if (auto captured = capture_checkpoint(workspace, *repo, start_ref); !captured) {
      failure = captured.error();
    }
    if (failure) log::debug(kReactorLogTarget, "turn start checkpoint skipped", {{"error", failure->detail}});
  };
  auto running = run_git_task(std::move(job));
  auto done = co_await std::move(running);
  if (!done) co_return done.error();
  co_return std::nullopt;
}

// ---- turn end ----

struct CaptureOutcome {
  // Ready with an empty list also covers a capture that worked while its list of files could not
  // be made.
  c::OrchestrationCheckpointStatus status = c::OrchestrationCheckpointStatus::Ready;
  std::vector<c::OrchestrationCheckpointFile> files;
};

// Prefers the message the thread's latest turn has on record, provided it is the same turn.
// Otherwise the messages are searched from the newest back, skipping blank ones: after "Done." and
// then "   " in one turn, the first is chosen.
std::optional<c::MessageId> assistant_message_of(const c::OrchestrationThread& thread, const std::string& turn_id) {
  if (thread.latest_turn && thread.latest_turn->turn_id.view() == turn_id && thread.latest_turn->assistant_message_id)
    return thread.latest_turn->assistant_message_id;
  for (auto it = thread.messages.rbegin(); it != thread.messages.rend(); ++it) {
    if (it->role == c::OrchestrationMessageRole::Assistant && it->turn_id && it->turn_id->view() == turn_id &&
        !support::is_blank(it->text))
      return it->id;
  }
  return std::nullopt;
}

// Takes the running turn off the books, captures the workspace as the next checkpoint and
// dispatches the turn's summary. It returns quietly when no turn was running, the turn has a
// summary already, the thread or project is gone, or the workspace is outside git.
asio::awaitable<std::optional<std::string>> on_turn_end(std::shared_ptr<CheckpointReactor> reactor,
                                                        std::string thread_id) {
  std::string turn_id;
  {
    std::lock_guard lock(reactor->active_turns_mutex);
    auto it = reactor->active_turns.find(thread_id);
    // A session may report its end more than once, or become ready without having run; neither may
    // create a checkpoint.
    if (it == reactor->active_turns.end()) co_return std::nullopt;
    // Taking the id and erasing the entry under one lock claims the turn, so a second end report
    // finds nothing to do.
    turn_id = std::move(it->second);
    reactor->active_turns.erase(it);
  }
  // Both answers come from a single query and therefore describe the same state of the read model.
  struct Found {
    CheckpointContext context;
    bool summarised = false;
  };
  // The lambda refers to `thread_id` and `turn_id` in this coroutine's frame, which stays alive
  // because the query is awaited below.
  auto querying = async_run_read_model_query(
      reactor->runtime, [&thread_id, &turn_id](const c::OrchestrationReadModel& model) -> std::optional<Found> {
        auto context = context_of(model, thread_id);
        if (!context) return std::nullopt;
        Found found{std::move(*context), false};
        // The thread is certain to be found here, as `context_of` has just found it in the same
        // model.
        for (const auto& summary : core::find_thread(model, thread_id)->checkpoints)
          if (summary.turn_id.view() == turn_id) found.summarised = true;
        return found;
      });
  std::optional<Found> found = co_await std::move(querying);
  // A summary already on record is part of the highest count, so going on would give the same turn
  // a second number.
  if (!found || found->summarised) co_return std::nullopt;

  // Two finished turns make this the third, whose checkpoint is turn 3 and whose start was stored
  // as start 3 when the turn was requested.
  const std::uint64_t count = found->context.highest_turn_count + 1;
  const std::string to_ref = checkpoint_ref_name(thread_id, count);
  // The job has three outcomes: nothing when there is no repository, an outcome with status Error
  // when the capture failed, and Ready otherwise.
  auto job = [workspace = found->context.workspace, thread_id, count, to_ref]() -> std::optional<CaptureOutcome> {
    auto repo = locate_checkpoint_repo(workspace);
    if (!repo) return std::nullopt;
    CaptureOutcome outcome;
    // What the turn changed: from its own start, so edits made between turns are nobody's turn.
    auto captured = capture_turn_checkpoint(workspace, *repo, to_ref, turn_diff_base_ref(workspace, thread_id, count));
    // A failed capture is still reported as an outcome, so the turn gets its summary and uses up
    // its number; the turn after it counts on from there.
    if (!captured) {
      log::warn(kReactorLogTarget, "checkpoint capture failed", {{"error", captured.error().detail}});
      outcome.status = c::OrchestrationCheckpointStatus::Error;
      return outcome;
    }
    // The turn's files come from the two checkpoints alone; a missing baseline fails the diff and lists none.
    if (captured->files) outcome.files = std::move(*captured->files);
    return outcome;
  };
  auto running = run_git_task(std::move(job));
  auto captured = co_await std::move(running);
  // The outer error means the job threw, and its text goes back to the caller. The empty inner
  // value checked next means no repository, which ends the handling without a command.
  if (!captured) co_return captured.error();
  if (!*captured) co_return std::nullopt;
  // Taken once the git work is over and used for both the completion and the creation time, so the
  // two agree.
  const std::string completed_at = core::now_iso();

  // Asked only now, so that messages stored while git was running are seen too. If the thread has
  // gone in the meantime, the command carries no message.
  auto choosing = async_run_read_model_query(
      reactor->runtime, [&thread_id, &turn_id](const c::OrchestrationReadModel& model) -> std::optional<c::MessageId> {
        const c::OrchestrationThread* thread = core::find_thread(model, thread_id);
        return thread ? assistant_message_of(*thread, turn_id) : std::nullopt;
      });
  std::optional<c::MessageId> assistant_message = co_await std::move(choosing);

  c::ThreadTurnDiffCompleteCommand command{
      .command_id = c::CommandId::trusted(checkpoint_command_id("turn-diff", thread_id)),
      .thread_id = c::ThreadId::trusted(thread_id),
      .turn_id = c::TurnId::trusted(turn_id),
      .completed_at = completed_at,
      .checkpoint_ref = c::CheckpointRef::trusted(to_ref),
      .status = (*captured)->status,
      .files = std::move((*captured)->files),
      .assistant_message_id = std::move(assistant_message),
      .checkpoint_turn_count = count,
      .created_at = completed_at};
  auto dispatching = dispatch_reactor_command(reactor->runtime, std::move(command));
  co_return co_await std::move(dispatching);
}

// ---- revert ----

c::OrchestrationCommand revert_failed_command(const std::string& thread_id, std::uint64_t turn_count,
                                              std::string detail) {
  // One timestamp serves both the activity and the command that appends it.
  const std::string now = core::now_iso();
  // The requested turn count goes along with the reason, so a reader can tell which revert failed:
  // `{"detail":"thread not found","turnCount":2}`.
  support::Json payload = support::Json::object();
  payload["detail"] = std::move(detail);
  payload["turnCount"] = turn_count;
  c::OrchestrationThreadActivity activity{.id = c::EventId::trusted(support::new_uuid_v4()),
                                          .tone = c::OrchestrationThreadActivityTone::Error,
                                          .kind = std::string(kRevertFailedKind),
                                          .summary = std::string(kRevertFailedSummary),
                                          .payload = c::make_json_value(std::move(payload)),
                                          .turn_id = std::nullopt,
                                          .sequence = std::nullopt,
                                          .created_at = now};
  return c::ThreadActivityAppendCommand{
      .command_id = c::CommandId::trusted(checkpoint_command_id("revert-failed", thread_id)),
      .thread_id = c::ThreadId::trusted(thread_id),
      .activity = std::move(activity),
      .created_at = now};
}

// Restores the files first and then reports what happened, either as a completed revert or as an
// error activity on the thread.
asio::awaitable<std::optional<std::string>> on_revert_requested(std::shared_ptr<CheckpointReactor> reactor,
                                                                std::string thread_id, std::uint64_t turn_count) {
  auto querying = query_checkpoint_context(reactor->runtime, thread_id);
  std::optional<CheckpointContext> context = co_await std::move(querying);
  // A request that nothing can carry out still gets an answer the user sees, where the thread remains.
  if (!context) {
    auto dispatching =
        dispatch_reactor_command(reactor->runtime, revert_failed_command(thread_id, turn_count, std::string(kThreadNotFound)));
    co_return co_await std::move(dispatching);
  }
  auto job = [workspace = context->workspace, ref = checkpoint_ref_name(thread_id, turn_count)] {
    return restore_checkpoint(workspace, ref);
  };
  auto running = run_git_task(std::move(job));
  auto restored = co_await std::move(running);
  // Covers a job that threw. A restore that ran and was refused is the inner error, handled below.
  if (!restored) co_return restored.error();
  // The revert is announced as complete only after the workspace has been restored. Later turns
  // then count from the lower number: after going back to 0, the next turn is number 1 again.
  c::OrchestrationCommand command =
      *restored ? c::OrchestrationCommand(c::ThreadRevertCompleteCommand{
                      .command_id = c::CommandId::trusted(checkpoint_command_id("revert", thread_id)),
                      .thread_id = c::ThreadId::trusted(thread_id),
                      .turn_count = turn_count,
                      .created_at = core::now_iso()})
                : revert_failed_command(thread_id, turn_count, restored->error().detail);
  auto dispatching = dispatch_reactor_command(reactor->runtime, std::move(command));
  co_return co_await std::move(dispatching);
}

// ---- thread deleted ----

asio::awaitable<std::optional<std::string>> on_thread_deleted(std::shared_ptr<CheckpointReactor> reactor,
                                                              std::string thread_id) {
  auto querying = query_checkpoint_context(reactor->runtime, thread_id);
  std::optional<CheckpointContext> context = co_await std::move(querying);
  // Without a context the workspace is unknown, so there is no place to delete refs from.
  if (!context) co_return std::nullopt;
  std::vector<std::string> refs;
  // Builds the names from the count rather than asking git. For a highest count of 3 these are
  // turns 0 to 3 and starts 1 to 4. Start 4 is there if another turn was requested but never
  // finished, so the list may name refs that don't exist.
  for (std::uint64_t n = 0; n <= context->highest_turn_count; ++n) refs.push_back(checkpoint_ref_name(thread_id, n));
  for (std::uint64_t n = 1; n <= context->highest_turn_count + 1; ++n) refs.push_back(turn_start_ref_name(thread_id, n));
  auto job = [workspace = context->workspace, refs = std::move(refs)] { delete_checkpoint_refs(workspace, refs); };
  auto running = run_git_task(std::move(job));
  auto done = co_await std::move(running);
  if (!done) co_return done.error();
  co_return std::nullopt;
}

// ---- the loop ----

bool concerns_checkpoints(const c::OrchestrationEvent& event) {
  // Must match the branches of `handle_checkpoint_event`: an event type left out here never
  // reaches its handler through the loop.
  return event.aggregate_kind == c::OrchestrationAggregateKind::Thread &&
         (std::holds_alternative<c::ThreadTurnStartRequested>(event.body) ||
          std::holds_alternative<c::ThreadSessionSet>(event.body) ||
          std::holds_alternative<c::ThreadCheckpointRevertRequested>(event.body) ||
          std::holds_alternative<c::ThreadDeleted>(event.body));
}

// Hands one event to its thread's lane unless it was handed on already (the log's read-back after a lag and
// the broadcast can both deliver it).
void handle_in_order(const std::shared_ptr<CheckpointReactor>& reactor, StoredEvent event, std::uint64_t& dispatched) {
  // Relies on events arriving in rising sequence. If the log has delivered up to 14, a broadcast
  // copy of 14 is dropped and 15 goes through.
  if (!event || event->sequence <= dispatched) return;
  // Counts handing over, not finishing. This is the caller's own counter, which is also where the
  // next read of the log begins.
  dispatched = event->sequence;
  if (!concerns_checkpoints(*event)) {
    // The lanes hear about events without work too, so that the sequence they report as handled
    // can move past them.
    reactor->lanes->skip(event->sequence);
    return;
  }
  std::string thread = event->aggregate_id;
  // The closure holds the reactor and the event by shared pointer, which keeps both alive while
  // the job waits its turn in the lane.
  reactor->lanes->post(std::move(thread), event->sequence, [reactor, event]() -> asio::awaitable<void> {
    auto handling = handle_checkpoint_event(reactor, event);
    std::optional<std::string> failure = co_await std::move(handling);
    // A failure ends with this line in the log; the event is not handed on again.
    if (failure) log::warn(kReactorLogTarget, "checkpoint reactor", {{"error", *failure}});
  });
}

// Reads the log page by page from the last event handed on. `last_handled` is a reference that
// `handle_in_order` raises, and this is what makes the next page start further along.
asio::awaitable<void> catch_up(const std::shared_ptr<CheckpointReactor>& reactor, std::uint64_t& last_handled) {
  for (;;) {
    auto fetching = async_fetch_events_after(reactor->runtime, static_cast<std::int64_t>(last_handled), kCatchUpPage);
    auto page = co_await std::move(fetching);
    if (!page) {
      log::warn(kReactorLogTarget, "could not read the events the checkpoint reactor missed",
                {{"error", store::store_error_display(page.error())}});
      co_return;
    }
    // Only an empty page ends the loop, not a short one, so events stored during the catch-up are
    // read as well. The new receiver may bring them again, and `handle_in_order` drops those.
    if (page->empty()) co_return;
    for (auto& event : *page)
      handle_in_order(reactor, std::make_shared<const c::OrchestrationEvent>(std::move(event)), last_handled);
  }
}

}  // namespace

// The fresh uuid keeps apart two commands of the same kind for one thread, such as two reverts.
std::string checkpoint_command_id(std::string_view kind, std::string_view thread_id) {
  std::string id = "checkpoint:";
  id += kind;
  id += ':';
  id += thread_id;
  id += ':';
  id += support::new_uuid_v4();
  return id;
}

// The result is not ready to handle broadcasts yet: `spawn_checkpoint_reactor` sets
// `subscribed_after`, and `run_checkpoint_reactor` makes the lanes.
std::shared_ptr<CheckpointReactor> new_checkpoint_reactor(ServerRuntime runtime) {
  auto reactor = std::make_shared<CheckpointReactor>();
  reactor->runtime = std::move(runtime);
  return reactor;
}

// Takes the thread id by value, so that it lives in the coroutine's frame and the lambda's
// reference to it holds until the query is done.
asio::awaitable<std::optional<CheckpointContext>> query_checkpoint_context(ServerRuntime runtime, std::string thread_id) {
  auto querying = async_run_read_model_query(std::move(runtime), [&thread_id](const c::OrchestrationReadModel& model) {
    return context_of(model, thread_id);
  });
  co_return co_await std::move(querying);
}

// Picks the handler by the event's type and ignores the rest. `p` points into the event's body;
// `event` is a parameter owned by this coroutine, so the pointer stays valid across the awaits.
asio::awaitable<std::optional<std::string>> handle_checkpoint_event(std::shared_ptr<CheckpointReactor> reactor,
                                                                    StoredEvent event) {
  if (!event) co_return std::nullopt;
  if (const auto* p = std::get_if<c::ThreadTurnStartRequested>(&event->body)) {
    // The sequence goes along because the baseline is reported as done under the number of the
    // event that requested it.
    auto handling = on_turn_start_requested(std::move(reactor), p->thread_id.str(), event->sequence);
    co_return co_await std::move(handling);
  }
  if (const auto* p = std::get_if<c::ThreadSessionSet>(&event->body)) {
    const auto status = p->session.status;
    if (status == c::OrchestrationSessionStatus::Running) {
      // A running report without a turn id leaves an entry made earlier as it is.
      if (p->session.active_turn_id) {
        std::lock_guard lock(reactor->active_turns_mutex);
        // The latest report wins: another turn id for the same thread replaces the one before.
        reactor->active_turns[p->thread_id.str()] = p->session.active_turn_id->str();
      }
      co_return std::nullopt;
    }
    // Just these three statuses end a turn. With others the turn stays on record as active.
    if (status == c::OrchestrationSessionStatus::Ready || status == c::OrchestrationSessionStatus::Interrupted ||
        status == c::OrchestrationSessionStatus::Error) {
      auto handling = on_turn_end(std::move(reactor), p->thread_id.str());
      co_return co_await std::move(handling);
    }
    co_return std::nullopt;
  }
  if (const auto* p = std::get_if<c::ThreadCheckpointRevertRequested>(&event->body)) {
    auto handling = on_revert_requested(std::move(reactor), p->thread_id.str(), p->turn_count);
    co_return co_await std::move(handling);
  }
  if (const auto* p = std::get_if<c::ThreadDeleted>(&event->body)) {
    auto handling = on_thread_deleted(std::move(reactor), p->thread_id.str());
    co_return co_await std::move(handling);
  }
  co_return std::nullopt;
}

asio::awaitable<void> run_checkpoint_reactor(std::shared_ptr<CheckpointReactor> reactor,
                                             EventBroadcast::Receiver receiver) {
  // Differs from the reactor's field of the same name: this one moves when an event is handed to a
  // lane, the field when the lanes have finished everything up to a sequence.
  std::uint64_t last_handled = reactor->subscribed_after;  // the last event handed to a lane
  reactor->last_handled.store(last_handled);
  auto executor = co_await asio::this_coro::executor;
  // The callback holds a weak pointer because the reactor owns the lanes; a shared one would close
  // a circle that keeps both alive.
  reactor->lanes = support::async::KeyedLanes::create(
      executor, [weak = std::weak_ptr<CheckpointReactor>(reactor)](std::uint64_t through) {
        if (auto alive = weak.lock()) alive->last_handled.store(through);
      });
  // Events up to the subscription are not this reactor's work, so the lanes start counting behind
  // them.
  reactor->lanes->skip(last_handled);
  for (;;) {
    auto receiving = async_recv<StoredEvent>(receiver);
    RecvResult<StoredEvent> next = co_await std::move(receiving);
    if (auto* event = std::get_if<StoredEvent>(&next)) {
      handle_in_order(reactor, std::move(*event), last_handled);
    } else if (const auto* lagged = std::get_if<Lagged>(&next)) {
      log::warn(kReactorLogTarget, "checkpoint reactor lagged", {{"skipped", lagged->count}});
      // A fresh receiver, subscribed under the engine lock (events go out on the broadcast under it), starts
      // right after the log's last event; the log is then read from the last handled event to its end. The
      // old receiver would report further lags for everything that arrived during the catch-up.
      auto resubscribing = reactor->runtime.engine->co_with(
          [&reactor](CommandEngine&) { return reactor->runtime.event_broadcast->subscribe(); });
      // The new receiver has to be in place before the log is read. In the other order, an event
      // stored between the two steps would be in neither; this way it may be in both, and the
      // duplicate is dropped by its sequence.
      receiver = co_await std::move(resubscribing);
      auto catching = catch_up(reactor, last_handled);
      co_await std::move(catching);
    } else if (std::holds_alternative<Closed>(next)) {
      // No new events can come, but the lanes may still hold work, which is finished before the
      // task ends.
      auto draining = reactor->lanes->drain();
      co_await std::move(draining);
      co_return;
    }
  }
}

support::async::TaskHandle spawn_checkpoint_reactor(asio::any_io_executor executor, std::shared_ptr<CheckpointReactor> reactor) {
  // Events go out on the broadcast under the engine lock, so under the same lock the log's last sequence is
  // exactly the one before the receiver's first event.
  auto receiver = reactor->runtime.engine->with([&](CommandEngine& engine) {
    // Reading the last sequence, announcing the baselines and subscribing belong in one locked
    // section. An event stored between them would otherwise be counted as old and yet not be
    // received, or the other way round.
    reactor->subscribed_after = engine.read_model.snapshot_sequence;
    if (reactor->runtime.turn_baselines) reactor->runtime.turn_baselines->serve_after(reactor->subscribed_after);
    return reactor->runtime.event_broadcast->subscribe();
  });
  // The closure owns the reactor and the receiver until it starts, and is mutable so that it can
  // move them on into the loop.
  auto body = [reactor = std::move(reactor), receiver = std::move(receiver)]() mutable -> asio::awaitable<void> {
    auto running = run_checkpoint_reactor(std::move(reactor), std::move(receiver));
    co_await std::move(running);
  };
  // The strand keeps the loop's own steps from running at the same time on an executor with
  // several threads. Git work is not held to it, as it runs on the child-process pool.
  return support::async::TaskHandle::spawn(asio::make_strand(executor), std::move(body));
}

}  // namespace kavri::server::checkpoint
