// Progress reports of a running background task ("task_progress"): the task's progress row (what it does
// now, its last tool, its raw usage, a workflow's phases), a usage snapshot row with the typed usage, and
// the rows of a workflow's member agents. Each task's rows reuse derived ids, so a client keeps only the
// latest of each.
#pragma once

#include "kavri/provider/mapping/provider_mapper.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider::mapping {

// Main row, usage row, member rows, in that order; nothing without a usable "task_id". A pure usage report
// (typed usage, no summary, no last tool) gives no main row.
Commands map_task_progress(ProviderMapper& mapper, const Json& message);

}  // namespace kavri::provider::mapping
