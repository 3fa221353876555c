// The version-control status of a working directory as the interface's status stream shows it: the git
// driver's repository status, read at the top level of the work tree. Blocking: callers run it on the
// child-process pool.
#pragma once

#include <string>
#include <utility>

#include "kavri/support/error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::net {

// The git driver's status record (server/workspace/vcs_status.hpp) of the work tree that holds `cwd`. A
// directory outside any work tree gives the record with `isRepo` false; an empty name or a directory that
// does not exist is an error (git would otherwise run in the server's own folder).
support::Result<support::Json> read_vcs_status(const std::string& cwd);

// The top-level folder of the work tree that holds `dir`, or `dir` itself when it is in none or git cannot
// tell (`git rev-parse --show-toplevel`). Every folder of one work tree reads the same status (the paths
// are relative to the top level). Blocking.
std::string vcs_status_root(const std::string& dir);

// The record of a directory that is not inside a work tree.
support::Json vcs_status_outside_repository();

// (local half, remote half) of a status record (see the git driver's split_vcs_status).
std::pair<support::Json, support::Json> split_vcs_status(const support::Json& status);

}  // namespace kavri::net
