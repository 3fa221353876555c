#include "kavri/server/methods/keybinding_rules.hpp"

#include <gtest/gtest.h>

namespace kavri::server::methods {
namespace {

support::Json parse_rules(std::string_view text) { return *support::parse_json(text); }

TEST(KeybindingRules, RemovesMatchingRulesAndKeepsTheOrderOfTheRest) {
  const auto rules = parse_rules(R"([
    {"key":"mod+k","command":"palette"},
    {"key":"mod+k","command":"palette","when":"terminalFocus"},
    {"key":"mod+k","command":"palette","when":null},
    {"key":"mod+k","command":"other"},
    {"key":"mod+j","command":"palette","when":{"a":[1,2]}},
    "mod+k",
    {"key":5,"command":"palette"},
    {"command":"palette"}
  ])");
  struct Case {
    const char* rule;
    std::vector<std::size_t> kept;  // indexes into `rules`
  };
  const Case cases[] = {
      // no `when`: every `when` or none
      {R"({"key":"mod+k","command":"palette"})", {3, 4, 5, 6, 7}},
      // a given `when` only matches that `when`, null included
      {R"({"key":"mod+k","command":"palette","when":"terminalFocus"})", {0, 2, 3, 4, 5, 6, 7}},
      {R"({"key":"mod+k","command":"palette","when":null})", {0, 1, 3, 4, 5, 6, 7}},
      {R"({"key":"mod+j","command":"palette","when":{"a":[1.0,2]}})", {0, 1, 2, 3, 5, 6, 7}},
      {R"({"key":"mod+j","command":"palette","when":{"a":[2,1]}})", {0, 1, 2, 3, 4, 5, 6, 7}},
      // a key that is not a string reads as "", which no element has
      {R"({"key":5,"command":"palette"})", {0, 1, 2, 3, 4, 5, 6, 7}},
      {R"({"key":"MOD+K","command":"palette"})", {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const auto& c : cases) {
    auto edited = rules;
    remove_matching_keybindings(edited, parse_rules(c.rule));
    support::Json expected = support::Json::array();
    for (auto i : c.kept) expected.push_back(rules[i]);
    EXPECT_EQ(edited, expected) << c.rule;
  }
}

}  // namespace
}  // namespace kavri::server::methods
