/*
 * Does the work a turn may ask for ahead of itself, in a fixed order: refuse a setup script the
 * caller may not run, create the thread, make the worktree and bind the thread to it, then start
 * the script. One coroutine drives these steps, awaiting read-model queries and commands, and
 * hands the blocking git and terminal helpers to support::async. Two locals link the steps:
 * `created` decides whether a failed worktree deletes the thread, and `worktree` tells the script
 * where to run. Helpers return their failures as values, and an error ends the bootstrap unless it
 * comes from the cleanup or from starting the script.
 */
#include "kavri/server/bootstrap/turn_bootstrap.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "kavri/contracts/commands/commands.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/server/methods/method_errors.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/server/terminal/sessions.hpp"
#include "kavri/server/workspace/git_refs.hpp"
#include "kavri/server/workspace/git_runner.hpp"
#include "kavri/server/workspace/project_directory.hpp"
#include "kavri/server/workspace/worktree.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/unicode.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::bootstrap {

namespace asio = boost::asio;
namespace workspace = server::workspace;
using contracts::CommandId;
using contracts::OrchestrationActorKind;
using contracts::ThreadId;

namespace {

constexpr std::string_view kTarget = "kavri_server::bootstrap";

// Looks for a remote called exactly `origin` in the output of `git remote`, so `origin2` does not
// match. A git failure counts as no origin, which sends prepare_bootstrap_worktree to the local
// base instead of to an error.
bool lists_origin(const std::string& cwd) {
  auto remotes = workspace::run_git(cwd, {"remote"});
  if (!remotes) return false;
  std::string_view rest = *remotes;
  while (!rest.empty()) {
    // For "upstream\norigin\n" the first pass finds end = 8 and drops 9 characters; the second
    // compares "origin" and matches.
    const std::size_t end = rest.find('\n');
    if (support::trim_unicode_white_space(rest.substr(0, end)) == "origin") return true;
    // On a last line without a newline, `end + 1` would wrap to 0, nothing would be removed and
    // the loop would not end.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// Takes state and command by value, so the coroutine frame owns both while it is suspended.
asio::awaitable<DispatchResult> dispatch(std::shared_ptr<AppState> state, contracts::OrchestrationCommand command) {
  ServerRuntime runtime = state->runtime;
  auto dispatching = async_dispatch_command(std::move(runtime), std::move(command), OrchestrationActorKind::Client);
  co_return co_await std::move(dispatching);
}

}  // namespace

// The order of the project's scripts decides. A marked script with a blank command is passed over
// without ending the search: with "  " first and "make setup" second, the result is "make setup".
// The two fields left empty are filled in by run_turn_bootstrap.
std::optional<SetupRun> setup_run_of(const contracts::OrchestrationProject& project) {
  for (const contracts::ProjectScript& script : project.scripts) {
    if (!script.run_on_worktree_create || support::is_blank(script.command)) continue;
    return SetupRun{.thread_id = {},
                    .script_name = script.name,
                    .command = script.command,
                    .project_root = project.workspace_root,
                    .worktree_path = {}};
  }
  return std::nullopt;
}

// The result is the reverse of the usual: a string is the reason for a failure, and nullopt means
// the command was typed. It says nothing about whether the script finished or succeeded, since
// nothing here waits for it.
std::optional<std::string> start_setup_script(const terminal::TerminalManager& terminals, const SetupRun& run) {
  terminal::TerminalOpenRequest open;
  open.thread_id = run.thread_id;
  open.terminal_id = std::string(kSetupTerminalId);
  open.cwd = run.worktree_path;
  open.worktree_path = run.worktree_path;
  open.env = {{"KAVRICODE_PROJECT_ROOT", run.project_root}, {"KAVRICODE_WORKTREE_PATH", run.worktree_path}};
  auto opened = terminal::open_terminal_session(terminals, std::move(open));
  if (!opened) return terminal::terminal_error_to_rpc_error(opened.error()).message;
  // The carriage return stands for the Enter key; without it the command would sit at the prompt
  // and not run.
  auto written = terminal::write_terminal_input(terminals, run.thread_id, kSetupTerminalId, run.command + "\r");
  if (!written) return terminal::terminal_error_to_rpc_error(written.error()).message;
  support::log::info(kTarget, "the setup script runs in the new worktree",
                     {{"thread", run.thread_id}, {"script", run.script_name}});
  return std::nullopt;
}

// The suffix must differ between the commands of one bootstrap, because they share the turn's id:
// turn-1:bootstrap-create may be followed by turn-1:bootstrap-cleanup or
// turn-1:bootstrap-thread-meta-update.
CommandId bootstrap_command_id(const CommandId& turn_command_id, std::string_view suffix) {
  return CommandId::trusted(turn_command_id.str() + ":" + std::string(suffix));
}

// Checks the names first, then picks the base, then creates the worktree. `project_cwd` is used as
// given: confining it to a project folder is the job of run_turn_bootstrap, which resolves it
// before calling.
std::expected<BootstrapWorktree, RpcError> prepare_bootstrap_worktree(
    const std::filesystem::path& state_dir, const contracts::BootstrapPrepareWorktree& request) {
  const std::string& cwd = request.project_cwd;
  // Git could read a name with a leading dash, such as `--upload-pack=x`, as an option, so it is
  // refused before any git command here sees it. When both names start with a dash, the error
  // names baseBranch.
  if (request.base_branch.starts_with('-') || (request.branch && request.branch->starts_with('-'))) {
    const std::string_view param = request.base_branch.starts_with('-') ? "baseBranch" : "branch";
    return std::unexpected(
        RpcError{RpcErrorCode::invalid_params, std::string(param) + " is not a valid ref name", std::nullopt});
  }
  if (auto checked = workspace::check_client_ref_name(cwd, "baseBranch", request.base_branch); !checked)
    return std::unexpected(std::move(checked.error()));
  if (request.branch) {
    if (auto checked = workspace::check_client_ref_name(cwd, "branch", *request.branch); !checked)
      return std::unexpected(std::move(checked.error()));
  }

  // The base: origin/{baseBranch} when origin could be fetched and has that branch, else baseBranch.
  std::string base = request.base_branch;
  // An absent flag counts as false, and lists_origin is then not evaluated, so such a request
  // starts no extra git process.
  if (request.start_from_origin.value_or(false) && lists_origin(cwd)) {
    // The full ref path, refs/remotes/origin/main for `main`, keeps a local branch that happens to
    // be called `origin/main` from passing the check.
    const std::string remote_ref = "refs/remotes/origin/" + request.base_branch;
    // The fetch has to come first so that rev-parse looks at refreshed refs. If it fails, the base
    // stays the local branch even when an older remote-tracking ref exists.
    if (workspace::run_git(cwd, {"fetch", "origin"}) &&
        workspace::run_git(cwd, {"rev-parse", "--verify", "--quiet", remote_ref}))
      base = "origin/" + request.base_branch;
  }

  const workspace::CreateWorktreeRequest create{
      .ref_name = base, .new_ref_name = request.branch, .base_ref_name = std::nullopt, .path = std::nullopt};
  auto created = workspace::create_worktree(cwd, create, workspace::worktrees_root(state_dir));
  if (!created) {
    const workspace::GitCommandError& e = created.error();
    return std::unexpected(RpcError{RpcErrorCode::internal,
                                    "could not prepare the worktree (" + e.command + " in " + e.cwd + "): " + e.detail,
                                    std::nullopt});
  }
  const support::Json& worktree = (*created)["worktree"];
  BootstrapWorktree out;
  // A member that is missing or not a string leaves its field empty instead of failing the call.
  if (const auto* ref = support::find_member(worktree, "refName"); ref && ref->is_string()) out.ref_name = ref->get<std::string>();
  if (const auto* path = support::find_member(worktree, "path"); path && path->is_string()) out.path = path->get<std::string>();
  return out;
}

// The order of the steps matters: the thread must exist before the meta update can bind it, and
// the setup script needs the path of the finished worktree. The parameters are taken by value
// because the coroutine outlives the expression that starts it.
asio::awaitable<std::expected<void, RpcError>> run_turn_bootstrap(std::shared_ptr<AppState> state,
                                                                  methods::CallerPrincipal caller,
                                                                  CommandId turn_command_id, ThreadId thread_id,
                                                                  contracts::TurnStartBootstrap bootstrap) {
  // Asking for the setup script without a worktree counts as not asking: there is no new worktree
  // to run it in.
  const bool runs_setup = bootstrap.run_setup_script.value_or(false) && bootstrap.prepare_worktree;
  const bool may_run_scripts = methods::may_run_project_scripts(caller);
  if (runs_setup && !may_run_scripts) {
    // The project the turn's thread is in, or will be in once created.
    std::optional<contracts::ProjectId> create_in;
    if (bootstrap.create_thread) create_in = bootstrap.create_thread->project_id;
    // Asks whether the project really has a setup script, so a caller without the permission is
    // still served when there is none. The references captured here stay valid because the
    // coroutine frame lives on while the query is awaited.
    auto finding = async_run_read_model_query(
        state->runtime, [&thread_id, &create_in](const contracts::OrchestrationReadModel& model) {
          // An existing thread's own project wins over the one named in `create_thread`, since
          // that thread will not be created again. With neither there is no project and so nothing
          // to refuse.
          const contracts::OrchestrationThread* thread = core::find_thread(model, thread_id.view());
          const contracts::OrchestrationProject* project =
              thread ? core::find_project(model, thread->project_id.view())
                     : create_in ? core::find_project(model, create_in->view()) : nullptr;
          return project && setup_run_of(*project).has_value();
        });
    const bool has_setup = co_await std::move(finding);
    if (has_setup) co_return std::unexpected(methods::project_scripts_refusal(methods::kSetupScriptRunRefusal));
  }

  // Becomes true only after this call's own create command succeeds, so a failed worktree leaves a
  // thread that was already there alone.
  bool created = false;
  std::optional<BootstrapWorktree> worktree;
  if (bootstrap.create_thread) {
    // Compares ids and nothing else, so a thread marked as deleted is found too and not created a
    // second time.
    auto query = [thread_id](const contracts::OrchestrationReadModel& model) {
      for (const auto& thread : model.threads)
        if (thread.id == thread_id) return true;
      return false;
    };
    auto looking = async_run_read_model_query(state->runtime, std::move(query));
    const bool exists = co_await std::move(looking);
    if (!exists) {
      const contracts::BootstrapCreateThread& c = *bootstrap.create_thread;
      contracts::ThreadCreateCommand command{.command_id = bootstrap_command_id(turn_command_id, "bootstrap-create"),
                                             .thread_id = thread_id,
                                             .project_id = c.project_id,
                                             .title = c.title,
                                             .model_selection = c.model_selection,
                                             .runtime_mode = c.runtime_mode,
                                             .interaction_mode = c.interaction_mode,
                                             .branch = c.branch,
                                             .worktree_path = c.worktree_path,
                                             .created_at = c.created_at,
                                             .origin = c.origin};
      auto creating = dispatch(state, std::move(command));
      DispatchResult outcome = co_await std::move(creating);
      if (!outcome) co_return std::unexpected(methods::engine_error_to_rpc_error(outcome.error()));
      created = true;
    }
  }

  if (bootstrap.prepare_worktree) {
    // The project folder is confined like every client-named folder before git runs there.
    auto job = [state, request = *bootstrap.prepare_worktree]() mutable
        -> std::expected<BootstrapWorktree, RpcError> {
      auto dir = resolve_project_directory(state->runtime, request.project_cwd);
      if (!dir) return std::unexpected(std::move(dir.error()));
      // Git then runs in the very folder that was checked, not in the client's spelling of it. The
      // job works on its own copy of the request, which is why the lambda is mutable.
      request.project_cwd = dir->string();
      return prepare_bootstrap_worktree(state->config.state_dir, request);
    };
    // Needs some value before the try block; the code after it sees either the job's result or the
    // converted exception.
    std::expected<BootstrapWorktree, RpcError> prepared = std::unexpected(RpcError{});
    try {
      auto preparing = support::async::run_child_process(std::move(job));
      prepared = co_await std::move(preparing);
    } catch (const std::exception& e) {
      // A stop of the task has to travel on as an exception. Other exceptions become an error
      // value, so the cleanup below still runs; it stands outside the handler because co_await is
      // not allowed inside one.
      if (methods::is_task_stop(e)) throw;
      prepared = std::unexpected(methods::internal_rpc_error(std::current_exception()));
    }
    if (!prepared) {
      if (created) {
        contracts::ThreadDeleteCommand cleanup{.command_id = bootstrap_command_id(turn_command_id, "bootstrap-cleanup"),
                                               .thread_id = thread_id};
        auto deleting = dispatch(state, std::move(cleanup));
        DispatchResult ignored = co_await std::move(deleting);  // best effort: the worktree error answers
        (void)ignored;
      }
      co_return std::unexpected(std::move(prepared.error()));
    }
    worktree = *prepared;
    contracts::ThreadMetaUpdateCommand update{
        .command_id = bootstrap_command_id(turn_command_id, "bootstrap-thread-meta-update"), .thread_id = thread_id};
    // Uses the name reported for the finished worktree, because the request may not have named a
    // branch.
    update.branch = prepared->ref_name;
    update.worktree_path = prepared->path;
    auto updating = dispatch(state, std::move(update));
    DispatchResult outcome = co_await std::move(updating);
    if (!outcome) co_return std::unexpected(methods::engine_error_to_rpc_error(outcome.error()));
  }

  // The permission is tested again because a caller without it gets this far when the first query
  // found no setup script.
  if (runs_setup && worktree && may_run_scripts) {
    // The first query ran only for callers without the permission and gave just a yes or no, so
    // the script itself is looked up here, through the thread's project.
    auto finding = async_run_read_model_query(
        state->runtime, [&thread_id](const contracts::OrchestrationReadModel& model) -> std::optional<SetupRun> {
          const contracts::OrchestrationThread* thread = core::find_thread(model, thread_id.view());
          if (!thread) return std::nullopt;
          const contracts::OrchestrationProject* project = core::find_project(model, thread->project_id.view());
          return project ? setup_run_of(*project) : std::nullopt;
        });
    std::optional<SetupRun> setup = co_await std::move(finding);
    if (setup) {
      setup->thread_id = thread_id.str();
      setup->worktree_path = worktree->path;
      // The closure owns its copy of the terminals handle and the moved `setup`, so the blocking
      // work does not reach into this frame.
      auto starting = support::async::run_blocking(
          [terminals = state->terminals, setup = std::move(*setup)] { return start_setup_script(terminals, setup); });
      std::optional<std::string> failed = co_await std::move(starting);
      if (failed)
        support::log::warn(kTarget, "the setup script could not start", {{"thread", thread_id.str()}, {"error", *failed}});
    }
  }
  co_return std::expected<void, RpcError>{};
}

}  // namespace kavri::server::bootstrap
