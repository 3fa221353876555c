/*
 * Remembers the shells a client has been shown and the ids reported as removed, and uses them to
 * decide whether a shell item still tells the client something new. Judging an item also records
 * it, so items must pass through once each, in the order they are sent.
 */
#include "kavri/server/methods/streams/shell_stream_state.hpp"

#include <type_traits>
#include <variant>

namespace kavri::server::streams {

// Removal marks go as well, so a removal after a snapshot is admitted again.
void ShellStreamState::reset_from_snapshot(const contracts::OrchestrationShellSnapshot& snapshot) {
  threads_.clear();
  projects_.clear();
  removed_threads_.clear();
  removed_projects_.clear();
  for (const auto& thread : snapshot.threads) threads_.insert_or_assign(thread.id.str(), thread);
  for (const auto& project : snapshot.projects) projects_.insert_or_assign(project.id.str(), project);
}

// Clearing the removal mark lets a thread that was removed and came back be removed a second time.
// A shell equal to the one held is refused.
template <class Shell>
bool ShellStreamState::admit_upsert(Shown<Shell>& shown, Removed& removed, const Shell& shell) {
  const std::string_view id = shell.id.view();
  if (auto mark = removed.find(id); mark != removed.end()) removed.erase(mark);
  auto it = shown.find(id);
  if (it == shown.end()) {
    shown.emplace(std::string(id), shell);
    return true;
  }
  if (it->second == shell) return false;
  it->second = shell;
  return true;
}

// An id that was never shown is still admitted the first time; a repeat is refused until an upsert
// or a snapshot clears its mark.
template <class Shell>
bool ShellStreamState::admit_removal(Shown<Shell>& shown, Removed& removed, std::string_view id) {
  if (auto it = shown.find(id); it != shown.end()) shown.erase(it);
  return removed.emplace(std::string(id)).second;
}

bool ShellStreamState::filter_shell_item(const contracts::OrchestrationShellStreamItem& item) {
  return std::visit(
      [this](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, contracts::StreamSynchronized>) {
          return true;
        } else if constexpr (std::is_same_v<T, contracts::ShellStreamSnapshot>) {
          reset_from_snapshot(v.snapshot);
          return true;
        } else if constexpr (std::is_same_v<T, contracts::ShellProjectUpserted>) {
          return admit_upsert(projects_, removed_projects_, v.project);
        } else if constexpr (std::is_same_v<T, contracts::ShellProjectRemoved>) {
          return admit_removal(projects_, removed_projects_, v.project_id.view());
        } else if constexpr (std::is_same_v<T, contracts::ShellThreadUpserted>) {
          return admit_upsert(threads_, removed_threads_, v.thread);
        } else {
          return admit_removal(threads_, removed_threads_, v.thread_id.view());
        }
      },
      item);
}

}  // namespace kavri::server::streams
