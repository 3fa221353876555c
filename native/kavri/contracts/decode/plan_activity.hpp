// The proposed plan, thread activity and checkpoint file list of stored turn-result payloads, read in
// object or array form from JSON text or from a buffered value.
#pragma once

#include <vector>

#include "kavri/contracts/json/error.hpp"
#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"

namespace kavri::contracts {

Decoded<OrchestrationProposedPlan> decode_proposed_plan_json(JsonReader& r);
Decoded<OrchestrationProposedPlan> decode_proposed_plan_content(const Content& v);

Decoded<OrchestrationThreadActivity> decode_thread_activity_json(JsonReader& r);
Decoded<OrchestrationThreadActivity> decode_thread_activity_content(const Content& v);

// The whole `files` list ("invalid type: ..., expected a sequence" when it is not an array).
Decoded<std::vector<OrchestrationCheckpointFile>> decode_checkpoint_files_json(JsonReader& r);
Decoded<std::vector<OrchestrationCheckpointFile>> decode_checkpoint_files_content(const Content& v);

// Field positions of keys (the field count for an unlisted key).
std::size_t match_proposed_plan_field(std::string_view key);
std::size_t match_thread_activity_field(std::string_view key);
std::size_t match_checkpoint_file_field(std::string_view key);

}  // namespace kavri::contracts
