// Compiles every record header together and checks the few rules the types themselves carry.
#include <gtest/gtest.h>

#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/contracts/orchestration/shell.hpp"

namespace kavri::contracts {
namespace {

// Takes each event type from index 0 up to the count, turns it into its text name and back, and
// checks that an event body built from a payload reports the matching type and name. The second
// test checks that a JSON value copies, compares by content and starts out null.
TEST(OrchestrationTypes, EventBodyIndexIsTheEventType) {
  for (std::size_t i = 0; i < kOrchestrationEventTypeCount; ++i) {
    auto type = static_cast<OrchestrationEventType>(i);
    EXPECT_EQ(orchestration_event_type_from_string(to_string(type)), type);
  }
  // A name that differs from the listed ones, even by the case of a letter, gives nullopt.
  EXPECT_EQ(orchestration_event_type_from_string("thread.Created"), std::nullopt);
  EventBody body = ThreadUnsnoozedPayload{{ThreadId::trusted("t"), ThreadUnsettleReason::User, "x"}};
  EXPECT_EQ(event_type_of(body), OrchestrationEventType::ThreadUnsnoozed);
  EXPECT_EQ(to_string(event_type_of(body)), "thread.unsnoozed");
  body = ThreadUnsettledPayload{{ThreadId::trusted("t"), ThreadUnsettleReason::Activity, "x"}};
  EXPECT_EQ(to_string(event_type_of(body)), "thread.unsettled");
}

TEST(OrchestrationTypes, JsonValueCopiesDeeplyAndComparesByContent) {
  JsonValue a = make_json_value(support::Json::parse(R"({"b":1,"a":[true]})"));
  JsonValue b = a;
  EXPECT_EQ(a, b);
  // The input has b before a, so the expected text relies on keys coming out sorted.
  EXPECT_EQ(support::to_json_text(json_of(b)), R"({"a":[true],"b":1})");
  JsonValue null_value;
  EXPECT_TRUE(null_value.is_null());
  EXPECT_TRUE(json_of(null_value).is_null());
  EXPECT_NE(a, null_value);
  EXPECT_EQ(null_value, make_json_value(nullptr));
}

}  // namespace
}  // namespace kavri::contracts
