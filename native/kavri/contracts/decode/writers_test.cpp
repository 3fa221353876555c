/*
 * Checks the text writer's output character for character, and the typed readers on JSON text and
 * on buffered values. Messages from the text path carry a line and column, which the cases pin
 * exactly; those from a buffered value carry none. A JsonReader moves forward through its text, so
 * each case makes its own.
 */
#include <gtest/gtest.h>

#include "kavri/contracts/decode/enums.hpp"
#include "kavri/contracts/encode/stored_fields.hpp"
#include "kavri/contracts/json/content.hpp"

namespace kavri::contracts {
namespace {

// The text writer: quotes and escapes texts, writes flags and null as literals, and free JSON with its
// object members in key order and -0 kept a floating-point number.
TEST(TextWriter, WritesMembersInCallOrderAndFreeJsonInKeyOrder) {
  std::string out;
  // The writer appends to `out`, which must outlive it. No call asks for a comma: the writer
  // places them itself.
  TextWriter w(out);
  w.begin_object();
  w.key("branch").null();
  w.key("title").value("say \"hi\"");
  w.key("regenerateTitle").value(false);
  w.key("payload").value(parse_content(R"({"b":[1.5],"a":-0})").value());
  w.key("counts").begin_array().value(std::uint64_t{7}).value(std::int64_t{-2}).end_array();
  w.end_object();
  EXPECT_EQ(out, R"({"branch":null,"title":"say \"hi\"","regenerateTitle":false,"payload":{"a":-0.0,"b":[1.5]},)"
                 R"("counts":[7,-2]})");
  // Parsing the output again shows that the escaped quotes give back the original text.
  EXPECT_EQ(parse_content(out).value()["title"], "say \"hi\"");
}

// A value read on its own from JSON text: after an object member's colon, with the position of any error.
TEST(ValueReaders, ReadMemberValuesAfterTheColon) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Columns count from 1. In `{"threadId" "t1"}` the key's closing quote is column 11, so the
  // quote found in place of the colon is column 13. In the tab case the escape takes two columns,
  // and the error stands at the closing quote, column 16.
  const Case cases[] = {
      {R"({"threadId" : "t1"})", nullptr},
      {R"({"threadId" "t1"})", "expected `:` at line 1 column 13"},
      {R"({"threadId":"\t"})", "ThreadId must be a non-empty string at line 1 column 16"},
      {R"({"threadId")", "EOF while parsing an object at line 1 column 11"},
      {R"({"threadId":5})", "invalid type: integer `5`, expected a string at line 1 column 13"},
  };
  for (const auto& c : cases) {
    JsonReader r(c.text);
    ASSERT_TRUE(r.begin_object());
    // Succeeds even where the colon is missing: the colon is left to the value's reader, which
    // reports the error.
    ASSERT_TRUE(r.next_key());
    auto id = read_as<ThreadId>(r);
    if (c.error) {
      ASSERT_FALSE(id) << c.text;
      EXPECT_EQ(id.error().message(), c.error);
    } else {
      ASSERT_TRUE(id) << id.error().message();
      EXPECT_EQ(id->str(), "t1");
    }
  }
}

TEST(ValueReaders, OptionalModelSelectionAndEventType) {
  JsonReader null_text(" null");
  EXPECT_FALSE(read_as<std::optional<ModelSelection>>(null_text).value());
  // A leading `n` commits the reader to null, so the error is at the fourth character and does not
  // mention a model selection.
  JsonReader misspelt("nulx");
  EXPECT_EQ(read_as<std::optional<ModelSelection>>(misspelt).error().message(), "expected ident at line 1 column 4");
  const Content null_value(nullptr);
  EXPECT_FALSE(read_as<std::optional<ModelSelection>>(null_value).value());

  JsonReader created(R"("thread.created")");
  EXPECT_EQ(decode_event_type_json(created).value(), OrchestrationEventType::ThreadCreated);
  JsonReader wrong_case(R"("thread.Created")");
  // Names are matched with case. Only the two ends of the message are compared, so the names in
  // between may change without failing this test.
  const auto message = decode_event_type_json(wrong_case).error().message();
  EXPECT_TRUE(message.starts_with("unknown variant `thread.Created`, expected one of `project.created`, "));
  EXPECT_TRUE(message.ends_with("`thread.activity-appended` at line 1 column 16"));
  JsonReader number("3");
  EXPECT_EQ(decode_event_type_json(number).error().message(),
            "invalid type: integer `3`, expected variant identifier at line 1 column 1");
}

TEST(ValueReaders, OptionalIdentifiers) {
  struct Case {
    const char* text;
    const char* error;
    bool none;
  };
  // `" t "` is accepted with its spaces, since one character that is not white space is enough.
  const Case cases[] = {
      {"null", nullptr, true},
      {R"(" t ")", nullptr, false},
      {R"("")", "TurnId must be a non-empty string at line 1 column 2", false},
  };
  for (const auto& c : cases) {
    JsonReader r(c.text);
    auto id = read_as<std::optional<TurnId>>(r);
    // The same text goes through the buffered path, which must give an equal value, or the same
    // message without its position.
    const Content value = parse_content(c.text).value();
    auto buffered = read_as<std::optional<TurnId>>(value);
    if (c.error) {
      EXPECT_EQ(id.error().message(), c.error);
      EXPECT_EQ(buffered.error().message(), "TurnId must be a non-empty string");
    } else {
      EXPECT_EQ(!id.value().has_value(), c.none);
      EXPECT_EQ(buffered.value(), id.value());
    }
  }
}

}  // namespace
}  // namespace kavri::contracts
