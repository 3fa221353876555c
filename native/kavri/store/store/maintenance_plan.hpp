// The bulk maintenance pass's plan: which rows of the log go and which activity rows are rewritten, read
// in one walk of the thread rows (or through each thread's index) and folded thread by thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/store/store/maintenance.hpp"
#include "kavri/store/store/maintenance_bulk.hpp"

namespace kavri::store::bulk {

// Why the bulk pass gives way to the per-thread operations; never shown.
struct Refused {};

// A provider command id kept in the plan's one text of them (none when empty): a plan over a large log
// holds one for most of hundreds of thousands of rows.
struct CommandRef {
  std::size_t offset = 0;
  std::size_t size = 0;
};

// A row to delete, with its command id when a provider command wrote it: the receipts of those commands
// go with the rows.
struct Doomed {
  std::int64_t sequence;
  CommandRef provider_command;
};

struct Rewrite {
  std::int64_t sequence;
  std::string activity_id;
  std::string created_at;
};

struct Plan {
  std::vector<Doomed> merged;     // deleted by the rewrite
  std::vector<Doomed> compacted;  // deleted by the compaction
  std::vector<Rewrite> rewrites;
  std::string commands;  // the provider command ids the rows refer to

  CommandRef provider_command(const std::optional<std::string_view>& command_id) {
    if (!command_id || !command_id->starts_with(kProviderCommandPrefix)) return {};
    CommandRef ref{commands.size(), command_id->size()};
    commands.append(*command_id);
    return ref;
  }
  std::string_view command(CommandRef ref) const { return std::string_view(commands).substr(ref.offset, ref.size); }
};

// The plan over `thread_ids` (the tool-row rewrite only when `rewrite`); refused where the per-thread
// operations would refuse a row or read it differently.
std::expected<Plan, Refused> make_plan(EventStore& store, const std::vector<std::string>& thread_ids, bool rewrite,
                                       BulkScan scan);

// SQL's LIKE '<prefix>%' for a prefix in lower case without wildcards: compared with ASCII case folding.
bool like_prefix(std::string_view text, std::string_view prefix);

}  // namespace kavri::store::bulk
