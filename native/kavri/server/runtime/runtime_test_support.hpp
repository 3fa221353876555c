// Helpers for the runtime's tests and benchmark: a private state directory and short command builders
// (coroutine_test_support.hpp runs one coroutine to its end).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kavri/contracts/commands/commands.hpp"

namespace kavri::server::testing {

// Owns a fresh directory for as long as the object lives. Declare it before anything that keeps
// files open inside, so that it is destroyed last.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place and creates the directory, so it needs this
    // writable string and not a temporary. The name is copied to path_ after the call, once it is
    // final.
    std::string pattern = (std::filesystem::temp_directory_path() / "kavri-runtime-XXXXXX").string();
    // Without a directory no test can run, so the process ends here instead of going on with an
    // empty path.
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    // The overload with an error code does not throw on a file system error, so a failed cleanup
    // goes unreported and cannot end the process from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same directory a second time, perhaps while the other object still
  // uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Fields other than the two ids are fixed, so calling it twice with equal arguments builds the
// same command, as the tests of repeated ids need.
inline contracts::OrchestrationCommand project_create(std::string command_id, std::string project) {
  return contracts::ProjectCreateCommand{.command_id = contracts::CommandId::trusted(std::move(command_id)),
                                         .project_id = contracts::ProjectId::trusted(std::move(project)),
                                         .title = "Project",
                                         .workspace_root = "/work/project",
                                         .create_workspace_root_if_missing = std::nullopt,
                                         .default_model_selection = {},
                                         .created_at = "2026-02-01T00:00:00.000Z"};
}

// The tests dispatch this after project_create for the same project.
inline contracts::OrchestrationCommand thread_create(std::string command_id, std::string thread,
                                                     std::string project) {
  return contracts::ThreadCreateCommand{
      .command_id = contracts::CommandId::trusted(std::move(command_id)),
      .thread_id = contracts::ThreadId::trusted(std::move(thread)),
      .project_id = contracts::ProjectId::trusted(std::move(project)),
      .title = "New",
      .model_selection = {.instance_id = contracts::ProviderInstanceId::trusted("codex"),
                          .model = "gpt-5",
                          .options = std::nullopt},
      .runtime_mode = contracts::RuntimeMode::FullAccess,
      .interaction_mode = contracts::ProviderInteractionMode::Default,
      .branch = std::nullopt,
      .worktree_path = std::nullopt,
      .created_at = "2026-02-01T00:00:00.000Z",
      .origin = std::nullopt};
}

// The message id is fixed, so several deltas for one thread all name message m1. Vary the command
// id to have each one stored; a repeated id is answered from its receipt.
inline contracts::OrchestrationCommand assistant_delta(std::string command_id, std::string thread,
                                                       std::string text) {
  return contracts::ThreadMessageAssistantDeltaCommand{
      .command_id = contracts::CommandId::trusted(std::move(command_id)),
      .thread_id = contracts::ThreadId::trusted(std::move(thread)),
      .message_id = contracts::MessageId::trusted("m1"),
      .delta = std::move(text),
      .turn_id = std::nullopt,
      .created_at = "2026-02-01T00:00:01.000Z"};
}

// Filled in field by field and converted to the general command type on return. The test that uses
// it sends it before its thread exists, to get a refusal.
inline contracts::OrchestrationCommand turn_start(std::string command_id, std::string thread) {
  contracts::ClientThreadTurnStartCommand c;
  c.command_id = contracts::CommandId::trusted(std::move(command_id));
  c.thread_id = contracts::ThreadId::trusted(std::move(thread));
  c.message = {.message_id = contracts::MessageId::trusted("u1"), .text = "hello", .attachments = {}};
  c.runtime_mode = contracts::RuntimeMode::FullAccess;
  c.interaction_mode = contracts::ProviderInteractionMode::Default;
  c.created_at = "2026-02-02T00:00:00.000Z";
  return c;
}

}  // namespace kavri::server::testing
