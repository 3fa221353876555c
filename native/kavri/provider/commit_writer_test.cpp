/*
 * Checks the writer's rules as plain functions, without git or a CLI: settings files to settings,
 * option forms to selections, and exact texts for prompts and messages. The settings tests go
 * through a temporary directory that the fixture creates and removes; the others work on values in
 * memory. Most checks are tables of named cases compared as whole values, so a field that changes
 * unexpectedly fails a case aimed at another.
 */
#include "kavri/provider/commit_writer.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

namespace kavri::provider {
namespace {

using support::Json;

// Repeated here because the writer's own constant is local to its source file.
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The process id in the directory name keeps test processes running at the same time apart. Tests
// within one process share the name, one after another.
class CommitWriterSettingsTest : public ::testing::Test {
 protected:
  CommitWriterSettingsTest() {
    dir_ = std::filesystem::temp_directory_path() / ("kavri-commit-writer-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  ~CommitWriterSettingsTest() override { std::filesystem::remove_all(dir_); }

  CommitWriterSettings read(std::string_view text) {
    const auto path = dir_ / "settings.json";
    // The stream is a temporary, so the text is flushed and the file closed before the next line
    // reads it.
    std::ofstream(path, std::ios::trunc) << text;
    return read_text_generation_settings(path);
  }

  std::filesystem::path dir_;
};

TEST_F(CommitWriterSettingsTest, ModelAndStyleFromTheFile) {
  // Leaves the style at its defaults, so every case built with it also checks that the style was
  // not touched.
  auto with_model = [](std::optional<std::string> model) {
    CommitWriterSettings s;
    s.claude_model = std::move(model);
    return s;
  };
  // Without a selection of its own the settings' default writes: Claude's, so a fresh install can write.
  const CommitWriterSettings defaults = with_model("claude-haiku-4-5");
  // Pins the default style by its literal text, since comparing two default-built settings would
  // not notice a change.
  EXPECT_EQ(defaults.writing_style_mode, "repo_conventions");
  // A selection the user made that cannot write (another provider, a blank model) gives no model.
  const CommitWriterSettings unusable = with_model(std::nullopt);
  const std::string claude = R"({"instanceId":"claudeAgent","model":"claude-sonnet-4-6"})";
  const std::string codex = R"({"instanceId":"codex","model":"gpt-5.2"})";
  struct Case {
    const char* name;
    std::string text;
    CommitWriterSettings expected;
  };
  // The invalid UTF-8 case holds a perfectly good Sonnet selection; getting the default Haiku
  // shows that one bad byte discards the whole file. By contrast, wrong `options` or a blank model
  // spoil just the selection and leave no model. The list form may stop before `options`, and its
  // null provider is harmless because the instance comes first. The context window " 1m " is
  // trimmed and becomes the suffix [1m].
  const Case cases[] = {
      {"no keys", "{}", defaults},
      {"not JSON", "{ nope", defaults},
      {"not an object", "[1]", defaults},
      {"invalid UTF-8", "{\"sourceControlWriterModelSelection\":" + claude + ",\"x\":\"\xFF\"}", defaults},
      {"the writer selection", R"({"sourceControlWriterModelSelection":)" + claude + "}", with_model("claude-sonnet-4-6")},
      {"a null writer selection falls back",
       R"({"sourceControlWriterModelSelection":null,"textGenerationModelSelection":)" + claude + "}",
       with_model("claude-sonnet-4-6")},
      {"a Codex writer beside a Claude text selection",
       R"({"sourceControlWriterModelSelection":)" + codex + R"(,"textGenerationModelSelection":)" + claude + "}",
       unusable},
      {"a Codex text selection", R"({"textGenerationModelSelection":)" + codex + "}", unusable},
      {"a blank writer model does not fall back",
       R"({"sourceControlWriterModelSelection":{"instanceId":"claudeAgent","model":"  "},"textGenerationModelSelection":)" +
           claude + "}",
       unusable},
      {"the older provider key", R"({"textGenerationModelSelection":{"provider":"claudeAgent","model":"claude-sonnet-4-6"}})",
       with_model("claude-sonnet-4-6")},
      {"a null instanceId beside the provider key",
       R"({"textGenerationModelSelection":{"instanceId":null,"provider":"claudeAgent","model":"claude-sonnet-4-6"}})",
       with_model("claude-sonnet-4-6")},
      {"neither instance key", R"({"textGenerationModelSelection":{"model":"claude-sonnet-4-6"}})", unusable},
      {"an instance that only matches once trimmed", R"({"textGenerationModelSelection":{"instanceId":" claudeAgent","model":"m"}})",
       unusable},
      {"the list form", R"({"textGenerationModelSelection":["claudeAgent",null,"claude-sonnet-4-6"]})",
       with_model("claude-sonnet-4-6")},
      {"the model resolved for the CLI",
       R"({"textGenerationModelSelection":{"instanceId":"claudeAgent","model":"claude-sonnet-4-6","options":{"contextWindow":" 1m "}}})",
       with_model("claude-sonnet-4-6[1m]")},
      {"numeric options make the selection unusable",
       R"({"textGenerationModelSelection":{"instanceId":"claudeAgent","model":"claude-sonnet-4-6","options":3}})", unusable},
      {"style taken as written",
       R"({"sourceControlWritingStyle":{"mode":"Conventional_Commits","customInstructions":"  keep it short  "}})",
       {"Conventional_Commits", "  keep it short  ", "claude-haiku-4-5"}},
      {"style of wrong types", R"({"sourceControlWritingStyle":{"mode":3,"customInstructions":false}})", defaults},
      {"an empty mode stays empty", R"({"sourceControlWritingStyle":{"mode":""}})", {"", "", "claude-haiku-4-5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.text), c.expected);
  }
  // No path and a path without a file end alike, in the defaults.
  EXPECT_EQ(read_text_generation_settings(std::nullopt), defaults);
  EXPECT_EQ(read_text_generation_settings(dir_ / "absent.json"), defaults);
}

TEST(CommitWriterOptions, OptionsWireForms) {
  // Renders the result as text so that one comparison covers id, value type, order and errors:
  // text values are quoted, booleans are bare. "absent" (null) stays distinct from "", which is a
  // list or object without usable options.
  auto list_of = [](const Json& value) -> std::string {
    auto read = read_options_wire(value);
    if (!read) return read.error().message();
    if (!*read) return "absent";
    std::vector<contracts::ProviderOptionSelection> list;
    // The first star opens the decoding result, the second the optional; both were checked above.
    if (auto* given = std::get_if<std::vector<contracts::ProviderOptionSelection>>(&**read)) list = *given;
    else list = contracts::options_map_to_selections(std::get<contracts::Content>(**read));
    std::string out;
    for (const auto& option : list) {
      out += option.id + "=";
      if (auto* text = std::get_if<std::string>(&option.value)) out += "'" + *text + "'";
      else out += std::get<bool>(option.value) ? "true" : "false";
      out += ";";
    }
    return out;
  };
  const std::string mismatch = "data did not match any variant of untagged enum OptionsWire";
  EXPECT_EQ(list_of(Json(nullptr)), "absent");
  EXPECT_EQ(list_of(Json::array()), "");
  EXPECT_EQ(list_of(Json::object()), "");
  // The list form is strict in type but keeps text as written: order, blanks and a value of " "
  // all survive. An unknown key is ignored, and an entry may also be an [id, value] pair.
  EXPECT_EQ(list_of(Json::parse(R"([{"id":" a ","value":" ","extra":1},["b",true]])")), " a =' ';b=true;");
  // The object form is cleaned instead: "z" is trimmed to 'x', while the blank key, the blank
  // text, the number and the nested object are dropped. The result comes in key order, with a
  // before z.
  EXPECT_EQ(list_of(Json::parse(R"({"z":" x ","a":true," ":"y","n":1,"blank":" ","o":{}})")), "a=true;z='x';");
  // One bad entry fails the whole list: a pair with one or three elements, a numeric value, or an
  // id that is not text.
  for (const char* bad : {"3", R"("text")", "true", R"([["a"]])", R"([["a",1,2]])", R"([{"id":"a","value":1}])",
                          R"([{"id":true,"value":"x"}])"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(list_of(Json::parse(bad)), mismatch);
  }
  // The options error reaches the caller of the selection decoder with its text unchanged.
  auto decoded = decode_settings_model_selection(Json::parse(R"({"instanceId":"claudeAgent","model":"m","options":3})"));
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().message(), mismatch);
}

TEST(CommitPrompt, StyleParts) {
  // The wording is spelled out again, so a change to the prompt has to be made here as well.
  const std::string head =
      "Write a git commit message for the staged changes below. Return JSON with a \"subject\" (imperative mood, at "
      "most 72 characters, no trailing period) and a \"body\" (plain prose explaining what changed and why, wrapped "
      "at 72 columns, or an empty string when the subject says everything). Never mention that you are an AI or that "
      "the message was generated.";
  const std::string tail = "\n\nFiles changed:\nM a.cpp\n\nStaged diff:\n+x";
  const std::vector<std::string> recent = {"Add search", "Fix login", "Drop cache"};
  // Ends with the last bullet's line feed, and the tail begins with two more, so two blank lines
  // separate the subjects from the file list.
  const std::string recent_part =
      "\n\nMatch the conventions of this repository's recent commit subjects:\n- Add search\n- Fix login\n- Drop cache\n";
  // The file list is given with blanks around it and must come out as "M a.cpp".
  EXPECT_EQ(build_commit_prompt("repo_conventions", "", recent, "\n M a.cpp \n", "+x"), head + recent_part + tail);
  EXPECT_EQ(build_commit_prompt("repo_conventions", "", {}, "M a.cpp", "+x"), head + tail);
  // Blank instructions count as none, so the recent subjects return; with real instructions, as
  // next, they are left out.
  EXPECT_EQ(build_commit_prompt("custom", "  \n ", recent, "M a.cpp", "+x"), head + recent_part + tail);
  EXPECT_EQ(build_commit_prompt("custom", "  Say why.  ", recent, "M a.cpp", "+x"),
            head + "\n\nFollow these instructions from the repository owner:\nSay why." + tail);
  // Recent subjects are passed but must not appear: this style replaces them.
  EXPECT_EQ(build_commit_prompt("conventional_commits", "", recent, "M a.cpp", "+x"),
            head +
                "\n\nUse the Conventional Commits form: a type such as feat, fix, refactor, docs, test or chore, an "
                "optional scope in parentheses, a colon, then the subject." +
                tail);
}

TEST(CommitPrompt, DiffCutAt12000Characters) {
  // Two-byte characters: the cut counts characters, not bytes.
  std::string exact;
  // Makes 12,000 characters in 24,000 bytes; a cut by bytes would keep only 6,000 of them.
  for (int i = 0; i < 12000; ++i) exact += "\xC3\xA9";
  const std::string whole = build_commit_prompt("repo_conventions", "", {}, "f", exact);
  EXPECT_TRUE(whole.ends_with("Staged diff:\n" + exact));
  const std::string longer = build_commit_prompt("repo_conventions", "", {}, "f", exact + "z");
  // A single character over the limit is dropped and the marker added.
  EXPECT_TRUE(longer.ends_with("Staged diff:\n" + exact + "\n[diff truncated]"));
}

TEST(CommitMessageRules, SubjectAndBody) {
  const std::string s72(72, 's');
  struct Case {
    const char* name;
    std::string subject;
    std::string body;
    std::optional<CommitMessage> expected;
  };
  // A subject whose first line is empty gives no message; the second line is not moved up. In the
  // CRLF case the outer trim removes the leading line break and the indent of "First line", then
  // each piece loses its own trailing blanks and carriage return. The lone "\r" between "second"
  // and "third" becomes the empty line that separates them.
  const Case cases[] = {
      {"72 characters stay", s72, "", CommitMessage{s72, ""}},
      {"73 become 71 and an ellipsis", std::string(73, 's'), "", CommitMessage{std::string(71, 's') + std::string(kEllipsis), ""}},
      {"a second subject line is dropped", "Fix login\r\nand more", "", CommitMessage{"Fix login", ""}},
      {"quotes and full stops", "  \"Add search..\"  ", "", CommitMessage{"Add search", ""}},
      {"only quotes and dots", "\"..\"", "body", std::nullopt},
      {"an empty first line", "\nFix login", "", std::nullopt},
      {"CRLF body lines with trailing blanks", "Fix", "\r\n  First line  \r\nsecond\t\r\n\r\nthird  \r\n",
       CommitMessage{"Fix", "First line\nsecond\n\nthird"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_commit_message(c.subject, c.body), c.expected);
  }
}

}  // namespace
}  // namespace kavri::provider
