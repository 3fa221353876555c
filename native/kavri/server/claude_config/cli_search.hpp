// Where programs that users install with Node tool managers live. A server started from the desktop often
// sees a shorter PATH than the user's terminal, so the account-switching tool and Node itself are looked up
// in a wider, fixed list of folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/server/claude_config/config_dir.hpp"

namespace kavri::server::claude_config {

// In order: the absolute entries of PATH; under HOME .local/bin, .npm-global/bin, .volta/bin, .bun/bin,
// .fnm/aliases/default/bin, n/bin and the bin folder of every entry of .nvm/versions/node (in listing
// order); then /usr/local/bin, /usr/bin, /bin, /opt/homebrew/bin, /snap/bin. Empty and relative entries
// (a relative HOME included) are left out, so nothing in the current folder is ever run. Duplicates and
// missing folders stay. Built afresh on every call.
std::vector<std::filesystem::path> cli_search_dirs(const GetEnv& getenv = {});

// The first `name` in `dirs` that is a regular file (links followed); a folder of that name is passed over.
std::optional<std::filesystem::path> find_cli_program(const std::vector<std::filesystem::path>& dirs,
                                                      std::string_view name);

// The PATH for a child: the entries of `dirs` that are folders (links followed: /bin is often one), joined
// with ":". An entry holding ":" cannot be written into a PATH and is left out.
std::string child_search_path(const std::vector<std::filesystem::path>& dirs);

}  // namespace kavri::server::claude_config
