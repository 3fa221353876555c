#include "kavri/server/workspace/refs_list.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "kavri/server/workspace/default_branch.hpp"
#include "kavri/server/workspace/git_refs.hpp"
#include "kavri/server/workspace/git_runner.hpp"
#include "kavri/server/workspace/text_case.hpp"

namespace kavri::server::workspace {

using support::Json;

namespace {

template <class F>
void for_each_line(std::string_view text, F&& f) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    f(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// Branch name -> the worktree that has it checked out, as git prints it.
std::map<std::string, std::string, std::less<>> worktree_branches(const std::string& cwd) {
  std::map<std::string, std::string, std::less<>> map;
  auto listed = run_git(cwd, {"worktree", "list", "--porcelain"});
  if (!listed) return map;
  std::optional<std::string> current;
  for_each_line(*listed, [&](std::string_view line) {
    if (line.starts_with("worktree ")) {
      current = std::string(line.substr(9));
    } else if (line.starts_with("branch refs/heads/") && current) {
      map.insert_or_assign(std::string(line.substr(18)), *current);
    }
  });
  return map;
}

Json empty_list(bool is_repo, bool has_remote) {
  Json out = Json::object();
  out["hasPrimaryRemote"] = has_remote;
  out["isRepo"] = is_repo;
  out["nextCursor"] = nullptr;
  out["refs"] = Json::array();
  out["totalCount"] = 0;
  return out;
}

}  // namespace

Json list_refs(const std::string& cwd, const ListRefsRequest& request) {
  if (!is_git_work_tree(cwd)) return empty_list(false, false);
  const std::optional<std::string> current = current_branch_name(cwd);
  const std::optional<std::string> default_ref = default_branch_name(cwd);
  const auto worktrees = worktree_branches(cwd);
  const std::optional<std::string> query = request.query ? std::optional(unicode_lower(*request.query)) : std::nullopt;

  std::vector<const char*> patterns;
  if (request.ref_kind == "local") patterns = {"refs/heads"};
  else if (request.ref_kind == "remote") patterns = {"refs/remotes"};
  else patterns = {"refs/heads", "refs/remotes"};

  Json refs = Json::array();
  for (const char* pattern : patterns) {
    auto listed = run_git(cwd, {"for-each-ref", "--sort=-committerdate", "--format=%(refname)", pattern});
    if (!listed) continue;
    for_each_line(*listed, [&](std::string_view line) {
      if (line.size() < 11) return;
      bool remote;
      std::string_view name;
      if (line.starts_with("refs/heads/")) {
        remote = false;
        name = line.substr(11);
      } else if (line.starts_with("refs/remotes/")) {
        remote = true;
        name = line.substr(13);
        if (name.size() > 4 && name.ends_with("/HEAD")) return;
      } else {
        return;
      }
      if (query && !query->empty() && unicode_lower(name).find(*query) == std::string::npos) return;
      const std::size_t slash = name.find('/');
      const std::string_view short_name =
          remote && slash != std::string_view::npos ? name.substr(slash + 1) : name;
      Json ref = Json::object();
      ref["current"] = !remote && current && short_name == *current;
      ref["isDefault"] = default_ref && short_name == *default_ref;
      ref["name"] = std::string(name);
      ref["worktreePath"] = nullptr;
      if (!remote) {
        if (auto it = worktrees.find(short_name); it != worktrees.end()) ref["worktreePath"] = it->second;
      } else {
        ref["isRemote"] = true;
        ref["remoteName"] = std::string(name.substr(0, slash));
      }
      refs.push_back(std::move(ref));
    });
  }

  const std::uint64_t total = refs.size();
  Json page = Json::array();
  const std::uint64_t cursor = request.cursor;
  // A limit of 0 gives an empty page and no next cursor: handing the same cursor back would page for ever.
  if (cursor < total && request.limit > 0) {
    const std::uint64_t end = cursor + std::min(request.limit, total - cursor);
    for (std::uint64_t i = cursor; i < end; ++i) page.push_back(std::move(refs[i]));
  }
  Json out = empty_list(true, has_primary_remote(cwd));
  const std::uint64_t next = cursor + page.size();
  if (!page.empty() && next < total) out["nextCursor"] = next;
  out["refs"] = std::move(page);
  out["totalCount"] = total;
  return out;
}

}  // namespace kavri::server::workspace
