// The whole-log rebuild of the bulk maintenance pass: the kept rows written once into a fresh file that
// replaces the store in one rename, instead of most of the table deleted through the log.
#pragma once

#include <optional>

#include "kavri/store/store/maintenance_plan.hpp"

namespace kavri::store::bulk {

// The whole-table rewrite done outside the log: the kept rows go into a fresh file that then replaces the
// store in one rename. Until the rename the store is untouched, and the fresh file is complete on disk
// before it; a start that finds a fresh file left over removes it. None (store untouched and open) when it
// could not be done; the in-place rewrite runs then.
std::optional<BulkMaintenanceCounts> rebuild_in_fresh_file(EventStore& store, const Plan& plan);

}  // namespace kavri::store::bulk
