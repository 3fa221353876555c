#include <gtest/gtest.h>

#include "kavri/migrate/legacy_install_test.hpp"
#include "kavri/migrate/receipt.hpp"
#include "kavri/server/auth/store.hpp"

namespace kavri::migrate {
namespace {

using testing::LegacyInstall;
using testing::mode_of;
using testing::read_text;

LegacyAuthSessionRow row(std::string id, std::string scopes, std::string expires,
                         std::optional<std::string> revoked = std::nullopt) {
  LegacyAuthSessionRow r;
  r.session_id = std::move(id);
  r.subject = "owner";
  r.scopes = std::move(scopes);
  r.method = "pairing";
  r.client_device_type = "desktop";
  r.issued_at = "2024-01-01T00:00:00.000Z";
  r.expires_at = std::move(expires);
  r.revoked_at = std::move(revoked);
  return r;
}

TEST(LegacySessionExport, SelectsUsableSessionsAndKnownScopes) {
  const std::string now = "2025-06-01T12:00:00.000Z";
  const std::vector<LegacyAuthSessionRow> rows = {
      row("equal", "[]", "2025-06-01T12:00:00.000Z"),
      row("later", R"([ "orchestration:read" , "terminal:operate" ])", "2025-06-01T12:00:00.001Z"),
      row("revoked", "[]", "2999-01-01T00:00:00.000Z", "2025-01-01T00:00:00.000Z"),
      row("offset", "[]", "2025-06-01T13:30:00+02:00"),  // 11:30Z: past, though larger as text
      row("words", "orchestration:read access:read", "2999-01-01T00:00:00.000Z"),
      row("object", "{}", "2999-01-01T00:00:00.000Z"),
      row("number", R"(["orchestration:read", 3])", "2999-01-01T00:00:00.000Z"),
      row("unknown", R"(["orchestration:read", "root:everything"])", "2999-01-01T00:00:00.000Z"),
      row("no time", "[]", "soon"),
  };
  auto out = export_legacy_sessions(rows, now);
  std::vector<std::string> ids;
  for (const auto& s : out) ids.push_back(s.session_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"later", "words", "object", "number", "unknown"}));
  EXPECT_EQ(out[0].scopes, (std::vector<std::string>{"orchestration:read", "terminal:operate"}));
  EXPECT_TRUE(out[1].scopes.empty());
  EXPECT_TRUE(out[2].scopes.empty());
  EXPECT_TRUE(out[3].scopes.empty());
  EXPECT_EQ(out[4].scopes, (std::vector<std::string>{"orchestration:read"}));
}

TEST(LegacySessionExport, TheFileIsWhatTheAuthStoreReads) {
  std::vector<LegacySession> sessions = {
      {"s1", "owner", {"orchestration:read"}, "pairing", std::nullopt, "2024-01-01T00:00:00.000Z",
       "2999-01-01T00:00:00.000Z"},
      {"s2", "owner", {}, "pairing", "Phone \"1\"", "2024-01-01T00:00:00.000Z", "2999-01-01T00:00:00.000Z"}};
  const auto text = legacy_sessions_text(sessions);
  EXPECT_EQ(text.substr(0, 40), "[\n  {\n    \"sessionId\": \"s1\",\n    \"subjec");
  EXPECT_NE(text.find("\"label\": null"), std::string::npos);
  EXPECT_NE(text.find("\"scopes\": []"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  auto parsed = server::auth::parse_legacy_sessions(text);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)[1].label, "Phone \"1\"");
  EXPECT_EQ(legacy_sessions_text({}), "[]");
}

TEST(LegacyReceipt, WrittenPrettyAndReadBack) {
  LegacyInstall install;
  Receipt r;
  r.migrated_at = "2025-01-01T00:00:00.000Z";
  r.source_schema = -2;
  r.events_imported = 3;
  r.head_sequence = 9;
  const auto text = receipt_text(r);
  EXPECT_EQ(text,
            "{\n  \"version\": 1,\n  \"migratedAt\": \"2025-01-01T00:00:00.000Z\",\n  \"sourceVersion\": null,\n"
            "  \"sourceSchema\": -2,\n  \"eventsImported\": 3,\n  \"providerCursorsImported\": 0,\n"
            "  \"authSessionsExported\": 0,\n  \"headSequence\": 9,\n  \"legacyBackup\": null,\n"
            "  \"decommissioned\": false\n}");
  const auto path = install.userdata() / kReceiptFileName;
  testing::write_text(path, "old and longer content than the receipt, to be truncated ......................"
                            "...........................................................................");
  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(write_private_file(path, text));
  EXPECT_EQ(read_text(path), text);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(read_legacy_receipt(install.userdata()), r);
}

TEST(LegacyReceipt, ReadingRules) {
  const std::string base = R"("version":1,"migratedAt":"m","sourceSchema":38,"eventsImported":5,"headSequence":5,)"
                           R"("decommissioned":false)";
  struct Case {
    std::string text;
    bool reads;
  };
  const Case cases[] = {
      {"{" + base + "}", true},
      {" {" + base + R"(,"note":"x"} )", true},
      {R"([1,"m",null,38,5,0,0,5,null,false])", true},
      {R"([1,"m",null,38,5,0,0,5,null])", false},
      {R"({"version":1,"migratedAt":"m","sourceSchema":38,"eventsImported":5,"decommissioned":false})", false},
      {"{" + base + R"(,"eventsImported":5})", false},
      {R"({"version":1,"migratedAt":"m","sourceSchema":38,"eventsImported":-1,"headSequence":5,"decommissioned":false})",
       false},
      {R"({"version":4294967296,"migratedAt":"m","sourceSchema":38,"eventsImported":1,"headSequence":5,"decommissioned":false})",
       false},
      {"{" + base + "}{}", false},
      {"{" + base.substr(0, 30), false},
      {"not json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_legacy_receipt(c.text).has_value(), c.reads) << c.text;
  auto defaults = parse_legacy_receipt("{" + base + "}");
  EXPECT_EQ(defaults->provider_cursors_imported, 0u);
  EXPECT_EQ(defaults->auth_sessions_exported, 0u);
  EXPECT_FALSE(defaults->source_version);
  LegacyInstall install;
  EXPECT_FALSE(read_legacy_receipt(install.userdata()));
}

}  // namespace
}  // namespace kavri::migrate
