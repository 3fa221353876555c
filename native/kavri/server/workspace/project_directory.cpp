#include "kavri/server/workspace/project_directory.hpp"

#include <system_error>

#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/server/workspace/private_paths.hpp"

namespace kavri::server {

namespace fs = std::filesystem;

namespace {

// The resolved form of an existing absolute path of the given type, or nothing.
std::optional<fs::path> resolved(std::string_view text, fs::file_type type) {
  if (text.empty() || text.front() != '/' || text.find('\0') != std::string_view::npos) return std::nullopt;
  std::error_code ec;
  fs::path path = fs::canonical(fs::path(text), ec);
  if (ec || fs::status(path, ec).type() != type || ec) return std::nullopt;
  return path;
}

std::optional<fs::path> resolved_directory(std::string_view text) { return resolved(text, fs::file_type::directory); }

}  // namespace

RpcError not_a_project_directory(std::string_view cwd) {
  return RpcError{RpcErrorCode::rejected, std::string(cwd) + " is not a project directory of this server",
                  std::nullopt};
}

std::vector<std::string> project_directory_roots(const contracts::OrchestrationReadModel& model) {
  std::vector<std::string> roots;
  for (const auto& project : model.projects)
    if (!project.deleted_at) roots.push_back(project.workspace_root);
  for (const auto& thread : model.threads)
    if (!thread.deleted_at && thread.worktree_path && !thread.worktree_path->empty())
      roots.push_back(*thread.worktree_path);
  return roots;
}

std::expected<fs::path, RpcError> confine_to_roots(std::span<const std::string> roots, std::string_view cwd) {
  const std::optional<fs::path> dir = resolved_directory(cwd);
  // The server's own folders are no project's, even under a project at "/".
  if (!dir || workspace::is_private_path(*dir)) return std::unexpected(not_a_project_directory(cwd));
  for (const std::string& root_text : roots) {
    const std::optional<fs::path> root = resolved_directory(root_text);
    if (root && workspace::path_within(*dir, *root)) return *dir;
  }
  return std::unexpected(not_a_project_directory(cwd));
}

std::expected<fs::path, RpcError> confine_file_to_roots(std::span<const std::string> roots, std::string_view path) {
  const std::optional<fs::path> file = resolved(path, fs::file_type::regular);
  // The server's own files are no project's, even under a project at "/".
  if (!file || workspace::is_private_path(*file)) return std::unexpected(not_a_project_directory(path));
  for (const std::string& root_text : roots) {
    const std::optional<fs::path> root = resolved_directory(root_text);
    if (root && workspace::path_within(*file, *root)) return *file;
  }
  return std::unexpected(not_a_project_directory(path));
}

namespace {

// Copied under the lock; the file system is looked at after it is released.
std::vector<std::string> live_roots(const ServerRuntime& runtime) {
  return runtime.engine->with([](const CommandEngine& engine) { return project_directory_roots(engine.read_model); });
}

}  // namespace

std::expected<fs::path, RpcError> resolve_project_directory(const ServerRuntime& runtime, std::string_view cwd) {
  if (!runtime.engine) return std::unexpected(not_a_project_directory(cwd));
  return confine_to_roots(live_roots(runtime), cwd);
}

std::expected<fs::path, RpcError> resolve_project_file(const ServerRuntime& runtime, std::string_view path) {
  if (!runtime.engine) return std::unexpected(not_a_project_directory(path));
  return confine_file_to_roots(live_roots(runtime), path);
}

}  // namespace kavri::server
