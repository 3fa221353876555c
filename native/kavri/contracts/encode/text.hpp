// The HTTP snapshots as compact JSON text, each record's keys in declared order (the thread base keys
// first, then the view's own keys).
#pragma once

#include <string>

#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/contracts/orchestration/shell.hpp"

namespace kavri::contracts {

// Append to `out`.
void write_shell_snapshot_json(std::string& out, const OrchestrationShellSnapshot& snapshot);
void write_thread_detail_snapshot_json(std::string& out, const OrchestrationThreadDetailSnapshot& snapshot);

}  // namespace kavri::contracts
