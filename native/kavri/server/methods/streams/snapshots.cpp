#include "kavri/server/methods/streams/snapshots.hpp"

#include <utility>

#include "kavri/core/read_model/read_model.hpp"
#include "kavri/core/shell/shell_lists.hpp"
#include "kavri/server/runtime/runtime_async.hpp"

namespace kavri::server::streams {

namespace asio = boost::asio;

support::Tristate<contracts::BackgroundLiveness> shell_liveness(std::optional<BackgroundLiveness> liveness) {
  if (!liveness) return support::Tristate<contracts::BackgroundLiveness>::null();
  return *liveness == BackgroundLiveness::Working ? contracts::BackgroundLiveness::Working
                                                  : contracts::BackgroundLiveness::Monitoring;
}

asio::awaitable<contracts::OrchestrationShellSnapshot> build_shell_snapshot(ServerRuntime runtime,
                                                                           bool archived_only) {
  auto lists = [archived_only](const contracts::OrchestrationReadModel& model) {
    return core::build_shell_lists(model, archived_only);
  };
  contracts::OrchestrationShellSnapshot snapshot = co_await async_run_read_model_query(runtime, std::move(lists));
  for (auto& thread : snapshot.threads) {
    std::optional<BackgroundLiveness> liveness =
        co_await async_read_thread_liveness(runtime.liveness, thread.id.str());
    thread.background_liveness = shell_liveness(liveness);
  }
  co_return snapshot;
}

contracts::OrchestrationShellSnapshot build_shell_snapshot_blocking(const ServerRuntime& runtime, bool archived_only) {
  auto snapshot = runtime.engine->with(
      [&](const CommandEngine& engine) { return core::build_shell_lists(engine.read_model, archived_only); });
  for (auto& thread : snapshot.threads)
    thread.background_liveness = shell_liveness(read_thread_liveness(*runtime.liveness, thread.id.view()));
  return snapshot;
}

asio::awaitable<std::optional<contracts::OrchestrationThreadDetailSnapshot>> build_thread_detail_snapshot(
    ServerRuntime runtime, std::string thread_id) {
  auto copy = [&thread_id](const contracts::OrchestrationReadModel& model)
      -> std::optional<contracts::OrchestrationThreadDetailSnapshot> {
    const contracts::OrchestrationThread* thread = core::find_thread(model, thread_id);
    if (!thread) return std::nullopt;
    return contracts::OrchestrationThreadDetailSnapshot{model.snapshot_sequence, *thread, std::nullopt};
  };
  co_return co_await async_run_read_model_query(runtime, std::move(copy));
}

}  // namespace kavri::server::streams
