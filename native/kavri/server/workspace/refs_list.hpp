// The branch picker's list: local and remote-tracking branches, newest commit first, filtered by a query
// and paged by position. Read-only and blocking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kavri/support/json.hpp"

namespace kavri::server::workspace {

struct ListRefsRequest {
  std::optional<std::string> query;  // matched case-insensitively (Unicode lower case) anywhere in the name
  std::string ref_kind = "all";      // "local", "remote", anything else: both
  std::uint64_t cursor = 0;
  std::uint64_t limit = 100;
};

// {refs: [{name, current, isDefault, worktreePath, isRemote?, remoteName?}], isRepo, hasPrimaryRemote,
// nextCursor (null after the last page), totalCount (matches before paging)}. `origin/HEAD` and the like
// are never listed; a limit of 0 answers an empty page with nextCursor null.
support::Json list_refs(const std::string& cwd, const ListRefsRequest& request);

}  // namespace kavri::server::workspace
