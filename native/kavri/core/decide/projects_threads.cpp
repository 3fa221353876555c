// Project commands, thread creation and the thread settings.
#include <fmt/format.h>

#include "kavri/core/decide/internal/frame.hpp"
#include "kavri/core/time/time.hpp"

namespace kavri::core::decision {

using namespace contracts;

// Checks the id before the workspace root, so a command that breaks both rules is refused for the
// id. The times come from the command and not from the clock, and creation and update start out
// equal.
Decision decide(const Frame& frame, const ProjectCreateCommand& command) {
  if (auto ok = ensure_project_absent(frame, command.project_id); !ok) return std::unexpected(ok.error());
  if (auto ok = ensure_workspace_root_free(frame, command.workspace_root, command.project_id); !ok)
    return std::unexpected(ok.error());
  // The payload has no state for "explicitly null": a default model that is absent or null in the
  // command becomes nullopt either way. Scripts and repository identity start empty.
  ProjectCreated payload{
      .project_id = command.project_id,
      .title = command.title,
      .workspace_root = command.workspace_root,
      .repository_identity = {},
      .default_model_selection = command.default_model_selection.is_set()
                                     ? std::optional(command.default_model_selection.value())
                                     : std::nullopt,
      .scripts = {},
      .created_at = command.created_at,
      .updated_at = command.created_at,
  };
  return single(project_event(frame, command.command_id, command.project_id, command.created_at, std::move(payload)));
}

// Passes the command's optional fields on as they are, so the event says what was asked for and
// not the full state of the project after the change.
Decision decide(const Frame& frame, const ProjectMetaUpdateCommand& command) {
  if (auto found = find_project(frame, command.project_id); !found) return std::unexpected(found.error());
  // A command without a root skips this check, so a rename cannot be refused over a workspace
  // root.
  if (command.workspace_root) {
    // the project itself may keep or restate its root
    if (auto ok = ensure_workspace_root_free(frame, *command.workspace_root, command.project_id); !ok)
      return std::unexpected(ok.error());
  }
  // Read once, so that the payload and the event around it carry the same time.
  const IsoDateTime now = now_iso();
  ProjectMetaUpdated payload{
      .project_id = command.project_id,
      .title = command.title,
      .workspace_root = command.workspace_root,
      .repository_identity = {},
      .default_model_selection = command.default_model_selection,
      .scripts = command.scripts,
      .updated_at = now,
  };
  return single(project_event(frame, command.command_id, command.project_id, now, std::move(payload)));
}

// Has three outcomes: refusal when threads remain and force is not given, a single event when the
// project is empty, and a batch that removes the threads first when forced.
Decision decide(const Frame& frame, const ProjectDeleteCommand& command) {
  if (auto found = find_project(frame, command.project_id); !found) return std::unexpected(found.error());
  const auto live = collect_project_threads(frame.model, command.project_id);
  // Leaving force out means the same as false.
  const bool forced = command.force.value_or(false);
  if (!live.empty() && !forced)
    return refuse(frame, fmt::format("Project '{}' is not empty and cannot be deleted without force=true.",
                                     command.project_id.view()));
  // This is also where the batch below ends: once its thread deletions have been taken into
  // account, its final project deletion finds no threads and yields the one event. Force makes no
  // difference on an empty project.
  if (live.empty()) {
    const IsoDateTime now = now_iso();
    return single(project_event(frame, command.command_id, command.project_id, now,
                                ProjectDeleted{.project_id = command.project_id, .deleted_at = now}));
  }
  // One thread deletion per live thread, then the project deletion, each decided against the model as the
  // deletions before it left it.
  std::vector<OrchestrationCommand> batch;
  // Three threads, for example, give four commands.
  batch.reserve(live.size() + 1);
  // Each deletion reuses the id of the original command, so the resulting events all trace back to
  // the one request.
  for (const auto* thread : live)
    batch.emplace_back(ThreadDeleteCommand{.command_id = command.command_id, .thread_id = thread->id});
  // Force is left out on purpose of order: this command passes only because the thread deletions
  // stand before it. Placed earlier, it would be refused as not empty.
  batch.emplace_back(ProjectDeleteCommand{.command_id = command.command_id, .project_id = command.project_id,
                                          .force = std::nullopt});
  return decide_command_batch(frame.model, batch, frame.actor);
}

// The project must exist and the thread id must be unused, checked in that order. As with
// projects, both times are taken from the command.
Decision decide(const Frame& frame, const ThreadCreateCommand& command) {
  if (auto found = find_project(frame, command.project_id); !found) return std::unexpected(found.error());
  if (auto ok = ensure_thread_absent(frame, command.thread_id); !ok) return std::unexpected(ok.error());
  ThreadCreated payload{
      .thread_id = command.thread_id,
      .project_id = command.project_id,
      .title = command.title,
      .model_selection = command.model_selection,
      .runtime_mode = command.runtime_mode,
      .interaction_mode = command.interaction_mode,
      .branch = command.branch,
      .worktree_path = command.worktree_path,
      .created_at = command.created_at,
      .updated_at = command.created_at,
      .origin = command.origin,
  };
  return single(thread_event(frame, command.command_id, command.thread_id, command.created_at, std::move(payload)));
}

// Uses the plain lookup, not the archived or unarchived one used by the two commands below. The
// deletion time is read from the clock.
Decision decide(const Frame& frame, const ThreadDeleteCommand& command) {
  if (auto found = find_thread(frame, command.thread_id); !found) return std::unexpected(found.error());
  const IsoDateTime now = now_iso();
  return single(thread_event(frame, command.command_id, command.thread_id, now,
                             ThreadDeleted{.thread_id = command.thread_id, .deleted_at = now}));
}

// The lookup refuses a thread that is already archived, so a repeated archive command fails and
// cannot move archived_at.
Decision decide(const Frame& frame, const ThreadArchiveCommand& command) {
  if (auto found = find_unarchived_thread(frame, command.thread_id); !found) return std::unexpected(found.error());
  const IsoDateTime now = now_iso();
  return single(thread_event(frame, command.command_id, command.thread_id, now,
                             ThreadArchived{.thread_id = command.thread_id, .archived_at = now, .updated_at = now}));
}

// The mirror of archiving: the lookup demands an archived thread, so unarchiving twice is refused
// too.
Decision decide(const Frame& frame, const ThreadUnarchiveCommand& command) {
  if (auto found = find_archived_thread(frame, command.thread_id); !found) return std::unexpected(found.error());
  const IsoDateTime now = now_iso();
  return single(thread_event(frame, command.command_id, command.thread_id, now,
                             ThreadUnarchivedPayload{{.thread_id = command.thread_id, .updated_at = now}}));
}

namespace {

// The branch the event carries: absent when the command leaves the branch alone; the command's branch
// when no expectation is given or the expectation matches; else the thread's current branch, so that a
// stale expectation changes nothing.
support::Tristate<std::string> settled_branch(const ThreadMetaUpdateCommand& command,
                                              const OrchestrationThread& thread) {
  // Absent differs from null here: absent means that the command says nothing about the branch,
  // while null is itself a value to be passed on.
  if (command.branch.is_absent()) return {};
  if (command.expected_branch.is_absent()) return command.branch;
  // A null expectation means "the thread has no branch" and matches only then. A named one needs a
  // thread branch of exactly that name.
  const bool matches = command.expected_branch.is_null()
                           ? !thread.branch.has_value()
                           : thread.branch.has_value() && *thread.branch == command.expected_branch.value();
  if (matches) return command.branch;
  // If the command asks for "feat" expecting "main" while the thread is on "dev", the event
  // restates "dev".
  return support::Tristate<std::string>::from_optional(thread.branch);
}

}  // namespace

// A stale branch expectation does not refuse the command: the title, model and worktree path in it
// still go through, and updated_at moves.
Decision decide(const Frame& frame, const ThreadMetaUpdateCommand& command) {
  auto found = find_thread(frame, command.thread_id);
  if (!found) return std::unexpected(found.error());
  // The first star unwraps the lookup result, the second follows the pointer in it.
  const OrchestrationThread& thread = **found;
  const bool regenerate = command.regenerate_title.value_or(false);
  // A false regenerateTitle beside a title is accepted; the conflict arises only when regeneration
  // is really asked for.
  if (command.title && regenerate) return refuse(frame, "title and regenerateTitle cannot be specified together");
  auto branch = settled_branch(command, thread);
  const IsoDateTime now = now_iso();

  ThreadMetaUpdated payload{
      .thread_id = command.thread_id,
      .title = command.title,
      .regenerate_title = std::nullopt,
      .previous_title = std::nullopt,
      .title_regeneration = {},
      .model_selection = command.model_selection,
      .branch = std::move(branch),
      .worktree_path = command.worktree_path,
      .updated_at = now,
  };
  // The regeneration is identified by the command's own id, and the current title is kept in the
  // event as the previous one. If neither branch applies, title_regeneration stays absent, which
  // leaves a pending one alone.
  if (regenerate) {
    payload.regenerate_title = true;
    payload.previous_title = thread.title;
    payload.title_regeneration = ThreadTitleRegeneration{.request_id = command.command_id, .started_at = now};
  } else if (command.title && thread.title_regeneration.is_set()) {
    // a title set by hand ends the pending regeneration
    payload.title_regeneration = support::Tristate<ThreadTitleRegeneration>::null();
  }
  return single(thread_event(frame, command.command_id, command.thread_id, now, std::move(payload)));
}

// The mode is not compared with the current one, so setting the same mode again still yields an
// event with a new updated_at. The two setters below behave likewise.
Decision decide(const Frame& frame, const ThreadRuntimeModeSetCommand& command) {
  if (auto found = find_thread(frame, command.thread_id); !found) return std::unexpected(found.error());
  const IsoDateTime now = now_iso();
  return single(thread_event(
      frame, command.command_id, command.thread_id, now,
      ThreadRuntimeModeSet{.thread_id = command.thread_id, .runtime_mode = command.runtime_mode, .updated_at = now}));
}

Decision decide(const Frame& frame, const ThreadInteractionModeSetCommand& command) {
  if (auto found = find_thread(frame, command.thread_id); !found) return std::unexpected(found.error());
  const IsoDateTime now = now_iso();
  return single(thread_event(frame, command.command_id, command.thread_id, now,
                             ThreadInteractionModeSet{.thread_id = command.thread_id,
                                                      .interaction_mode = command.interaction_mode,
                                                      .updated_at = now}));
}

// The account is copied from the command as given; only the thread's existence is checked.
Decision decide(const Frame& frame, const ThreadQlixAccountSetCommand& command) {
  if (auto found = find_thread(frame, command.thread_id); !found) return std::unexpected(found.error());
  const IsoDateTime now = now_iso();
  return single(thread_event(
      frame, command.command_id, command.thread_id, now,
      ThreadQlixAccountSet{.thread_id = command.thread_id, .account = command.account, .updated_at = now}));
}

}  // namespace kavri::core::decision
