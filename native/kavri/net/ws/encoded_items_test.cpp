// An encoded stream item reaches the client as the same bytes as the value it was made from, in both
// framings: the stream tasks hand its text to the frame writers, which splice it in unchanged. The interface
// framing's chunks are bounded in encoded bytes as well as in values.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>
#include <vector>

#include "kavri/net/testing/encoded_samples.hpp"
#include "kavri/net/ws/exit_frames.hpp"
#include "kavri/net/ws/interface_streams.hpp"
#include "kavri/net/ws/native_context.hpp"
#include "kavri/server/methods/streams/stream_item.hpp"
#include "kavri/support/async/task_async.hpp"

namespace kavri::net {
namespace {

namespace asio = boost::asio;
using support::async::TaskHandle;
using support::Json;

// Queues every sample twice, as its value and encoded, then ends.
std::optional<TaskHandle> sample_producer(std::shared_ptr<server::AppState>, const std::string&, Json,
                                          StreamItems::Sender items, asio::any_io_executor executor) {
  for (const auto& sample : testing::encoded_samples()) {
    EXPECT_TRUE(items.try_send(sample.value));
    EXPECT_TRUE(items.try_send(sample.encoded));
  }
  return TaskHandle::spawn(executor, [items = std::move(items)]() -> asio::awaitable<void> { co_return; });
}

TEST(EncodedItems, TheNativeFramingWritesTheItemFrameOfTheValue) {
  asio::io_context io;
  auto [sender, frames] = FrameQueue::create(kWriterQueueCapacity);
  asio::co_spawn(io,
                 run_native_stream_task(nullptr, 5, "orchestration.subscribeThread", Json::object(), std::move(sender),
                                        sample_producer, StreamEndNotice({}, 5, 0)),
                 asio::detached);
  io.run();
  std::vector<std::string> texts;
  while (auto frame = frames.try_recv()) texts.push_back(std::move(frame->text));

  const auto samples = testing::encoded_samples();
  ASSERT_EQ(texts.size(), 2 * samples.size() + 1);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(texts[2 * i], R"({"t":"item","id":5,"value":)" + support::to_json_text(samples[i].value) + "}");
    EXPECT_EQ(texts[2 * i + 1], texts[2 * i]);
  }
  EXPECT_EQ(texts.back(), R"({"t":"done","id":5})");
}

TEST(EncodedItems, TheInterfaceFramingWritesTheChunkOfTheValues) {
  asio::io_context io;
  auto services = std::make_shared<InterfaceServices>();
  services->start_stream = sample_producer;
  auto [sender, frames] = Outgoing::create(kOutgoingCapacity);
  asio::co_spawn(io,
                 run_interface_stream(nullptr, Json(4), "orchestration.subscribeThread", Json::object(),
                                      FrameSink(std::move(sender)), services),
                 asio::detached);
  io.run();
  std::vector<std::string> texts;
  while (auto frame = frames.try_recv()) texts.push_back(frame->text);

  Json::array_t values;
  for (const auto& sample : testing::encoded_samples()) {
    values.push_back(sample.value);
    values.push_back(sample.value);
  }
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], support::to_json_text(build_chunk_frame(Json(4), std::move(values))));
  EXPECT_EQ(texts[1], R"({"_tag":"Exit","exit":{"_tag":"Success","value":null},"requestId":4})");
}

// A string value of each of the payload's "sizes" characters, encoded, then a value not encoded, then the end.
std::optional<TaskHandle> sized_producer(std::shared_ptr<server::AppState>, const std::string&, Json payload,
                                         StreamItems::Sender items, asio::any_io_executor executor) {
  const std::vector<std::size_t> sizes = payload["sizes"].get<std::vector<std::size_t>>();
  for (std::size_t i = 0; i < sizes.size(); ++i)
    EXPECT_TRUE(items.try_send(server::streams::encode_item(Json(std::string(sizes[i], 'a' + i % 26)))));
  EXPECT_TRUE(items.try_send(Json("last")));
  return TaskHandle::spawn(executor, [items = std::move(items)]() -> asio::awaitable<void> { co_return; });
}

TEST(EncodedItems, AChunkCarriesAtMostItsBytesOfEncodedValuesTheRestFollowingInOrder) {
  // A JSON string's text is its characters and two quotes.
  const std::size_t quarter = kMaxChunkBytes / 4 - 2;
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;
    std::vector<std::size_t> values_per_chunk;  // the last chunk holds the value not encoded too
  };
  const std::vector<Case> cases = {
      {"four quarters fill a chunk exactly", {quarter, quarter, quarter, quarter, 10}, {4, 2}},
      {"a value that would pass the bytes starts the next chunk", {quarter, quarter, quarter, quarter + 1, 10}, {3, 3}},
      {"a value larger than a chunk goes alone", {10, kMaxChunkBytes * 2, 10}, {1, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    auto services = std::make_shared<InterfaceServices>();
    services->start_stream = sized_producer;
    auto [sender, frames] = Outgoing::create(kOutgoingCapacity);
    asio::co_spawn(io,
                   run_interface_stream(nullptr, Json(4), "terminal.attach", Json{{"sizes", c.sizes}},
                                        FrameSink(std::move(sender)), services),
                   asio::detached);
    io.run();
    std::vector<Json> chunks;
    while (auto frame = frames.try_recv()) chunks.push_back(*support::parse_json(frame->text));
    ASSERT_EQ(chunks.size(), c.values_per_chunk.size() + 1);
    EXPECT_EQ(chunks.back()["_tag"], "Exit");
    chunks.pop_back();

    std::vector<Json> values;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i]["_tag"], "Chunk");
      EXPECT_EQ(chunks[i]["values"].size(), c.values_per_chunk[i]) << "chunk " << i;
      for (const Json& value : chunks[i]["values"]) values.push_back(value);
    }
    // Every value, in the order it was sent.
    ASSERT_EQ(values.size(), c.sizes.size() + 1);
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
      EXPECT_EQ(values[i], Json(std::string(c.sizes[i], 'a' + i % 26))) << "value " << i;
    EXPECT_EQ(values.back(), Json("last"));
  }
}

}  // namespace
}  // namespace kavri::net
