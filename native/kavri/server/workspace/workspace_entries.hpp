// Finding files and folders without reading them: the whole entry list of a workspace (the file tree),
// that list filtered and ranked for a typed query (the file picker and mentions), and the sub-folders of
// a partly typed path anywhere on the machine (the folder chooser of a new project). Blocking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kavri/server/workspace/git_runner.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::workspace {

inline constexpr std::size_t kWorkspaceFileLimit = 20000;
inline constexpr std::size_t kBrowseEntryLimit = 200;

struct ProjectEntry {
  std::string path;  // relative to the root, "/" between components
  bool directory = false;
  bool operator==(const ProjectEntry&) const = default;
};

struct EntryList {
  std::vector<ProjectEntry> entries;
  bool truncated = false;
};

// {entries: [{kind, path}], truncated}.
support::Json entry_list_json(const EntryList& list);

// Every folder (derived from the files, in byte order) and then at most 20,000 files. In a work tree the
// files are git's: tracked and untracked but not ignored (a failing git gives none); elsewhere a walk that
// skips ".git", "node_modules" and "target" at every depth and never re-enters a folder it is already
// inside (link cycles). Invalid "{root} is not a directory" when `root` is not one.
std::expected<EntryList, WorkspaceError> list_workspace_entries(const std::string& root);

// (tier, length): 0 when the file or folder name starts with the lower-cased query `q`, 1 when it contains
// it, 2 when only a folder part of the path matched; the length of the lower-cased path in bytes.
std::pair<int, std::size_t> entry_match_rank(std::string_view q, std::string_view lowered_path);

// The listing's entries whose path contains `query` (Unicode lower case) and whose kind is `kind` when
// given, ranked by entry_match_rank (equal ranks keep list order), at most `limit`; truncated when more
// matched.
std::expected<EntryList, WorkspaceError> search_workspace_entries(const std::string& root, std::string_view query,
                                                                  std::uint64_t limit,
                                                                  const std::optional<std::string>& kind);

// What a partly typed path asks to browse: the folder to list and the prefix of the names to show.
struct BrowseTarget {
  std::filesystem::path folder;
  std::string prefix;
};

// The folder of the partly typed `partial_path` ("~" is the home folder; relative to `cwd`, else to "/"):
// the path itself when it ends with "/", else its parent, with its last component as the prefix.
BrowseTarget browse_target(std::string_view partial_path, const std::optional<std::string>& cwd);

// {parentPath, entries: [{fullPath, name}]}: the folders in the target's folder whose names start with its
// prefix in any letter case; hidden folders only for a prefix that starts with "."; the first 200 by name.
// Io when the folder cannot be listed. With `private_hidden` (a client other than the owner) the private
// folders (private_paths.hpp, in the thread's scope) are left out, and listing inside one answers
// "io: Permission denied".
std::expected<support::Json, WorkspaceError> browse_folder(const BrowseTarget& target, bool private_hidden = false);

// browse_folder(browse_target(partial_path, cwd)).
std::expected<support::Json, WorkspaceError> browse_filesystem(std::string_view partial_path,
                                                               const std::optional<std::string>& cwd);

}  // namespace kavri::server::workspace
