// The HTTP snapshots as compact JSON text, each record's keys in declared order (the thread base keys
// first, then the view's own keys).
#pragma once

#include <string>

#include "kavri/contracts/model_selection.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/contracts/orchestration/shell.hpp"

namespace kavri::support {
class JsonWriter;
}

namespace kavri::contracts {

// Append to `out`.
void write_shell_snapshot_json(std::string& out, const OrchestrationShellSnapshot& snapshot);
void write_thread_detail_snapshot_json(std::string& out, const OrchestrationThreadDetailSnapshot& snapshot);

// Pieces, for writers that embed these records: the thread base keys (inside an open object), a model
// selection object, a project shell, a thread shell and a whole thread.
void write_thread_shell_json(support::JsonWriter& w, const OrchestrationThreadBase& thread);
void server_write_model_selection_json(support::JsonWriter& w, const ModelSelection& selection);
void write_project_shell_json(support::JsonWriter& w, const OrchestrationProjectShell& project);
void write_thread_shell_row_json(support::JsonWriter& w, const OrchestrationThreadShell& thread);
void write_thread_json(support::JsonWriter& w, const OrchestrationThread& thread);

}  // namespace kavri::contracts
