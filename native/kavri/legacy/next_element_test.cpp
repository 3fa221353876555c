// The next-element readers of the positional forms: no element once the array ends, nothing for null, else
// the record; the text form keeps the array's separator rules.
#include <gtest/gtest.h>

#include "kavri/legacy/records.hpp"

namespace kavri::legacy {
namespace {

// Each row reads the leading "x" by hand, so the function under test starts in the middle of an
// array, as it does after earlier positional elements.
TEST(NextElement, OriginFromTextAfterTheLeadingElements) {
  struct Case {
    const char* text;
    bool present;
    const char* kind;  // nullptr: nothing
    const char* error;
  };
  // An ended array gives present = false, while an explicit null gives present = true without a
  // value. The columns count from 1: in ["x","k"] column 8 is the closing quote of "k", and in
  // ["x",] column 6 is the bracket after the comma.
  const Case cases[] = {
      {R"(["x"])", false, nullptr, nullptr},
      {R"(["x",null])", true, nullptr, nullptr},
      {R"(["x",{"kind":"tamberlyn"}])", true, "tamberlyn", nullptr},
      {R"(["x",["k",null,"m1"]])", true, "k", nullptr},
      {R"(["x","k"])", false, nullptr, "invalid type: string \"k\", expected struct ThreadOrigin at line 1 column 8"},
      {R"(["x",])", false, nullptr, "trailing comma at line 1 column 6"},
      {R"(["x" 1])", false, nullptr, "expected `,` or `]` at line 1 column 6"},
  };
  for (const auto& c : cases) {
    auto r = legacy_reader(c.text);
    ASSERT_TRUE(r.begin_array());
    ASSERT_TRUE(r.next_element());
    ASSERT_TRUE(r.read_string());
    auto got = legacy_next_thread_origin_element_json(r);
    if (c.error) {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().message(), c.error) << c.text;
      // A failed result has no value, so the checks below must not run for error rows.
      continue;
    }
    ASSERT_TRUE(got) << c.text << ": " << got.error().message();
    EXPECT_EQ(got->present, c.present) << c.text;
    EXPECT_EQ(got->value.has_value(), c.kind != nullptr) << c.text;
    // The EXPECT above does not stop the test, so the value is tested again before it is
    // dereferenced.
    if (c.kind && got->value) EXPECT_EQ(got->value->kind, c.kind) << c.text;
  }
}

// The held form takes an index in place of a reader position. The array has elements 0 to 3, so
// index 4 counts as ended, not as an error, and the messages carry no line or column.
TEST(NextElement, OriginAndMessageIdFromAHeldArray) {
  auto held = hold_text(R"([null,{"kind":"k"},"m1"," "])");
  ASSERT_TRUE(held);
  auto none = legacy_decode_optional_thread_origin_content(*held, 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->present);
  EXPECT_FALSE(none->value);
  auto origin = legacy_decode_optional_thread_origin_content(*held, 1);
  ASSERT_TRUE(origin && origin->value);
  EXPECT_EQ(origin->value->kind, "k");
  auto wrong = legacy_decode_optional_thread_origin_content(*held, 2);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "invalid type: string \"m1\", expected struct ThreadOrigin");
  auto ended = legacy_decode_optional_thread_origin_content(*held, 4);
  ASSERT_TRUE(ended);
  EXPECT_FALSE(ended->present);

  auto message = legacy_next_message_id_element_content(*held, 2);
  ASSERT_TRUE(message && message->value);
  EXPECT_EQ(message->value->view(), "m1");
  // Element 3 is a single space, which is refused as blank although the string has a character.
  auto blank = legacy_next_message_id_element_content(*held, 3);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "MessageId must be a non-empty string");
}

}  // namespace
}  // namespace kavri::legacy
