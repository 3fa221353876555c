/*
 * Looks up threads and projects in the frame's read model and turns a missing, duplicate or
 * wrongly archived record into a refusal. The two archive lookups build on find_thread, and
 * successful lookups return pointers into the model, which are valid only as long as it is
 * unchanged.
 */
#include <fmt/format.h>

#include "kavri/core/decide/internal/frame.hpp"
#include "kavri/core/ids/workspace_root.hpp"
#include "kavri/core/read_model/read_model.hpp"

namespace kavri::core::decision {

Found<const OrchestrationThread*> find_thread(const Frame& frame, const ThreadId& id) {
  // The qualification is required: unqualified, the name would mean the function being defined
  // here, which takes a frame.
  if (const auto* thread = core::find_thread(frame.model, id.view())) return thread;
  return refuse(frame, fmt::format("Thread '{}' does not exist for command '{}'.", id.view(), frame.type_name));
}

Found<const OrchestrationProject*> find_project(const Frame& frame, const ProjectId& id) {
  if (const auto* project = core::find_project(frame.model, id.view())) return project;
  return refuse(frame, fmt::format("Project '{}' does not exist for command '{}'.", id.view(), frame.type_name));
}

Checked ensure_thread_absent(const Frame& frame, const ThreadId& id) {
  if (!core::find_thread(frame.model, id.view())) return {};
  return refuse(frame, fmt::format("Thread '{}' already exists and cannot be created twice.", id.view()));
}

Checked ensure_project_absent(const Frame& frame, const ProjectId& id) {
  if (!core::find_project(frame.model, id.view())) return {};
  return refuse(frame, fmt::format("Project '{}' already exists and cannot be created twice.", id.view()));
}

Found<const OrchestrationThread*> find_unarchived_thread(const Frame& frame, const ThreadId& id) {
  auto thread = find_thread(frame, id);
  // Passes a failed lookup on as it is. The error test must come first, since dereferencing an
  // expected without a value is undefined.
  if (!thread || !(*thread)->archived_at) return thread;
  return refuse(frame, fmt::format("Thread '{}' is already archived and cannot handle command '{}'.", id.view(),
                                   frame.type_name));
}

Found<const OrchestrationThread*> find_archived_thread(const Frame& frame, const ThreadId& id) {
  auto thread = find_thread(frame, id);
  if (!thread || (*thread)->archived_at) return thread;
  return refuse(frame, fmt::format("Thread '{}' is not archived for command '{}'.", id.view(), frame.type_name));
}

Checked ensure_workspace_root_free(const Frame& frame, std::string_view root, const ProjectId& keep) {
  // Both sides are normalized before comparing, so '  C:/Repo/ ' becomes c:\repo and clashes with
  // a project stored under that root.
  const std::string candidate = normalize_workspace_root(root);
  for (const auto& project : frame.model.projects) {
    if (project.deleted_at) continue;
    if (normalize_workspace_root(project.workspace_root) != candidate) continue;
    // Lets a project restate its own root in another spelling, such as C:/repo for c:\repo.
    if (project.id == keep) continue;
    return refuse(frame, fmt::format("Active project '{}' already exists for workspace root '{}'.",
                                     project.id.view(), candidate));
  }
  return {};
}

std::vector<const OrchestrationThread*> collect_project_threads(const OrchestrationReadModel& model,
                                                                const ProjectId& project_id) {
  std::vector<const OrchestrationThread*> live;
  // Iterates by reference because the addresses are returned. Archived threads are included, as
  // deleted_at alone decides what is live.
  for (const auto& thread : model.threads)
    if (thread.project_id == project_id && !thread.deleted_at) live.push_back(&thread);
  return live;
}

}  // namespace kavri::core::decision
