#include "kavri/core/read_model/read_model.hpp"

#include <vector>

#include "kavri/core/time/time.hpp"

namespace kavri::core {

using namespace contracts;

namespace {

// The index is trusted only while it covers the whole list (ids are unique there, so the hit is the first
// match); otherwise the scan decides.
template <class Record>
Record* find_in(std::vector<Record>& list, const IdPositions& positions, std::string_view id) {
  if (positions.size() == list.size()) {
    auto it = positions.find(id);
    if (it == positions.end()) return nullptr;
    if (it->second < list.size() && list[it->second].id.view() == id) return &list[it->second];
  }
  for (auto& record : list)
    if (record.id.view() == id) return &record;
  return nullptr;
}

template <class Record>
void reindex(const std::vector<Record>& list, IdPositions& positions) {
  positions.clear();
  positions.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) positions.try_emplace(list[i].id.str(), i);
}

}  // namespace

OrchestrationReadModel make_empty_read_model() {
  OrchestrationReadModel model;
  model.updated_at = now_iso();
  return model;
}

const OrchestrationProject* find_project(const OrchestrationReadModel& model, std::string_view id) {
  return find_in(const_cast<std::vector<OrchestrationProject>&>(model.projects), model.project_positions, id);
}
OrchestrationProject* find_project(OrchestrationReadModel& model, std::string_view id) {
  return find_in(model.projects, model.project_positions, id);
}
const OrchestrationThread* find_thread(const OrchestrationReadModel& model, std::string_view id) {
  return find_in(const_cast<std::vector<OrchestrationThread>&>(model.threads), model.thread_positions, id);
}
OrchestrationThread* find_thread(OrchestrationReadModel& model, std::string_view id) {
  return find_in(model.threads, model.thread_positions, id);
}

void reindex_read_model(OrchestrationReadModel& model) {
  reindex(model.projects, model.project_positions);
  reindex(model.threads, model.thread_positions);
  // Work-log and message indexes are rebuilt from their lists by the next change that needs them.
  for (auto& thread : model.threads) {
    thread.activity_index.clear();
    thread.message_index.clear();
  }
}

}  // namespace kavri::core
