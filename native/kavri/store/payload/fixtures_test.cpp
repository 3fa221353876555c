// The shared wire fixtures of stored event payloads (fixtures/wire/events), read from the server's side.
// A file's record is the interface's payload schema name, e.g. "ThreadMessageSentPayload"; its event type
// is that name without "Payload", split into words ("thread.message-sent"). Server errors are compared
// without the position suffix, which depends on the layout of the text.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kavri/store/payload/event_payload.hpp"
#include "kavri/support/json.hpp"

namespace kavri::store {
namespace {

namespace fs = std::filesystem;
using support::Json;

// The environment variable, read at run time, wins over the macro of the same name fixed at build
// time.
fs::path fixtures_dir() {
  const char* env = std::getenv("KAVRI_FIXTURES_DIR");
  return fs::path(env ? env : KAVRI_FIXTURES_DIR) / "wire" / "events";
}

// "ThreadMessageSentPayload" -> "thread.message-sent"
std::string type_of_record(std::string_view record) {
  // Cuts seven characters without looking at them, so the record name must end in "Payload".
  record.remove_suffix(std::string_view("Payload").size());
  std::string type;
  int words = 0;
  for (char c : record) {
    // Each capital starts a word: the first gets no separator, the second a dot, later ones a
    // hyphen. ProjectMetaUpdated gives "project", ".meta", "-updated".
    if (std::isupper(static_cast<unsigned char>(c))) {
      if (words == 1) type += '.';
      else if (words > 1) type += '-';
      ++words;
      type += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      type += c;
    }
  }
  return type;
}

std::string without_position(const std::string& message) {
  // Searches from the end, so the same words quoted earlier in a message survive; a message
  // without a position comes back whole.
  const auto at = message.rfind(" at line ");
  return at == std::string::npos ? message : message.substr(0, at);
}

TEST(EventPayloadFixtures, EveryTypeReadsBackAndWritesTheSameBytes) {
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(fixtures_dir())) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    auto fixture = support::parse_json(text.str());
    ASSERT_TRUE(fixture) << entry.path();
    const std::string record = (*fixture)["record"].get<std::string>();
    const std::string type = type_of_record(record);
    // Stops early if the name derived from the record is not a known event type, before its cases
    // fail for a less clear reason.
    ASSERT_TRUE(match_event_type(type)) << record;
    ++files;
    for (const auto& c : (*fixture)["cases"]) {
      // Cases without a server result say nothing about this decoder and are skipped.
      if (!c.contains("server")) continue;
      SCOPED_TRACE(record + ": " + c["name"].get<std::string>());
      // Literal text is passed on untouched, so a fixture can hold input that a parsed JSON value
      // could not, such as malformed text.
      const std::string input = c.contains("text") ? c["text"].get<std::string>() : support::to_json_text(c["json"]);
      const Json& server = c["server"];
      auto body = decode_stored_event_body(type, input);
      if (server.contains("error")) {
        ASSERT_FALSE(body) << encode_event_payload(*body);
        EXPECT_EQ(without_position(body.error().message()), server["error"].get<std::string>());
        continue;
      }
      ASSERT_TRUE(body) << body.error().message();
      EXPECT_EQ(event_type_name(*body), type);
      const std::string written = encode_event_payload(*body);
      // "encoded" pins the exact bytes, while "decoded" compares parsed values and so ignores
      // spacing.
      if (server.contains("encoded")) EXPECT_EQ(written, server["encoded"].get<std::string>());
      if (server.contains("decoded")) EXPECT_EQ(support::parse_json(written).value(), server["decoded"]);
      // The written text must read back as an equal body and write the same bytes, which shows
      // that one pass through the writer is stable.
      auto again = decode_stored_event_body(type, written);
      ASSERT_TRUE(again) << again.error().message();
      EXPECT_EQ(*again, *body);
      EXPECT_EQ(encode_event_payload(*again), written);
    }
  }
  // A type added without a fixture file leaves the count short and fails here.
  EXPECT_EQ(files, contracts::kOrchestrationEventTypeCount);
}

}  // namespace
}  // namespace kavri::store
