// The project methods: list the live projects, find or create the project of a folder, delete a project.
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "kavri/contracts/encode/read_model_fields.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/integration/api_error.hpp"
#include "kavri/server/integration/api_helpers.hpp"
#include "kavri/server/integration/api_methods.hpp"
#include "kavri/server/integration/models_cache.hpp"
#include "kavri/server/integration/views.hpp"
#include "kavri/server/runtime/engine_lock_async.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/server/workspace/private_paths.hpp"
#include "kavri/server/workspace/workspace_root.hpp"
#include "kavri/support/unicode.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::server::integration {

namespace asio = boost::asio;
namespace c = contracts;
namespace fs = std::filesystem;
using support::Json;

namespace {

// Returns copies, because the model is only lent to the query's function while the caller goes
// through the result after the query has ended.
std::vector<c::OrchestrationProject> live_projects(const c::OrchestrationReadModel& model) {
  std::vector<c::OrchestrationProject> live;
  for (const auto& project : model.projects)
    if (!project.deleted_at) live.push_back(project);
  return live;
}

RpcError path_error(RpcErrorCode code, std::string_view api, std::string message) {
  return build_integration_error(code, api, std::move(message));
}

// Control characters (NUL among them) never name a folder a client meant; refused before the disk is asked.
bool has_control_characters(std::string_view text) {
  // The bytes are read as unsigned: as signed values, the UTF-8 bytes of a letter such as é (0xC3
  // 0xA9) would be below 0x20 and the path would be refused.
  for (unsigned char byte : text)
    if (byte < 0x20 || byte == 0x7F) return true;
  return false;
}

// Calls of every connection find-or-create one at a time, so that two calls for one folder make one project.
FifoLock& ensure_project_lock() {
  // Built on the first call and shared by the whole process.
  static FifoLock lock;
  return lock;
}

}  // namespace

asio::awaitable<CallResult> integration_list_projects(StatePtr state) {
  // The views are built inside the query, so no project has to be copied out of the model.
  auto views = co_await async_run_read_model_query(state->runtime, [](const c::OrchestrationReadModel& model) {
    Json list = Json::array();
    for (const auto& project : model.projects)
      if (!project.deleted_at) list.push_back(build_project_view(project));
    return list;
  });
  co_return Json{{"projects", std::move(views)}};
}

// Checks the path text first, without the lock. Under the lock it then looks for a live project of
// the folder, creates the folder if asked to, sends project.create and reads the stored project
// back. Each refusal returns at once, so a later step can rely on the earlier ones.
asio::awaitable<CallResult> integration_ensure_project(StatePtr state, methods::CallerPrincipal caller,
                                                       EnsureProjectParams params) {
  // Judged as the dispatch judges the caller's project.create, so a refusal names the folder at once.
  const bool other_client = !methods::called_by_owner(caller);
  auto prepare = [other_client](const std::string& root, bool create) {
    // Lives for this one synchronous call and so does not stay in force across a co_await.
    const workspace::SecretFoldersHidden hidden(other_client);
    return workspace::prepare_workspace_root(root, create);
  };
  const std::string path(support::trim_unicode_white_space(params.path));
  if (path.empty())
    co_return std::unexpected(path_error(RpcErrorCode::invalid_params, api_code::invalid_path, "path must not be empty"));
  if (has_control_characters(path))
    co_return std::unexpected(path_error(RpcErrorCode::invalid_params, api_code::invalid_path,
                                         "path must not contain control characters"));
  // Run with create off, so that a missing folder is not made before the lookup below has ruled
  // out an existing project.
  auto expanded = prepare(path, false);
  if (!expanded) {
    // The error is plain text, so its opening words are what tells a file from other failures. If
    // that wording changes, a file is reported as server_error instead.
    if (expanded.error().starts_with("Workspace root is not a directory"))
      co_return std::unexpected(
          path_error(RpcErrorCode::rejected, api_code::not_a_directory, path + " is a file, not a folder."));
    co_return std::unexpected(path_error(RpcErrorCode::rejected, api_code::server_error, expanded.error()));
  }
  // Tests the prepared path, not the text the client sent.
  if (!expanded->starts_with('/'))
    co_return std::unexpected(
        path_error(RpcErrorCode::invalid_params, api_code::invalid_path, path + " is not an absolute path."));
  const std::string folder = normalize_path_lexically(*expanded);

  // Held until the coroutine returns, which makes the lookup, the creation and the read-back one
  // step for other ensure calls. Released earlier, two calls could both find no project and each
  // create one.
  auto held = co_await co_lock(ensure_project_lock());
  std::error_code ec;
  std::optional<std::string> resolved;
  // canonical fails for a folder that does not exist. resolved then stays empty and the comparison
  // has just the folder's own path to go by.
  if (auto real = fs::canonical(folder, ec); !ec) resolved = real.string();
  auto projects = co_await async_run_read_model_query(state->runtime, &live_projects);
  for (const auto& project : projects) {
    // An existing project is returned as it is: the title and the create_folder wish in the params
    // have no effect on it.
    if (same_workspace_folder(project.workspace_root, folder, resolved))
      co_return Json{{"folderCreated", false}, {"project", build_project_view(project)}, {"status", "existing"}};
  }

  bool folder_created = false;
  const fs::file_status status = fs::status(folder, ec);
  // A missing folder can be reported through ec as well, and it is handled below. Other errors,
  // such as a parent that may not be searched, end the call here.
  if (ec && ec != std::errc::no_such_file_or_directory)
    co_return std::unexpected(as_server_error(
        RpcError{RpcErrorCode::rejected, "Cannot read " + folder + ": " + ec.message(), std::nullopt}));
  // create_folder matters only in this branch; a folder that is already there is used and reported
  // with folderCreated false.
  if (!fs::exists(status)) {
    if (!params.create_folder)
      co_return std::unexpected(
          path_error(RpcErrorCode::rejected, api_code::path_not_found, folder + " does not exist."));
    if (auto made = prepare(folder, true); !made)
      co_return std::unexpected(path_error(RpcErrorCode::rejected, api_code::server_error, made.error()));
    folder_created = true;
  } else if (!fs::is_directory(status)) {
    co_return std::unexpected(
        path_error(RpcErrorCode::rejected, api_code::not_a_directory, folder + " is a file, not a folder."));
  }

  std::string title;
  // A title of nothing but white space becomes empty here and gets the folder's name, just like a
  // missing one.
  if (params.title) title = std::string(support::trim_unicode_white_space(*params.title));
  if (title.empty()) title = folder_display_name(folder);
  // Chosen here and not by the engine, because the same id goes into the command and then finds
  // the stored project.
  const std::string project_id = support::new_uuid_v4();
  const ModelList models = co_await load_integration_models(state);
  Json default_selection = nullptr;
  // model points into models, which must stay alive until the slug is copied. Without a model the
  // selection stays null and the project is still created.
  if (const IntegrationModel* model = default_integration_model(models))
    default_selection = c::value_tree(claude_model_selection(model->slug));
  Json command = {{"type", "project.create"},
                  {"commandId", "api:project:" + project_id},
                  {"projectId", project_id},
                  {"title", title},
                  {"workspaceRoot", folder},
                  {"defaultModelSelection", std::move(default_selection)},
                  {"createdAt", core::now_iso()}};
  // caller is moved away here; other_client was worked out at the start for that reason, and
  // caller must not be read after this.
  if (auto sent = co_await run_dispatch_command(state, std::move(command), std::move(caller)); !sent)
    co_return std::unexpected(std::move(sent).error());
  // The answer shows the project as the read model holds it, not as the command asked for it. If
  // it is not found there, the call ends with an internal error.
  auto stored = co_await async_run_read_model_query(
      state->runtime, [&project_id](const c::OrchestrationReadModel& model) -> std::optional<Json> {
        for (const auto& project : model.projects)
          if (project.id.view() == project_id) return build_project_view(project);
        return std::nullopt;
      });
  if (!stored)
    co_return std::unexpected(path_error(RpcErrorCode::internal, api_code::server_error, "project was not recorded"));
  co_return Json{{"folderCreated", folder_created}, {"project", std::move(*stored)}, {"status", "created"}};
}

asio::awaitable<CallResult> integration_delete_project(StatePtr state, ProjectParams params) {
  if (support::is_blank(params.project_id))
    co_return std::unexpected(invalid_request_error("projectId must not be empty"));
  // The result is empty when there is no project to delete, and a number otherwise. A project
  // without threads therefore gives 0 and is still deleted, while an unknown one is refused.
  auto count = co_await async_run_read_model_query(
      state->runtime, [&params](const c::OrchestrationReadModel& model) -> std::optional<std::uint64_t> {
        const c::OrchestrationProject* found = nullptr;
        for (const auto& project : model.projects) {
          if (project.id.view() == params.project_id) {
            found = &project;
            break;
          }
        }
        // A project already marked deleted is answered like an unknown id, so a second delete
        // reports not found.
        if (!found || found->deleted_at) return std::nullopt;
        std::uint64_t live = 0;
        // Threads deleted earlier are not counted: with three threads of which one is deleted, the
        // result is 2.
        for (const auto& thread : model.threads)
          if (!thread.deleted_at && thread.project_id.view() == params.project_id) ++live;
        return live;
      });
  if (!count) co_return std::unexpected(project_not_found_error());
  Json command = {{"type", "project.delete"},
                  {"commandId", api_command_id("project-delete")},
                  {"projectId", params.project_id},
                  {"force", true}};
  if (auto sent = co_await run_dispatch_command(state, std::move(command)); !sent)
    co_return std::unexpected(std::move(sent).error());
  // This is the count from before the command was sent, when the threads were still live.
  co_return Json{{"deletedThreads", *count}};
}

}  // namespace kavri::server::integration
