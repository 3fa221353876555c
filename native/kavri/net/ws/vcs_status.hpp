// The version-control status of a working directory as the interface's status stream shows it, read from
// one `git status --porcelain=v2 --branch` run. Blocking: callers run it on the blocking pool.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "kavri/support/error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::net {

// {isRepo, hasPrimaryRemote, isDefaultRef, refName, hasWorkingTreeChanges, workingTree {files, insertions,
// deletions}, hasUpstream, aheadCount, behindCount, pr}. One git run cannot tell remotes, the default
// branch or line counts: `hasPrimaryRemote` and `isDefaultRef` are false and every count of `workingTree`
// is 0. A directory outside any work tree gives the record with `isRepo` false; a directory that does not
// exist, or a git run that fails otherwise, is an error.
support::Result<support::Json> read_vcs_status(const std::string& cwd);

// The top-level folder of the work tree that holds `dir`, or `dir` itself when it is in none or git cannot
// tell (`git rev-parse --show-toplevel`). Every folder of one work tree reads the same status (the paths
// are relative to the top level). Blocking.
std::string vcs_status_root(const std::string& dir);

// The record above made from the NUL-separated output of `git status --porcelain=v2 --branch -z`.
support::Json vcs_status_from_porcelain(std::string_view output);

// The record of a directory that is not inside a work tree.
support::Json vcs_status_outside_repository();

// (local half, remote half): the remote half holds those of `hasUpstream`, `aheadCount`, `behindCount`,
// `aheadOfDefaultCount` and `pr` that are present, the local half every other key. A value that is not an
// object gives two empty objects.
std::pair<support::Json, support::Json> split_vcs_status(const support::Json& status);

}  // namespace kavri::net
