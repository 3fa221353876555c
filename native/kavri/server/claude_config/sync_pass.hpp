// One pass of the Claude settings sync: compare the local configuration document and the status-line layout
// with the account service's copies, and push, pull or leave each, remembering the agreement in
// claude-settings-sync.json. Passes never overlap in the process; a pass that finds another running is
// skipped, not queued. Blocking (up to three requests of at most 20 s each): run it on the blocking pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kavri/server/claude_config/config_dir.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::claude_config {

// What the pass needs of the account pool's link on this machine.
struct SyncLink {
  std::string server;  // the service's base address; paths are appended as they are
  std::string token;
  std::optional<std::string> machine_id;
};

// Where a pass finds its inputs; empty members read the process (the link through the account pool).
struct SyncEnvironment {
  std::function<std::optional<SyncLink>()> load_link;
  // The account-switching tool's own state file.
  std::function<std::optional<std::filesystem::path>()> tool_state_file;
  std::function<std::optional<std::filesystem::path>()> state_dir;
  GetEnv getenv;
};

// The environment passes of this process use: the account pool's link and the tool's state file until a
// test replaces it (an empty environment is an unlinked machine).
void set_sync_environment(SyncEnvironment environment);
SyncEnvironment sync_environment();

enum class SyncAction : unsigned char { Nothing, Seed, Push, Pull };
std::string_view sync_action_text(SyncAction action);

struct SyncReport {
  std::vector<std::string> applied;
  std::uint64_t version = 0;
  SyncAction action = SyncAction::Nothing;
};

struct SyncSkipped {};
struct SyncFailed {
  std::string message;
};
using SyncPassOutcome = std::variant<SyncSkipped, SyncFailed, SyncReport>;

struct SyncGateRun {};
struct SyncGateHookManaged {};
struct SyncGateSkip {
  std::string reason;
};
using SyncGate = std::variant<SyncGateRun, SyncGateHookManaged, SyncGateSkip>;

SyncGate check_sync_gate(const SyncEnvironment& env);

// version and updatedAt (Unix milliseconds) of a section ("claude" or "statusline") of the versions answer.
std::pair<std::uint64_t, std::int64_t> read_manifest_version(const support::Json& document, std::string_view section);

// GET: a failure text, none for 404, or the body with the x-config-version number (0 when missing).
struct FetchedDocument {
  std::string body;
  std::uint64_t version = 0;
};
std::expected<std::optional<FetchedDocument>, std::string> get_sync_document(const SyncLink& link,
                                                                              std::string_view path);
// PUT: the stored version or a failure text.
std::expected<std::uint64_t, std::string> put_sync_document(const SyncLink& link, std::string_view path,
                                                            std::string body);

SyncPassOutcome run_claude_sync_pass(std::string_view reason, const SyncEnvironment& env);
inline SyncPassOutcome run_claude_sync_pass(std::string_view reason) {
  return run_claude_sync_pass(reason, sync_environment());
}

// When the last pass began (monotonic); none before the first.
std::optional<std::chrono::steady_clock::time_point> last_sync_pass_start();
void forget_last_sync_pass();

// Home / .config / plek-statusline / settings.json; none without a home (HOME, else USERPROFILE).
std::optional<std::filesystem::path> statusline_layout_path(const GetEnv& getenv = {});

}  // namespace kavri::server::claude_config
