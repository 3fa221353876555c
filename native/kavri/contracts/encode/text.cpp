#include "kavri/contracts/encode/text.hpp"

#include "kavri/contracts/encode/read_model_fields.hpp"

namespace kavri::contracts {

// The records' keys in their described order (read_model_fields.hpp): the same descriptions as the value
// trees of the streams.
void write_shell_snapshot_json(std::string& out, const OrchestrationShellSnapshot& snapshot) {
  append_value_text(out, snapshot);
}

void write_thread_detail_snapshot_json(std::string& out, const OrchestrationThreadDetailSnapshot& snapshot) {
  append_value_text(out, snapshot);
}

}  // namespace kavri::contracts
