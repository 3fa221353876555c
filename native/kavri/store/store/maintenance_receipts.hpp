// The command receipts of a rebuilt store: which receipts the fresh file leaves out (those only deleted rows
// carried, and while it is due the one-time pruning of orphaned provider receipts), found and copied on a
// thread of their own while the events are copied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/store/store/maintenance_plan.hpp"

struct sqlite3_context;
struct sqlite3_value;

namespace kavri::store::bulk {

// The name of the receipts table, whose kept rows are copied into a scratch file of their own.
inline constexpr std::string_view kReceiptsTable = "command_receipts";

// The plan's deletions as SQL asks for them: maintenance_doomed_command(command_id) and
// maintenance_doomed_row(sequence).
// Sorted lists rather than hash sets: they are built while the copy holds its page cache, and half the size.
struct DoomedLookup {
  std::vector<std::string_view> commands;  // sorted, each once; filled by add_commands
  std::vector<std::int64_t> sequences;     // sorted; empty while the bits answer

  explicit DoomedLookup(const Plan& plan);
  // The provider commands of the deleted rows, sorted: only the receipts need them, so they are sorted
  // on the receipts' own thread while the rows are copied.
  void add_commands(const Plan& plan);
  bool doomed(std::int64_t sequence) const;
  // The SQL functions maintenance_doomed_command and maintenance_doomed_row, with the lookup as user data.
  static void command(sqlite3_context* context, int, sqlite3_value** args);
  static void row(sqlite3_context* context, int, sqlite3_value** args);

 private:
  std::int64_t first = 0;
  std::vector<std::uint64_t> bits;  // bit i: sequence first + i goes
};

// The kept receipts, copied on a thread of their own while the events are copied: into a scratch file
// holding the receipts table and its indexes as the store declares them, from which the fresh file
// takes them over in order, as a vacuum copies a table. `ddl` creates the table and its indexes.
struct KeptReceipts {
  std::int64_t orphans = 0;  // of the receipts left out, those the one-time pruning takes
  std::optional<StoreError> error;
};
KeptReceipts copy_kept_receipts(const std::string& source_path, const std::string& receipts_path, const Plan& plan,
                                DoomedLookup& doomed, bool prune_due, const std::vector<std::string>& ddl);

// Copies the receipts table of the scratch file at `receipts_path` into the empty one of the fresh file
// at `fresh_path`, both declared alike, so that SQLite transfers the rows and index entries as they lie.
StoreResult<void> take_over_receipts(const std::string& fresh_path, const std::string& receipts_path);

}  // namespace kavri::store::bulk
