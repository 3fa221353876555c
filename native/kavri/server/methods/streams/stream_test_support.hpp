// A runtime in a private directory, a single-threaded loop, and a stream body started on it whose items the
// test takes out as they arrive.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kavri/support/async/task_async.hpp"
#include "kavri/server/methods/streams/stream_sink.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::server::streams::testing {

class StreamHarness {
 public:
  explicit StreamHarness(std::size_t broadcast_capacity = kEventBroadcastCapacity) {
    auto runtime = open_server_runtime(dir_.path());
    if (!runtime) std::abort();
    runtime_ = std::move(*runtime);
    runtime_.event_broadcast = std::make_shared<EventBroadcast>(broadcast_capacity);
  }

  const ServerRuntime& runtime() const { return runtime_; }

  // Dispatches a client command; answers the sequence of its last event.
  std::uint64_t dispatch(const contracts::OrchestrationCommand& command) {
    auto outcome = dispatch_command(runtime_, command, contracts::OrchestrationActorKind::Client);
    EXPECT_TRUE(outcome.has_value());
    return outcome ? static_cast<std::uint64_t>(outcome->sequence) : 0;
  }

  // Starts `body(sink)` as a task with an item channel of `capacity`.
  template <class Body>
  void start(Body body, std::size_t capacity = 64) {
    auto [sink, items] = StreamItemQueue::create(capacity);
    items_ = std::move(items);
    task_ = support::async::TaskHandle::spawn(io_.get_executor(),
                                     [body = std::move(body), sink = std::move(sink)]() mutable -> boost::asio::awaitable<void> {
                                       co_await body(std::move(sink));
                                     });
  }

  // Runs the loop until nothing is ready, then takes every item queued (repeated until no new item comes).
  std::vector<StreamItem> take() {
    std::vector<StreamItem> out;
    for (;;) {
      settle();
      bool any = false;
      while (auto item = items_.try_recv()) {
        out.push_back(std::move(*item));
        any = true;
      }
      if (!any) return out;
    }
  }
  // Takes at most one item after running the loop.
  std::optional<StreamItem> take_one() {
    settle();
    return items_.try_recv();
  }

  // True once the body has let go of its sink and everything was taken.
  bool ended() {
    settle();
    return items_.finished();
  }
  support::async::TaskHandle& task() { return task_; }
  void settle() {
    io_.restart();
    while (io_.poll() > 0) io_.restart();
  }

 private:
  server::testing::TempDir dir_;
  ServerRuntime runtime_;
  boost::asio::io_context io_;
  StreamItemQueue::Receiver items_;
  support::async::TaskHandle task_;
};

// The value of a JSON or encoded item (an encoded item's text read back).
inline support::Json item_value(const StreamItem& item) {
  if (const auto* encoded = std::get_if<EncodedItem>(&item)) {
    auto value = support::parse_json(*encoded->text);
    EXPECT_TRUE(value.has_value()) << *encoded->text;
    return value ? std::move(*value) : support::Json();
  }
  return std::get<support::Json>(item);
}

// "kind" of a JSON or encoded item, or "error <code>: <message>".
inline std::string describe(const StreamItem& item) {
  if (const auto* error = std::get_if<RpcError>(&item))
    return "error " + std::string(rpc_error_code_text(error->code)) + ": " + error->message;
  const support::Json value = item_value(item);
  if (value.contains("kind")) return value["kind"].get<std::string>();
  if (value.contains("type")) return value["type"].get<std::string>();
  return support::to_json_text(value);
}
inline std::vector<std::string> describe(const std::vector<StreamItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(describe(item));
  return out;
}

}  // namespace kavri::server::streams::testing
