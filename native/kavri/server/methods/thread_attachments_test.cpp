/*
 * Covers how an id is split into thread and UUID, which images count as belonging to a live
 * thread, and which files go when a thread is deleted. The first two work on values in memory. The
 * last uses a real folder and engine, first with the sweeper running and then with a direct call
 * after it has stopped.
 */
#include "kavri/server/methods/thread_attachments.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <fstream>

#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/methods/asset_urls.hpp"
#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::server::methods {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUuid = "6f9619ff-8b86-4d01-b42d-00c04fc964ff";

// Builds an id of the stored form: the thread, a dash and the fixed UUID.
std::string id_of(std::string_view thread) { return std::string(thread) + "-" + std::string(kUuid); }

// In the nested case only the last UUID is cut off, so a thread whose own id ends in a UUID is
// still found whole.
TEST(ThreadAttachments, TheThreadIsTheIdBeforeItsUuid) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {id_of("t1"), "t1"},
      {id_of("thread-with-dashes"), "thread-with-dashes"},
      {id_of(id_of("nested")), id_of("nested")},
      {"-" + std::string(kUuid), std::nullopt},  // no thread before it
      {std::string(kUuid), std::nullopt},
      {"t1-6F9619FF-8B86-4D01-B42D-00C04FC964FF", std::nullopt},  // stored ids are lower-case
      {"t1-6f9619ff_8b86-4d01-b42d-00c04fc964ff", std::nullopt},
      {"legacy-image", std::nullopt},
  };
  for (const auto& [id, thread] : cases) {
    const auto part = attachment_thread_part(id);
    EXPECT_EQ(part ? std::optional<std::string>(*part) : std::nullopt, thread) << id;
  }
}

TEST(ThreadAttachments, OnlyALiveThreadsImagesCount) {
  contracts::OrchestrationReadModel model;
  // One live and one deleted thread, each with a message carrying an image whose id has no UUID,
  // so both ways of finding the owner are covered.
  model.threads.resize(2);
  model.threads[0].id = contracts::ThreadId::trusted("live");
  model.threads[1].id = contracts::ThreadId::trusted("gone");
  model.threads[1].deleted_at = "2026-01-01T00:00:00.000Z";
  for (const auto& [thread, id] : {std::pair{0, "legacy-image"}, std::pair{1, "legacy-of-gone"}}) {
    contracts::ChatAttachment attachment;
    attachment.id = id;
    contracts::OrchestrationMessage message;
    message.attachments = std::vector<contracts::ChatAttachment>{attachment};
    model.threads[static_cast<std::size_t>(thread)].messages.push_back(message);
  }
  // The threads were written straight into the model, so it is reindexed before anything is looked
  // up by id.
  core::reindex_read_model(model);
  EXPECT_TRUE(attachment_of_live_thread(model, id_of("live")));
  EXPECT_FALSE(attachment_of_live_thread(model, id_of("gone")));
  // No such thread exists, so the messages are searched, and none carries this id.
  EXPECT_FALSE(attachment_of_live_thread(model, id_of("unknown")));
  EXPECT_TRUE(attachment_of_live_thread(model, "legacy-image"));
  EXPECT_FALSE(attachment_of_live_thread(model, "legacy-of-gone"));
  EXPECT_FALSE(attachment_of_live_thread(model, "nowhere"));
}

TEST(ThreadAttachments, ADeletedThreadsFilesAreRemovedAndNothingElse) {
  testing::MethodsTestState env;
  const fs::path dir = attachments_dir_of(*env.state());
  fs::create_directories(dir);
  // Only the first file belongs to t1. The second shares its beginning but names thread "t1-b";
  // "t1.png" and the legacy file have no UUID and so no thread part.
  for (const std::string& name : {id_of("t1") + ".png", id_of("t1-b") + ".jpg", id_of("t2") + ".png",
                                  std::string("t1.png"), std::string("legacy-image.bin")})
    std::ofstream(dir / name) << "x";
  auto& runtime = env.state()->runtime;
  for (const auto& command : {server::testing::project_create("c-p", "p"), server::testing::thread_create("c-1", "t1", "p"),
                              server::testing::thread_create("c-2", "t2", "p")})
    ASSERT_TRUE(dispatch_command(runtime, command, contracts::OrchestrationActorKind::Client));

  boost::asio::io_context io;
  auto sweeper = spawn_attachment_sweeper(io.get_executor(), env.state());
  // Gives the sweeper time for its first sweep, which finds no deleted thread, before the deletion
  // is dispatched.
  io.run_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(dispatch_command(runtime,
                               contracts::ThreadDeleteCommand{.command_id = contracts::CommandId::trusted("c-d"),
                                                              .thread_id = contracts::ThreadId::trusted("t1")},
                               contracts::OrchestrationActorKind::Client));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The file is removed on a blocking pool at some later moment, hence the repeated short runs up
  // to a real-time limit.
  while (fs::exists(dir / (id_of("t1") + ".png")) && std::chrono::steady_clock::now() < deadline) {
    io.restart();
    io.run_for(std::chrono::milliseconds(10));
  }
  sweeper.stop();
  // A stopped task needs the io_context to run once more to unwind.
  io.restart();
  io.run_for(std::chrono::milliseconds(10));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
  // Directory order is unspecified. Sorted by bytes, "t1-b" comes before "t1.png" because '-' is
  // 0x2d and '.' is 0x2e.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"legacy-image.bin", id_of("t1-b") + ".jpg", "t1.png", id_of("t2") + ".png"}));

  // A server that starts after deletions it did not see removes their files at once.
  std::ofstream(dir / (id_of("t1") + ".webp")) << "x";
  // The sweeper has stopped, so this call alone removes the new file. A deleted thread stays in
  // the read model with deleted_at set, which is how t1 is still recognised.
  remove_deleted_threads_attachments(dir, runtime.engine->with([](const CommandEngine& e) { return e.read_model; }));
  EXPECT_FALSE(fs::exists(dir / (id_of("t1") + ".webp")));
  EXPECT_TRUE(fs::exists(dir / (id_of("t2") + ".png")));
}

}  // namespace
}  // namespace kavri::server::methods
