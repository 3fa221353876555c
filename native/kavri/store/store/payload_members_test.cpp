/*
 * Compares the direct payload reader with a live in-memory SQLite. Each case is read by
 * read_payload_members, and where that gives an answer, its values are rendered as array text and
 * must equal what json_extract returns for the same paths. Each case also states whether the
 * reader must answer or decline, so a change in either direction fails. The path tables and the
 * SQL in sqlite_members have to name the same members in the same order, because the comparison is
 * by position.
 */
#include "kavri/store/store/payload_members.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace kavri::store::detail {
namespace {

// Order matches the activity SELECT in sqlite_members. The number after the keys is how many of
// them count, so a path of depth 2 leaves its third key empty and unread. All four share the first
// key, and the third path goes one object deeper.
constexpr MemberPath kActivity[] = {
    {{"activity", "id"}, 2},
    {{"activity", "kind"}, 2},
    {{"activity", "payload", "toolCallId"}, 3},
    {{"activity", "createdAt"}, 2},
};
// Three paths of a single key each, in the order of the message SELECT.
constexpr MemberPath kMessage[] = {{{"messageId"}, 1}, {{"streaming"}, 1}, {{"text"}, 1}};

// The values as json_extract renders an array of several paths.
std::string rendered(const std::array<MemberValue, 4>& values, std::size_t count) {
  std::string out = "[";
  for (std::size_t n = 0; n < count; ++n) {
    if (n) out += ',';
    switch (values[n].kind) {
      case MemberValue::Kind::Null: out += "null"; break;
      case MemberValue::Kind::String: out += '"' + std::string(values[n].raw) + '"'; break;
      case MemberValue::Kind::Literal: out += values[n].raw; break;
    }
  }
  return out + "]";
}

// SQLite's answer for the same paths: the rendered array, or "error" when it refuses the text.
std::string sqlite_members(sqlite3* db, const std::string& payload, bool message) {
  // Given several paths, json_extract returns one JSON array as text, with null for a path that
  // finds nothing; that is why rendered builds an array too.
  const char* sql = message ? "SELECT json_extract(?1, '$.messageId', '$.streaming', '$.text')"
                            : "SELECT json_extract(?1, '$.activity.id', '$.activity.kind', "
                              "'$.activity.payload.toolCallId', '$.activity.createdAt')";
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK);
  sqlite3_bind_text(stmt, 1, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
  // Stays "error" when the step fails, as it does on malformed JSON. Rendered text begins with a
  // bracket, so a reader that accepts text SQLite refuses cannot match it.
  std::string out = "error";
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
    out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  // The column text belongs to the statement, so it is copied into the string before this call.
  sqlite3_finalize(stmt);
  return out;
}

struct Case {
  std::string payload;
  // Picks both the path table and the SELECT, so the two stay in step.
  bool message;
  bool read;  // whether the members are read without SQLite
};

// Whatever the reader answers must be what json_extract answers; where it has no answer, SQLite decides.
TEST(PayloadMembersTest, ReadsWhatJsonExtractReadsAndLeavesTheRestToIt) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  const std::vector<Case> cases = {
      {R"({"activity":{"id":"a1","kind":"tool.started","payload":{"toolCallId":"c1","x":[1,{"y":null}]},"createdAt":"2026-01-01T00:00:00.000Z","tone":"tool"},"threadId":"t1"})", false, true},
      {R"( { "threadId" : "t\"1" , "activity" : { "kind" : "tool.done" , "id" : "é" } } )", false, true},
      {R"({"activity":{"id":null,"kind":"info","payload":{}}})", false, true},
      {R"({"other":{"activity":{"id":"x"}},"activity":{"payload":{"toolCallId":"","more":1.5e-3}}})", false, true},
      {R"({})", false, true},
      {R"({"messageId":"m1","streaming":true,"text":"hello \"there\"\n","role":"assistant"})", true, true},
      {R"({"messageId":"m1","streaming":false,"text":""})", true, true},
      {R"({"messageId":"m1","text":null,"attachments":[]})", true, true},
      {R"({"messageId":"m1","streaming":true,"text":"a","n":-0.5,"big":12345678901234567890})", true, true},
      {R"({"messageId":"m\u0031","streaming":true,"text":"x\/y\\"})", true, true},
      {R"({"messageId":"m1","streaming":true,"text":"\u0000"})", true, true},
      {R"({"activity":{"id":"a\"b","kind":"tool\u002estarted","payload":{"toolCallId":"\t"}}})", false, true},
      // Left to SQLite: a key that may spell a wanted one, repeats, numbers, non-objects on the way.
      {R"({"message\u0049d":"m1","messageId":"m2"})", true, false},
      {R"({"messageId":"m1","messageId":"m2"})", true, false},
      {R"({"activity":{"id":"a"},"activity":{"id":"b"}})", false, false},
      {R"({"activity":{"id":"a","id":"b"}})", false, false},
      {R"({"messageId":"m1","streaming":1,"text":"x"})", true, false},
      {R"({"messageId":"m1","streaming":true,"text":{"parts":[]}})", true, false},
      {R"({"activity":"none"})", false, false},
      {R"({"activity":{"id":"a","payload":null}})", false, false},
      {R"([{"messageId":"m1"}])", true, false},
      // Not strict JSON: SQLite's verdict stands.
      {R"({"messageId":"m1",})", true, false},
      {R"({"messageId":"m1"} x)", true, false},
      {R"({"messageId":"m1","n":01})", true, false},
      {R"({"messageId":"m1","n":1.})", true, false},
      {R"({"messageId":"m1","n":truex})", true, false},
      {R"({"messageId":"m1","s":"\x"})", true, false},
      {"{\"messageId\":\"m1\",\"s\":\"tab\there\"}", true, false},
      {"{\"messageId\":\"m1\"}\f", true, false},
      {R"({"messageId":"m1")", true, false},
      {"", true, false},
      {std::string(300, '[') + std::string(300, ']'), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    // The values are views into the case's payload, which outlives them here.
    std::array<MemberValue, 4> values;
    const std::size_t count = c.message ? 3 : 4;
    const bool read = read_payload_members(c.payload, c.message ? kMessage : kActivity, count, values);
    EXPECT_EQ(read, c.read);
    // After a refusal the values may be only partly filled, so they are not compared.
    if (read) {
      EXPECT_EQ(rendered(values, count), sqlite_members(db, c.payload, c.message));
    }
  }
  sqlite3_close(db);
}

}  // namespace
}  // namespace kavri::store::detail
