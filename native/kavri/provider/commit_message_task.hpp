// The commit-message writer that git.runStackedAction calls when the user typed no message: the writer's
// settings from settings.json, the staged changes, one one-shot Claude run under the commit schema, and
// the cleaned subject and body. Plugged into the server's method hooks when the reactor starts, since
// only a server that found a Claude CLI can write messages.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/support/process/timers.hpp"

namespace kavri::provider {

inline constexpr std::string_view kCommitWriterLogTarget = "kavri_server::gitactions";

// How the writer starts the Claude CLI.
struct CommitWriterLaunch {
  std::filesystem::path program;
  std::map<std::string, std::string> env;
  const support::process::TimerSource* timers = nullptr;  // none: default_timers()
};

// The message ("{subject}" or "{subject}\n\n{body}") for what is staged in `cwd` (of `paths` alone when
// some are named), or a short failure text. A failed or unusable Claude answer logs WARN "commit message
// generation failed" (error, cwd) before it is answered.
support::async::Awaitable<std::expected<std::string, std::string>> generate_commit_message(
    CommitWriterLaunch launch, std::filesystem::path settings_path, std::string cwd, std::vector<std::string> paths);

// Fills `write_commit_message` with generate_commit_message over the state's settings.json.
void add_commit_message_writer(server::methods::MethodHooks& hooks, CommitWriterLaunch launch);

}  // namespace kavri::provider
