/*
 * Carries out one git action for a client and reports its progress as events on a queue. The
 * coroutine at the end confines the directory, announces the phases, takes an index snapshot,
 * obtains a commit message if the user typed none, runs the blocking steps in one task and sends a
 * last event. StepInput carries the plan through these stages. It shares ownership of the
 * snapshot, which must be taken before anything is staged, because message writing already stages
 * the changes and a failed commit has to undo that too.
 */
#include "kavri/server/gitactions/stacked_action.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <cctype>
#include <exception>
#include <utility>

#include "kavri/core/time/time.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/server/gitactions/action_runner.hpp"
#include "kavri/server/gitactions/commit_writer_hook.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/server/workspace/private_paths.hpp"
#include "kavri/server/workspace/project_directory.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/unicode.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::gitactions {

namespace asio = boost::asio;
using support::Json;

namespace {

constexpr std::string_view kDefaultPullRequestTitle = "Changes from KavriCode";
constexpr std::string_view kNoAnswer = "the model gave no answer";
constexpr std::string_view kPullRequestFields = "url,number,baseRefName,headRefName,title";

// The placeholder each step starts with, so the result has all four step members even if only one
// of them ran.
Json skipped() { return Json::object({{"status", "skipped_not_requested"}}); }

// "--" ends the options, so a path that begins with "-" is not read as one. No paths means
// everything below `cwd`: {"add", "-A"} becomes `add -A -- .`.
std::vector<std::string> with_paths(std::vector<std::string> args, const std::vector<std::string>& paths) {
  args.emplace_back("--");
  if (paths.empty()) {
    args.emplace_back(".");
  } else {
    auto literal = literal_pathspecs(paths);
    args.insert(args.end(), literal.begin(), literal.end());
  }
  return args;
}

std::vector<std::string> add_args(const std::vector<std::string>& paths) {
  return with_paths(paths.empty() ? std::vector<std::string>{"add", "-A"} : std::vector<std::string>{"add"}, paths);
}

// The paths the commit would take that are still in conflict, named from `cwd`. Staging them would mark them
// resolved and commit their conflict markers.
std::vector<std::string> unmerged_paths(const std::string& cwd, const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  // With `-z` git separates names by NUL and leaves them unquoted, so names with spaces, line
  // breaks or non-ASCII letters come through as they are.
  auto listed = query_git(cwd, with_paths({"diff", "--name-only", "--diff-filter=U", "--relative", "-z"}, paths));
  // A failed query counts as no conflicts; the git commands that follow then give their own
  // answer.
  if (!listed) return names;
  workspace::for_each_piece(*listed, '\0', [&](std::string_view name) {
    if (!name.empty()) names.emplace_back(name);
  });
  return names;
}

// Names at most three paths: for a, b, c, d and e the list reads "a, b, c and 2 more". The caller
// passes a non-empty list.
std::string unmerged_failure_text(const std::vector<std::string>& names) {
  constexpr std::size_t kNamed = 3;
  std::string listed;
  for (std::size_t i = 0; i < names.size() && i < kNamed; ++i) listed += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > kNamed) listed += " and " + std::to_string(names.size() - kNamed) + " more";
  return "Resolve the merge conflicts in " + listed +
         " and mark them resolved (git add) before committing; nothing was committed.";
}

// The member of a pull-request object, or null.
Json member_or_null(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? Json(nullptr) : *found;
}

// None covers a branch without a pull request, a failed gh and an unreadable answer alike. The
// caller reacts to each in the same way, by trying to create one or by falling back to gh's create
// output.
std::optional<Json> view_pull_request(const std::string& cwd) {
  auto viewed = run_action_command("pr", cwd, "gh", {"pr", "view", "--json", std::string(kPullRequestFields)});
  if (!viewed) return std::nullopt;
  auto parsed = parse_gh_json(*viewed);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::string pull_request_title(const std::optional<std::string>& message) {
  if (!message || message->empty()) return std::string(kDefaultPullRequestTitle);
  std::string_view line(*message);
  line = line.substr(0, line.find('\n'));
  // A message with CRLF line ends would otherwise leave a carriage return in the title: "Fix
  // login\r\n\r\nDetails" gives "Fix login".
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

// Names the furthest step that did something: the pull request first, then the push, then the
// commit. A push skipped as up to date falls through, so a commit made in the same run is still
// reported as "Committed".
Json toast_for(const Json& result, bool pull_request_ran) {
  if (pull_request_ran) {
    return Json::object({{"title", "Pull request ready"},
                         {"cta", Json::object({{"kind", "open_pr"},
                                               {"label", "Open pull request"},
                                               {"url", result["pr"].value("url", Json(nullptr))}})}});
  }
  const Json none = Json::object({{"kind", "none"}});
  if (result["push"]["status"] == "pushed") return Json::object({{"title", "Pushed"}, {"cta", none}});
  if (result["commit"]["status"] == "created") return Json::object({{"title", "Committed"}, {"cta", none}});
  return Json::object({{"title", "Nothing to do"}, {"cta", none}});
}

// Asio reports a cancelled operation as a system_error with operation_aborted. The handlers here
// rethrow it, so that a cancelled action unwinds instead of being reported as a failed one.
bool is_stacked_cancellation(const std::exception& e) {
  const auto* system = dynamic_cast<const boost::system::system_error*>(&e);
  return system && system->code() == asio::error::operation_aborted;
}

std::string stacked_failure_text(const std::exception& e) {
  return std::string("the action stopped unexpectedly: ") + e.what();
}

// `events` is held by reference across the suspension, so the caller must await this while its
// queue is alive; `item` is taken by value and lives in the coroutine's own frame.
asio::awaitable<void> send(workspace::GitActionEvents& events, streams::StreamItem item) {
  // A client that is gone only loses the event; the action still runs to its end.
  (void)co_await events.send(std::move(item));
}

// The writer's message, or why there is none (nothing: no failure worth telling).
struct SettledMessage {
  // At most one of the two members is set. With neither, staging failed or there was nothing to
  // describe, and the commit step finds the reason again and reports it.
  std::optional<std::string> message;
  std::optional<std::string> failure;
};

SettledMessage no_writer() { return SettledMessage{std::nullopt, std::string(kNoClaudeCli)}; }

// Stages the chosen paths, then asks the plugged-in writer for a message. `input` is a reference,
// so the caller has to keep its StepInput in place until this has finished.
asio::awaitable<SettledMessage> write_message(std::shared_ptr<AppState> state, const StepInput& input) {
  bool staged = false;
  try {
    auto staging = support::async::run_child_process(
        [cwd = input.cwd, paths = input.file_paths] { return stage_changes_task(cwd, paths); });
    // If the task throws, `staged` stays false and no message is written. The commit step repeats
    // the staging, so the user still learns what went wrong there.
    staged = co_await std::move(staging);
  } catch (const std::exception& e) {
    if (is_stacked_cancellation(e)) throw;
  }
  if (!staged) co_return SettledMessage{};
  const auto hooks = methods::method_hooks_of(*state);
  if (!hooks->write_commit_message) co_return no_writer();
  std::expected<std::string, std::string> written;
  try {
    auto writing = hooks->write_commit_message(state, input.cwd, input.file_paths);
    written = co_await std::move(writing);
  } catch (const std::exception& e) {
    if (is_stacked_cancellation(e)) throw;
    // An exception from the writer is treated like a failure it returned: its text ends up in the
    // commit step's failure message.
    written = std::unexpected(std::string(e.what()));
  }
  if (written) co_return SettledMessage{std::move(*written), std::nullopt};
  // Recognised by its exact text, so the writer has to return this very constant. Any other
  // wording would count as a failure to write the message.
  if (written.error() == kNothingStaged) co_return SettledMessage{};
  co_return SettledMessage{std::nullopt, std::move(written.error())};
}

// The events, built outside the coroutine (g++ 12 mishandles literals in a coroutine's temporaries).
Json base_of(const StackedActionRequest& request) {
  // Uses `cwd` as the client sent it, not the resolved directory, so the client can match the
  // events to its own request.
  return Json::object({{"actionId", request.action_id}, {"cwd", request.cwd}, {"action", request.action}});
}

Json started_event(const Json& base, const StepInput& input) {
  return progress_event(base, "action_started", Json::object({{"phases", step_phases(input)}}));
}

Json last_event(const Json& base, std::expected<Json, StepFailure> outcome) {
  if (outcome) return progress_event(base, "action_finished", Json::object({{"result", std::move(*outcome)}}));
  return progress_event(base, "action_failed",
                        Json::object({{"phase", outcome.error().phase}, {"message", outcome.error().message}}));
}

// The phase is null because an exception does not tell which step was running.
Json task_failed_event(const Json& base, const std::exception& e) {
  return progress_event(base, "action_failed", Json::object({{"phase", nullptr}, {"message", stacked_failure_text(e)}}));
}

std::expected<std::filesystem::path, RpcError> confine(const std::shared_ptr<AppState>& state, const std::string& cwd) {
  if (!state) return std::unexpected(not_a_project_directory(cwd));
  return resolve_project_directory(state->runtime, cwd);
}

}  // namespace

// Lenient by design of its checks: a missing member or one of the wrong type keeps its default,
// and entries of `filePaths` that are not strings are dropped, so ["a.txt", 7] yields one path.
StackedActionRequest read_stacked_action_request(const Json& params) {
  StackedActionRequest request;
  if (!params.is_object()) return request;
  auto text = [&](const char* key, std::string& out) {
    if (auto found = params.find(key); found != params.end() && found->is_string()) out = found->get<std::string>();
  };
  text("actionId", request.action_id);
  text("cwd", request.cwd);
  text("action", request.action);
  if (auto found = params.find("commitMessage"); found != params.end() && found->is_string())
    request.commit_message = found->get<std::string>();
  if (auto found = params.find("featureBranch"); found != params.end() && found->is_boolean())
    request.feature_branch = found->get<bool>();
  if (auto found = params.find("filePaths"); found != params.end() && found->is_array())
    for (const auto& path : *found)
      if (path.is_string()) request.file_paths.push_back(path.get<std::string>());
  return request;
}

StepInput plan_steps(const StackedActionRequest& request) {
  StepInput input;
  input.cwd = request.cwd;
  input.action = request.action;
  input.file_paths = request.file_paths;
  input.commit_message = request.commit_message;
  input.branch = request.feature_branch;
  // The steps are read from the action's text: "commit_push_pr" turns on all three, "commit_push"
  // leaves out the pull request, and "push" alone neither commits nor opens one. A new action name
  // has to fit these tests.
  input.commit = request.action.starts_with("commit");
  input.push = request.action.find("push") != std::string::npos;
  input.pull_request = request.action.ends_with("pr");
  return input;
}

// Lists the phases in the order in which run_stacked_steps runs them; the two must be kept in
// step, since clients are told this list up front.
std::vector<std::string> step_phases(const StepInput& input) {
  std::vector<std::string> phases;
  if (input.branch) phases.emplace_back("branch");
  if (input.commit) phases.emplace_back("commit");
  if (input.push) phases.emplace_back("push");
  if (input.pull_request) phases.emplace_back("pr");
  return phases;
}

std::string feature_branch_name() {
  std::string stamp = core::now_iso();
  for (char& c : stamp) {
    // git does not allow ":" in a branch name. A stamp ending in "T10:20:30.123Z" ends in
    // "t10-20-30-123z" here.
    if (c == '.' || c == ':') c = '-';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return "kavri/" + stamp;
}

// Splits at the first line break only and trims both halves: "Fix login\n\n- one\n- two\n" gives
// the subject "Fix login" and the body "- one\n- two". The blank line between them goes with the
// trimming.
SplitMessage split_commit_message(std::string_view message) {
  const auto line_break = message.find('\n');
  if (line_break == std::string_view::npos) return {std::string(support::trim_unicode_white_space(message)), ""};
  return {std::string(support::trim_unicode_white_space(message.substr(0, line_break))),
          std::string(support::trim_unicode_white_space(message.substr(line_break + 1)))};
}

Json progress_event(const Json& base, std::string_view kind, const Json& extra) {
  Json event = base;
  event["kind"] = kind;
  // Members of `extra` win over those of `base` with the same key, `kind` included.
  for (auto it = extra.begin(); it != extra.end(); ++it) event[it.key()] = it.value();
  return event;
}

std::expected<Json, std::string> parse_gh_json(std::string_view text) {
  auto parsed = support::parse_json(text);
  if (!parsed) return std::unexpected(parsed.error().to_string());
  return std::move(*parsed);
}

Json pull_request_from_create_output(std::string_view output, std::string_view title) {
  std::string_view last = output;
  while (last.ends_with('\n')) last.remove_suffix(1);
  // Trailing line breaks were removed first, or the last line would be empty. Only the URL and
  // title are known from this output, so the number and branches are later reported as null.
  if (const auto line_break = last.rfind('\n'); line_break != std::string_view::npos) last = last.substr(line_break + 1);
  return Json::object({{"url", std::string(last)}, {"title", std::string(title)}});
}

bool stage_changes_task(const std::string& cwd, const std::vector<std::string>& paths) {
  // Left to the commit step, which refuses them.
  if (!unmerged_paths(cwd, paths).empty()) return false;
  // Only success matters here; the reason for a failure is dropped because the commit step runs
  // the same `git add` again and reports it.
  return run_action_command("commit", cwd, "git", add_args(paths)).has_value();
}

// The order matters: the branch is created first so that the commit lands on it, and the push
// comes before the pull request that needs the commits on the remote. The first failure ends the
// run, and completed steps are kept, so a failed push leaves the new commit in place.
std::expected<Json, StepFailure> run_stacked_steps(const StepInput& input) {
  const std::string& cwd = input.cwd;
  Json result = Json::object({{"action", input.action},
                              {"branch", skipped()},
                              {"commit", skipped()},
                              {"push", skipped()},
                              {"pr", skipped()}});

  if (input.branch) {
    const std::string name = feature_branch_name();
    auto switched = run_action_command("branch", cwd, "git", {"switch", "-c", name});
    if (!switched) return std::unexpected(StepFailure{"branch", switched.error().detail});
    result["branch"] = Json::object({{"status", "created"}, {"name", name}});
  }

  if (input.commit) {
    // Each failure of the commit step leaves through here, so the index goes back to its state
    // before the action, including what was staged for the writer. Without a snapshot the staging
    // stays as it is.
    auto commit_failed = [&input](std::string message) {
      if (input.index_before) input.index_before->restore();
      return std::unexpected(StepFailure{"commit", std::move(message)});
    };
    if (const auto conflicted = unmerged_paths(cwd, input.file_paths); !conflicted.empty())
      return commit_failed(unmerged_failure_text(conflicted));
    // Repeats what write_message may have done already, but is needed when the user typed the
    // message, as nothing has been staged then.
    auto added = run_action_command("commit", cwd, "git", add_args(input.file_paths));
    if (!added) return commit_failed(added.error().detail);
    // With named paths only they count: a change staged earlier that the user left out is not committed.
    auto nothing_staged = run_action_command("commit", cwd, "git",
                                             input.file_paths.empty()
                                                 ? std::vector<std::string>{"diff", "--cached", "--quiet"}
                                                 : with_paths({"diff", "--cached", "--quiet"}, input.file_paths));
    // `git diff --quiet` exits with 0 when there is no difference and with 1 when there is one, so
    // success means there is nothing to commit and an error leads on to the commit.
    if (nothing_staged) {
      // Not a failure: a requested push or pull request still goes ahead with the commits that
      // exist.
      result["commit"] = Json::object({{"status", "skipped_no_changes"}});
    } else {
      if (!input.commit_message) {
        return commit_failed("Could not write the commit message: " +
                             input.message_failure.value_or(std::string(kNoAnswer)) +
                             ". Nothing was committed; type a message or fix the writer and try again.");
      }
      const SplitMessage split = split_commit_message(*input.commit_message);
      std::vector<std::string> args{"commit", "-m", split.subject};
      // git joins several `-m` texts with a blank line, which gives the usual subject and body
      // layout.
      if (!split.body.empty()) {
        args.emplace_back("-m");
        args.push_back(split.body);
      }
      // Given paths, `git commit` takes only those and leaves other staged changes in the index
      // for later.
      if (!input.file_paths.empty()) args = with_paths(std::move(args), input.file_paths);
      auto committed = run_action_command("commit", cwd, "git", std::move(args));
      if (!committed) return commit_failed(committed.error().detail);
      result["commit"] = Json::object({{"status", "created"},
                                       {"commitSha", query_git(cwd, {"rev-parse", "--short", "HEAD"}).value_or("")},
                                       {"subject", split.subject}});
    }
  }

  // Read after the branch step, so it names the new branch if one was created. On a detached HEAD
  // symbolic-ref fails and the name becomes "HEAD".
  const std::string branch = query_git(cwd, {"symbolic-ref", "--quiet", "--short", "HEAD"}).value_or("HEAD");

  if (input.push) {
    const bool has_upstream =
        run_action_command("push", cwd, "git", {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"})
            .has_value();
    std::optional<std::uint64_t> ahead;
    if (auto counted = query_git(cwd, {"rev-list", "--count", "@{u}..HEAD"})) ahead = workspace::read_git_count(*counted);
    // An empty `ahead` does not equal 0, so a count that could not be read leads to a push rather
    // than a skip. With an upstream, 0 skips and 2 pushes.
    if (has_upstream && ahead == 0u) {
      result["push"] = Json::object({{"status", "skipped_up_to_date"}, {"branch", branch}});
    } else {
      // A branch without an upstream is pushed to origin under its own name, and `-u` records that
      // as its upstream, so the next run takes the plain `git push`.
      auto pushed = run_action_command("push", cwd, "git",
                                       has_upstream ? std::vector<std::string>{"push"}
                                                    : std::vector<std::string>{"push", "-u", "origin", branch});
      if (!pushed) return std::unexpected(StepFailure{"push", pushed.error().detail});
      result["push"] = Json::object({{"status", "pushed"},
                                     {"branch", branch},
                                     {"upstreamBranch", "origin/" + branch},
                                     {"setUpstream", !has_upstream}});
    }
  }

  if (input.pull_request) {
    if (!gh_cli_available())
      return std::unexpected(StepFailure{"pr", "The GitHub CLI (gh) is required to create pull requests."});
    std::string status = "opened_existing";
    // Looked up before creating, so running the action again on a branch that has a pull request
    // reports that one as "opened_existing".
    std::optional<Json> pull_request = view_pull_request(cwd);
    if (!pull_request) {
      const std::string title = pull_request_title(input.commit_message);
      // `--fill` takes the body from the commits, while `--title` replaces the title it would
      // pick.
      auto created = run_action_command("pr", cwd, "gh", {"pr", "create", "--fill", "--title", title});
      if (!created) return std::unexpected(StepFailure{"pr", created.error().detail});
      status = "created";
      // Asked again because gh's create output lacks the number and branches; that output serves
      // only if this second look fails.
      pull_request = view_pull_request(cwd);
      if (!pull_request) pull_request = pull_request_from_create_output(*created, title);
    }
    result["pr"] = Json::object({{"status", status},
                                 {"url", member_or_null(*pull_request, "url")},
                                 {"number", member_or_null(*pull_request, "number")},
                                 {"baseBranch", member_or_null(*pull_request, "baseRefName")},
                                 {"headBranch", member_or_null(*pull_request, "headRefName")},
                                 {"title", member_or_null(*pull_request, "title")}});
  }

  // Computed last, as it reads the final status of the steps.
  result["toast"] = toast_for(result, input.pull_request);
  return result;
}

asio::awaitable<void> run_stacked_action(std::shared_ptr<AppState> state, methods::CallerPrincipal caller,
                                         Json params, workspace::GitActionEvents events) {
  const StackedActionRequest request = read_stacked_action_request(params);
  // Nothing runs outside the server's projects, nor for another client in the owner's private folders.
  auto confining = support::async::run_blocking([state, cwd = request.cwd, other_client = !methods::called_by_owner(caller)] {
    const workspace::SecretFoldersHidden hidden(other_client);
    return confine(state, cwd);
  });
  auto dir = co_await std::move(confining);
  // A refused directory gets the error alone: no started event has been sent, and no git command
  // of the action has run.
  if (!dir) {
    co_await send(events, std::move(dir.error()));
    co_return;
  }
  const Json base = base_of(request);
  StepInput input = plan_steps(request);
  // From here on git runs in the resolved directory, while `base` keeps the client's own text.
  input.cwd = dir->string();
  co_await send(events, started_event(base, input));

  if (input.commit) {
    auto taking = support::async::run_child_process([cwd = input.cwd]() -> std::shared_ptr<IndexSnapshot> {
      auto taken = IndexSnapshot::take(cwd);
      // If no snapshot could be taken, the pointer is null and the action continues without the
      // means to restore the index.
      return taken ? std::make_shared<IndexSnapshot>(std::move(*taken)) : nullptr;
    });
    input.index_before = co_await std::move(taking);
  }
  if (input.commit && !input.commit_message) {
    // `input` has to stay intact until this await ends; it is moved into the steps' task only
    // afterwards.
    auto writing = write_message(state, input);
    SettledMessage settled = co_await std::move(writing);
    input.commit_message = std::move(settled.message);
    input.message_failure = std::move(settled.failure);
  }

  // Declared outside the try block because C++ forbids co_await in a catch handler: the handler
  // only builds the event, and the send below serves both outcomes.
  Json last;
  try {
    auto running = support::async::run_child_process([input = std::move(input)] { return run_stacked_steps(input); });
    auto outcome = co_await std::move(running);
    last = last_event(base, std::move(outcome));
  } catch (const std::exception& e) {
    if (is_stacked_cancellation(e)) throw;
    last = task_failed_event(base, e);
  }
  co_await send(events, std::move(last));
}

}  // namespace kavri::server::gitactions
