/*
 * Runs the shell and thread streams on a harness and checks, item by item, what reaches the
 * client. Dispatched commands become stored events, whose sequences the tests compare with those
 * in the items, and taking items drains the stream's queue. The starting helpers bind a
 * subscription input to a stream; a queue of one item holds a stream back long enough for its
 * broadcast receiver to fall behind. The last tests look at the encodings and shell changes that
 * streams share, comparing pointers as well as contents.
 */
#include "kavri/server/methods/streams/orchestration_streams.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "kavri/contracts/encode/values.hpp"
#include "kavri/server/methods/streams/stream_test_support.hpp"
#include "kavri/server/runtime/engine_lock_async.hpp"
#include "kavri/support/async/wait_async.hpp"

namespace kavri::server::streams {
namespace {

namespace c = kavri::contracts;
using server::testing::assistant_delta;
using server::testing::project_create;
using server::testing::thread_create;
using server::testing::turn_start;
using support::Json;
using testing::describe;
using testing::StreamHarness;

c::OrchestrationCommand delete_thread(std::string command_id, std::string thread) {
  return c::ThreadDeleteCommand{.command_id = c::CommandId::trusted(std::move(command_id)),
                                .thread_id = c::ThreadId::trusted(std::move(thread))};
}

// A new title makes the thread's shell differ from the one last sent, so a rename is the simplest
// command here that must give an upsert.
c::OrchestrationCommand rename_thread(std::string command_id, std::string thread, std::string title) {
  c::ThreadMetaUpdateCommand command;
  command.command_id = c::CommandId::trusted(std::move(command_id));
  command.thread_id = c::ThreadId::trusted(std::move(thread));
  command.title = std::move(title);
  return command;
}

// The lambda copies the runtime and the input because the stream goes on running after this helper
// has returned. `capacity` bounds the items queued for the client: at 1, the stream has to wait
// for a take before it can queue a second item.
void start_shell(StreamHarness& h, c::OrchestrationSubscribeShellInput input, std::size_t capacity = 64) {
  ServerRuntime runtime = h.runtime();
  h.start([runtime, input](StreamSink sink) { return run_shell_stream(runtime, input, std::move(sink)); }, capacity);
}

void start_thread(StreamHarness& h, c::OrchestrationSubscribeThreadInput input, std::size_t capacity = 64) {
  ServerRuntime runtime = h.runtime();
  h.start([runtime, input](StreamSink sink) { return run_thread_stream(runtime, input, std::move(sink)); }, capacity);
}

// Without `after` the stream starts with a snapshot; with it, the stream starts from the events
// stored after that sequence, if it can replay them.
c::OrchestrationSubscribeThreadInput thread_input(std::string id, std::optional<std::uint64_t> after = std::nullopt,
                                                  bool marker = false) {
  c::OrchestrationSubscribeThreadInput input;
  input.thread_id = c::ThreadId::trusted(std::move(id));
  input.after_sequence = after;
  input.request_completion_marker = marker;
  return input;
}

Json value(const StreamItem& item) { return testing::item_value(item); }

// The event sequences of the "event" items, and every snapshot's sequence.
std::vector<std::uint64_t> event_sequences(const std::vector<StreamItem>& items) {
  // Items of other kinds, snapshots among them, are skipped, so the result compares directly with
  // the sequences that dispatch returned.
  std::vector<std::uint64_t> out;
  for (const auto& item : items)
    if (describe(item) == "event") out.push_back(value(item)["event"]["sequence"].get<std::uint64_t>());
  return out;
}

TEST(ShellStream, StartsWithASnapshotThenFollowsTheThreadsShellChanges) {
  StreamHarness h;
  h.dispatch(project_create("c1", "p1"));
  h.dispatch(thread_create("c2", "t1", "p1"));
  start_shell(h, {.after_sequence = std::nullopt, .request_completion_marker = true});
  auto start = h.take();
  ASSERT_EQ(describe(start), (std::vector<std::string>{"snapshot", "synchronized"}));
  const Json snapshot = value(start[0])["snapshot"];
  // The project is event 1 and the thread event 2, so the snapshot stands at 2.
  EXPECT_EQ(snapshot["snapshotSequence"], 2);
  ASSERT_EQ(snapshot["threads"].size(), 1u);
  EXPECT_TRUE(snapshot["threads"][0]["backgroundLiveness"].is_null());
  EXPECT_EQ(snapshot["projects"].size(), 1u);

  // streamed answer text is not followed
  h.dispatch(assistant_delta("c3", "t1", "partial answer"));
  EXPECT_TRUE(h.take().empty());

  const std::uint64_t renamed = h.dispatch(rename_thread("c4", "t1", "Renamed"));
  auto upserts = h.take();
  ASSERT_EQ(describe(upserts), (std::vector<std::string>{"thread-upserted"}));
  // The upsert carries the sequence of the event that caused it, which a client can hand back
  // later as `after_sequence`.
  EXPECT_EQ(value(upserts[0])["sequence"], renamed);
  EXPECT_EQ(value(upserts[0])["thread"]["title"], "Renamed");
  EXPECT_TRUE(value(upserts[0])["thread"]["backgroundLiveness"].is_null());

  h.dispatch(delete_thread("c5", "t1"));
  EXPECT_EQ(describe(h.take()), (std::vector<std::string>{"thread-removed"}));
  // Removing a thread is one more change to the list; the subscription itself goes on.
  EXPECT_FALSE(h.ended());
}

TEST(ShellStream, SendsNoMarkerUnlessAsked) {
  StreamHarness h;
  h.dispatch(project_create("c1", "p1"));
  start_shell(h, {});
  EXPECT_EQ(describe(h.take()), (std::vector<std::string>{"snapshot"}));
}

TEST(ShellStream, ReplaysFromTheHeadWithNoSnapshotAndNoItems) {
  StreamHarness h;
  h.dispatch(project_create("c1", "p1"));
  const std::uint64_t head = h.dispatch(thread_create("c2", "t1", "p1"));
  start_shell(h, {.after_sequence = head, .request_completion_marker = true});
  // The client already holds the last stored event, so there is nothing to replay and the marker
  // alone tells it that it is current.
  EXPECT_EQ(describe(h.take()), (std::vector<std::string>{"synchronized"}));
  start_shell(h, {.after_sequence = head, .request_completion_marker = false});
  EXPECT_TRUE(h.take().empty());
}

TEST(ShellStream, AReplayOfManyEventsOnOneThreadSendsItsShellOnce) {
  StreamHarness h;
  h.dispatch(project_create("c1", "p1"));
  const std::uint64_t created = h.dispatch(thread_create("c2", "t1", "p1"));
  for (int i = 0; i < 20; ++i) h.dispatch(assistant_delta("d" + std::to_string(i), "t1", "x"));
  // The thread was created by event 2, so the replay starts after 1 and covers its creation and
  // the 20 answer deltas, events 3 to 22. The deltas imply no shell item, which leaves one upsert
  // with sequence 2.
  start_shell(h, {.after_sequence = created - 1, .request_completion_marker = true});
  auto items = h.take();
  EXPECT_EQ(describe(items), (std::vector<std::string>{"thread-upserted", "synchronized"}));
  EXPECT_EQ(value(items[0])["sequence"], created);

  // live events after the replay are compared with what the replay sent
  h.dispatch(assistant_delta("d-live", "t1", "y"));
  EXPECT_TRUE(h.take().empty());
  h.dispatch(turn_start("c3", "t1"));
  const auto live = describe(h.take());
  ASSERT_FALSE(live.empty());
  // A turn start may store more than one event, so the test fixes the kind of the items and not
  // their number.
  EXPECT_EQ(std::count(live.begin(), live.end(), "thread-upserted"), static_cast<std::ptrdiff_t>(live.size()));
}

TEST(ShellStream, AFallenBehindReceiverGetsAFreshSnapshotAndNoRepeats) {
  // A broadcast of 4 events and a queue of one item make the ten renames below more than the
  // receiver can hold.
  StreamHarness h(4);
  h.dispatch(project_create("c1", "p1"));
  h.dispatch(thread_create("c2", "t1", "p1"));
  start_shell(h, {.after_sequence = std::nullopt, .request_completion_marker = true}, 1);
  auto first = h.take_one();
  ASSERT_TRUE(first);
  EXPECT_EQ(describe(*first), "snapshot");
  // The stream now waits to queue its marker; ten more events overrun its receiver meanwhile.
  for (int i = 0; i < 10; ++i) h.dispatch(rename_thread("r" + std::to_string(i), "t1", "T" + std::to_string(i)));
  std::vector<StreamItem> rest;
  while (auto item = h.take_one()) rest.push_back(std::move(*item));
  const auto kinds = describe(rest);
  // Upserts may come between the marker and the fresh snapshot, so the snapshot is searched for
  // instead of being expected at a fixed place.
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_EQ(kinds[0], "synchronized");
  // The one marker belongs to the first snapshot; the snapshot sent after falling behind has none.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "synchronized"), 1);
  const auto resnapshot = std::find(kinds.begin(), kinds.end(), "snapshot");
  ASSERT_NE(resnapshot, kinds.end());
  const Json fresh = value(rest[static_cast<std::size_t>(resnapshot - kinds.begin())])["snapshot"];
  // Two set-up events and ten renames make 12, and the last rename gave the title T9.
  EXPECT_EQ(fresh["snapshotSequence"], 12);
  EXPECT_EQ(fresh["threads"][0]["title"], "T9");
  // nothing after the fresh snapshot repeats what it holds
  EXPECT_EQ(resnapshot + 1, kinds.end());
}

TEST(ThreadStream, AnUnknownThreadEndsWithNotFound) {
  StreamHarness h;
  start_thread(h, thread_input("nope"));
  EXPECT_EQ(describe(h.take()), (std::vector<std::string>{"error not_found: thread nope not found"}));
  // A stream for one thread has nothing to follow when the thread is unknown, so the error is its
  // last item.
  EXPECT_TRUE(h.ended());
}

TEST(ThreadStream, ReplaysTheMissingEventsOfItsThreadOnlyThenGoesLive) {
  StreamHarness h;
  h.dispatch(project_create("c1", "p1"));
  h.dispatch(thread_create("c2", "t1", "p1"));
  // The client has seen up to event 3, the creation of t2. The loop then alternates the threads:
  // t1 gets events 4, 6 and 8, t2 gets 5, 7 and 9, and only the first three may be replayed.
  const std::uint64_t seen = h.dispatch(thread_create("c3", "t2", "p1"));
  std::vector<std::uint64_t> missing;
  for (int i = 0; i < 3; ++i) {
    missing.push_back(h.dispatch(assistant_delta("a" + std::to_string(i), "t1", "x")));
    h.dispatch(assistant_delta("b" + std::to_string(i), "t2", "y"));
  }
  start_thread(h, thread_input("t1", seen, true));
  auto items = h.take();
  EXPECT_EQ(describe(items), (std::vector<std::string>{"event", "event", "event", "synchronized"}));
  EXPECT_EQ(event_sequences(items), missing);
  EXPECT_EQ(value(items[0])["event"]["aggregateId"], "t1");

  h.dispatch(assistant_delta("b-live", "t2", "y"));
  // The filter by thread holds for live events too, not only for the replay.
  EXPECT_TRUE(h.take().empty());
  const std::uint64_t live = h.dispatch(assistant_delta("a-live", "t1", "x"));
  EXPECT_EQ(event_sequences(h.take()), std::vector<std::uint64_t>{live});
}

TEST(ThreadStream, PrefersASnapshotOverAnImpossibleOrLongReplay) {
  StreamHarness h;
  h.dispatch(project_create("c1", "p1"));
  const std::uint64_t created = h.dispatch(thread_create("c2", "t1", "p1"));
  // ahead of the store
  start_thread(h, thread_input("t1", created + 1, true));
  auto ahead = h.take();
  EXPECT_EQ(describe(ahead), (std::vector<std::string>{"snapshot", "synchronized"}));
  // The client claims event 3 while the store ends at 2. No replay can start there, so the
  // snapshot brings the client back to 2.
  EXPECT_EQ(value(ahead[0])["snapshot"]["snapshotSequence"], created);
  EXPECT_FALSE(value(ahead[0])["snapshot"].contains("page"));

  // 1000 missing events are replayed, 1001 are not
  std::uint64_t head = created;
  for (int i = 0; i < 1001; ++i) head = h.dispatch(assistant_delta("d" + std::to_string(i), "t1", "x"));
  // The deltas are events 3 to 1003. Starting after 3 leaves 4 to 1003, exactly the 1000 that
  // kThreadReplayLimit allows; starting after 2 leaves 1001, one too many. No marker is asked for,
  // so the size counts events only.
  start_thread(h, thread_input("t1", created + 1));
  EXPECT_EQ(h.take().size(), 1000u);
  start_thread(h, thread_input("t1", created));
  auto long_gap = h.take();
  ASSERT_EQ(describe(long_gap), (std::vector<std::string>{"snapshot"}));
  EXPECT_EQ(value(long_gap[0])["snapshot"]["snapshotSequence"], head);
}

TEST(ThreadStream, AFallenBehindReceiverGetsAFreshSnapshotAndNeverAnEventTwice) {
  // As in the shell test, the small broadcast and the queue of one item force the receiver to fall
  // behind during the ten deltas.
  StreamHarness h(4);
  h.dispatch(project_create("c1", "p1"));
  h.dispatch(thread_create("c2", "t1", "p1"));
  start_thread(h, thread_input("t1", std::nullopt, true), 1);
  ASSERT_EQ(describe(*h.take_one()), "snapshot");
  std::uint64_t head = 0;
  for (int i = 0; i < 10; ++i) head = h.dispatch(assistant_delta("d" + std::to_string(i), "t1", "x"));
  std::vector<StreamItem> rest;
  while (auto item = h.take_one()) rest.push_back(std::move(*item));
  const auto kinds = describe(rest);
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds[0], "synchronized");
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "synchronized"), 1);
  const auto resnapshot = std::find(kinds.begin(), kinds.end(), "snapshot");
  ASSERT_NE(resnapshot, kinds.end());
  const auto at = static_cast<std::size_t>(resnapshot - kinds.begin());
  EXPECT_EQ(value(rest[at])["snapshot"]["snapshotSequence"], head);
  // the events before the fresh snapshot rise strictly, and none follows it
  auto before = event_sequences(std::vector<StreamItem>(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(at)));
  EXPECT_TRUE(std::is_sorted(before.begin(), before.end()));
  // is_sorted accepts equal neighbours, so this second check is what rules out an event sent
  // twice.
  EXPECT_EQ(std::adjacent_find(before.begin(), before.end()), before.end());
  EXPECT_EQ(at + 1, rest.size());

  // The fresh snapshot moves the stream's position to its own sequence, 12, so the next event, 13,
  // is sent live and once.
  const std::uint64_t live = h.dispatch(assistant_delta("d-live", "t1", "x"));
  EXPECT_EQ(event_sequences(h.take()), std::vector<std::uint64_t>{live});
}

TEST(ThreadStream, StoppingTheTaskEndsIt) {
  StreamHarness h;
  h.dispatch(project_create("c1", "p1"));
  h.dispatch(thread_create("c2", "t1", "p1"));
  start_thread(h, thread_input("t1"));
  EXPECT_EQ(describe(h.take()), (std::vector<std::string>{"snapshot"}));
  // The stream is idle here, waiting for a next event that never comes, so it is the stop that has
  // to end it.
  h.task().stop();
  EXPECT_TRUE(h.ended());
  EXPECT_TRUE(h.task().finished());
}

TEST(ThreadEventItem, EncodesAnEventOnceForEveryStream) {
  auto event = std::make_shared<c::OrchestrationEvent>();
  event->sequence = 7;
  event->aggregate_id = "t1";
  const StoredEvent stored = event;
  const EncodedItem first = thread_event_item(stored);
  // Equal pointers show that the second call reused the kept text; equal text alone would also
  // pass if the event had been encoded twice.
  EXPECT_EQ(first.text.get(), thread_event_item(stored).text.get());
  Json expected = Json::object();
  expected["event"] = c::encode_event_value(*event);
  expected["kind"] = "event";
  EXPECT_EQ(*first.text, support::to_json_text(expected));
  // another event with the same sequence (another server in the process) is encoded afresh
  auto other = std::make_shared<c::OrchestrationEvent>(*event);
  // The copy keeps sequence 7 but is a separate object, so a lookup by sequence alone would
  // wrongly give back the text for t1.
  other->aggregate_id = "t2";
  EXPECT_EQ(value(thread_event_item(other))["event"]["aggregateId"], "t2");
}

TEST(ShellStream, EveryStreamSendsTheSameEncodingOfABroadcastEvent) {
  StreamHarness h;
  h.dispatch(project_create("c1", "p1"));
  h.dispatch(thread_create("c2", "t1", "p1"));
  // Subscribing after the set-up events and before the rename makes the rename the first event
  // this receiver yields.
  auto receiver = h.runtime().event_broadcast->subscribe();
  start_shell(h, {.after_sequence = std::nullopt, .request_completion_marker = false});
  ASSERT_EQ(describe(h.take()), std::vector<std::string>{"snapshot"});
  h.dispatch(rename_thread("c3", "t1", "Renamed"));
  // The running stream deals with the rename first, which makes the direct call below the second
  // user of the same change.
  auto live = h.take();
  ASSERT_EQ(live.size(), 1u);
  const auto* sent = std::get_if<EncodedItem>(&live[0]);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(describe(live[0]), "thread-upserted");
  EXPECT_EQ(value(live[0])["thread"]["title"], "Renamed");

  // a second stream taking the same broadcast event gets the very text the first one sent
  auto next = receiver.try_recv();
  ASSERT_TRUE(std::holds_alternative<StoredEvent>(next));
  boost::asio::io_context io;
  std::shared_ptr<const SharedShellChange> change;
  boost::asio::co_spawn(io, shared_shell_change(h.runtime(), std::get<StoredEvent>(next)),
                        [&](std::exception_ptr, std::shared_ptr<const SharedShellChange> got) { change = got; });
  io.run();
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->encoded.text.get(), sent->text.get());
  EXPECT_EQ(*sent->text, support::to_json_text(c::encode_shell_stream_item_value(change->item)));
}

TEST(ShellStream, StreamsDealingWithOneEventAtOnceReadTheReadModelOnceForAll) {
  StreamHarness h;
  h.dispatch(project_create("c1", "p1"));
  h.dispatch(thread_create("c2", "t1", "p1"));
  auto receiver = h.runtime().event_broadcast->subscribe();
  h.dispatch(rename_thread("c3", "t1", "Renamed"));
  auto next = receiver.try_recv();
  ASSERT_TRUE(std::holds_alternative<StoredEvent>(next));
  const StoredEvent event = std::get<StoredEvent>(next);

  // While the engine is busy, twenty streams ask for the event's shell change: one read waits for the engine.
  boost::asio::io_context io;
  // Each slot takes one caller's result, so the twenty can be compared once all have finished.
  std::vector<std::shared_ptr<const SharedShellChange>> changes(20);
  support::async::AsyncNotifier release;
  bool held = false;
  boost::asio::co_spawn(io,
                        h.runtime().engine->co_with([&](CommandEngine&) -> boost::asio::awaitable<void> {
                          held = true;
                          co_await support::async::async_wait_changed(release, 0);
                        }),
                        boost::asio::detached);
  // poll runs what is ready and returns, leaving the holder suspended with the lock; `held`
  // confirms that it got there.
  io.poll();
  ASSERT_TRUE(held);
  for (auto& change : changes)
    boost::asio::co_spawn(io, shared_shell_change(h.runtime(), event),
                          [&change](std::exception_ptr, std::shared_ptr<const SharedShellChange> got) { change = got; });
  io.poll();
  // The first caller queues for the engine and the other nineteen wait for its result. A read per
  // caller would show 20 waiting.
  EXPECT_EQ(h.runtime().engine->waiting(), 1u);
  release.notify();
  io.run();
  for (const auto& change : changes) {
    ASSERT_NE(change, nullptr);
    // All twenty hold the very same object, so the change was neither read nor encoded again for
    // any of them.
    EXPECT_EQ(change.get(), changes[0].get());
  }
  EXPECT_EQ(std::get<c::ShellThreadUpserted>(changes[0]->item).thread.title, "Renamed");
}

}  // namespace
}  // namespace kavri::server::streams
