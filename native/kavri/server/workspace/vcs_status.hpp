// The repository status the thread header shows: branch, working-tree changes with line counts, the
// distance to the upstream and to the default branch. Read-only and blocking; a failing git run only
// leaves its fields empty.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "kavri/support/json.hpp"

namespace kavri::server::workspace {

// {isRepo, hasPrimaryRemote, isDefaultRef, refName, hasWorkingTreeChanges, workingTree {files [{path,
// insertions, deletions}], insertions, deletions}, hasUpstream, aheadCount, behindCount,
// aheadOfDefaultCount (only when computed), pr: null}. Tracked changes come from `git diff --numstat HEAD`,
// untracked files count their lines as insertions.
support::Json vcs_status(const std::string& cwd);

// The record of a folder outside any work tree.
support::Json vcs_status_outside_repository();

// (local half, remote half): `hasUpstream`, `aheadCount`, `behindCount`, `aheadOfDefaultCount` and `pr`
// go to the remote half when present, every other key to the local half. A value that is not an object
// gives two empty objects.
std::pair<support::Json, support::Json> split_vcs_status(const support::Json& status);

// The lines of a UTF-8 text file, read in pieces (never whole): line feeds, plus one for a last line
// without one; 0 for an empty file, a file that is not valid UTF-8, and anything that is not a regular
// file or cannot be opened (symbolic links are not followed).
std::uint64_t count_text_file_lines(const std::filesystem::path& path);

}  // namespace kavri::server::workspace
