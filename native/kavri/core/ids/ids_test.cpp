/*
 * Tests event ids, workspace roots and tool keys, mostly with tables of input and expected result.
 * For event ids, a RandomSource of known behaviour is installed through ScopedRandom, so that
 * new_event_id draws from it for the length of a scope. The other functions take all their input
 * as arguments and need no such setup.
 */
#include <gtest/gtest.h>

#include <set>

#include "kavri/core/ids/event_id.hpp"
#include "kavri/core/ids/tool_key.hpp"
#include "kavri/core/ids/workspace_root.hpp"
#include "kavri/support/random.hpp"

namespace kavri::core {
namespace {

// Bytes the test chooses, to see exactly which bits the id sets.
class FixedRandom final : public support::RandomSource {
 public:
  explicit FixedRandom(unsigned char value) : value_(value) {}
  support::Result<void> fill(std::span<std::byte> out) const override {
    // With every byte the same, a digit of the id that departs from the pattern must come from the
    // UUID code.
    for (auto& b : out) b = std::byte{value_};
    return {};
  }

 private:
  unsigned char value_;
};

// Its message has to reappear at the end of the death message below, which shows that the source's
// error is passed on.
class FailingRandom final : public support::RandomSource {
 public:
  support::Result<void> fill(std::span<std::byte>) const override { return support::fail("Function not implemented"); }
};

TEST(NewEventId, IsALowerCaseVersion4Uuid) {
  // Counting from 0, byte 6 keeps its low four bits under a high digit of 4, and byte 8 keeps its
  // low six bits under the top bits 10. So 0xFF gives 4f and bf, 0x00 gives 40 and 80, and 0xA5
  // gives 45 and an unchanged a5.
  struct Case {
    unsigned char byte;
    std::string_view id;
  } cases[] = {
      {0xFF, "ffffffff-ffff-4fff-bfff-ffffffffffff"},
      {0x00, "00000000-0000-4000-8000-000000000000"},
      {0xA5, "a5a5a5a5-a5a5-45a5-a5a5-a5a5a5a5a5a5"},
  };
  for (const auto& c : cases) {
    FixedRandom source(c.byte);
    support::ScopedRandom scope(source);
    EXPECT_EQ(new_event_id().str(), c.id);
  }
  // The system source gives distinct ids of the same shape.
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = new_event_id().str();
    ASSERT_EQ(id.size(), 36u);
    // Position 14 opens the third group with the version digit; position 19 opens the fourth,
    // where top bits of 10 leave only 8, 9, a or b.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(NewEventIdDeathTest, StopsTheProcessWhenNoRandomBytesCanBeHad) {
  // This style runs the statement in a freshly started child process, so threads already running
  // in the parent do not disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        FailingRandom source;
        support::ScopedRandom scope(source);
        new_event_id();
      },
      "could not retrieve random bytes for uuid: Function not implemented");
}

TEST(WorkspaceRoot, NormalFormsOfRoots) {
  // Trimming comes before the Windows check: "  C:/Users/Dev/Repo/  " loses its blanks and last
  // slash, then gets backslashes and lower case. "c:project" and "1:/x" are not Windows roots, so
  // they come back unchanged.
  struct Case {
    std::string_view root, normal;
  } cases[] = {
      {"", ""},
      {"  \u3000", ""},
      {"/", "/"},
      {"\\", "\\"},
      {"///", "///"},
      {"//", "//"},
      {"\\\\", "\\\\"},
      {"C:", "c:\\"},
      {"C:\\\\", "c:\\"},
      {"C://", "c:\\"},
      {"C:/", "c:\\"},
      {"c:\\", "c:\\"},
      {"  C:/Users/Dev/Repo/  ", "c:\\users\\dev\\repo"},
      {"D:\\Work\\\xc3\x84", "d:\\work\\\xc3\xa4"},                     // D:\Work\Ä
      {"C:\\\xce\x9f\xce\x94\xce\x9f\xce\xa3", "c:\\\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},  // ΟΔΟΣ: final ς
      {"C:\\\xce\xa3\xce\x91\xce\xa3\\X", "c:\\\xcf\x83\xce\xb1\xcf\x82\\x"},           // ΣΑΣ\X
      {"C:\\\xc4\xb0", "c:\\i\xcc\x87"},                                  // İ: full mapping, two code points
      {"\\\\Server\\Share\\", "\\\\server\\share"},
      {"\\\\Server/Share/Sub", "\\\\server\\share\\sub"},
      {"//server/share/", "//server/share"},
      {"/srv/Repo//", "/srv/Repo"},
      {"/srv/Repo\\", "/srv/Repo\\"},
      {"/home/User/Project", "/home/User/Project"},
      {"Repo", "Repo"},
      {"relative/Path/", "relative/Path"},
      {"relative\\Path\\", "relative\\Path"},
      {"c:project", "c:project"},
      {"1:/x", "1:/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_workspace_root(c.root), c.normal) << c.root;
}

TEST(WorkspaceRoot, RootsThatDifferOnlyInFormNormaliseAlike) {
  const std::vector<std::vector<std::string_view>> groups = {
      {"C:\\Users\\Dev\\Repo", "c:/users/dev/repo/", "  C:/Users/DEV/Repo\\\\ ", "C:\\Users/Dev\\REPO\\"},
      {"\\\\NAS\\Share", "\\\\nas/share/", "\\\\Nas\\Share\\\\"},
      {"/srv/repo", "/srv/repo/", " /srv/repo// "},
      {"E:", "e:\\", "E:/", "e://"},
  };
  for (const auto& group : groups) {
    for (const auto root : group) {
      // Comparing with the first of the group tests only that the forms agree, not what they look
      // like.
      EXPECT_EQ(normalize_workspace_root(root), normalize_workspace_root(group.front())) << root;
    }
  }
  // Case and the slash kind still matter outside Windows roots.
  EXPECT_NE(normalize_workspace_root("/srv/Repo"), normalize_workspace_root("/srv/repo"));
  EXPECT_NE(normalize_workspace_root("/srv/repo\\"), normalize_workspace_root("/srv/repo"));
}

TEST(WorkspaceRoot, TrimmingKeepsCaseAndSeparators) {
  EXPECT_EQ(trim_root_separators(" C:/Users/ "), "C:/Users");
  EXPECT_EQ(trim_root_separators("c:/"), "c:/");
  // The separators are all stripped and one backslash is put back, whereas "c:/" above is returned
  // as it stands.
  EXPECT_EQ(trim_root_separators("C:\\\\"), "C:\\");
}

TEST(ToolKeys, ToolCallIdOfActivity) {
  const auto payload = [](const char* text) { return support::parse_json(text).value(); };
  // Each row without an id breaks one condition: the exact "tool." prefix, an object as payload,
  // the exact spelling of the key, or a non-empty string as its value.
  struct Case {
    std::string_view kind;
    const char* payload;
    std::optional<std::string> id;
  } cases[] = {
      {"tool.started", R"({"toolCallId":"call-1","x":1})", "call-1"},
      {"tool.", R"({"toolCallId":" "})", " "},  // white space counts as an id
      {"tool", R"({"toolCallId":"call-1"})", std::nullopt},
      {"tools.started", R"({"toolCallId":"call-1"})", std::nullopt},
      {"Tool.started", R"({"toolCallId":"call-1"})", std::nullopt},
      {"tool.started", R"({"toolCallId":""})", std::nullopt},
      {"tool.started", R"({"toolCallId":7})", std::nullopt},
      {"tool.started", R"({"toolCallId":null})", std::nullopt},
      {"tool.started", R"({"toolcallid":"call-1"})", std::nullopt},
      {"tool.started", R"([{"toolCallId":"call-1"}])", std::nullopt},
      {"tool.started", R"("call-1")", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tool_call_id_of_activity(c.kind, payload(c.payload)), c.id) << c.kind << " " << c.payload;
  }
}

TEST(ToolKeys, FormatsWithoutEscaping) {
  EXPECT_EQ(format_tool_key("thread-1", "call-1"), "tool:thread-1:call-1");
  // An empty call id still leaves the colon before it.
  EXPECT_EQ(format_tool_key("a:b", ""), "tool:a:b:");
}

}  // namespace
}  // namespace kavri::core
