/*
 * Checks the engine's error messages and the targets of commands, mainly with tables of inputs and
 * the exact result wanted. Targets are compared as whole structs, so the command id, the kind and
 * the aggregate id must all match. No store is opened.
 */
#include <gtest/gtest.h>

#include "kavri/store/engine/command_target.hpp"
#include "kavri/store/engine/engine_error.hpp"

namespace kavri::store {
namespace {

namespace c = kavri::contracts;
using c::OrchestrationAggregateKind;

TEST(EngineError, Messages) {
  struct Case {
    EngineError error;
    const char* message;
  };
  // One row for each alternative of EngineError, so the wording of every branch in
  // engine_error_display is pinned.
  const Case cases[] = {
      {StoreError::sqlite("disk I/O error"), "sqlite: disk I/O error"},
      {EngineInvariant{"thread.archive", "Thread 't1' does not exist for command 'thread.archive'."},
       "command invariant failed (thread.archive): Thread 't1' does not exist for command 'thread.archive'."},
      {EnginePreviouslyRejected{"c1", std::string(kPreviouslyRejectedFallback)},
       "command c1 was previously rejected: Previously rejected."},
      {EngineCommandIdReused{"c1", OrchestrationAggregateKind::Project, "p1", OrchestrationAggregateKind::Thread, "t1"},
       "command c1 was already used for project p1, not thread t1"},
      {EngineNoEvents{}, "command produced no events"},
  };
  for (const auto& k : cases) EXPECT_EQ(engine_error_display(k.error), k.message);
  // engine_error_display returns this text unchanged for a StoreError, so these two hold for it as
  // well.
  EXPECT_EQ(store_error_display(StoreError(StoreLegacyDatabase{})),
            "this is a legacy JavaScript state database; run `kavri migrate legacy` instead of opening it as a store");
  EXPECT_EQ(store_error_display(StoreError::json("bad")), "json: bad");
}

TEST(CommandTarget, ProjectsTargetTheirProjectEverythingElseItsThread) {
  c::ProjectDeleteCommand project_delete;
  project_delete.command_id = c::CommandId::trusted("c1");
  // The blanks must survive: the id becomes part of a lookup key and is copied as it stands, not
  // trimmed.
  project_delete.project_id = c::ProjectId::trusted(" p1 ");
  c::ClientThreadTurnStartCommand turn_start;
  turn_start.command_id = c::CommandId::trusted("c2");
  turn_start.thread_id = c::ThreadId::trusted("t2");
  c::ThreadActivityAppendCommand activity;
  activity.command_id = c::CommandId::trusted("provider:c3");
  activity.thread_id = c::ThreadId::trusted("t3");
  // Archive and turn start are in neither direct list, so they cover the JSON road; project delete
  // and activity append cover the direct reads.
  c::ThreadArchiveCommand archive;
  archive.command_id = c::CommandId::trusted("c4");
  archive.thread_id = c::ThreadId::trusted("t4");

  struct Case {
    c::OrchestrationCommand command;
    CommandTarget want;
  };
  const Case cases[] = {
      {project_delete, {"c1", OrchestrationAggregateKind::Project, " p1 "}},
      {turn_start, {"c2", OrchestrationAggregateKind::Thread, "t2"}},
      {activity, {"provider:c3", OrchestrationAggregateKind::Thread, "t3"}},
      {archive, {"c4", OrchestrationAggregateKind::Thread, "t4"}},
  };
  for (const auto& k : cases) EXPECT_EQ(command_target(k.command), k.want) << k.want.command_id;
}

}  // namespace
}  // namespace kavri::store
