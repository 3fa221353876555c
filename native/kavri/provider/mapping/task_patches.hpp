// Status patches of a running background task ("task_updated"): a pause, a move to the background, an
// error text or the end time become one "task.updated" row for the clients' agent roster. Terminal
// statuses give no row: the task's final notification reports them.
#pragma once

#include <vector>

#include "kavri/provider/mapping/provider_mapper.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider::mapping {

// Nothing without a usable "task_id" or for a terminal status; otherwise one row with a fresh event id.
Commands map_task_updated(ProviderMapper& mapper, const support::Json& message);

}  // namespace kavri::provider::mapping
