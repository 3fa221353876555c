// The held value keeps what the store's buffered value collapses, and the record walker refuses from it
// what the text path refuses.
#include <gtest/gtest.h>

#include <string>

#include "kavri/contracts/encode/stored_fields.hpp"
#include "kavri/legacy/records.hpp"
#include "kavri/legacy/values.hpp"

namespace kavri::legacy {
namespace {

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(HeldValue, KeepsDocumentOrderAndRepeatedKeys) {
  auto held = hold_text(R"({"b":1,"a":-2,"b":[1.5,"x",null,true]})");
  ASSERT_TRUE(held) << held.error().message();
  ASSERT_TRUE(held->is_object());
  ASSERT_EQ(held->members().size(), 3u);
  EXPECT_EQ(held->members()[0].key, "b");
  EXPECT_EQ(held->members()[1].key, "a");
  EXPECT_EQ(held->members()[1].value, Held::of_signed(-2));
  EXPECT_EQ(held->members()[2].value,
            Held::sequence({Held::of_float(1.5), Held::of_text("x"), Held::unit(), Held::of_bool(true)}));
  // as a JSON value the later repeat wins and keys are ordered
  EXPECT_EQ(contracts::value_tree(to_json_value(*held)).dump(), R"({"a":-2,"b":[1.5,"x",null,true]})");
}

TEST(HeldValue, NumbersByTheReadersRule) {
  const std::pair<const char*, Held> cases[] = {
      {"0", Held::of_unsigned(0)},
      {"18446744073709551615", Held::of_unsigned(18446744073709551615u)},
      {"-9223372036854775808", Held::of_signed(INT64_MIN)},
      {"-0", Held::of_float(-0.0)},
      {"1e3", Held::of_float(1000)},
      {"18446744073709551616", Held::of_float(18446744073709551616.0)},
  };
  for (const auto& [text, want] : cases) {
    auto held = hold_text(text);
    ASSERT_TRUE(held) << text;
    EXPECT_EQ(*held, want) << text;
  }
}

TEST(HeldValue, HoldingIsBudgetedWhereSteppingOverIsNot) {
  // the outermost value takes one of the 128 levels, as the event object does
  EXPECT_TRUE(hold_text(nested(127)));
  auto deep = hold_text(nested(128));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "recursion limit exceeded at line 1 column 128");

  const std::string text = R"({"threadId":"t1","x":)" + nested(5000) + R"(,"createdAt":"c"})";
  auto r = legacy_reader(text);
  auto skipped = legacy_decode_thread_requested_json(r);
  ASSERT_TRUE(skipped) << skipped.error().message();
  EXPECT_EQ(skipped->created_at, "c");
  // the store's reader budgets the same skip
  contracts::JsonReader store(text);
  auto refused = contracts::read_as<contracts::ThreadRequested>(store);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("recursion limit exceeded"), std::string::npos);
}

TEST(HeldValue, RepeatedMemberFailsOnTheHeldPathAsOnTheText) {
  const char* text = R"({"threadId":"t1","createdAt":"a","createdAt":"a"})";
  auto held = hold_text(text);
  ASSERT_TRUE(held);
  auto from_held = legacy_decode_thread_requested_content(*held);
  ASSERT_FALSE(from_held);
  EXPECT_EQ(from_held.error().message(), "duplicate field `createdAt`");
  auto r = legacy_reader(text);
  auto from_text = legacy_decode_thread_requested_json(r);
  ASSERT_FALSE(from_text);
  EXPECT_EQ(from_text.error().message(), "duplicate field `createdAt` at line 1 column 44");
}

}  // namespace
}  // namespace kavri::legacy
