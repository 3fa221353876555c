// Small builders of read models and commands for the decision's tests and benchmark.
#pragma once

#include <string>
#include <utility>

#include "kavri/contracts/commands/commands.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/core/read_model/read_model.hpp"

namespace kavri::core::testing {

inline contracts::ModelSelection test_model_selection() {
  return {.instance_id = contracts::ProviderInstanceId::trusted("codex"), .model = "gpt-5", .options = std::nullopt};
}

// The reference points into the model's project vector, so a later add_project on the same model
// can reallocate that vector and leave it dangling; use it at once or fetch the project again. No
// check is made for a project that already has this id.
inline contracts::OrchestrationProject& add_project(contracts::OrchestrationReadModel& model, std::string id,
                                                    std::string root) {
  contracts::OrchestrationProject project;
  project.id = contracts::ProjectId::trusted(std::move(id));
  project.title = "Project";
  project.workspace_root = std::move(root);
  project.created_at = project.updated_at = "2026-01-01T00:00:00.000Z";
  model.projects.push_back(std::move(project));
  // The push changes the vector behind the index, so the index is rebuilt before anyone looks the
  // project up.
  reindex_read_model(model);
  return model.projects.back();
}

// The project id is stored as given, with no lookup, so a test that needs the project adds it
// first. The reference has the same short life as add_project's.
inline contracts::OrchestrationThread& add_thread(contracts::OrchestrationReadModel& model, std::string id,
                                                  std::string project_id) {
  contracts::OrchestrationThread thread;
  thread.id = contracts::ThreadId::trusted(std::move(id));
  thread.project_id = contracts::ProjectId::trusted(std::move(project_id));
  thread.title = "Thread";
  thread.model_selection = test_model_selection();
  thread.created_at = thread.updated_at = "2026-01-01T00:00:00.000Z";
  model.threads.push_back(std::move(thread));
  reindex_read_model(model);
  return model.threads.back();
}

inline contracts::CommandId cmd_id(std::string text = "c1") { return contracts::CommandId::trusted(std::move(text)); }
inline contracts::ThreadId thread_id(std::string text) { return contracts::ThreadId::trusted(std::move(text)); }
inline contracts::ProjectId project_id(std::string text) { return contracts::ProjectId::trusted(std::move(text)); }

}  // namespace kavri::core::testing
