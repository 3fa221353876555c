// server.updateServer and server.updateServerWithProgress. The update runs on the blocking pool, one at a
// time per process; after an installation the process stops half a second later, through the program's
// own stop path, and `kavri serve` then starts the installed program in its place (installed_program).
// When the feed offers nothing newer, nothing is installed and the call is refused: the answer "respawn"
// promises a restart into a new program.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kavri/host/update.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/server/methods/streams/stream_hooks.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/json.hpp"

namespace kavri::host {

struct SelfUpdateSetup {
  ReleaseTrust trust;
  std::string current_version;
  // The feed's base address when KAVRICODE_RELEASE_FEED_URL (read at each call) is unset or empty.
  std::string feed_base_url;
  FetchLimits limits;
  // Empty: the running program's own file (tests name a copy).
  std::filesystem::path program_path;
  // The program's names in the release archive: the server's, or the desktop program's where the server runs
  // inside it (the desktop then replaces its own file).
  std::vector<std::string> program_names = server_program_names();
  std::chrono::milliseconds exit_delay{500};
  // How the process ends after an installation; by default SIGTERM to itself, which `kavri serve` answers by
  // closing its listener and removing its runtime file.
  std::function<void()> end_process;
};

// The answer {"targetVersion": the installed version, "method": "respawn"} or the RPC error (`rejected`
// "kavri {version} is the newest release; nothing was installed" when the feed offers nothing newer).
support::async::Awaitable<server::methods::MethodResult> update_server(support::Json params,
                                                                      std::shared_ptr<const SelfUpdateSetup> setup);

// "downloading", then the answer's "installing" and "complete" items, or the error item.
support::async::Awaitable<void> run_update_server_with_progress(support::Json params,
                                                                std::shared_ptr<const SelfUpdateSetup> setup,
                                                                server::streams::StreamSink sink);

// The program an installation of this process put in place, once it has scheduled the stop: the program
// that stops then starts it in its own place. None until then.
std::optional<std::filesystem::path> installed_program();

// Serves both methods on `state`; server.updateProvider keeps going to the hook that served it before.
void install_self_update(server::AppState& state, SelfUpdateSetup setup);

}  // namespace kavri::host
