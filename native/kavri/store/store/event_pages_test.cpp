#include "kavri/store/store/event_pages.hpp"

#include "kavri/core/projection/apply.hpp"
#include "kavri/core/read_model/read_model.hpp"

#include "kavri/store/store/generated_log.hpp"
#include "kavri/store/store/reads.hpp"
#include "kavri/store/store/test_support.hpp"

namespace kavri::store {
namespace {

using namespace testing;

// Every page as the sequential read gives it: its events' sequences, or its failure's text.
struct Paged {
  std::vector<std::vector<std::uint64_t>> pages;
  std::string failure;
  bool operator==(const Paged&) const = default;
};

std::vector<std::uint64_t> sequences_of(const std::vector<c::OrchestrationEvent>& page) {
  std::vector<std::uint64_t> out;
  for (const auto& e : page) out.push_back(e.sequence);
  return out;
}

Paged read_sequentially(EventStore& store, std::int64_t page_size) {
  Paged out;
  std::vector<c::OrchestrationEvent> page;
  std::int64_t cursor = 0;
  for (;;) {
    if (auto read = read_events_after_into(store, cursor, page_size, page); !read) {
      out.failure = store_error_display(read.error());
      return out;
    }
    out.pages.push_back(sequences_of(page));
    if (page.empty()) return out;
    cursor = static_cast<std::int64_t>(page.back().sequence);
  }
}

Paged read_in_pipeline(EventStore& store, std::int64_t page_size, unsigned decoders) {
  Paged out;
  EventPagePipeline pipeline(store, 0, page_size, decoders);
  std::vector<c::OrchestrationEvent> page;
  for (;;) {
    if (auto read = pipeline.next(page); !read) {
      out.failure = store_error_display(read.error());
      return out;
    }
    out.pages.push_back(sequences_of(page));
    if (page.empty()) return out;
  }
}

class EventPagesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(generate_log(store, {.events = 3000, .seed = 7, .payload_scale = 20})); }
  TempDir dir;
  EventStore store = open_or_die(dir.file("kavri.sqlite"));
};

TEST_F(EventPagesTest, GivesThePagesOfTheSequentialReadInOrder) {
  exec(store, "DELETE FROM events WHERE sequence % 97 = 0");  // holes, as compaction leaves them
  for (std::int64_t page_size : {1, 7, 500, 5000}) {
    const Paged want = read_sequentially(store, page_size);
    ASSERT_TRUE(want.failure.empty()) << want.failure;
    for (unsigned decoders : {0u, 1u, 3u})
      EXPECT_EQ(read_in_pipeline(store, page_size, decoders), want) << page_size << " " << decoders;
  }
}

// A store in memory cannot be opened by the decoders: its pages come from the reading thread alone.
TEST(EventPagesInMemory, GivesThePagesOfTheSequentialRead) {
  EventStore memory = open_or_die(":memory:");
  ASSERT_TRUE(generate_log(memory, {.events = 400, .seed = 3, .payload_scale = 5}));
  const Paged want = read_sequentially(memory, 64);
  ASSERT_TRUE(want.failure.empty()) << want.failure;
  EXPECT_EQ(read_in_pipeline(memory, 64, 3), want);
}

// Slots are decoded over again: an event with no command id or with a causation id over one with or without,
// of another kind and with other metadata, is the one the sequential read gives; so is one whose ids are
// not ASCII.
TEST_F(EventPagesTest, DecodesEventsEqualToTheSequentialOnes) {
  exec(store, "UPDATE events SET command_id = NULL WHERE sequence % 7 = 0");
  exec(store, "UPDATE events SET causation_event_id = event_id, correlation_id = NULL WHERE sequence % 11 = 0");
  exec(store, "UPDATE events SET correlation_id = 'corr-caf\xc3\xa9-\xe2\x82\xac' WHERE sequence % 13 = 0");
  std::vector<c::OrchestrationEvent> sequential;
  ASSERT_TRUE(read_events_after_into(store, 0, 1'000'000, sequential));
  EventPagePipeline pipeline(store, 0, 250, 3);
  std::vector<c::OrchestrationEvent> page;
  std::size_t at = 0;
  for (;;) {
    ASSERT_TRUE(pipeline.next(page));
    if (page.empty()) break;
    for (const auto& event : page) {
      ASSERT_LT(at, sequential.size());
      EXPECT_EQ(event, sequential[at]) << event.sequence;
      ++at;
    }
  }
  EXPECT_EQ(at, sequential.size());
}

// The replay hands its events over to the fold; the model is the one the fold of copies builds.
TEST_F(EventPagesTest, FoldingOwnedEventsBuildsTheSameModel) {
  std::vector<c::OrchestrationEvent> events;
  ASSERT_TRUE(read_events_after_into(store, 0, 1'000'000, events));
  c::OrchestrationReadModel copied = core::make_empty_read_model(), moved = core::make_empty_read_model();
  for (const auto& event : events) core::apply_event_to_read_model(copied, event);
  std::size_t messages = 0;
  for (auto& event : events) {
    messages += std::holds_alternative<c::ThreadMessageSent>(event.body);
    core::apply_event_to_read_model(moved, std::move(event));
  }
  EXPECT_GT(messages, 1000u);  // streamed pieces, completions and user messages
  EXPECT_EQ(moved, copied);
}

// The replay's own use: each page folded by moving its events out, the slot then decoded into again over
// what the fold left of them (pages of several sizes, the last one shorter than the slot's previous page).
// The model is the one the sequential read's copies fold to.
TEST_F(EventPagesTest, FoldingItsPagesByMoveBuildsTheModelOfTheSequentialRead) {
  std::vector<c::OrchestrationEvent> events;
  ASSERT_TRUE(read_events_after_into(store, 0, 1'000'000, events));
  c::OrchestrationReadModel want = core::make_empty_read_model();
  for (const auto& event : events) core::apply_event_to_read_model(want, event);
  for (std::int64_t page_size : {7, 400}) {
    for (unsigned decoders : {0u, 1u, 2u}) {
      c::OrchestrationReadModel folded = core::make_empty_read_model();
      EventPagePipeline pipeline(store, 0, page_size, decoders);
      std::vector<c::OrchestrationEvent> page;
      std::size_t pages = 0;
      for (;;) {
        ASSERT_TRUE(pipeline.next(page));
        if (page.empty()) break;
        ++pages;
        for (auto& event : page) core::apply_event_to_read_model(folded, std::move(event));
      }
      EXPECT_GT(pages, std::max(2 * decoders + 2, 4u)) << page_size;  // every slot decoded into more than once
      EXPECT_EQ(folded, want) << page_size << " " << decoders;
    }
  }
}

// A broken row fails its page with the sequential read's text, and the pages before it still arrive.
TEST_F(EventPagesTest, FailsAtTheSamePageWithTheSameError) {
  struct Case {
    const char* name;
    const char* sql;
  };
  const Case cases[] = {
      {"payload that is not JSON", "UPDATE events SET payload_json = '{' WHERE sequence = 1200"},
      {"invalid UTF-8 in a text column", "UPDATE events SET payload_json = CAST(x'7B22ff22' AS TEXT) WHERE sequence = 1300"},
      {"invalid UTF-8 in the event id", "UPDATE events SET event_id = CAST(x'65ff' AS TEXT) WHERE sequence = 1310"},
      {"invalid UTF-8 in an optional id", "UPDATE events SET causation_event_id = CAST(x'ff' AS TEXT) WHERE sequence = 1320"},
      {"invalid UTF-8 in the time", "UPDATE events SET occurred_at = CAST(x'32c3' AS TEXT) WHERE sequence = 1330"},
      {"invalid UTF-8 after a broken row of the same page",
       "UPDATE events SET payload_json = '{' WHERE sequence = 1301; "
       "UPDATE events SET metadata_json = CAST(x'7Bff' AS TEXT) WHERE sequence = 1302"},
      // Bad bytes in JSON that reads otherwise: the decoders, which check these texts as they read them,
      // leave the failure to the whole page's check.
      {"invalid UTF-8 in a message's text",
       "UPDATE events SET payload_json = replace(payload_json, '\"text\":\"', '\"text\":\"' || CAST(x'c328' AS TEXT)) "
       "WHERE sequence = (SELECT min(sequence) FROM events WHERE event_type = 'thread.message-sent' AND sequence > 1600)"},
      {"invalid UTF-8 in an activity's payload",
       "UPDATE events SET payload_json = replace(payload_json, '\"payload\":{', '\"payload\":{\"x\":\"' || "
       "CAST(x'ff' AS TEXT) || '\",') WHERE sequence = (SELECT min(sequence) FROM events WHERE event_type = "
       "'thread.activity-appended' AND payload_json LIKE '%\"payload\":{\"%' AND sequence > 1700)"},
      {"invalid UTF-8 in a payload member no one reads",
       "UPDATE events SET payload_json = '{\"unread\":\"' || CAST(x'e282' AS TEXT) || '\",' || substr(payload_json, 2) "
       "WHERE sequence = 1800"},
      {"invalid UTF-8 in metadata that reads otherwise",
       "UPDATE events SET metadata_json = '{\"note\":\"' || CAST(x'ff' AS TEXT) || '\"}' WHERE sequence = 1900"},
      {"invalid UTF-8 in a later row than a payload that is not JSON",
       "UPDATE events SET payload_json = '{' WHERE sequence = 2001; "
       "UPDATE events SET payload_json = replace(payload_json, '\"threadId\":\"', '\"threadId\":\"' || "
       "CAST(x'ff' AS TEXT)) WHERE sequence = 2002"},
      {"a blob where text belongs", "UPDATE events SET occurred_at = x'35' WHERE sequence = 1400"},
      {"a blank command id", "UPDATE events SET command_id = ' ' WHERE sequence = 1500"},
  };
  for (const auto& k : cases) {
    TempDir copy_dir;
    EventStore copy = open_or_die(copy_dir.file("kavri.sqlite"));
    exec(copy, "ATTACH '" + dir.file("kavri.sqlite") + "' AS src; INSERT INTO events SELECT * FROM src.events; DETACH src");
    exec(copy, k.sql);
    const Paged want = read_sequentially(copy, 100);
    ASSERT_FALSE(want.failure.empty()) << k.name;
    for (unsigned decoders : {0u, 2u}) EXPECT_EQ(read_in_pipeline(copy, 100, decoders), want) << k.name << " " << decoders;
  }
}

// Leaving early (a failed replay) stops the threads without reading the rest, the reader too while it
// decodes because every slot is taken.
TEST_F(EventPagesTest, StopsWhenLeftBeforeTheEnd) {
  for (unsigned decoders : {0u, 2u}) {
    EventPagePipeline pipeline(store, 0, 10, decoders);
    std::vector<c::OrchestrationEvent> page;
    ASSERT_TRUE(pipeline.next(page));
    EXPECT_EQ(page.size(), 10u);
  }
}

}  // namespace
}  // namespace kavri::store
