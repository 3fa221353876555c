/*
 * Answers a typed pull request reference with JSON by running gh and, when a thread is prepared,
 * git as well. Both paths start with the same lookup, because preparation needs the number from
 * gh's answer to name the local branch. It then fetches into that branch and adds a worktree or
 * switches the project. The first failing step ends the work with a GitCommandError, which the
 * task at the end turns into an RpcError; what earlier steps did stays in place.
 */
#include "kavri/server/gitactions/pull_requests.hpp"

#include <cctype>
#include <system_error>
#include <utility>

#include "kavri/server/gitactions/stacked_action.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::gitactions {

using support::Json;

namespace {

constexpr std::string_view kResolve = "git.resolvePullRequest";
constexpr std::string_view kPrepare = "git.preparePullRequestThread";

// An answer that is not an object gives null for the key instead of an error, so a reply keeps its
// full set of members whatever gh printed.
Json copied(const Json& answer, const char* key) {
  if (!answer.is_object()) return nullptr;
  auto found = answer.find(key);
  return found == answer.end() ? Json(nullptr) : *found;
}

}  // namespace

Json resolved_pull_request(const Json& answer) {
  std::string state = "open";
  if (const Json found = copied(answer, "state"); found.is_string()) {
    state = found.get<std::string>();
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes of non-ASCII text can be.
    for (char& c : state) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return Json::object({{"number", copied(answer, "number")},
                       {"title", copied(answer, "title")},
                       {"url", copied(answer, "url")},
                       {"state", state},
                       {"baseRef", copied(answer, "baseRefName")},
                       {"headRef", copied(answer, "headRefName")}});
}

std::expected<Json, GitCommandError> lookup_pull_request(const std::string& cwd, const std::string& reference) {
  // gh would read such a reference as an option.
  if (support::trim_unicode_white_space(reference).starts_with('-'))
    return std::unexpected(GitCommandError{std::string(kResolve), "gh pr view", cwd, "not a pull request reference"});
  if (!gh_cli_available())
    return std::unexpected(GitCommandError{std::string(kResolve), "gh", cwd,
                                           "The GitHub CLI (gh) is required to look up pull requests."});
  auto viewed = run_action_command(kResolve, cwd, "gh",
                                   {"pr", "view", "--json", "number,title,url,state,baseRefName,headRefName", "--",
                                    reference});
  if (!viewed) return std::unexpected(std::move(viewed.error()));
  auto parsed = parse_gh_json(*viewed);
  if (!parsed) return std::unexpected(GitCommandError{std::string(kResolve), "gh pr view", cwd, parsed.error()});
  return Json::object({{"pullRequest", resolved_pull_request(*parsed)}});
}

// Accepts a non-negative number whether the JSON value holds it as unsigned or signed: 42 gives
// "pr/42" either way, while -1, "42" or a missing number leave the 0 and give "pr/0".
std::string pull_request_branch(const Json& pull_request) {
  std::uint64_t number = 0;
  if (const Json found = copied(pull_request, "number"); found.is_number_unsigned()) {
    number = found.get<std::uint64_t>();
  } else if (found.is_number_integer() && found.get<std::int64_t>() >= 0) {
    number = static_cast<std::uint64_t>(found.get<std::int64_t>());
  }
  return "pr/" + std::to_string(number);
}

std::filesystem::path pull_request_worktree_path(const std::filesystem::path& worktrees_root, const std::string& cwd,
                                                 std::string_view branch) {
  std::filesystem::path folder = std::filesystem::path(cwd).filename();
  // A path with a trailing slash has an empty last component: "/src/repo/" yields "repo" only
  // through its parent path.
  if (folder.empty()) folder = std::filesystem::path(cwd).parent_path().filename();
  if (folder.empty() || folder == "/") folder = "repo";
  std::string leaf(branch);
  // Keeps the worktree one level below the folder: "pr/42" becomes "pr-42" rather than a directory
  // "pr" holding "42".
  for (char& c : leaf)
    if (c == '/') c = '-';
  return worktrees_root / folder / leaf;
}

std::expected<Json, GitCommandError> prepare_pull_request_checkout(const std::string& cwd,
                                                                   const std::string& reference,
                                                                   std::string_view mode,
                                                                   const std::filesystem::path& worktrees_root) {
  auto looked_up = lookup_pull_request(cwd, reference);
  if (!looked_up) return std::unexpected(std::move(looked_up.error()));
  Json pull_request = std::move((*looked_up)["pullRequest"]);
  const std::string branch = pull_request_branch(pull_request);
  // Drops the three characters "pr/", so "pr/42" gives "42" and the refspec below reads
  // "pull/42/head:pr/42". The prefix in pull_request_branch and this offset must change together.
  const std::string number = branch.substr(3);
  // The refspec has no leading "+", so git refuses to overwrite a local branch that has diverged
  // from the pull request, and that refusal is returned here.
  auto fetched = run_action_command(kPrepare, cwd, "git", {"fetch", "origin", "pull/" + number + "/head:" + branch});
  if (!fetched) return std::unexpected(std::move(fetched.error()));

  // Stays null when the project itself is switched, which tells the caller that there is no
  // separate worktree.
  Json worktree = nullptr;
  if (mode == "worktree") {
    const auto path = pull_request_worktree_path(worktrees_root, cwd, branch);
    std::error_code ignored;
    // A failure here shows in git's own answer below.
    std::filesystem::create_directories(path.parent_path(), ignored);
    // A path that already exists is reused as it is, since `git worktree add` would refuse a
    // directory with content.
    if (!std::filesystem::exists(path, ignored)) {
      auto added = run_action_command(kPrepare, cwd, "git", {"worktree", "add", path.string(), branch});
      if (!added) return std::unexpected(std::move(added.error()));
    }
    worktree = path.string();
  } else {
    auto switched = run_action_command(kPrepare, cwd, "git", {"switch", branch});
    if (!switched) return std::unexpected(std::move(switched.error()));
  }
  return Json::object({{"pullRequest", std::move(pull_request)}, {"branch", branch}, {"worktreePath", worktree}});
}

workspace::GitActionResult resolve_pull_request_task(const workspace::PullRequestJob& job) {
  auto answer = job.method == kResolve
                    ? lookup_pull_request(job.cwd, job.reference)
                    : prepare_pull_request_checkout(job.cwd, job.reference, job.mode, job.worktrees_root);
  if (!answer) return std::unexpected(workspace::git_command_error_to_rpc_error(answer.error()));
  return std::move(*answer);
}

}  // namespace kavri::server::gitactions
