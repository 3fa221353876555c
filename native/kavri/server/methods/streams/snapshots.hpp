// The two views of the read model that start the orchestration streams: the shell snapshot (every live
// project and thread, each thread with its background liveness) and one whole thread. Both copy what they
// need under the engine lock and never change the read model; the HTTP shell snapshot route serves the
// same shell snapshot.
#pragma once

#include <optional>
#include <string>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/contracts/orchestration/shell.hpp"
#include "kavri/server/runtime/runtime.hpp"

namespace kavri::server::streams {

// The liveness a thread row shows: "working", "monitoring", or null when nothing runs in the background.
support::Tristate<contracts::BackgroundLiveness> shell_liveness(std::optional<BackgroundLiveness> liveness);

// Live projects and threads (only the archived threads when `archived_only`) under one hold of the engine
// lock; then, with the lock released, each thread's background liveness, one thread after another.
support::async::Awaitable<contracts::OrchestrationShellSnapshot> build_shell_snapshot(ServerRuntime runtime,
                                                                                  bool archived_only);
// The same for callers that may block their thread (the HTTP routes run on the blocking pool).
contracts::OrchestrationShellSnapshot build_shell_snapshot_blocking(const ServerRuntime& runtime, bool archived_only);

// A copy of the first thread whose id is `thread_id` byte for byte (a deleted one included), with the read
// model's sequence; none when the read model has no such thread.
support::async::Awaitable<std::optional<contracts::OrchestrationThreadDetailSnapshot>> build_thread_detail_snapshot(
    ServerRuntime runtime, std::string thread_id);

}  // namespace kavri::server::streams
