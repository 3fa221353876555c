// Starting `codex app-server` as a child process of its own process group, with piped standard streams,
// and wrapping it in a client whose readers are already running. The child dies with the handle.
#pragma once


#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/codex/client.hpp"
#include "kavri/codex/error.hpp"
#include "kavri/codex/launch.hpp"

namespace kavri::codex {

// Returns as soon as the process exists; the initialize handshake is the caller's. Only SpawnFailed.
CodexResult<CodexClient> spawn_codex_app_server(boost::asio::any_io_executor executor, const CodexLaunchConfig& config);

}  // namespace kavri::codex
