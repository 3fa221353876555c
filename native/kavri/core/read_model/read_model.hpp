// Creating, searching and copying the read model. Lookups return the first record in list order whose id
// matches byte for byte, deleted records included; the projection's position index answers them in
// constant time while it is complete, and a scan answers them otherwise (a model assembled by hand).
#pragma once

#include <string_view>

#include "kavri/contracts/orchestration/read_model.hpp"

namespace kavri::core {

// snapshotSequence 0, no projects or threads, updatedAt the current time (process clock).
contracts::OrchestrationReadModel make_empty_read_model();

const contracts::OrchestrationProject* find_project(const contracts::OrchestrationReadModel& model,
                                                    std::string_view id);
contracts::OrchestrationProject* find_project(contracts::OrchestrationReadModel& model, std::string_view id);
const contracts::OrchestrationThread* find_thread(const contracts::OrchestrationReadModel& model,
                                                  std::string_view id);
contracts::OrchestrationThread* find_thread(contracts::OrchestrationReadModel& model, std::string_view id);

// Rebuilds the position index from the lists and drops the threads' work-log indexes (after assembling or
// editing a model by hand).
void reindex_read_model(contracts::OrchestrationReadModel& model);

}  // namespace kavri::core
