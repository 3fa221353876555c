#include "kavri/server/workspace/worktree.hpp"

#include <algorithm>

#include "kavri/server/claude_config/owner_keys.hpp"
#include "kavri/server/workspace/private_paths.hpp"
#include <system_error>
#include <utility>
#include <vector>

namespace kavri::server::workspace {

namespace fs = std::filesystem;
using support::Json;

namespace {

// The path without a trailing separator ("/a/b/" -> "/a/b"); "/" stays.
fs::path without_trailing_separator(fs::path path) {
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

}  // namespace

fs::path worktrees_root(const fs::path& state_dir) {
  const fs::path dir = without_trailing_separator(state_dir);
  const fs::path parent = dir.parent_path();
  if (!dir.has_relative_path() || parent.empty() || parent == dir) return dir / "worktrees";
  return parent / "worktrees";
}

fs::path default_worktree_path(const fs::path& root, const std::string& cwd, const std::string& branch) {
  std::string repo = without_trailing_separator(fs::path(cwd)).filename().string();
  if (repo.empty() || repo == "." || repo == "..") repo = "repo";
  std::string folder = branch;
  std::replace(folder.begin(), folder.end(), '/', '-');
  return root / repo / folder;
}

namespace {

// A path resolved as far as it exists.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : r;
}

fs::path client_target(const std::string& cwd, const std::string& path) {
  fs::path target(path);
  return target.is_relative() ? fs::path(cwd) / target : target;
}

}  // namespace

std::optional<std::string_view> worktree_program_folder_refusal(const std::string& cwd, const std::string& path) {
  // Judged on the whole path, so that a cwd inside an agent's folder counts as well.
  const fs::path target = client_target(cwd, path);
  if (auto refused = claude_config::agent_program_file_refusal(target.lexically_normal().string())) return refused;
  return claude_config::agent_program_file_refusal(resolved(target).string());
}

bool worktree_path_allowed(const std::string& cwd, const std::string& path, const fs::path& root) {
  const fs::path where = resolved(client_target(cwd, path));
  if (is_private_path(where) || held_private_folder(where)) return false;
  return path_within(where, resolved(root)) || path_within(where, resolved(fs::path(cwd)));
}

std::expected<Json, GitCommandError> create_worktree(const std::string& cwd, const CreateWorktreeRequest& request,
                                                    const fs::path& root) {
  const std::string& branch = request.new_ref_name ? *request.new_ref_name : request.ref_name;
  fs::path path;
  if (request.path) {
    // Made absolute against the repository, where git would resolve it too, before any folder is made.
    path = fs::path(*request.path);
    if (path.is_relative()) path = fs::path(cwd) / path;
  } else {
    path = default_worktree_path(root, cwd, branch);
  }
  std::error_code ignored;  // git reports a folder it cannot use itself
  fs::create_directories(path.parent_path(), ignored);
  const std::string path_text = path.string();

  std::vector<std::string> args = {"worktree", "add"};
  if (request.new_ref_name) {
    // A branch made from a remote one (origin/main) would track it, and a later push of the thread's work would
    // go to that branch or be refused; the new branch gets its own upstream when it is first pushed.
    args.emplace_back("--no-track");
    args.emplace_back("-b");
    args.push_back(*request.new_ref_name);
  }
  args.emplace_back("--end-of-options");
  args.push_back(path_text);
  args.push_back(request.ref_name);
  if (auto added = run_git_labelled("GitVcsDriver.createWorktree", cwd, std::move(args), GitRun::user_action); !added)
    return std::unexpected(std::move(added.error()));

  if (request.new_ref_name && request.base_ref_name) {
    const std::string& base = *request.base_ref_name;
    const std::size_t slash = base.find('/');
    const std::string value = slash == std::string::npos ? base : base.substr(slash + 1);
    (void)run_git_labelled("GitVcsDriver.createWorktree.configureBaseRef", cwd,
                           {"config", "--end-of-options", "branch." + *request.new_ref_name + ".gh-merge-base", value});
  }

  Json worktree = Json::object();
  worktree["path"] = path_text;
  worktree["refName"] = branch;
  Json answer = Json::object();
  answer["worktree"] = std::move(worktree);
  return answer;
}

std::expected<void, GitCommandError> remove_worktree(const std::string& cwd, const std::string& path, bool force) {
  std::vector<std::string> args = {"worktree", "remove"};
  if (force) args.emplace_back("--force");
  args.emplace_back("--end-of-options");
  args.push_back(path);
  if (auto removed = run_git_labelled("GitVcsDriver.removeWorktree", cwd, std::move(args), GitRun::user_action);
      !removed)
    return std::unexpected(std::move(removed.error()));
  (void)run_git_labelled("GitVcsDriver.removeWorktree.prune", cwd, {"worktree", "prune"});
  return {};
}

}  // namespace kavri::server::workspace
