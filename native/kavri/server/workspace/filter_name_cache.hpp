// The filter-driver names of a repository, kept between calls while none of the configuration files git
// reads from that folder has changed. Status polls come every few seconds; reading the names with a
// `git config` run each time would cost one more git program per poll.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kavri/server/workspace/git_stamps.hpp"

namespace kavri::server::workspace {

// The names remembered for `cwd` under `stamp`, if any.
std::optional<std::vector<std::string>> cached_filter_names(const std::string& cwd, const std::string& stamp);
void cache_filter_names(const std::string& cwd, std::string stamp, std::vector<std::string> names);

}  // namespace kavri::server::workspace
