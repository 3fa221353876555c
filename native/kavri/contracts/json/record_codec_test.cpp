/*
 * Runs described records through the codec in both directions and pins the exact JSON text and
 * error messages. Sample types in their own namespace get a describe() from KAVRI_DESCRIBE. The
 * tests write them with append_value_text and value_tree, then read them back with read_as from a
 * JsonReader, a const Content or a mutable Content. Reading a mutable Content takes its strings,
 * so a test that needs the value again copies it first.
 */
#include "kavri/contracts/json/record_codec.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "kavri/contracts/json/content.hpp"
#include "kavri/support/tristate.hpp"

namespace kavri::contracts::codec_sample {

enum class Tone { Info, Error };
// The names stand in enumerator order, Info (0) as "info" and Error (1) as "error". The expected
// texts and the unknown-variant message below depend on that order.
inline constexpr std::array<std::string_view, 2> kToneNames = {"info", "error"};
constexpr const auto& enum_names(Tone) { return kToneNames; }

struct Base {
  ThreadId id;
};
// Has a member for each way a field can be written: plain, optional left out, optional as null,
// tristate, and an id inherited from Base.
struct Note : Base {
  Tone tone = Tone::Info;
  std::uint64_t count = 0;
  std::optional<std::string> label;
  std::optional<TurnId> turn;
  support::Tristate<std::string> branch;
  std::vector<std::string> tags;
};

// A version that is always 2 and refused otherwise.
struct VersionTwo {
  template <class W>
  void write(W& w) const {
    w.value(std::uint64_t{2});
  }
  // Takes no member to fill, because a fixed field only checks its value. A record with "v":3
  // therefore fails here, while one without "v" is accepted, since the field is described as
  // Defaulted.
  template <class Src>
  DecodeStatus read(Src& src) const {
    auto n = read_u64(src);
    if (!n) return std::unexpected(std::move(n).error());
    if (*n != 2) return decode_fail("expected version 2");
    return {};
  }
};

// Upper-cases on writing, and reads only upper-case text.
struct Shouted {
  template <class W>
  void write(W& w, const std::string& text) const {
    std::string out = text;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF, which a plain char may hold for non-ASCII bytes.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    w.value(out);
  }
  template <class Src>
  DecodeStatus read(Src& src, std::string& out) const {
    auto text = read_text(src);
    if (!text) return std::unexpected(std::move(text).error());
    // Only lower-case letters are refused, so digits and punctuation pass. The check runs before
    // the move, which leaves `out` untouched when it fails.
    for (char c : *text)
      if (std::islower(static_cast<unsigned char>(c))) return decode_fail("not shouted");
    out = std::move(*text);
    return {};
  }
};

struct Shout {
  std::string text;
};

struct Image {
  std::string name;
  std::uint64_t size = 0;
};

// Must come before the description of Note, which calls this function: its deduced return type has
// to be known by then.
KAVRI_DESCRIBE(Base, field("id", &T::id));
// The order here is the stored order and also the array order: id, v, tone, count, label, turnId,
// branch, tags. Moving a field changes the written text, the array form and the lengths in its
// errors. Presence concerns reading only, so count and tags are still written when they hold their
// defaults.
KAVRI_DESCRIBE(Note, "struct Note", describe(std::type_identity<Base>{}), fixed("v", VersionTwo{}, Presence::Defaulted),
               field("tone", &T::tone), field("count", &T::count, Presence::Defaulted), field_if("label", &T::label),
               field_or_null("turnId", &T::turn, Presence::Optional), field("branch", &T::branch),
               field("tags", &T::tags, Presence::Defaulted));
KAVRI_DESCRIBE(Shout, "struct Shout", objects_only, field("text", &T::text).with(Shouted{}));
// The tag is an option and not a field, so this description has two fields, and the array errors
// below speak of 2 elements.
KAVRI_DESCRIBE(Image, "struct variant Attachment::Image", tagged("type", "image", "internally tagged enum Attachment"),
               field("name", &T::name), field("size", &T::size));

}  // namespace kavri::contracts::codec_sample

namespace kavri::contracts {
namespace {

using codec_sample::Image;
using codec_sample::Note;
using codec_sample::Shout;

// Gives each member a value other than its default, so that one lost in writing or reading changes
// the text.
Note full_note() {
  Note n;
  n.id = ThreadId::trusted("t-1");
  n.tone = codec_sample::Tone::Error;
  n.count = 3;
  n.label = "L";
  n.turn = TurnId::trusted("turn-1");
  // Null is a set state of its own, written as "branch":null, whereas an absent branch is left
  // out.
  n.branch = support::Tristate<std::string>::null();
  n.tags = {"a", "b"};
  return n;
}

std::string text_of(const auto& value) {
  std::string out;
  append_value_text(out, value);
  return out;
}

TEST(RecordCodec, WritesTheDescribedOrderAsTextAndTheSameMembersAsATree) {
  Note empty;
  empty.id = ThreadId::trusted("t-0");
  const std::pair<Note, std::string> cases[] = {
      {full_note(),
       R"({"id":"t-1","v":2,"tone":"error","count":3,"label":"L","turnId":"turn-1","branch":null,"tags":["a","b"]})"},
      {empty, R"({"id":"t-0","v":2,"tone":"info","count":0,"turnId":null,"tags":[]})"},
  };
  for (const auto& [note, text] : cases) {
    EXPECT_EQ(text_of(note), text);
    // Compared as trees because a tree keeps object members in key order; only the text check
    // above can prove the described order.
    EXPECT_EQ(value_tree(note), support::parse_json(text).value()) << text;
  }
  EXPECT_EQ(text_of(Shout{"quiet"}), R"({"text":"QUIET"})");
  EXPECT_EQ(text_of(Image{"a.png", 5}), R"({"type":"image","name":"a.png","size":5})");
}

// The three sources read the same record; the owned value gives its strings up.
TEST(RecordCodec, ReadsBackFromTextBufferedAndOwnedValues) {
  const std::string text = text_of(full_note());
  JsonReader r(text);
  EXPECT_EQ(read_as<Note>(r).value().tags, full_note().tags);
  const Content buffered = parse_content(text).value();
  auto from_buffered = read_as<Note>(buffered).value();
  // Writing the record again compares all its fields at once, without an equality operator on
  // Note.
  EXPECT_EQ(text_of(from_buffered), text);
  // A non-const copy, so that read_as may take its strings while `buffered` stays whole.
  Content owned = buffered;
  auto from_owned = read_as<Note>(owned).value();
  EXPECT_EQ(text_of(from_owned), text);
  EXPECT_EQ(owned["label"], "") << "the owned string was moved out";
}

TEST(RecordCodec, ReadErrorsNameTheRecordTheFieldAndThePosition) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Columns count from 1 and mostly fall where reading stopped: a missing `id` is reported at the
  // closing brace, a duplicate at the end of the second key. The three-element array reports
  // length 5 because count (index 3) and label (index 4) can be defaulted, but turnId (index 5)
  // can't.
  const Case cases[] = {
      {R"({"tone":"info","turnId":null})", "missing field `id` at line 1 column 29"},
      {R"({"id":" ","tone":"info","turnId":null})", "ThreadId must be a non-empty string at line 1 column 9"},
      {R"({"id":"t","tone":"loud","turnId":null})",
       "unknown variant `loud`, expected `info` or `error` at line 1 column 23"},
      {R"({"id":"t","v":3,"tone":"info","turnId":null})", "expected version 2 at line 1 column 15"},
      {R"({"id":"t","id":"u"})", "duplicate field `id` at line 1 column 14"},
      {R"(["t",2,"info"])", "invalid length 5, expected struct Note with 8 elements at line 1 column 14"},
      {R"({"id":"t","tone":"info","turnId":null,"tags":"x"})",
       "invalid type: string \"x\", expected a sequence at line 1 column 48"},
      {"7", "invalid type: integer `7`, expected struct Note at line 1 column 1"},
  };
  for (const auto& c : cases) {
    JsonReader r(c.text);
    auto note = read_as<Note>(r);
    // Stops the test if the read succeeded, since error() may only be called on a failed result.
    ASSERT_FALSE(note) << c.text;
    EXPECT_EQ(note.error().message(), c.error) << c.text;
  }
}

TEST(RecordCodec, ReadsTheArrayFormUpToTheLastFieldItNeeds) {
  // Six elements reach turnId, the last field the array form requires. The branch and tags after
  // it keep their defaults, so branch is absent and not null.
  JsonReader r(R"(["t",2,"info",0,null,null])");
  auto note = read_as<Note>(r);
  ASSERT_TRUE(note) << note.error().message();
  EXPECT_TRUE(note->branch.is_absent());
  EXPECT_TRUE(note->tags.empty());
}

TEST(RecordCodec, AFieldCodecReadsAndARecordMayRefuseTheArrayForm) {
  // A null error marks a text that must be read. The refused array is reported at column 0, before
  // its opening bracket.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"text":"LOUD"})", nullptr},
      {R"({"text":"soft"})", "not shouted at line 1 column 15"},
      {R"(["LOUD"])", "invalid type: sequence, expected struct Shout at line 1 column 0"},
  };
  for (const auto& [text, error] : cases) {
    JsonReader r(text);
    auto shout = read_as<Shout>(r);
    if (!error) {
      ASSERT_TRUE(shout) << shout.error().message();
      EXPECT_EQ(shout->text, "LOUD");
    } else {
      ASSERT_FALSE(shout) << text;
      EXPECT_EQ(shout.error().message(), error);
    }
  }
}

// A tagged alternative: the tag anywhere among the members, or first in the array form.
TEST(RecordCodec, ReadsATaggedAlternativeInEitherFormFromEitherSource) {
  struct Case {
    const char* text;
    const char* text_error;      // the JSON-text path
    const char* buffered_error;  // the buffered path
  };
  // The length in the last case leaves out the tag: after "image" only the name follows, so 1 of 2
  // elements is present. An integer tag gives different messages, because the buffered path takes
  // it as a variant index, and 1 is outside the single alternative's range.
  const Case cases[] = {
      {R"({"name":"a.png","type":"image","size":5})", nullptr, nullptr},
      {R"(["image","a.png",5])", nullptr, nullptr},
      {R"({"name":"a.png","size":5})", "missing field `type` at line 1 column 25", "missing field `type`"},
      {R"({"type":"video","name":"a.png","size":5})", "unknown variant `video`, expected `image` at line 1 column 15",
       "unknown variant `video`, expected `image`"},
      {R"([1,"a.png",5])", "invalid type: integer `1`, expected variant identifier at line 1 column 2",
       "invalid value: integer `1`, expected variant index 0 <= i < 1"},
      {R"("a.png")", "invalid type: string \"a.png\", expected internally tagged enum Attachment at line 1 column 7",
       "invalid type: string \"a.png\", expected internally tagged enum Attachment"},
      {R"(["image","a.png"])",
       "invalid length 1, expected struct variant Attachment::Image with 2 elements at line 1 column 17",
       "invalid length 1, expected struct variant Attachment::Image with 2 elements"},
  };
  for (const auto& c : cases) {
    JsonReader r(c.text);
    auto from_text = read_as<Image>(r);
    Content owned = parse_content(c.text).value();
    // Copied before `owned` is read, because that read may move strings out of it.
    const Content buffered = owned;
    auto from_buffered = read_as<Image>(buffered);
    auto from_owned = read_as<Image>(owned);
    if (!c.text_error) {
      ASSERT_TRUE(from_text && from_buffered && from_owned) << c.text;
      // Pointers let one loop check the three results; the assertion above makes dereferencing
      // them valid.
      for (const auto* image : {&*from_text, &*from_buffered, &*from_owned}) {
        EXPECT_EQ(image->name, "a.png");
        EXPECT_EQ(image->size, 5u);
      }
      continue;
    }
    ASSERT_FALSE(from_text) << c.text;
    EXPECT_EQ(from_text.error().message(), c.text_error);
    ASSERT_FALSE(from_buffered) << c.text;
    EXPECT_EQ(from_buffered.error().message(), c.buffered_error);
    ASSERT_FALSE(from_owned) << c.text;
    // The buffered and owned values share one expected message, which carries no line or column.
    EXPECT_EQ(from_owned.error().message(), c.buffered_error);
  }
}

}  // namespace
}  // namespace kavri::contracts
