#include "kavri/server/runtime/runtime.hpp"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <variant>

#include "kavri/core/decide/decide.hpp"
#include "kavri/core/projection/apply.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/server/qlix/runtime_hooks.hpp"
#include "kavri/server/checkpoint/turn_baselines.hpp"
#include "kavri/server/runtime/identity.hpp"
#include "kavri/server/runtime/post_commit.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/store/engine/command_target.hpp"
#include "kavri/store/store/append.hpp"
#include "kavri/store/store/event_pages.hpp"
#include "kavri/store/store/maintenance.hpp"
#include "kavri/store/store/reads.hpp"
#include "kavri/store/store/rows.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/log.hpp"

namespace kavri::server {

namespace asio = boost::asio;

namespace {

using contracts::OrchestrationCommand;
using store::EngineError;

constexpr std::string_view kLogTarget = "kavri_server::runtime";

// Steps under the engine lock up to the commit: receipt check, decision, receipt or append, fold.
DispatchResult decide_and_store(CommandEngine& engine, const OrchestrationCommand& command,
                                contracts::OrchestrationActorKind actor) {
  const store::CommandTarget target = store::command_target(command);
  const auto command_id = contracts::CommandId::trusted(target.command_id);

  auto receipt = store::read_command_receipt(engine.store, command_id);
  if (!receipt) return std::unexpected(EngineError(std::move(receipt.error())));
  if (*receipt) {
    const store::CommandReceipt& r = **receipt;
    if (r.aggregate_kind != target.aggregate_kind || r.aggregate_id != target.aggregate_id)
      return std::unexpected(EngineError(store::EngineCommandIdReused{
          target.command_id, r.aggregate_kind, r.aggregate_id, target.aggregate_kind, target.aggregate_id}));
    if (r.status == store::OrchestrationCommandReceiptStatus::Rejected)
      return std::unexpected(EngineError(store::EnginePreviouslyRejected{
          target.command_id, r.error.value_or(std::string(store::kPreviouslyRejectedFallback))}));
    return DispatchOutcome{{}, r.result_sequence};
  }

  core::Decision decision = core::decide_command(engine.read_model, command, actor);
  if (!decision) {
    const core::CommandInvariantError& refusal = decision.error();
    store::CommandReceipt rejected{
        .command_id = command_id,
        .aggregate_kind = target.aggregate_kind,
        .aggregate_id = target.aggregate_id,
        .accepted_at = core::now_iso(),
        .result_sequence = static_cast<std::int64_t>(engine.read_model.snapshot_sequence),
        .status = store::OrchestrationCommandReceiptStatus::Rejected,
        .error = refusal.to_string(),
    };
    if (auto written = store::upsert_command_receipt(engine.store.db(), rejected); !written)
      return std::unexpected(EngineError(std::move(written.error())));
    return std::unexpected(EngineError(store::EngineInvariant{refusal.command_type, refusal.detail}));
  }
  if (decision->empty()) return std::unexpected(EngineError(store::EngineNoEvents{}));

  auto stored = store::append_events(engine.store, std::move(*decision), command_id);
  if (!stored) return std::unexpected(EngineError(std::move(stored.error())));
  if (stored->empty()) return std::unexpected(EngineError(store::EngineNoEvents{}));
  for (const auto& event : *stored) core::apply_event_to_read_model(engine.read_model, event);
  const auto last = static_cast<std::int64_t>(stored->back().sequence);
  return DispatchOutcome{std::move(*stored), last};
}

// The dispatch body is shared by the blocking and the coroutine entry points: commit_command, the
// liveness change, then publish_committed, all under the engine lock. The two differ only in how they
// wait for the engine and liveness locks.
struct CommittedCommand {
  DispatchResult result;
  std::vector<SessionPinUpdate> follow_ups;
  std::optional<LivenessChange> liveness;
};

CommittedCommand commit_command(CommandEngine& engine, const ServerRuntime& runtime, const OrchestrationCommand& command,
                                contracts::OrchestrationActorKind actor) {
  CommittedCommand committed{decide_and_store(engine, command, actor), {}, std::nullopt};
  // Failures and repeats stop here. A repeated command id does not touch the liveness either: its task
  // report was counted the first time, and counting it again could revive a task reported finished since.
  if (!committed.result || committed.result->stored_events.empty()) return committed;
  run_post_commit_effects(engine, *runtime.hooks, *runtime.usage, committed.result->stored_events, committed.follow_ups);
  committed.liveness = liveness_change_of(command, LivenessClock::now());
  return committed;
}

// Wakes the event streams once the engine lock is let go, when the command stored events: the events
// are broadcast under the lock, in their order, but waking every subscriber there (one hand-over per
// stream) would hold up the next command and this one's answer with it.
struct WakeStreamsAfter {
  EventBroadcast* broadcast;
  bool sent = false;
  ~WakeStreamsAfter() {
    if (sent) broadcast->wake();
  }
};

DispatchResult publish_committed(const ServerRuntime& runtime, CommittedCommand committed, WakeStreamsAfter& wake) {
  for (auto& pin : committed.follow_ups) runtime.hooks->update_session_pin(std::move(pin));
  if (committed.result)
    for (const auto& event : committed.result->stored_events) {
      runtime.event_broadcast->send_unwoken(std::make_shared<const contracts::OrchestrationEvent>(event));
      wake.sent = true;
    }
  return std::move(committed.result);
}

}  // namespace

DispatchResult dispatch_command(const ServerRuntime& runtime, const OrchestrationCommand& command,
                                contracts::OrchestrationActorKind actor) {
  WakeStreamsAfter wake{runtime.event_broadcast.get()};
  return runtime.engine->with([&](CommandEngine& engine) -> DispatchResult {
    CommittedCommand committed = commit_command(engine, runtime, command, actor);
    if (committed.liveness) {
      std::lock_guard lock(runtime.liveness->lock);
      apply_liveness_change(runtime.liveness->threads, *committed.liveness);
    }
    return publish_committed(runtime, std::move(committed), wake);
  });
}

asio::awaitable<DispatchResult> async_dispatch_command(ServerRuntime runtime, OrchestrationCommand command,
                                                       contracts::OrchestrationActorKind actor) {
  WakeStreamsAfter wake{runtime.event_broadcast.get()};
  auto body = [&](CommandEngine& engine) -> asio::awaitable<DispatchResult> {
    CommittedCommand committed = commit_command(engine, runtime, command, actor);
    if (committed.liveness) {
      std::unique_lock<FifoLock> held = co_await co_lock(runtime.liveness->lock);
      apply_liveness_change(runtime.liveness->threads, *committed.liveness);
    }
    co_return publish_committed(runtime, std::move(committed), wake);
  };
  auto locked = runtime.engine->co_with(std::move(body));
  co_return co_await std::move(locked);
}

namespace {

// The read model folded from the whole log.
store::StoreResult<contracts::OrchestrationReadModel> fold_event_log(store::EventStore& store, const ReplayOptions& options) {
  contracts::OrchestrationReadModel model = core::make_empty_read_model();
  {
    // Pages are decoded on other threads while this one folds them, in log order.
    store::EventPagePipeline pages(store, 0, options.page_size,
                                   options.decoders.value_or(store::EventPagePipeline::default_decoders()));
    std::vector<contracts::OrchestrationEvent> page;  // one buffer for every page
    for (;;) {
      auto read = pages.next(page);
      if (!read) return std::unexpected(std::move(read.error()));
      if (options.on_page) options.on_page(page.size());
      if (page.empty()) break;
      for (auto& event : page) core::apply_event_to_read_model(model, std::move(event));
    }
  }
#if defined(__GLIBC__)
  // The decoder threads allocated the pages in arenas of their own, and the pages' memory, freed only
  // now, lies among the texts the model took over; the whole free pages go back to the system.
  ::malloc_trim(0);
#endif
  return model;
}

}  // namespace

asio::awaitable<void> async_run_start_maintenance(ServerRuntime runtime) {
  auto body = [](CommandEngine& engine) -> asio::awaitable<void> {
    auto maintaining = support::async::run_blocking([&engine] { run_start_maintenance(engine); });
    co_await std::move(maintaining);
  };
  auto locked = runtime.engine->co_with(std::move(body));
  co_await std::move(locked);
}

store::StoreResult<ServerRuntime> replay_read_model(store::EventStore store, const ReplayOptions& options) {
  auto folded = fold_event_log(store, options);
  if (!folded) return std::unexpected(std::move(folded.error()));  // the store closes as it goes out of scope
  contracts::OrchestrationReadModel model = std::move(*folded);
  ServerRuntime runtime;
  runtime.engine = std::make_shared<Locked<CommandEngine>>(CommandEngine{std::move(model), std::move(store)});
  runtime.event_broadcast = std::make_shared<EventBroadcast>(kEventBroadcastCapacity);
  runtime.turn_baselines = std::make_shared<checkpoint::TurnBaselines>();
  return runtime;
}

namespace {

// The event log is readable by its owner only. SQLite gives its -wal and -shm files the mode of the
// database file, so a database created 0600 keeps them 0600 too; files left wider by older builds are
// tightened.
void make_store_files_private(const std::filesystem::path& db) {
  const int fd = ::open(db.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string path = db.string() + suffix;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0077) != 0)
      ::chmod(path.c_str(), 0600);
  }
}

}  // namespace

support::Result<ServerRuntime> open_server_runtime(const std::filesystem::path& state_dir,
                                                   const ReplayOptions& options) {
  make_store_files_private(store_path(state_dir));
  auto opened = store::open_store(store_path(state_dir).string());
  if (!opened) return std::unexpected(store::to_error(opened.error()).context("opening state database"));

  const auto began = std::chrono::steady_clock::now();
  std::int64_t events = 0;
  ReplayOptions counted = options;
  counted.on_page = [&](std::size_t size) {
    events += static_cast<std::int64_t>(size);
    if (options.on_page) options.on_page(size);
  };
  auto runtime = replay_read_model(std::move(*opened), counted);
  if (!runtime) return std::unexpected(store::to_error(runtime.error()).context("replaying event log"));
  runtime->hooks = qlix::make_qlix_runtime_hooks();
  // Start-up time on a large log goes here; the figures tell which part to look at.
  auto ms = [](auto from, auto to) { return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count(); };
  support::log::info(kLogTarget, "replayed the event log",
                     {{"events", events}, {"replay_ms", ms(began, std::chrono::steady_clock::now())}});
  return std::move(*runtime);
}

void run_start_maintenance(CommandEngine& engine) {
  const auto began = std::chrono::steady_clock::now();
  // After the first start the pass visits only the threads with rows since the last pass.
  auto scope = store::maintenance_scope(engine.store);
  if (!scope) {
    support::log::warn(kLogTarget, "store maintenance skipped", {{"error", store::store_error_display(scope.error())}});
    return;
  }
  const store::MaintenanceReport report = store::run_store_maintenance(engine.store, *scope);
  const auto maintained = std::chrono::steady_clock::now();
  // The tool-row rewrite gave surviving rows new activity ids and dropped the rows they stand for, which
  // the read model still holds as they were: it is folded again from the log as it is now, so that it
  // holds what a restart would. Compaction needs nothing of the kind (a replay of what it leaves gives
  // the same read model), and the rewrite runs once in a store's life.
  bool refolded = false;
  if (report.rewrite_ran && !engine.read_model.threads.empty()) {
    if (auto folded = fold_event_log(engine.store, {})) {
      engine.read_model = std::move(*folded);
      refolded = true;
    } else {
      support::log::warn(kLogTarget, "could not read the log back after its tool rows were rewritten",
                         {{"error", store::store_error_display(folded.error())}});
    }
  }
  auto ms = [](auto from, auto to) { return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count(); };
  support::log::info(kLogTarget, "maintained the event log",
                     {{"maintenance_ms", ms(began, maintained)},
                      {"refold_ms", refolded ? ms(maintained, std::chrono::steady_clock::now()) : 0},
                      {"rows", report.compacted_rows}});
}

std::uint64_t clamp_elapsed_seconds(std::int64_t from_ms, std::int64_t to_ms) {
  if (to_ms <= from_ms) return 0;
  // Unsigned subtraction cannot overflow where the signed one could for far-apart instants.
  return (static_cast<std::uint64_t>(to_ms) - static_cast<std::uint64_t>(from_ms)) / 1000;
}

}  // namespace kavri::server
