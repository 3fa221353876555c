/*
 * Decides when a settings sync pass runs; the pass itself lives elsewhere. A saved settings file
 * runs one on the calling thread and gets a status back, a trigger posts one to the blocking pool,
 * and the periodic loop runs one per cycle. Triggers are held apart by a guard time, measured from
 * the last pass start and the last accepted trigger. A settings version reported by the account
 * pool becomes a trigger when it differs from the recorded one.
 */
#include "kavri/server/claude_config/sync_triggers.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include <mutex>
#include <string>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/qlix/context.hpp"
#include "kavri/server/runtime/runtime_hooks.hpp"
#include "kavri/server/claude_config/statusline.hpp"
#include "kavri/server/claude_config/sync_state.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/process/default_timers.hpp"

namespace kavri::server::claude_config {

namespace {

// Guards last_triggered, and makes checking and claiming the trigger slot one step.
std::mutex trigger_mutex;
std::optional<support::process::TimerSource::Instant> last_triggered;

}  // namespace

// Blocks until the pass is over, so the answer describes this very save. None means the gate found
// the settings hook managed; other results carry a status and a detail, and "pushed" adds the
// version.
std::optional<support::Json> sync_after_settings_saved(const SyncEnvironment& env) {
  const SyncGate gate = check_sync_gate(env);
  if (std::holds_alternative<SyncGateHookManaged>(gate)) return std::nullopt;
  auto status = [](std::string_view name, std::string detail) {
    return support::Json{{"detail", std::move(detail)}, {"status", std::string(name)}};
  };
  if (const auto* skip = std::get_if<SyncGateSkip>(&gate)) return status("skipped", skip->reason);
  const SyncPassOutcome outcome = run_claude_sync_pass("settings saved", env);
  if (std::holds_alternative<SyncSkipped>(outcome)) return status("skipped", "a sync is already running");
  if (const auto* failed = std::get_if<SyncFailed>(&outcome)) return status("failed", failed->message);
  const auto& report = std::get<SyncReport>(outcome);
  // Only a pull that applied something counts as a lost change; the remaining reports fall through
  // to "pushed".
  if (report.action == SyncAction::Pull && !report.applied.empty()) {
    // the service's newer copy replaced the file the user just saved: the change did not reach the service
    return status("failed", "the account service's newer settings (v" + std::to_string(report.version) +
                                ") replaced this change");
  }
  support::Json pushed = status("pushed", "synced to QLIX as v" + std::to_string(report.version));
  pushed["version"] = report.version;
  return pushed;
}

void trigger_claude_sync(std::string_view reason) {
  SyncEnvironment env = sync_environment();
  if (!std::holds_alternative<SyncGateRun>(check_sync_gate(env))) return;
  const auto now = support::process::default_timers().now();
  {
    std::lock_guard lock(trigger_mutex);
    // The time is read before the lock is taken, so another thread may have stored a later instant
    // meanwhile. That counts as recent too, instead of giving a negative gap.
    auto recent = [&](std::optional<support::process::TimerSource::Instant> at) {
      return at && (now < *at || now - *at < kTriggerGuard);
    };
    if (recent(last_sync_pass_start()) || recent(last_triggered)) return;
    // claimed here, before the pass starts on the pool: a second trigger right after this one starts nothing
    last_triggered = now;
  }
  // The task outlives this call, so it owns a copy of the reason text and the environment.
  boost::asio::post(support::async::blocking_pool(), [reason = std::string(reason), env = std::move(env)] {
    (void)run_claude_sync_pass(reason, env);
  });
}

// Clears both instants the guard looks at; with either left, the next trigger could still be held
// back.
void reset_sync_triggers() {
  std::lock_guard lock(trigger_mutex);
  last_triggered.reset();
  forget_last_sync_pass();
}

void check_settings_version_moved(std::uint64_t version) {
  const SyncEnvironment env = sync_environment();
  auto dir = env.state_dir ? env.state_dir() : process_state_dir();
  if (!dir) return;
  // Any difference counts, lower or higher. A missing or invalid state file reads as version 0, so
  // a nonzero version then asks for a sync.
  if (read_sync_state(*dir / kSyncStateFile).version != version) trigger_claude_sync("the server's settings version moved");
}

// The status line is checked after the pass, and not at all in a cycle whose pass throws.
void periodic_sync_task() {
  (void)run_claude_sync_pass("periodic");
  check_statusline_update();
}

boost::asio::awaitable<void> periodic_sync_loop() {
  const auto& timers = support::process::default_timers();
  auto first = timers.sleep_for(kFirstSyncDelay);
  co_await std::move(first);
  // The gap starts when a cycle has ended, so a slow pass delays the next one and the loop's own
  // cycles never overlap.
  for (;;) {
    // Covers the cycle alone: an exception from one of the waits leaves the loop and ends it.
    try {
      auto cycle = support::async::run_blocking([] { periodic_sync_task(); });
      co_await std::move(cycle);
    } catch (const std::exception&) {
      // a cycle that ended abnormally is not the loop's end
    }
    auto gap = timers.sleep_for(kSyncCycleGap);
    co_await std::move(gap);
  }
}

namespace {

// The account pool's reading of the active account reports the service's settings version here.
class MovedVersionCheck final : public qlix::SettingsVersionCheck {
 public:
  void check_settings_version_moved(std::uint64_t version) const override {
    // The qualified name is needed: unqualified, it would find this member and call itself without
    // end.
    claude_config::check_settings_version_moved(version);
  }
};

}  // namespace

void spawn_claude_sync(boost::asio::any_io_executor executor) {
  // Installed before the loop is started, so version reports can trigger a sync during the loop's
  // first delay.
  qlix::install_settings_version_check(std::make_shared<const MovedVersionCheck>());
  boost::asio::co_spawn(std::move(executor), periodic_sync_loop(), boost::asio::detached);
}

}  // namespace kavri::server::claude_config

namespace kavri::server {

void RuntimeHooks::trigger_claude_sync(std::string_view reason) { claude_config::trigger_claude_sync(reason); }

}  // namespace kavri::server
