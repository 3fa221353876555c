// The one task per Codex session that turns what the app-server says into thread commands: it takes the
// messages already waiting (at most 256), maps them, coalesces the batch and dispatches it at once; when the
// app-server's output has closed it reports the exit into the thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/codex/client.hpp"
#include "kavri/codex/locked.hpp"
#include "kavri/provider/codex_mapper.hpp"
#include "kavri/server/runtime/runtime.hpp"

namespace kavri::provider {

inline constexpr std::size_t kMessageBatchLimit = 256;
inline constexpr codex::Duration kCodexExitWait = std::chrono::seconds(3);

support::async::Awaitable<void> run_codex_session_pump(std::string thread_id, codex::CodexEventReceiver events,
                                                    codex::SharedLocked<ProviderMapper> mapper,
                                                    server::ServerRuntime port,
                                                    codex::SharedLocked<codex::CodexClient> client,
                                                    std::shared_ptr<CodexMessageMapper> mapping);

}  // namespace kavri::provider
