#include "kavri/net/ws/vcs_status.hpp"

#include <filesystem>
#include <system_error>

#include "kavri/server/workspace/git_runner.hpp"
#include "kavri/server/workspace/vcs_status.hpp"

namespace kavri::net {

using support::Json;

Json vcs_status_outside_repository() { return server::workspace::vcs_status_outside_repository(); }

std::string vcs_status_root(const std::string& dir) {
  std::error_code ec;
  if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return dir;
  // The common case, a project at the top of its work tree, needs no git run.
  if (std::filesystem::exists(std::filesystem::path(dir) / ".git", ec)) return dir;
  auto top = server::workspace::run_git(dir, {"rev-parse", "--show-toplevel"});
  if (!top || top->empty()) return dir;
  return *top;
}

support::Result<Json> read_vcs_status(const std::string& cwd) {
  std::error_code ec;
  // An empty directory name would make git read the server's own working directory.
  if (cwd.empty() || !std::filesystem::is_directory(cwd, ec)) return support::fail("not a directory: " + cwd);
  return server::workspace::vcs_status(vcs_status_root(cwd));
}

std::pair<Json, Json> split_vcs_status(const Json& status) { return server::workspace::split_vcs_status(status); }

}  // namespace kavri::net
