/*
 * Turns a method name and JSON parameters into one workspace operation and its JSON answer.
 * run_workspace_method derives the caller's limits, puts them into a context and moves the job to
 * a pool. There workspace_method_task checks the name, then the required texts, then confines the
 * folder, and run_in picks the operation. That order matters: run_in fills gaps with defaults and
 * does no checks of its own. Expected failures travel as values, and exceptions become an answer
 * in the outer coroutine.
 */
#include "kavri/server/workspace/workspace_methods.hpp"

#include <array>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <optional>
#include <utility>

#include "kavri/server/app/app_state.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/server/methods/method_errors.hpp"
#include "kavri/server/methods/params.hpp"
#include "kavri/server/workspace/content_search.hpp"
#include "kavri/server/workspace/diff_preview.hpp"
#include "kavri/server/workspace/private_paths.hpp"
#include "kavri/server/workspace/project_directory.hpp"
#include "kavri/server/workspace/stoppable_job.hpp"
#include "kavri/server/workspace/vcs_methods.hpp"
#include "kavri/server/workspace/workspace_entries.hpp"
#include "kavri/server/workspace/workspace_paths.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::workspace {

namespace asio = boost::asio;
using methods::optional_bool_param;
using methods::optional_count_param;
using methods::optional_str_param;
using methods::require_str_param;
using methods::to_owned_opt;
using support::Json;

namespace {

// This list is the gate for workspace_method_task, and run_in sends each name it has no branch for
// to the repository reads. A name added here therefore needs a branch there too, unless it is such
// a read.
constexpr std::array<std::string_view, 11> kMethods = {
    "projects.listEntries",  "projects.readFile",  "projects.searchEntries", "projects.searchContents",
    "projects.writeFile",    "filesystem.browse",  "vcs.refreshStatus",      "vcs.listRefs",
    "review.getDiffPreview", "review.getDiffFileContents", "shell.openInEditor"};

// Operations return either finished JSON or an entry list. The compile-time branch moves the first
// out and converts the second, so both kinds share one way to report errors.
template <class T>
WorkspaceMethodResult answer(std::expected<T, WorkspaceError> result) {
  if (!result) return std::unexpected(workspace_error_to_rpc_error(result.error()));
  if constexpr (std::is_same_v<T, Json>) return std::move(*result);
  else return entry_list_json(*result);
}

// The required texts of each method after `cwd`, in the order they are read.
std::expected<void, RpcError> require_all(const Json& params, std::initializer_list<std::string_view> names) {
  // Stops at the first failure: with both `oldPath` and `newPath` absent, the error names
  // `oldPath`.
  for (std::string_view name : names)
    if (auto text = require_str_param(params, name); !text) return std::unexpected(std::move(text.error()));
  return {};
}

// An absent value becomes the empty string. For the names given to require_all that case was
// refused earlier; `contents` is not among them, so a write without it passes on an empty text.
std::string text_param(const Json& params, std::string_view name) {
  return std::string(optional_str_param(params, name).value_or(""));
}

// `cwd` is the folder the work runs in, after confinement if there is any; `shown_cwd` is the text
// the client sent. Only the diff preview takes both.
WorkspaceMethodResult run_in(std::string_view method, const Json& params, const std::string& cwd,
                             const std::string& shown_cwd, const WorkspaceMethodContext& context) {
  if (method == "projects.listEntries") return answer(list_workspace_entries(cwd));
  if (method == "projects.searchEntries") {
    return answer(search_workspace_entries(cwd, optional_str_param(params, "query").value_or(""),
                                           optional_count_param(params, "limit", 50),
                                           to_owned_opt(optional_str_param(params, "kind"))));
  }
  if (method == "projects.searchContents") {
    ContentSearch search{.cwd = cwd,
                         .query = text_param(params, "query"),
                         .limit = optional_count_param(params, "limit", 200),
                         .case_sensitive = optional_bool_param(params, "caseSensitive"),
                         .whole_word = optional_bool_param(params, "wholeWord"),
                         .use_regex = optional_bool_param(params, "useRegex")};
    return answer(search_workspace_contents(search));
  }
  if (method == "projects.readFile") return answer(read_workspace_file(cwd, text_param(params, "relativePath")));
  if (method == "projects.writeFile") {
    // The reach depends on who calls, not on the path, so the check of the path itself is left to
    // write_workspace_file.
    const WriteReach reach = context.for_other_client ? WriteReach::no_agent_program_files : WriteReach::owner;
    return answer(
        write_workspace_file(cwd, text_param(params, "relativePath"), text_param(params, "contents"), reach));
  }
  if (method == "review.getDiffPreview") {
    return answer(diff_preview(DiffPreviewRequest{.cwd = cwd,
                                                  .shown_cwd = shown_cwd,
                                                  .base_ref = to_owned_opt(optional_str_param(params, "baseRef")),
                                                  .ignore_whitespace = optional_bool_param(params, "ignoreWhitespace")}));
  }
  if (method == "review.getDiffFileContents") {
    // With both kinds absent the request means a plain change in the working tree, so the two
    // paths alone are enough.
    DiffFileRequest request{.cwd = cwd,
                            .source_kind = std::string(optional_str_param(params, "sourceKind").value_or("working-tree")),
                            .change_type = std::string(optional_str_param(params, "changeType").value_or("change")),
                            .base_ref = to_owned_opt(optional_str_param(params, "baseRef")),
                            .head_ref = to_owned_opt(optional_str_param(params, "headRef")),
                            .old_path = text_param(params, "oldPath"),
                            .new_path = text_param(params, "newPath")};
    return answer(diff_file_contents(request));
  }
  if (method == "shell.openInEditor") {
    // Reached only without confinement, because workspace_method_task answers the confined case
    // itself. The folder then goes to the launcher as given, with no line or column.
    if (!context.open_in_editor) return std::unexpected(methods::method_not_available(method));
    return context.open_in_editor(methods::EditorTarget{cwd, {}, {}},
                                  std::string(optional_str_param(params, "editor").value_or("file-manager")));
  }
  // vcs.refreshStatus, vcs.listRefs: the repository reads, in the confined folder.
  Json confined = params;
  // Overwritten in a copy, so the repository read starts from the checked folder and not from the
  // client's text.
  confined["cwd"] = cwd;
  return vcs_status_method_task(method, confined);
}

// Empty text is no number, so a path that ends in a bare colon keeps that colon.
bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// `text` without a ":line" or ":line:column" suffix, and the two numbers (empty when absent).
methods::EditorTarget split_position(std::string_view text) {
  methods::EditorTarget target{std::string(text), {}, {}};
  const auto last = text.rfind(':');
  if (last == std::string_view::npos || !all_digits(text.substr(last + 1))) return target;
  const std::string_view rest = text.substr(0, last);
  const auto before = rest.rfind(':');
  if (before != std::string_view::npos && all_digits(rest.substr(before + 1)))
    return {std::string(rest.substr(0, before)), std::string(rest.substr(before + 1)), std::string(text.substr(last + 1))};
  return {std::string(rest), std::string(text.substr(last + 1)), {}};
}

// A project folder, else a file inside a project (the whole text first, then without a position suffix);
// the folder's refusal when neither.
std::expected<methods::EditorTarget, RpcError> confine_editor_target(std::string_view cwd,
                                                                     const WorkspaceMethodContext& context) {
  // The folder's error is kept, because each refusal below reports it in place of the file check's
  // own.
  auto dir = context.confine(cwd);
  if (dir) return methods::EditorTarget{dir->string(), {}, {}};
  if (!context.confine_file) return std::unexpected(std::move(dir.error()));
  // Trying the whole text first lets a file whose name really ends in `:12` win over the reading
  // as a line number.
  if (auto file = context.confine_file(cwd)) return methods::EditorTarget{file->string(), {}, {}};
  methods::EditorTarget at = split_position(cwd);
  // Without a suffix the path equals the text just refused, so a second check could add nothing.
  if (at.line.empty()) return std::unexpected(std::move(dir.error()));
  auto file = context.confine_file(at.path);
  if (!file) return std::unexpected(std::move(dir.error()));
  at.path = file->string();
  return at;
}

// A write looks its repository's git folders up first.
bool runs_git(std::string_view method) {
  // Written as exclusions: a new method counts as git work, and goes to the child-process pool,
  // unless it is named here.
  return method != "filesystem.browse" && method != "projects.readFile" && method != "shell.openInEditor";
}

// Asio reports a cancelled operation as a system_error with operation_aborted; other system errors
// are ordinary failures.
bool is_cancellation(const std::exception& e) {
  const auto* system = dynamic_cast<const boost::system::system_error*>(&e);
  return system && system->code() == asio::error::operation_aborted;
}

}  // namespace

bool is_workspace_method(std::string_view method) {
  for (auto name : kMethods)
    if (name == method) return true;
  return false;
}

WorkspaceMethodResult workspace_method_task(std::string_view method, const Json& params,
                                            const WorkspaceMethodContext& context) {
  if (!is_workspace_method(method)) return std::unexpected(RpcError::unknown_method(method));

  if (method == "filesystem.browse") {
    auto partial = require_str_param(params, "partialPath");
    if (!partial) return std::unexpected(std::move(partial.error()));
    // Here `cwd` is optional and only helps to work out which folder the partial path means, so
    // this method leaves before the required `cwd` is read.
    BrowseTarget target = browse_target(*partial, to_owned_opt(optional_str_param(params, "cwd")));
    if (context.confine_browse) {
      auto dir = context.confine_browse(target.folder.string());
      if (!dir) return std::unexpected(std::move(dir.error()));
      // The listing uses the path that the check returned, not the one that was put to it.
      target.folder = std::move(*dir);
    }
    return answer(browse_folder(target, context.for_other_client));
  }

  auto cwd = require_str_param(params, "cwd");
  if (!cwd) return std::unexpected(std::move(cwd.error()));
  // Starts out as success, so methods with no further required text pass the test below.
  std::expected<void, RpcError> required;
  if (method == "projects.searchContents") required = require_all(params, {"query"});
  else if (method == "projects.readFile" || method == "projects.writeFile") required = require_all(params, {"relativePath"});
  else if (method == "review.getDiffFileContents") required = require_all(params, {"oldPath", "newPath"});
  if (!required) return std::unexpected(std::move(required.error()));

  // Needs its own confinement, since `cwd` may name a file with a position, which the folder check
  // below would refuse. The target is checked before the launcher, so an unknown folder is refused
  // even when no editor is available.
  if (method == "shell.openInEditor" && context.confine) {
    auto target = confine_editor_target(*cwd, context);
    if (!target) return std::unexpected(std::move(target.error()));
    if (!context.open_in_editor) return std::unexpected(methods::method_not_available(method));
    return context.open_in_editor(*target, std::string(optional_str_param(params, "editor").value_or("file-manager")));
  }

  std::string folder(*cwd);
  if (context.confine) {
    auto dir = context.confine(*cwd);
    if (!dir) return std::unexpected(std::move(dir.error()));
    folder = dir->string();
  }
  return run_in(method, params, folder, std::string(*cwd), context);
}

asio::awaitable<WorkspaceMethodResult> run_workspace_method(std::shared_ptr<AppState> state,
                                                            methods::CallerPrincipal caller, std::string method,
                                                            Json params, EditorLauncher open_in_editor) {
  // Must be read before the job takes `method` by move.
  const bool git = runs_git(method);
  // Both flags are worked out here as plain values, so the job needs no hold on the caller. A null
  // caller has no scopes to look up and is not limited in browsing.
  const bool other_client = !methods::called_by_owner(caller);
  // Browsing feeds the folder chooser of a new project: a client that cannot add one sees the projects only.
  const bool browse_projects_only = caller && !auth::has_scope(*caller, "orchestration:operate");
  // The job runs apart from this coroutine, so it owns its inputs, and its shared pointer keeps
  // the state alive until it is done.
  auto job = [state, method = std::move(method), params = std::move(params), open_in_editor = std::move(open_in_editor),
              other_client, browse_projects_only]() -> WorkspaceMethodResult {
    WorkspaceMethodContext context;
    // The reference is to the job's own `state`, which outlives the context built in the same
    // call.
    context.confine = [&state](std::string_view cwd) { return resolve_project_directory(state->runtime, cwd); };
    context.confine_file = [&state](std::string_view path) { return resolve_project_file(state->runtime, path); };
    // Has to follow the assignment of `confine`: copied earlier it would be empty, which means
    // browsing anywhere.
    if (browse_projects_only) context.confine_browse = context.confine;
    context.open_in_editor = open_in_editor;
    context.for_other_client = other_client;
    // The guard is made inside the job and lasts until the task has returned; the owner's call
    // creates none.
    std::optional<SecretFoldersHidden> hidden;
    if (other_client) hidden.emplace();
    return workspace_method_task(method, params, context);
  };
  try {
    if (git) {
      auto running = run_stoppable_child_job(std::move(job));
      co_return co_await std::move(running);
    }
    auto running = support::async::run_blocking(std::move(job));
    co_return co_await std::move(running);
  } catch (const std::exception& e) {
    // Rethrown so that the awaiting coroutine sees a cancellation; as an answer it would look like
    // an internal failure.
    if (is_cancellation(e)) throw;
    co_return std::unexpected(methods::internal_rpc_error(std::current_exception()));
  } catch (...) {
    // Takes thrown values that do not derive from std::exception and so cannot be asked whether
    // they mean a cancellation.
    co_return std::unexpected(methods::internal_rpc_error(std::current_exception()));
  }
}

}  // namespace kavri::server::workspace
