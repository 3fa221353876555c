#include <gtest/gtest.h>

#include "kavri/contracts/decode/enums.hpp"
#include "kavri/contracts/decode/json_values.hpp"
#include "kavri/contracts/decode/model_selection.hpp"
#include "kavri/contracts/decode/values.hpp"
#include "kavri/contracts/json/content.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"

namespace kavri::contracts {
namespace {

TEST(FieldWriters, WriteOneMemberEach) {
  std::string out = "{";
  write_optional_string_json(out, true, "branch", std::nullopt);
  write_optional_string_json(out, false, "title", std::string("say \"hi\""));
  write_auto_open_preview_field(out, false, "regenerateTitle", false);
  write_json_map_entry(out, false, "payload", make_json_value(parse_content(R"({"b":[1.5],"a":-0})").value()));
  out += '}';
  EXPECT_EQ(out, R"({"branch":null,"title":"say \"hi\"","regenerateTitle":false,"payload":{"a":-0.0,"b":[1.5]}})");
  EXPECT_EQ(parse_content(out).value()["title"], "say \"hi\"");

  std::string first;
  write_auto_open_preview_field(first, true, "autoOpenPreview", true);
  EXPECT_EQ(first, R"("autoOpenPreview":true)");
}

TEST(ValueReaders, ReadMemberValuesAfterTheColon) {
  struct Case {
    const char* text;
    const char* error;
  };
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
    ASSERT_TRUE(r.next_key());
    auto id = next_thread_id_value_json(r);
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
  EXPECT_FALSE(read_json_opt_model_selection(null_text).value());
  JsonReader misspelt("nulx");
  EXPECT_EQ(read_json_opt_model_selection(misspelt).error().message(), "expected ident at line 1 column 4");
  EXPECT_FALSE(decode_optional_model_selection_content(nullptr).value());

  JsonReader created(R"("thread.created")");
  EXPECT_EQ(decode_event_type_json(created).value(), OrchestrationEventType::ThreadCreated);
  JsonReader wrong_case(R"("thread.Created")");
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
  const Case cases[] = {
      {"null", nullptr, true},
      {R"(" t ")", nullptr, false},
      {R"("")", "TurnId must be a non-empty string at line 1 column 2", false},
  };
  for (const auto& c : cases) {
    JsonReader r(c.text);
    auto id = decode_turn_id_json(r);
    auto buffered = decode_turn_id_content(parse_content(c.text).value());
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
