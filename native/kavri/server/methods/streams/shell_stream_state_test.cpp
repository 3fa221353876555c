#include "kavri/server/methods/streams/shell_stream_state.hpp"

#include <gtest/gtest.h>

namespace kavri::server::streams {
namespace {

namespace c = kavri::contracts;

c::OrchestrationThreadShell thread_shell(std::string id, std::string title = "T") {
  c::OrchestrationThreadShell shell;
  shell.id = c::ThreadId::trusted(std::move(id));
  shell.project_id = c::ProjectId::trusted("p1");
  shell.title = std::move(title);
  shell.updated_at = "2026-01-01T00:00:00.000Z";
  return shell;
}

c::OrchestrationProjectShell project_shell(std::string id, std::string title = "P") {
  c::OrchestrationProjectShell shell;
  shell.id = c::ProjectId::trusted(std::move(id));
  shell.title = std::move(title);
  return shell;
}

c::OrchestrationShellStreamItem upsert(c::OrchestrationThreadShell shell, std::uint64_t sequence = 1) {
  return c::ShellThreadUpserted{sequence, std::move(shell)};
}
c::OrchestrationShellStreamItem removal(std::string id, std::uint64_t sequence = 1) {
  return c::ShellThreadRemoved{sequence, c::ThreadId::trusted(std::move(id))};
}
c::OrchestrationShellStreamItem project_upsert(c::OrchestrationProjectShell shell) {
  return c::ShellProjectUpserted{1, std::move(shell)};
}
c::OrchestrationShellStreamItem project_removal(std::string id) {
  return c::ShellProjectRemoved{1, c::ProjectId::trusted(std::move(id))};
}

TEST(ShellStreamState, LetsThroughOnlyWhatTellsTheClientSomethingNew) {
  auto renamed = thread_shell("t1", "Renamed");
  auto working = thread_shell("t1");
  working.background_liveness = c::BackgroundLiveness::Working;
  struct Step {
    const char* what;
    c::OrchestrationShellStreamItem item;
    bool sent;
  };
  const Step steps[] = {
      {"first upsert of an id", upsert(thread_shell("t1")), true},
      {"the same shell again, another sequence", upsert(thread_shell("t1"), 9), false},
      {"one field changed", upsert(renamed), true},
      {"liveness changed", upsert(working), true},
      {"removal", removal("t1"), true},
      {"removal again", removal("t1"), false},
      {"upsert after removal", upsert(working), true},
      {"removal of an id never seen", removal("t9"), true},
      {"synchronized", c::StreamSynchronized{}, true},
      {"project first upsert", project_upsert(project_shell("p1")), true},
      {"project repeat", project_upsert(project_shell("p1")), false},
      {"project removal", project_removal("p1"), true},
      {"project removal again", project_removal("p1"), false},
      {"project removal of an id never seen", project_removal("p7"), true},
  };
  ShellStreamState state;
  for (const auto& step : steps) EXPECT_EQ(state.filter_shell_item(step.item), step.sent) << step.what;
}

TEST(ShellStreamState, ASnapshotReplacesEverythingRemembered) {
  ShellStreamState state;
  ASSERT_TRUE(state.filter_shell_item(removal("t2")));
  ASSERT_TRUE(state.filter_shell_item(upsert(thread_shell("t3"))));

  c::OrchestrationShellSnapshot snapshot;
  snapshot.threads.push_back(thread_shell("t1"));
  snapshot.projects.push_back(project_shell("p1"));
  EXPECT_TRUE(state.filter_shell_item(c::ShellStreamSnapshot{snapshot}));

  EXPECT_FALSE(state.filter_shell_item(upsert(thread_shell("t1"))));           // as in the snapshot
  EXPECT_FALSE(state.filter_shell_item(project_upsert(project_shell("p1"))));  // as in the snapshot
  EXPECT_TRUE(state.filter_shell_item(removal("t2")));                          // removal marks forgotten
  EXPECT_TRUE(state.filter_shell_item(upsert(thread_shell("t3"))));            // shells forgotten

  state.reset_from_snapshot({});
  EXPECT_TRUE(state.filter_shell_item(upsert(thread_shell("t1"))));
}

}  // namespace
}  // namespace kavri::server::streams
