// The filter-driver names of a repository, kept between calls while none of the configuration files git
// reads from that folder has changed. Status polls come every few seconds; reading the names with a
// `git config` run each time would cost one more git program per poll.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavri::server::workspace {

// A stamp of every configuration file git reads from `cwd` (the repository's, the worktree's, the user's
// and the system's; a missing file counts too), or nothing when the repository's folder cannot be found
// from `cwd` by walking up to a ".git" (then nothing is kept).
std::optional<std::string> git_config_stamp(const std::string& cwd);

// The names remembered for `cwd` under `stamp`, if any.
std::optional<std::vector<std::string>> cached_filter_names(const std::string& cwd, const std::string& stamp);
void cache_filter_names(const std::string& cwd, std::string stamp, std::vector<std::string> names);

}  // namespace kavri::server::workspace
