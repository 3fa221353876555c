// Finding the agent programs and other tools the user installed: a desktop program often sees a shorter
// search path than the user's terminal, so a few per-user install folders are searched after PATH.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::server {

// The entries of a PATH value, split at ":", in order (empty entries included).
std::vector<std::filesystem::path> split_path_list(std::string_view value);

// Whether a program may be looked up in `dir`: only absolute folders, since an empty or relative entry would
// run whatever the current folder holds.
bool is_search_dir(const std::filesystem::path& dir);

// The full path of the first executable regular file named `name`: each absolute PATH entry in order
// (empty and relative entries are skipped, since they would depend on the current directory), then
// $HOME/.local/bin, then the npm global bin ($NPM_CONFIG_PREFIX/bin, else $HOME/.npm-global/bin).
// Symbolic links are followed; directories and files without an execute bit never match.
std::optional<std::filesystem::path> find_executable(std::string_view name);

// Extra environment for every Claude launch: empty when ANTHROPIC_BASE_URL is set in our own environment
// (even to ""), else ANTHROPIC_BASE_URL pointing at the account pool's proxy when it offers one.
// `pool_proxy_url` asks the account pool; it is consulted only when needed.
std::map<std::string, std::string> claude_launch_env(
    const std::function<std::optional<std::string>()>& pool_proxy_url = {});

// Replaces &, < and > (in that order) for text placed into HTML; quotes stay.
std::string escape_html(std::string_view text);

}  // namespace kavri::server
