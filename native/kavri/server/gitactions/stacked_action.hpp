// The stacked git action behind git.runStackedAction: on an optional new feature branch, commit (with a
// message the commit-message writer produces when the client typed none), push and open a pull request,
// in that order, in one project directory. The client sees one "action_started" event, then exactly one
// "action_finished" with the result of every step and a toast, or one "action_failed" naming the step
// that failed; what earlier steps did stays done.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/server/gitactions/index_snapshot.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/server/workspace/git_actions.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::gitactions {

// The request, read field by field: a missing field or one of another JSON type takes its default.
struct StackedActionRequest {
  std::string action_id = "action";
  std::string cwd = ".";
  std::string action = "commit";
  std::optional<std::string> commit_message;
  bool feature_branch = false;
  std::vector<std::string> file_paths;  // the string elements, in order
};
StackedActionRequest read_stacked_action_request(const support::Json& params);

// What the blocking steps run with.
struct StepInput {
  std::string cwd;
  std::string action;
  std::vector<std::string> file_paths;
  std::optional<std::string> commit_message;
  std::optional<std::string> message_failure;  // why the writer gave no message
  bool branch = false;
  bool commit = false;
  bool push = false;
  bool pull_request = false;
  // The index before anything was staged: put back when the commit step fails, so nothing stays staged that the
  // user had not staged.
  std::shared_ptr<IndexSnapshot> index_before;
};

struct StepFailure {
  std::string phase;  // "branch", "commit", "push", "pr"
  std::string message;
  bool operator==(const StepFailure&) const = default;
};

// The step flags of an action text: "branch" with the feature branch, "commit" when it starts with
// "commit", "push" when it holds "push", "pr" when it ends with "pr".
StepInput plan_steps(const StackedActionRequest& request);
// The step names taken, in step order.
std::vector<std::string> step_phases(const StepInput& input);

// "kavri/" and the current time with "." and ":" as "-", lower case: kavri/2025-06-01t10-20-30-123z.
std::string feature_branch_name();

// The first line trimmed, and the rest trimmed.
struct SplitMessage {
  std::string subject;
  std::string body;
};
SplitMessage split_commit_message(std::string_view message);

// The base's members, then `kind`, then the extra's members (an extra key replaces a base key).
support::Json progress_event(const support::Json& base, std::string_view kind, const support::Json& extra);

// The whole text as one JSON value (white space may surround it), or the parser's message.
std::expected<support::Json, std::string> parse_gh_json(std::string_view text);

// {url: the last line of the output ("" when empty), title}.
support::Json pull_request_from_create_output(std::string_view output, std::string_view title);

// Stages what the commit will take: the named paths, else everything. True when git succeeded.
bool stage_changes_task(const std::string& cwd, const std::vector<std::string>& paths);

// Blocking: runs the steps that `input` asks for; the result object (with its toast) or the first failure.
std::expected<support::Json, StepFailure> run_stacked_steps(const StepInput& input);

// The task of one git.runStackedAction call; sends its events to `events` and lets go of it at the end. A
// `cwd` outside the server's projects ends the stream with the refusal before anything runs; so does, for a
// caller other than the owner, one in a private folder (judged under a SecretFoldersHidden, private_paths.hpp).
support::async::Awaitable<void> run_stacked_action(std::shared_ptr<AppState> state, methods::CallerPrincipal caller,
                                                support::Json params, workspace::GitActionEvents events);

}  // namespace kavri::server::gitactions
