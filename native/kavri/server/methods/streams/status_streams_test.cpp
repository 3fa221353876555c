#include "kavri/server/methods/streams/status_streams.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <filesystem>

#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/methods/streams/stream_test_support.hpp"
#include "kavri/support/async/task_async.hpp"

namespace kavri::server::streams {
namespace {

namespace asio = boost::asio;
using support::Json;

// The working directory of the process for the life of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

TEST(ServerLifecycleStream, EverySubscriberGetsWelcomeOneAndReadyTwo) {
  methods::testing::MethodsTestState env;
  const std::filesystem::path shop = env.root() / "work" / "shop";
  std::filesystem::create_directories(shop);
  for (const auto& [cwd, project] : {std::pair{std::filesystem::path("/"), "project"}, std::pair{shop, "shop"}}) {
    ScopedCwd in(cwd);
    asio::io_context io;
    std::vector<StreamItemQueue::Receiver> receivers;
    std::vector<support::async::TaskHandle> tasks;
    for (int i = 0; i < 2; ++i) {
      auto [sink, items] = StreamItemQueue::create(4);
      receivers.push_back(std::move(items));
      tasks.push_back(support::async::TaskHandle::spawn(
          io.get_executor(), [state = env.state(), sink = std::move(sink)]() mutable -> asio::awaitable<void> {
            co_await run_server_lifecycle_stream(std::move(state), std::move(sink));
          }));
    }
    io.restart();
    while (io.poll() > 0) io.restart();
    for (auto& items : receivers) {
      std::vector<Json> got;
      while (auto item = items.try_recv()) got.push_back(testing::item_value(*item));
      ASSERT_EQ(got.size(), 2u) << cwd;
      EXPECT_EQ(got[0]["type"], "welcome");
      EXPECT_EQ(got[0]["sequence"], 1);
      EXPECT_EQ(got[0]["payload"]["cwd"], cwd.string());
      EXPECT_EQ(got[0]["payload"]["projectName"], project);
      EXPECT_EQ(got[1]["type"], "ready");
      EXPECT_EQ(got[1]["sequence"], 2);
      for (const Json& event : got) {
        EXPECT_EQ(event["version"], 1);
        EXPECT_EQ(event["payload"]["environment"]["protocolVersion"], 1);
      }
      EXPECT_FALSE(items.finished());  // open, silent, until stopped
    }
    for (auto& task : tasks) task.stop();
    io.restart();
    while (io.poll() > 0) io.restart();
    for (auto& items : receivers) EXPECT_TRUE(items.finished());
  }
}

}  // namespace
}  // namespace kavri::server::streams
