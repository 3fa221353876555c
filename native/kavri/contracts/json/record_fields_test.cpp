/*
 * Checks the two things a description yields without any JSON: the reader's field table from
 * specs(), and the sequence of calls write_record_fields makes on a sink. One description of
 * Sample serves both tests, and a recording sink turns the calls into comparable strings.
 */
#include "kavri/contracts/json/record_fields.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kavri/support/tristate.hpp"

namespace kavri::contracts {
namespace {

struct Base {
  std::string id;
};
struct Sample : Base {
  int count = 0;
  std::optional<std::string> label;
  std::optional<std::string> branch;
  support::Tristate<std::string> note;
};

constexpr auto describe_sample() {
  using T = Sample;
  // `&T::id` has the type of a pointer to a Base member, so record_fields must rebind it to Sample
  // for the inherited field to be listed.
  return record_fields<T>(field("id", &T::id), field("count", &T::count), field_if("label", &T::label),
                          field_or_null("branch", &T::branch, Presence::Optional), field("note", &T::note));
}

// Records what a writer would write, in order.
struct Recorder {
  std::vector<std::string> written;
  // Only strings and ints are accepted, so optionals and tristates must arrive unwrapped or the
  // test won't compile.
  void value(std::string_view key, const std::string& v) { written.push_back(std::string(key) + "=" + v); }
  void value(std::string_view key, int v) { written.push_back(std::string(key) + "=" + std::to_string(v)); }
  void null(std::string_view key) { written.push_back(std::string(key) + "=null"); }
};

TEST(RecordFields, GiveTheReadersFieldTableInOrder) {
  // Being constexpr, this also proves that the table can be built at compile time.
  constexpr auto specs = describe_sample().specs();
  static_assert(specs.size() == 5);
  // Label and note get Defaulted from their kind of field, while branch shows a given Presence
  // replacing that default.
  const std::pair<std::string_view, Presence> expected[] = {
      {"id", Presence::Required},      {"count", Presence::Required}, {"label", Presence::Defaulted},
      {"branch", Presence::Optional},  {"note", Presence::Defaulted},
  };
  for (std::size_t i = 0; i < specs.size(); ++i) {
    EXPECT_EQ(specs[i].key, expected[i].first) << i;
    EXPECT_EQ(specs[i].presence, expected[i].second) << i;
  }
}

TEST(RecordFields, WriteEachKindOfEmptyMemberAsDescribed) {
  struct Case {
    const char* name;
    Sample record;
    std::vector<std::string> written;
  };
  Sample empty;
  empty.id = "a";
  // Copies `empty` before filling the rest, so the id "a" carries over.
  Sample set = empty;
  set.count = 3;
  set.label = "L";
  set.branch = "main";
  set.note = std::string("n");
  Sample null_note = empty;
  null_note.note = support::Tristate<std::string>::null();
  const Case cases[] = {
      {"empty: optional left out, or-null written as null, absent tristate left out", empty,
       {"id=a", "count=0", "branch=null"}},
      {"everything set, in the described order", set, {"id=a", "count=3", "label=L", "branch=main", "note=n"}},
      {"null tristate written as null", null_note, {"id=a", "count=0", "branch=null", "note=null"}},
  };
  for (const auto& c : cases) {
    Recorder out;
    // The record type is deduced from the description alone, not from the record argument.
    write_record_fields(c.record, describe_sample(), out);
    EXPECT_EQ(out.written, c.written) << c.name;
  }
}

}  // namespace
}  // namespace kavri::contracts
