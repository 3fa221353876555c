#include "kavri/server/methods/blocking_method.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <fstream>
#include <future>
#include <stdexcept>

#include "kavri/server/methods/methods_test_support.hpp"

namespace kavri::server::methods {
namespace {

namespace asio = boost::asio;
using testing::run_call;

TEST(BlockingMethodTest, AnswersTheValueARefusalOrTheFailure) {
  EXPECT_EQ(run_call(run_blocking_method([] { return std::expected<support::Json, std::string>(support::Json{{"ok", true}}); })),
            (MethodResult(support::Json{{"ok", true}})));
  EXPECT_EQ(run_call(run_blocking_method([] {
              return std::expected<support::Json, std::string>(std::unexpected(std::string("state-missing")));
            })),
            (MethodResult(std::unexpected(RpcError{RpcErrorCode::rejected, "state-missing", std::nullopt}))));
  const auto thrown = run_call(run_blocking_method([]() -> std::expected<support::Json, std::string> {
    throw std::runtime_error("the pool file is corrupt");
  }));
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().code, RpcErrorCode::internal);
  EXPECT_NE(thrown.error().message.find("the pool file is corrupt"), std::string::npos) << thrown.error().message;
  // A failed call leaves nothing behind: the next one runs as usual.
  EXPECT_EQ(run_call(run_blocking_method([] { return std::expected<support::Json, std::string>(support::Json(1)); })),
            (MethodResult(support::Json(1))));
}

TEST(BlockingMethodTest, AStoppedCallGetsNoAnswerAndTheOperationStillFinishes) {
  server::testing::TempDir dir;
  const auto link_file = dir.path() / "link.json";
  std::promise<void> started;
  std::promise<void> release;
  auto released = release.get_future().share();
  BlockingOperation operation = [&, released]() -> std::expected<support::Json, std::string> {
    started.set_value();
    released.wait();
    std::ofstream(link_file) << R"({"linked":true})";
    return support::Json{{"linked", true}};
  };

  asio::io_context io;
  asio::cancellation_signal stop;
  auto answered = asio::co_spawn(io, run_blocking_method(std::move(operation)),
                                 asio::bind_cancellation_slot(stop.slot(), asio::use_future));
  std::thread runner([&] {
    auto guard = asio::make_work_guard(io);
    std::thread stopper([&] {
      started.get_future().wait();
      asio::post(io, [&] { stop.emit(asio::cancellation_type::terminal); });
      release.set_value();
    });
    while (answered.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) io.run_one_for(std::chrono::milliseconds(5));
    stopper.join();
  });
  runner.join();
  EXPECT_THROW(answered.get(), boost::system::system_error);
  EXPECT_TRUE(std::filesystem::exists(link_file));
}

}  // namespace
}  // namespace kavri::server::methods
