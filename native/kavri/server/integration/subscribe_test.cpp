/*
 * Runs whole integration.subscribe streams against a test harness and checks the items that come
 * out, by kind and by cursor. Commands sent through the harness become stored events with rising
 * sequences, `start` opens a stream with given params, and `take` or `take_one` reads what it
 * sent. Most expectations are exact sequence numbers, so the number and order of the commands
 * dispatched before them matter. The resume tests first record what a client that stayed connected
 * received, then require a resumed stream to send the matching tail of that list.
 */
#include "kavri/server/integration/subscribe.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kavri/server/methods/streams/stream_test_support.hpp"
#include "kavri/server/runtime/runtime_port.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::server::integration {
// Named: the test files of this folder share unity batches.
namespace subscribe_test {

namespace c = kavri::contracts;
using server::testing::project_create;
using server::testing::thread_create;
using server::testing::turn_start;
using streams::StreamItem;
using streams::testing::describe;
using streams::testing::StreamHarness;

// Sets the title and leaves the other optional fields of the command unset, so the event yields at
// most one item. `retitle_and_switch` starts from this command and adds a model.
c::OrchestrationCommand rename_thread(std::string command_id, std::string thread, std::string title) {
  c::ThreadMetaUpdateCommand command;
  command.command_id = c::CommandId::trusted(std::move(command_id));
  command.thread_id = c::ThreadId::trusted(std::move(thread));
  command.title = std::move(title);
  return command;
}

// A second project needs a folder of its own.
c::OrchestrationCommand project_at(std::string command_id, std::string project, std::string root) {
  // `std::get` throws if `project_create` ever answers another command type, so a changed helper
  // fails here and not in a later expectation.
  auto command = std::get<c::ProjectCreateCommand>(project_create(std::move(command_id), std::move(project)));
  command.workspace_root = std::move(root);
  return command;
}

// `capacity` bounds the channel between the stream and the test. The lag tests pass 1, so that the
// stream blocks on sending while events pile up behind it.
void start(StreamHarness& h, Json params, std::size_t capacity = 64) {
  ServerRuntime runtime = h.runtime();
  // Runtime and params are captured by value because the harness keeps the callable beyond this
  // function's locals; a reference to `runtime` would dangle.
  h.start([runtime, params](streams::StreamSink sink) {
    return run_integration_subscription(runtime, params, std::move(sink));
  }, capacity);
}

Json value(const StreamItem& item) { return streams::testing::item_value(item); }

// Renames t1 `count` times; answers the head after them.
std::uint64_t renames(StreamHarness& h, int count, std::string_view prefix = "r") {
  // With a `count` of zero nothing is dispatched and the answer is 0, not the current head.
  std::uint64_t head = 0;
  // Each round has its own command id and its own title, so no rename repeats the title before it
  // and each yields an item. Three rounds use the ids r0, r1, r2 and leave the title at T2.
  for (int i = 0; i < count; ++i)
    head = h.dispatch(rename_thread(std::string(prefix) + std::to_string(i), "t1", "T" + std::to_string(i)));
  return head;
}

// Markers are left out because their cursor is a position in the log and not an event that was
// delivered. The const lookup of `cursor` needs the key to be there, so use this only on lists
// whose other items carry one.
std::vector<std::uint64_t> item_cursors(const std::vector<StreamItem>& items) {
  std::vector<std::uint64_t> out;
  for (const auto& item : items) {
    const Json v = value(item);
    if (v.value("type", "") != "ready" && v.value("type", "") != "resync") out.push_back(v["cursor"].get<std::uint64_t>());
  }
  return out;
}

// googletest builds a new fixture for each test, so each one begins with a fresh harness and the
// same two events.
class SubscribeTest : public ::testing::Test {
 protected:
  // The project takes sequence 1 and the thread sequence 2. The literal cursors in the tests below
  // count from this head of 2, so another command here would shift them.
  void SetUp() override {
    h_.dispatch(project_create("c1", "p1"));
    h_.dispatch(thread_create("c2", "t1", "p1"));
  }
  StreamHarness h_;
};

// Without `after` there is nothing to replay: the ready marker carries the head, 2, and the rename
// dispatched afterwards arrives as event 3.
TEST_F(SubscribeTest, NullParamsStartAtTheHeadThenFollowLiveEvents) {
  start(h_, nullptr);
  const auto first = h_.take();
  ASSERT_EQ(first.size(), 1u);
  const Json ready = value(first[0]);
  EXPECT_EQ(ready["type"], "ready");
  EXPECT_EQ(ready["cursor"], 2);
  // A reason belongs to the resync marker; a plain start must not carry one.
  EXPECT_FALSE(ready.contains("reason"));
  h_.dispatch(rename_thread("c3", "t1", "Renamed"));
  const auto live = h_.take();
  ASSERT_EQ(describe(live), std::vector<std::string>{"thread.renamed"});
  const Json renamed = value(live[0]);
  EXPECT_EQ(renamed["cursor"], 3);
  EXPECT_EQ(renamed["projectId"], "p1");
  EXPECT_EQ(renamed["title"], "Renamed");
}

TEST_F(SubscribeTest, StartMarkersByCursor) {
  // `kinds` lists the whole expected output including markers, and `cursor` is what the leading
  // ready marker must carry.
  struct Case {
    Json params;
    std::vector<std::string> kinds;
    std::uint64_t cursor;
  };
  // With the head at 2: `after` 2 has missed nothing, 3 lies past the head and is answered from
  // the head with a resync, and 0 replays both events. The last case passes `after` as the fourth
  // positional value, so only event 2 is replayed.
  const std::vector<Case> cases{
      {Json{{"after", 2}}, {"ready"}, 2},
      {Json{{"after", 3}}, {"ready", "resync"}, 2},
      {Json{{"after", 0}}, {"ready", "project.created", "thread.created"}, 0},
      {Json::array({nullptr, nullptr, nullptr, 1}), {"ready", "thread.created"}, 1},
  };
  // Each case gets a harness of its own, filled like the fixture's, so no case sees a stream left
  // over from the one before.
  for (const auto& c : cases) {
    StreamHarness h;
    h.dispatch(project_create("c1", "p1"));
    h.dispatch(thread_create("c2", "t1", "p1"));
    start(h, c.params);
    const auto items = h.take();
    EXPECT_EQ(describe(items), c.kinds) << c.params.dump();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(value(items[0])["cursor"], c.cursor) << c.params.dump();
    // The size alone is not enough to pick out the resync case, because the positional case also
    // expects two items.
    if (c.kinds.size() == 2 && c.kinds[1] == "resync") {
      EXPECT_EQ(value(items[1])["reason"], "unknown-cursor");
      EXPECT_EQ(value(items[1])["cursor"], 2);
    }
  }
}

// Tests both sides of `kReplayLimit`. The two setup events and 4999 renames put the head at 5001,
// so `after` 1 misses exactly 5000 events, which are replayed behind one ready marker: 5001 items.
TEST_F(SubscribeTest, ReplaysExactlyFiveThousandAndNoMore) {
  renames(h_, 4999);  // head 5001
  start(h_, Json{{"after", 1}});
  const auto replayed = h_.take();
  ASSERT_EQ(replayed.size(), 5001u);
  EXPECT_EQ(value(replayed[0])["cursor"], 1);
  const auto cursors = item_cursors(replayed);
  EXPECT_EQ(cursors.front(), 2u);
  EXPECT_EQ(cursors.back(), 5001u);
  // Sorted and without equal neighbours means strictly rising. With 5000 cursors running from 2 to
  // 5001, that also rules out a gap.
  EXPECT_TRUE(std::ranges::is_sorted(cursors));
  EXPECT_EQ(std::ranges::adjacent_find(cursors), cursors.end()) << "no event twice";
  h_.dispatch(rename_thread("live", "t1", "Live"));
  const auto live = h_.take();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(value(live[0])["cursor"], 5002) << "live items follow without a gap";

  // The live rename moved the head to 5002, so a client at 0 has missed 5002 events, more than the
  // limit. It gets no replay, and both markers point to the head.
  start(h_, Json{{"after", 0}});
  const auto behind = h_.take();
  ASSERT_EQ(describe(behind), (std::vector<std::string>{"ready", "resync"}));
  EXPECT_EQ(value(behind[0])["cursor"], 5002);
  EXPECT_EQ(value(behind[1])["reason"], "too-far-behind");
  EXPECT_EQ(value(behind[1])["cursor"], 5002);
}

// A receiver that loses 300 events to the broadcast gets them from the store, in order, with no marker.
TEST(SubscribeLag, AShortLagIsRepairedFromTheStore) {
  // 364 renames against a bound of 64 leave the 300 lost events named above. That is well below
  // the replay limit, so the store can fill the gap.
  StreamHarness h(64);
  h.dispatch(project_create("c1", "p1"));
  h.dispatch(thread_create("c2", "t1", "p1"));
  start(h, nullptr, 1);
  ASSERT_TRUE(h.take_one());  // ready; the stream now waits on a full channel of one
  const std::uint64_t head = renames(h, 364);
  // Items are taken singly because the channel holds just one: each take makes room for the next
  // send. The loop ends when `take_one` has nothing more to give.
  std::vector<StreamItem> rest;
  while (auto item = h.take_one()) rest.push_back(std::move(*item));
  const auto kinds = describe(rest);
  EXPECT_EQ(std::ranges::count(kinds, "resync"), 0);
  const auto cursors = item_cursors(rest);
  // The renames are events 3 to 366. 364 strictly rising cursors between those ends leave no room
  // for a lost or repeated event.
  ASSERT_EQ(cursors.size(), 364u);
  EXPECT_EQ(cursors.front(), 3u);
  EXPECT_EQ(cursors.back(), head);
  EXPECT_TRUE(std::ranges::is_sorted(cursors));
  EXPECT_EQ(std::ranges::adjacent_find(cursors), cursors.end());
}

// The same setup with 5010 renames, more than the replay limit of 5000, so catching up from the
// store is given up for a resync. The last title is T5009, which the end of the test relies on.
TEST(SubscribeLag, ALongLagResyncsAndRebuildsStates) {
  StreamHarness h(64);
  h.dispatch(project_create("c1", "p1"));
  h.dispatch(thread_create("c2", "t1", "p1"));
  start(h, nullptr, 1);
  ASSERT_TRUE(h.take_one());
  const std::uint64_t head = renames(h, 5010);
  std::vector<StreamItem> rest;
  while (auto item = h.take_one()) rest.push_back(std::move(*item));
  const auto kinds = describe(rest);
  const auto resync = std::ranges::find(kinds, "resync");
  ASSERT_NE(resync, kinds.end()) << "five thousand and more missed";
  // `describe` gives one entry per item, so the position found in `kinds` is also the item's index
  // in `rest`.
  const Json marker = value(rest[static_cast<std::size_t>(resync - kinds.begin())]);
  EXPECT_EQ(marker["reason"], "lagged");
  EXPECT_EQ(marker["cursor"], head);
  EXPECT_EQ(resync + 1, kinds.end()) << "nothing after the marker repeats older events";
  // the thread's state is rebuilt from its history on its next event: its title is known, so a rename to the
  // same title says nothing
  h.dispatch(rename_thread("same", "t1", "T5009"));
  EXPECT_TRUE(h.take().empty());
  h.dispatch(rename_thread("other", "t1", "Other"));
  EXPECT_EQ(describe(h.take()), std::vector<std::string>{"thread.renamed"});
}

// Project p1 owns events 1 and 2, p2 owns 3 and 4. An empty list is a filter that matches nothing,
// unlike leaving `projectIds` out, which lets both projects through.
TEST_F(SubscribeTest, ProjectFilter) {
  h_.dispatch(project_at("c3", "p2", "/work/other"));
  h_.dispatch(thread_create("c4", "t2", "p2"));
  start(h_, Json{{"projectIds", Json::array()}, {"after", 0}});
  EXPECT_EQ(describe(h_.take()), std::vector<std::string>{"ready"}) << "an empty filter admits nothing";

  start(h_, Json{{"projectIds", {"p2"}}, {"after", 0}});
  EXPECT_EQ(describe(h_.take()), (std::vector<std::string>{"ready", "project.created", "thread.created"}));
  // The filter must hold for live events as well as for the replay: of these two renames only the
  // one in p2 may come out.
  h_.dispatch(rename_thread("c5", "t1", "Not for this stream"));
  h_.dispatch(rename_thread("c6", "t2", "For this stream"));
  const auto live = h_.take();
  ASSERT_EQ(describe(live), std::vector<std::string>{"thread.renamed"});
  EXPECT_EQ(value(live[0])["threadId"], "t2");
}

TEST_F(SubscribeTest, AnOlderThreadIsRebuiltOnFirstSightAndADeletedOneIsDropped) {
  // The turn starts before the stream does, so the thread has history that this stream was never
  // sent. Its state can only come from the stored events.
  h_.dispatch(turn_start("c3", "t1"));
  start(h_, nullptr);
  ASSERT_EQ(describe(h_.take()), std::vector<std::string>{"ready"});
  h_.dispatch(rename_thread("c4", "t1", "New"));  // the title it was created with
  EXPECT_TRUE(h_.take().empty()) << "the rebuilt state knows the title";
  h_.dispatch(c::ThreadDeleteCommand{.command_id = c::CommandId::trusted("c5"), .thread_id = c::ThreadId::trusted("t1")});
  EXPECT_EQ(describe(h_.take()), std::vector<std::string>{"thread.closed"});
  // After the deletion an unrelated project event must still arrive, which shows that dropping the
  // thread did not end the stream.
  h_.dispatch(project_at("c6", "p3", "/work/third"));
  EXPECT_EQ(describe(h_.take()), std::vector<std::string>{"project.created"});
}

// An event that yields two items: a new title and a new model.
c::OrchestrationCommand retitle_and_switch(std::string command_id, std::string thread) {
  auto command = std::get<c::ThreadMetaUpdateCommand>(rename_thread(std::move(command_id), std::move(thread), "Both"));
  command.model_selection = c::ModelSelection{
      .instance_id = c::ProviderInstanceId::trusted("codex"), .model = "gpt-5-mini", .options = std::nullopt};
  return command;
}

// Only the ready marker is removed. An unexpected resync stays in the list and makes the
// comparison with the recorded items fail.
std::vector<Json> thread_items(const std::vector<StreamItem>& items) {
  std::vector<Json> out;
  for (const auto& item : items) {
    Json v = value(item);
    if (v.value("type", "") != "ready") out.push_back(std::move(v));
  }
  return out;
}

// A client that went away after some items of one event names how many it holds with `afterItems`, and gets
// the rest of that event before the events after it: exactly what a client that stayed got from there on.
TEST_F(SubscribeTest, AResumeWithinAnEventSendsThatEventsLaterItems) {
  // The double change is event 3 and the later rename event 4, so the recorded items carry the
  // cursors 3, 3 and 4.
  const std::uint64_t both = h_.dispatch(retitle_and_switch("c3", "t1"));
  h_.dispatch(rename_thread("c4", "t1", "Later"));
  start(h_, Json{{"after", 2}});
  const std::vector<Json> stayed = thread_items(h_.take());
  ASSERT_EQ(stayed.size(), 3u);
  ASSERT_EQ(stayed[0]["cursor"], both);
  ASSERT_EQ(stayed[1]["cursor"], both) << "the event yields two items";
  ASSERT_EQ(stayed[2]["type"], "thread.renamed");

  struct Case {
    Json held;          // afterItems
    std::size_t from;   // the first item of `stayed` the resumed client gets
  };
  // A null `afterItems` resumes behind the whole event, so only the item at index 2 follows. 0
  // repeats both items of the event and 1 sends its second. 7 is more than the event holds and
  // gives the same as 2: the surplus must not swallow items of the next event.
  for (const auto& c : std::vector<Case>{{nullptr, 2}, {0, 0}, {1, 1}, {2, 2}, {7, 2}}) {
    start(h_, Json{{"after", both}, {"afterItems", c.held}});
    const auto items = h_.take();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(value(items[0])["type"], "ready") << c.held.dump();
    EXPECT_EQ(value(items[0])["cursor"], both) << c.held.dump();
    EXPECT_EQ(thread_items(items), std::vector<Json>(stayed.begin() + static_cast<std::ptrdiff_t>(c.from), stayed.end()))
        << "afterItems " << c.held.dump();
  }

  // a project event's one item, and a cursor past the head, which is still refused with a resync
  start(h_, Json{{"after", 1}, {"afterItems", 1}});
  EXPECT_EQ(describe(h_.take()),
            (std::vector<std::string>{"ready", "thread.created", "thread.renamed", "settings.changed", "thread.renamed"}));
  start(h_, Json{{"after", 9}, {"afterItems", 1}});
  EXPECT_EQ(describe(h_.take()), (std::vector<std::string>{"ready", "resync"}));
}

// Builds the session change that settles a running turn. The session repeats the command's thread
// id and time, so both must be set before they are copied.
c::OrchestrationCommand settle_ready(std::string command_id, std::string thread) {
  c::ThreadSessionSetCommand command{.command_id = c::CommandId::trusted(std::move(command_id)),
                                     .thread_id = c::ThreadId::trusted(std::move(thread)),
                                     .session = {},
                                     .created_at = "2026-02-02T00:00:05.000Z"};
  command.session.thread_id = command.thread_id;
  command.session.status = c::OrchestrationSessionStatus::Ready;
  command.session.updated_at = command.created_at;
  return command;
}

// The turn's settling compacts the thread: the answer's intermediate streamed rows are deleted. A client whose
// cursor stood on one of them, whatever it says it held of it, gets every later event whole and nothing twice:
// what a client that stayed got after that row.
TEST_F(SubscribeTest, AResumeWithinACompactedEventGoesOnWithTheEventsAfterIt) {
  h_.dispatch(turn_start("c3", "t1"));
  start(h_, Json{{"deltas", true}});
  ASSERT_EQ(describe(h_.take()), std::vector<std::string>{"ready"});
  // The commands of the answer are sent with the provider as actor, which is why they go through
  // `dispatch_command` here. A refused command is reported and gives 0, so the test runs on to its
  // later checks.
  auto provider = [this](const c::OrchestrationCommand& command) {
    auto outcome = dispatch_command(h_.runtime(), command, c::OrchestrationActorKind::Provider);
    EXPECT_TRUE(outcome.has_value());
    return outcome ? static_cast<std::uint64_t>(outcome->sequence) : 0;
  };
  provider(server::testing::assistant_delta("d1", "t1", "Hello "));
  // The second of three deltas is an intermediate row of the answer, the sort that compaction
  // deletes, so its sequence makes a cursor with no event behind it.
  const std::uint64_t middle = provider(server::testing::assistant_delta("d2", "t1", "wide "));
  provider(server::testing::assistant_delta("d3", "t1", "world"));
  provider(c::ThreadMessageAssistantCompleteCommand{.command_id = c::CommandId::trusted("d4"),
                                                    .thread_id = c::ThreadId::trusted("t1"),
                                                    .message_id = c::MessageId::trusted("m1"),
                                                    .turn_id = std::nullopt,
                                                    .created_at = "2026-02-02T00:00:04.000Z"});
  provider(settle_ready("s1", "t1"));
  h_.dispatch(rename_thread("c4", "t1", "Later"));
  const std::vector<Json> stayed = thread_items(h_.take());
  // The expected tail takes cursors strictly greater than `middle`. What the deleted row itself
  // once yielded cannot be rebuilt and is not expected.
  std::vector<Json> after_middle;
  for (const Json& item : stayed)
    if (item["cursor"].get<std::uint64_t>() > middle) after_middle.push_back(item);
  ASSERT_FALSE(after_middle.empty());
  ASSERT_EQ(after_middle.back()["type"], "thread.renamed");
  // Asking for one event after `middle` - 1 would return the row at `middle` if it still existed.
  // A higher sequence proves that it is gone; without this check the loop below could pass without
  // testing compaction.
  auto stored = fetch_events_after(h_.runtime(), static_cast<std::int64_t>(middle) - 1, 1);
  ASSERT_TRUE(stored);
  ASSERT_FALSE(stored->empty());
  ASSERT_GT(stored->front().sequence, middle) << "the settled turn's compaction deleted the row";

  // With the row deleted there is no event to apply `afterItems` to. Even 40 must not be taken off
  // the events that follow.
  for (const Json& held : {Json(nullptr), Json(0), Json(1), Json(40)}) {
    start(h_, Json{{"deltas", true}, {"after", middle}, {"afterItems", held}});
    const auto items = h_.take();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(value(items[0])["type"], "ready") << held.dump();
    EXPECT_EQ(value(items[0])["cursor"], middle) << held.dump();
    EXPECT_EQ(thread_items(items), after_middle) << "afterItems " << held.dump();
  }
}

// A client back after a thread was deleted learns that it closed, also when it went away partway through the
// deleting event.
TEST_F(SubscribeTest, AResumeAfterAThreadWasDeletedSeesItClose) {
  // The rename is event 3 and the deletion event 4. A client at 3 replays the deletion; one at 4
  // that holds none of its items gets it as a partly received event. Both must see the same close.
  const std::uint64_t renamed = h_.dispatch(rename_thread("c3", "t1", "Renamed"));
  const std::uint64_t deleted = h_.dispatch(
      c::ThreadDeleteCommand{.command_id = c::CommandId::trusted("c4"), .thread_id = c::ThreadId::trusted("t1")});
  for (const Json& params : {Json{{"after", renamed}}, Json{{"after", deleted}, {"afterItems", 0}}}) {
    start(h_, params);
    EXPECT_EQ(describe(h_.take()), (std::vector<std::string>{"ready", "thread.closed"})) << params.dump();
  }
  // The close is the deletion's only item, so a client that holds one has nothing left to receive.
  start(h_, Json{{"after", deleted}, {"afterItems", 1}});
  EXPECT_EQ(describe(h_.take()), std::vector<std::string>{"ready"});
}

TEST(SubscribeParams, RefusalsAndBounds) {
  // Covers params that are neither object nor array, values of the wrong type, negative,
  // fractional or huge numbers, and an array of five where at most four positions are allowed.
  for (const Json& params : {Json("x"), Json(3), Json(true), Json{{"after", -1}}, Json{{"after", 1.5}},
                             Json{{"projectIds", {1}}}, Json{{"deltas", "yes"}},
                             Json{{"afterItems", -1}}, Json{{"afterItems", "1"}}, Json{{"afterItems", 1.5}},
                             Json{{"afterItems", 1e30}},
                             Json::array({nullptr, nullptr, nullptr, nullptr, nullptr})}) {
    auto decoded = decode_subscribe_params(params);
    ASSERT_FALSE(decoded) << params.dump();
    EXPECT_EQ(decoded.error().code, RpcErrorCode::invalid_params) << params.dump();
    EXPECT_FALSE(decoded.error().details.has_value());
  }
  // Lengths out of range are bounded, not refused: 0 and 1 become 500, a million becomes 100000,
  // and 501 passes unchanged. Null counts as absent and gives 4000.
  const std::vector<std::pair<Json, std::uint64_t>> lengths{
      {nullptr, 4000}, {0, 500}, {1, 500}, {500, 500}, {501, 501}, {1'000'000, 100'000}};
  for (const auto& [given, effective] : lengths) {
    auto decoded = decode_subscribe_params(Json{{"maxMessageLength", given}});
    ASSERT_TRUE(decoded) << given.dump();
    EXPECT_EQ(stream_message_length(*decoded), effective) << given.dump();
  }
  StreamHarness h;
  // The same refusal seen through a stream: the error is its only item, and the stream ends after
  // it.
  start(h, Json{{"after", "1"}});
  const auto items = h.take();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(describe(items[0]).starts_with("error invalid_params")) << "no marker before the error";
  EXPECT_TRUE(h.ended());
}

}  // namespace subscribe_test
}  // namespace kavri::server::integration
