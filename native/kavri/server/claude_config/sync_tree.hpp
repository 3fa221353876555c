// The agents and skills sections of the settings sync: a folder tree as an object from relative path to file
// text, and a received object of that shape written back under the folder. The paths come from the network,
// so they are joined under the folder by strict rules, and only files the sync itself wrote before (the
// manifest lists of the sync state) are ever removed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/support/json.hpp"

namespace kavri::server::claude_config {

// Larger files are not collected (this size itself is).
inline constexpr std::uintmax_t kSyncedFileLimit = 262'144;

// relative path ("/" between components) -> file text; links are never followed, `.qlix-bak` copies,
// `.DS_Store`, files past kSyncedFileLimit, holding a 0 byte or not UTF-8 are left out. Never fails.
support::Json collect_sync_files(const std::filesystem::path& dir);

// The recursive worker of collect_sync_files.
void collect_tree_files(const std::filesystem::path& dir, const std::string& prefix,
                        std::map<std::string, std::string>& files);

// `rel` (split at "/" and "\", empty and "." components skipped) under `base`; none for a ".." component,
// one holding ":", a rooted one, or a path that comes to `base` itself.
std::optional<std::filesystem::path> join_synced_path(const std::filesystem::path& base, std::string_view rel);

// Writes each string member of `tree` under `base` (a file already holding the text is left alone), removes
// the files of `previous` the tree no longer names (and then their folder when it is empty), and gives the
// new list in ascending byte order. Single-file problems are logged. Never fails.
std::vector<std::string> write_synced_tree(const std::filesystem::path& base, const support::Json& tree,
                                           const std::vector<std::string>& previous);

}  // namespace kavri::server::claude_config
