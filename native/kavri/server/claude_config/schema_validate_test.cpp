/*
 * Pins down the validator's exact messages as well as its verdicts. A table covers single keywords
 * and their combinations, and further tests cover long paths, cyclic and very deep schemas, and
 * number equality. Most schemas and values are written as JSON text, so the text decides whether a
 * number is held as an integer or a float.
 */
#include "kavri/server/claude_config/schema_validate.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kavri::server::claude_config {
namespace {

using support::Json;

// A parse error is recorded as a failure without stopping the test, and null then stands in for
// the document.
Json parse_schema_text(std::string_view text) {
  auto parsed = support::parse_json(text);
  if (!parsed) ADD_FAILURE() << parsed.error().to_string();
  return parsed ? *parsed : Json();
}

TEST(SchemaValidate, ReportsTheFirstViolationWithItsPath) {
  struct Case {
    const char* schema;
    const char* value;
    std::optional<std::string> error;
  };
  // Several rows fix which keyword wins. With anyOf the type beside it is not tested, so "a"
  // passes despite "number". In ["a","b",3] both the third element and the count are wrong, and
  // the element is reported. additionalProperties refuses a key only when properties is there too.
  const Case cases[] = {
      {R"({"type":"integer"})", "1.0", "x: expected integer, got number"},
      {R"({"type":"integer"})", "7", std::nullopt},
      {R"({"type":"integer"})", "-3", std::nullopt},
      {R"({"enum":[1,2]})", "1.0", "x: must be one of 1, 2"},
      {R"({"enum":[1,2]})", "2", std::nullopt},
      {R"({"const":"on"})", R"("off")", R"(x: must be "on")"},
      {R"({"type":["string","null"]})", "5", "x: expected one of string, null, got number"},
      {R"({"type":[]})", "5", "x: expected one of , got number"},
      {R"({"anyOf":[{"type":"string"}],"type":"number"})", R"("a")", std::nullopt},
      {R"({"oneOf":[{"type":"string"},{"type":"string"}]})", R"("a")", std::nullopt},
      {R"({"anyOf":[]})", "null", "x: value matches none of the accepted shapes"},
      {R"({"anyOf":[{"type":"string"}],"oneOf":[]})", "1", "x: value matches none of the accepted shapes"},
      {R"({"items":{"type":"string"},"maxItems":2})", R"(["a","b",3])", "x[2]: expected string, got number"},
      {R"({"items":{"type":"string"},"maxItems":2})", R"(["a","b","c"])", "x: at most 2 entries"},
      {R"({"maxItems":1})", "[1,2]", std::nullopt},
      {R"({"items":[{"type":"string"}]})", "[1]", std::nullopt},
      {R"({"properties":{"a":{}},"additionalProperties":false})", R"({"a":1,"b":2})", "x: b is not an accepted key"},
      {R"({"additionalProperties":false})", R"({"b":2})", std::nullopt},
      {R"({"additionalProperties":{"type":"string"}})", R"({"b":2})", "x.b: expected string, got number"},
      {R"({"properties":{"a":{"type":"string"}}})", R"({"a":1})", "x.a: expected string, got number"},
      {R"({"$ref":"#/$defs/missing","type":"string"})", "5", "x: expected string, got number"},
      {R"({"$ref":"#/$defs/text","type":"number"})", R"("a")", std::nullopt},
      {R"({"$ref":"#/#/$defs/text"})", "5", "x: expected string, got number"},
      {R"({"required":["a"],"minLength":3,"pattern":"^z"})", R"("a")", std::nullopt},
      {"true", "5", std::nullopt},
      {R"({"type":"object"})", "[]", "x: expected object, got array"},
  };
  // References are looked up in this document and not in the row's schema, so "#/$defs/text"
  // resolves although no row defines it.
  const Json defs = parse_schema_text(R"({"$defs":{"text":{"type":"string"}}})");
  for (const Case& c : cases) {
    // Names the schema and the value of the failing row, which the compared messages alone would
    // not show.
    SCOPED_TRACE(std::string(c.schema) + " / " + c.value);
    const Json schema = parse_schema_text(c.schema);
    EXPECT_EQ(validate_setting_value(defs, schema, parse_schema_text(c.value), "x"), c.error);
  }
}

TEST(SchemaValidate, NestedHookErrorsCarryTheirWholePath) {
  const Json root = parse_schema_text(R"({
    "$defs": {
      "hookCommand": {"type": "object", "properties": {"type": {"enum": ["command", "prompt"]}}},
      "hookMatcher": {"type": "object", "properties": {"hooks": {"type": "array", "items": {"$ref": "#/$defs/hookCommand"}}}}
    },
    "properties": {"hooks": {"type": "object", "additionalProperties": {"type": "array", "items": {"$ref": "#/$defs/hookMatcher"}}}}
  })");
  // Only the second hook is wrong. The path starts with the name passed in, gains PreToolUse and
  // [0], then hooks and [1], then type; the two references crossed on the way add nothing to it.
  const Json value = parse_schema_text(R"({"PreToolUse":[{"hooks":[{"type":"command"},{"type":"shell"}]}]})");
  EXPECT_EQ(validate_setting_value(root, root["properties"]["hooks"], value, "hooks"),
            R"(hooks.PreToolUse[0].hooks[1].type: must be one of "command", "prompt")");
}

TEST(SchemaValidate, CyclesAndDeepSchemasEndWithoutExhaustingTheStack) {
  // a definition whose alternative refers back to itself, met again for the same value
  const Json cyclic = parse_schema_text(R"({"$defs":{"a":{"anyOf":[{"$ref":"#/$defs/a"}]}},"properties":{"x":{"$ref":"#/$defs/a"}}})");
  // Following the reference leads to an alternative with the same reference for the same 5. That
  // second meeting counts as accepted, so the alternative matches.
  EXPECT_EQ(validate_setting_value(cyclic, cyclic["properties"]["x"], Json(5), "x"), std::nullopt);
  const Json self = parse_schema_text(R"({"$defs":{"a":{"$ref":"#/$defs/a"}},"properties":{"x":{"$ref":"#/$defs/a"}}})");
  // The definition holds nothing but a reference to itself, so no keyword is left to test and 5 is
  // accepted.
  EXPECT_EQ(validate_setting_value(self, self["properties"]["x"], Json(5), "x"), std::nullopt);

  // a recursive definition still checks nested values (a different value each time)
  const Json tree = parse_schema_text(
      R"({"$defs":{"node":{"anyOf":[{"type":"string"},{"type":"array","items":{"$ref":"#/$defs/node"}}]}}})");
  // The same reference is open at several levels here, each time for another array, so none of
  // them counts as a cycle.
  EXPECT_EQ(validate_setting_value(tree, tree["$defs"]["node"], parse_schema_text(R"([["a",["b"]]])"), "x"), std::nullopt);
  // The innermost 1 fits neither alternative. Each enclosing anyOf drops the inner message, so the
  // path in the result is only "x".
  EXPECT_EQ(validate_setting_value(tree, tree["$defs"]["node"], parse_schema_text(R"([["a",[1]]])"), "x"),
            "x: value matches none of the accepted shapes");

  // a schema 10,000 levels deep: the walk accepts what lies below its depth limit
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += R"({"items":)";
  deep += R"({"type":"string"})";
  for (int i = 0; i < 10000; ++i) deep += "}";
  std::string value;
  for (int i = 0; i < 10000; ++i) value += "[";
  // A number where the innermost schema wants a string: only a walk that stops earlier can accept
  // this value.
  value += "1";
  for (int i = 0; i < 10000; ++i) value += "]";
  auto deep_schema = support::parse_json(deep);
  auto deep_value = support::parse_json(value);
  // Must stop the test on failure, since both results are dereferenced next.
  ASSERT_TRUE(deep_schema && deep_value);
  EXPECT_EQ(validate_setting_value(*deep_schema, *deep_schema, *deep_value, "x"), std::nullopt);
}

TEST(SchemaValidate, EqualityKeepsNumberFormsApart) {
  EXPECT_FALSE(json_values_equal(Json(1), Json(1.0)));
  // Signed and unsigned are only two ways of storing an integer, so 4 equals 4.
  EXPECT_TRUE(json_values_equal(Json(std::int64_t{4}), Json(std::uint64_t{4})));
  // Both sides have the same 64 bits, so only a look at the sign keeps them apart.
  EXPECT_FALSE(json_values_equal(Json(std::int64_t{-1}), Json(std::uint64_t{18446744073709551615ULL})));
  EXPECT_TRUE(json_values_equal(parse_schema_text(R"({"a":[1,"x"]})"), parse_schema_text(R"({"a":[1,"x"]})")));
  // The rule for number forms must also hold inside arrays and objects.
  EXPECT_FALSE(json_values_equal(parse_schema_text(R"({"a":[1]})"), parse_schema_text(R"({"a":[1.0]})")));
  EXPECT_FALSE(json_values_equal(parse_schema_text(R"({"a":1})"), parse_schema_text(R"({"b":1})")));
}

}  // namespace
}  // namespace kavri::server::claude_config
