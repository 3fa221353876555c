// The status's view of the default branch: which branch it is (origin's HEAD, else a local main or master),
// whether any remote is configured, and how many commits HEAD has that the default branch lacks (on the default
// branch before its first push, that no remote has). All of it comes from one git run per poll; the distance
// takes a run of its own only when HEAD or the default branch has moved since it was last counted and the
// branch's upstream is not the default branch. Blocking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kavri::server::workspace {

struct DefaultBranchFacts {
  bool has_remote = false;
  std::optional<std::string> default_branch;        // without "origin/"
  // When HEAD is not on the default branch; on the default branch without an upstream (while a remote is
  // configured), the commits that no remote has.
  std::optional<std::uint64_t> ahead_of_default;
};

// The branch's upstream as `git status` names it ("origin/main"), with how many commits HEAD has that it lacks.
struct UpstreamDistance {
  std::string name;
  std::uint64_t ahead = 0;
};

// origin's HEAD (without "origin/"), else "main" or "master" when such a local branch exists; one git run.
std::optional<std::string> default_branch_name(const std::string& cwd);

// `branch`: the branch HEAD names (none when detached); `head_oid`: the commit HEAD is at (none on an unborn
// branch, which is never counted); `upstream`: when it is the default branch, its distance is the answer and
// git is not asked again.
DefaultBranchFacts read_default_branch_facts(const std::string& cwd, const std::optional<std::string>& branch,
                                             const std::optional<std::string>& head_oid,
                                             const std::optional<UpstreamDistance>& upstream = std::nullopt);

}  // namespace kavri::server::workspace
