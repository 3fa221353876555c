// The eleven read-and-edit methods of a workspace: `projects.listEntries`, `projects.readFile`,
// `projects.searchEntries`, `projects.searchContents`, `projects.writeFile`, `filesystem.browse`,
// `vcs.refreshStatus`, `vcs.listRefs`, `review.getDiffPreview`, `review.getDiffFileContents` and
// `shell.openInEditor` (whose `cwd` may also name a file inside a project, with an optional
// ":line[:column]", for the code editors). The name is matched first (`unknown_method`), then the parameters are read in a
// fixed order (the first missing required text answers `invalid_params` "{name} is required"), then `cwd`
// is confined to the projects and worktrees the server knows (every method but `filesystem.browse`), and
// the work runs off the connection's executor. Workspace failures answer `rejected` with their text.
// A call from any client but the owner never reaches the user's secret folders (private_paths.hpp) and
// never writes a file that makes Claude Code run programs; one from a client that may not add projects
// browses only inside them.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/methods/editor_launcher.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::server::workspace {

using WorkspaceMethodResult = std::expected<support::Json, RpcError>;

// Starts the editor `editor` (an editor id, "file-manager" by default) on a folder or a file at a line:
// JSON null, or the launcher's own error (`not_found`, `rejected`), passed through unchanged.
using EditorLauncher =
    std::function<WorkspaceMethodResult(const methods::EditorTarget& target, const std::string& editor)>;

// The `cwd` a client named, as the folder to work in (or for `confine_file`, a file inside a project), or
// the refusal.
using DirectoryConfinement = std::function<std::expected<std::filesystem::path, RpcError>(std::string_view cwd)>;

struct WorkspaceMethodContext {
  DirectoryConfinement confine;         // empty: `cwd` used as given
  DirectoryConfinement confine_file;    // empty: `shell.openInEditor` opens folders only
  DirectoryConfinement confine_browse;  // empty: `filesystem.browse` lists any folder
  EditorLauncher open_in_editor;        // empty: `shell.openInEditor` answers `unavailable`
  // Not the owner's call: the user's secret folders are private for it, and it writes no file that names
  // what Claude Code runs (claude_program_file).
  bool for_other_client = false;
};

bool is_workspace_method(std::string_view method);

// The blocking body of one call.
WorkspaceMethodResult workspace_method_task(std::string_view method, const support::Json& params,
                                            const WorkspaceMethodContext& context);

// Runs workspace_method_task with the server's confinement for `caller` on a pool (git work on the
// child-process pool, file work on the blocking pool); a body that throws answers `internal` and the server
// goes on.
support::async::Awaitable<WorkspaceMethodResult> run_workspace_method(std::shared_ptr<AppState> state,
                                                                   methods::CallerPrincipal caller,
                                                                   std::string method, support::Json params,
                                                                   EditorLauncher open_in_editor);

}  // namespace kavri::server::workspace
