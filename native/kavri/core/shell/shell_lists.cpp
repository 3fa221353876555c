/*
 * Reduces the whole read model to a snapshot of project and thread shells, leaving out records
 * whose deleted_at is set and keeping list order; build_thread_shell derives each thread's part.
 */
#include "kavri/core/shell/shell_lists.hpp"

#include "kavri/core/shell/thread_shell.hpp"

namespace kavri::core {

using namespace contracts;

OrchestrationProjectShell build_project_shell(const OrchestrationProject& project) {
  return OrchestrationProjectShell{
      .id = project.id,
      .title = project.title,
      .workspace_root = project.workspace_root,
      .repository_identity = project.repository_identity,
      .default_model_selection = project.default_model_selection,
      .scripts = project.scripts,
      .created_at = project.created_at,
      .updated_at = project.updated_at,
  };
}

OrchestrationShellSnapshot build_shell_lists(const OrchestrationReadModel& model, bool archived_only) {
  OrchestrationShellSnapshot snapshot;
  snapshot.snapshot_sequence = model.snapshot_sequence;
  // The archived filter below applies to threads only, so an archived-only snapshot still lists
  // every live project.
  for (const auto& project : model.projects)
    if (!project.deleted_at) snapshot.projects.push_back(build_project_shell(project));
  for (const auto& thread : model.threads) {
    if (thread.deleted_at) continue;
    // Without the flag, archived threads are kept beside the unarchived ones.
    if (archived_only && !thread.archived_at) continue;
    snapshot.threads.push_back(build_thread_shell(thread));
  }
  snapshot.updated_at = model.updated_at;
  return snapshot;
}

}  // namespace kavri::core
