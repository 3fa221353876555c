/*
 * Runs small git commands for ref operations and turns their results into JSON answers or labelled
 * errors. Questions about a repository go through run_git, where a failed run reads as a plain no;
 * changes the user asked for go through run_git_labelled, whose error names the operation and the
 * command. work_tree_place finds the repository from the file system alone, and is_git_work_tree
 * holds git's own answer against it. switch_ref and pull_upstream ask first and then choose the
 * command, so the order of their runs matters.
 */
#include "kavri/server/workspace/git_refs.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

namespace kavri::server::workspace {

using support::Json;

std::expected<void, RpcError> check_client_ref_name(const std::string& cwd, std::string_view param,
                                                    const std::string& name) {
  RpcError refused{RpcErrorCode::invalid_params, std::string(param) + " is not a valid ref name", std::nullopt};
  if (name.starts_with('-')) return std::unexpected(std::move(refused));
  if (!run_git(cwd, {"check-ref-format", "--branch", name})) return std::unexpected(std::move(refused));
  return {};
}

std::optional<WorkTreePlace> work_tree_place(const std::string& cwd) {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::canonical(cwd, ec);
  if (ec) return std::nullopt;
  for (std::filesystem::path dir = here;; dir = dir.parent_path()) {
    // A file counts as well as a folder, since a linked work tree has a .git file. With .git in
    // /p/repo, the cwd /p/repo/pkg gives the top /p/repo and the prefix "pkg/".
    if (std::filesystem::exists(std::filesystem::symlink_status(dir / ".git", ec))) {
      const std::string below = here.lexically_relative(dir).generic_string();
      return WorkTreePlace{dir, below == "." ? std::string() : below + "/"};
    }
    // The parent of the root is the root itself; without this test the loop would not end.
    if (dir == dir.root_path() || dir.parent_path() == dir) return std::nullopt;
  }
}

std::vector<std::string> work_tree_pin(const std::optional<WorkTreePlace>& place) {
  if (!place) return {};
  return {"--work-tree=" + place->top.string()};
}

bool is_git_work_tree(const std::string& cwd) {
  auto out = run_git(cwd, {"rev-parse", "--is-inside-work-tree", "--show-toplevel"});
  if (!out || !out->starts_with("true\n")) return false;
  const std::optional<WorkTreePlace> place = work_tree_place(cwd);
  std::error_code ec;
  // Skips the word true and its newline, five characters, to reach the path on the second line,
  // and resolves it because place->top is resolved too. With core.worktree set to / git reports /
  // here, which differs from the folder holding .git.
  const std::filesystem::path top = std::filesystem::canonical(out->substr(5), ec);
  return place && !ec && top == place->top;
}

std::optional<std::string> current_branch_name(const std::string& cwd) {
  auto out = run_git(cwd, {"symbolic-ref", "--quiet", "--short", "HEAD"});
  if (!out || out->empty()) return std::nullopt;
  return std::move(*out);
}

bool has_primary_remote(const std::string& cwd) {
  auto out = run_git(cwd, {"remote"});
  return out && !out->empty();
}

std::expected<Json, GitCommandError> create_ref(const std::string& cwd, const std::string& ref_name,
                                               bool switch_ref) {
  // `-c` takes the next argument as its value, so the name cannot become an option there.
  auto ran = switch_ref ? run_git_labelled("GitVcsDriver.createRef", cwd, {"switch", "-c", ref_name},
                                           GitRun::user_action)
                        : run_git_labelled("GitVcsDriver.createRef", cwd, {"branch", "--end-of-options", ref_name},
                                           GitRun::user_action);
  if (!ran) return std::unexpected(std::move(ran.error()));
  Json answer = Json::object();
  answer["refName"] = ref_name;
  return answer;
}

std::expected<Json, GitCommandError> switch_ref(const std::string& cwd, const std::string& ref_name) {
  // origin/feature/x becomes feature/x, as the prefix has seven characters. Another remote's
  // prefix stays part of the name.
  const std::string local = ref_name.starts_with("origin/") ? ref_name.substr(7) : ref_name;
  // The full path keeps a tag or a remote-tracking branch of the same name from passing as a local
  // branch.
  const bool exists = run_git(cwd, {"rev-parse", "--verify", "--quiet", "refs/heads/" + local}).has_value();
  auto ran = exists ? run_git_labelled("GitVcsDriver.switchRef", cwd, {"switch", "--end-of-options", local},
                                       GitRun::user_action)
                    : run_git_labelled("GitVcsDriver.switchRef", cwd,
                                       {"switch", "--track", "-c", local, "--end-of-options", ref_name},
                                       GitRun::user_action);
  if (!ran) return std::unexpected(std::move(ran.error()));
  Json answer = Json::object();
  if (auto current = current_branch_name(cwd)) answer["refName"] = std::move(*current);
  else answer["refName"] = nullptr;
  return answer;
}

std::expected<void, GitCommandError> init_repository(const std::string& cwd) {
  std::error_code ec;
  std::filesystem::create_directories(cwd, ec);
  // A folder that exists already is no error. No process runs for this step; "mkdir" stands in the
  // command field to name it.
  if (ec) return std::unexpected(GitCommandError{"GitVcsDriver.init", "mkdir", cwd, ec.message()});
  auto ran = run_git_labelled("GitVcsDriver.init", cwd, {"init", "-q", "-b", "main"}, GitRun::user_action);
  if (!ran) return std::unexpected(std::move(ran.error()));
  return {};
}

std::expected<Json, GitCommandError> pull_upstream(const std::string& cwd) {
  auto branch = run_git_labelled("GitVcsDriver.pull", cwd, {"symbolic-ref", "--quiet", "--short", "HEAD"});
  if (!branch) return std::unexpected(std::move(branch.error()));
  Json answer = Json::object();
  answer["refName"] = *branch;
  // Holds until a pull has succeeded, so each early return of the answer below carries it.
  answer["status"] = "skipped_up_to_date";
  auto upstream = run_git(cwd, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"});
  if (!upstream || upstream->empty()) {
    answer["upstreamRef"] = nullptr;
    return answer;
  }
  answer["upstreamRef"] = *upstream;
  // The fetch and the pull are the user's: the repository's hooks run.
  if (auto fetched = run_git_labelled("GitVcsDriver.pull.fetch", cwd, {"fetch", "--prune"}, GitRun::user_action);
      !fetched)
    return std::unexpected(std::move(fetched.error()));
  // Counted after the fetch, against the upstream as it is now. Commits that exist only locally do
  // not count, so a branch that is merely ahead gives 0 and no pull runs.
  auto behind = run_git(cwd, {"rev-list", "--count", "HEAD..@{u}"});
  const std::optional<std::uint64_t> count = behind ? read_git_count(*behind) : std::nullopt;
  if (!count || *count == 0) return answer;
  if (auto pulled = run_git_labelled("GitVcsDriver.pull", cwd, {"pull", "--ff-only"}, GitRun::user_action); !pulled)
    return std::unexpected(std::move(pulled.error()));
  answer["status"] = "pulled";
  return answer;
}

}  // namespace kavri::server::workspace
