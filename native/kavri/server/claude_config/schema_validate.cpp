/*
 * Walks a schema and a JSON value side by side and returns the first mismatch as text, or nothing
 * when the value is accepted. SchemaWalk::check follows a reference and gathers the keywords;
 * check_keywords tests them in a fixed order and calls check again for alternatives, elements and
 * members. Both share the root document, where references are looked up, and the stack of
 * references now being resolved. Schemas, values and paths are borrowed by pointer or view, so
 * they must outlive the validation call.
 */
#include "kavri/server/claude_config/schema_validate.hpp"

#include <utility>
#include <vector>

namespace kavri::server::claude_config {

using support::Json;

namespace {

// Integers and floats share one name, so 1.0 tested against "integer" reads "expected integer, got
// number".
const char* kind_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "null";
  }
}

// The result points into the object. A null result for anything but an object lets a reference
// path that runs into an array or a string end as unresolved.
const Json* schema_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// "#/" prefixes removed (repeatedly), then one member per "/"-separated segment, used as written.
const Json* resolve_reference(const Json& root, std::string_view ref) {
  while (ref.starts_with("#/")) ref.remove_prefix(2);
  // "#/$defs/text" arrives here as "$defs/text" and is looked up as "$defs", then "text". On the
  // last segment slash is npos, so substr takes all that remains.
  const Json* node = &root;
  while (true) {
    const auto slash = ref.find('/');
    node = schema_member(*node, ref.substr(0, slash));
    if (!node) return nullptr;
    if (slash == std::string_view::npos) return node;
    ref.remove_prefix(slash + 1);
  }
}

// Elements are written as JSON, so strings keep their quotes in the message: "command", "prompt".
std::string joined_json(const Json& array) {
  std::string out;
  for (const Json& element : array) {
    if (!out.empty()) out += ", ";
    out += support::to_json_text(element);
  }
  return out;
}

// A value's path, rendered only when a message needs it: the walk visits every element and member, and
// building each one's text would cost more than the checks.
struct SchemaPath {
  // Points to the caller's frame, so a path is valid only while that call is still running.
  const SchemaPath* parent = nullptr;
  std::string_view text;      // the root's path, or a member's key
  std::size_t index = 0;      // an element's index
  enum class Kind : unsigned char { root, member, element } kind = Kind::root;

  // The parents are rendered first: root "hooks", member "PreToolUse" and element 0 give
  // "hooks.PreToolUse[0]".
  std::string render() const {
    std::string out = parent ? parent->render() : std::string();
    switch (kind) {
      case Kind::root: out += text; break;
      case Kind::member: out += '.'; out += text; break;
      case Kind::element: out += '[' + std::to_string(index) + ']'; break;
    }
    return out;
  }
};

// The keywords of one schema node, gathered in one pass over its members: a node has a handful of members,
// and looking each keyword up by name would compare far more keys.
struct SchemaKeywords {
  const Json* ref = nullptr;
  const Json* any_of = nullptr;
  const Json* one_of = nullptr;
  const Json* constant = nullptr;
  const Json* type = nullptr;
  const Json* choices = nullptr;
  const Json* items = nullptr;
  const Json* max_items = nullptr;
  const Json* properties = nullptr;
  const Json* additional = nullptr;

  // The schema must be an object, since key() is not defined for iterators over other kinds. check
  // tests this for the node and for a reference's target.
  explicit SchemaKeywords(const Json& schema) {
    for (auto it = schema.begin(); it != schema.end(); ++it) {
      const std::string& key = it.key();
      const Json* v = &*it;
      if (key == "$ref") ref = v;
      else if (key == "anyOf") any_of = v;
      else if (key == "oneOf") one_of = v;
      else if (key == "const") constant = v;
      else if (key == "type") type = v;
      else if (key == "enum") choices = v;
      else if (key == "items") items = v;
      else if (key == "maxItems") max_items = v;
      else if (key == "properties") properties = v;
      else if (key == "additionalProperties") additional = v;
    }
  }
};

class SchemaWalk {
 public:
  explicit SchemaWalk(const Json& root) : root_(root) {}

  std::optional<std::string> check(const Json* schema, const Json& value, const SchemaPath& path,
                                   std::size_t depth) {
    // A schema that is not an object, such as true, sets no condition.
    if (!schema->is_object() || depth >= kSchemaWalkDepthLimit) return std::nullopt;
    std::optional<std::size_t> pushed;
    SchemaKeywords words(*schema);
    // A reference that is no string or leads nowhere is passed over, and the keywords beside it
    // then apply: {"$ref":"#/$defs/missing","type":"string"} still rejects 5.
    if (const Json* ref = words.ref; ref && ref->is_string()) {
      if (const Json* target = resolve_reference(root_, ref->get_ref<const std::string&>())) {
        const std::pair<const Json*, const Json*> visit{target, &value};
        // The pairs are compared by address, not by content. A recursive definition that reaches a
        // nested element sees another address and goes on checking.
        for (const auto& open : resolving_)
          if (open == visit) return std::nullopt;  // a cycle through this reference for the same value
        if (!target->is_object()) return std::nullopt;
        words = SchemaKeywords(*target);  // the keywords beside the reference are not applied
        resolving_.push_back(visit);
        pushed = resolving_.size();
      }
    }
    auto result = check_keywords(words, value, path, depth);
    // Must run on success and failure alike. An entry left behind would make the next alternative
    // that uses this reference for the same value look like a cycle, and so be accepted.
    if (pushed) resolving_.pop_back();
    return result;
  }

 private:
  std::optional<std::string> check_keywords(const SchemaKeywords& schema, const Json& value, const SchemaPath& path,
                                            std::size_t depth) {
    // anyOf wins when both are present, and oneOf is handled the same way: the first match is
    // enough. The alternatives decide alone, so a type or enum beside them is not tested.
    const Json* alternatives = schema.any_of ? schema.any_of : schema.one_of;
    if (alternatives && alternatives->is_array()) {
      // The messages of failed alternatives are dropped. An empty list has no match and therefore
      // ends in the error below.
      for (const Json& alternative : *alternatives)
        if (!check(&alternative, value, path, depth + 1)) return std::nullopt;
      return path.render() + ": value matches none of the accepted shapes";
    }
    if (const Json* constant = schema.constant; constant && !json_values_equal(*constant, value))
      return path.render() + ": must be " + support::to_json_text(*constant);
    if (const Json* type = schema.type) {
      if (type->is_string()) {
        const auto& name = type->get_ref<const std::string&>();
        if (!schema_type_matches(value, name)) return path.render() + ": expected " + name + ", got " + kind_name(value);
      } else if (type->is_array()) {
        // Names that are not strings are skipped, and an empty list matches nothing, giving
        // "expected one of , got number".
        bool matched = false;
        std::string names;
        for (const Json& t : *type) {
          if (!t.is_string()) continue;
          const auto& name = t.get_ref<const std::string&>();
          matched = matched || schema_type_matches(value, name);
          if (!names.empty()) names += ", ";
          names += name;
        }
        if (!matched) return path.render() + ": expected one of " + names + ", got " + kind_name(value);
      }
    }
    if (const Json* choices = schema.choices; choices && choices->is_array()) {
      bool found = false;
      for (const Json& choice : *choices) found = found || json_values_equal(choice, value);
      if (!found) return path.render() + ": must be one of " + joined_json(*choices);
    }
    // Elements are checked before the count, so ["a","b",3] against strings with at most 2 entries
    // reports x[2]. maxItems has an effect only beside items.
    if (const Json* items = schema.items; items && value.is_array()) {
      for (std::size_t i = 0; i < value.size(); ++i) {
        const SchemaPath element{&path, {}, i, SchemaPath::Kind::element};
        if (auto error = check(items, value[i], element, depth + 1)) return error;
      }
      const Json* max = schema.max_items;
      // The sign is tested before the conversion, because a negative limit would turn into a huge
      // unsigned one. A limit held as a float is ignored.
      if (max && (max->is_number_unsigned() || (max->is_number_integer() && max->get<std::int64_t>() >= 0))) {
        const auto limit = max->get<std::uint64_t>();
        if (value.size() > limit) return path.render() + ": at most " + std::to_string(limit) + " entries";
      }
    }
    if (value.is_object()) {
      const Json* properties = schema.properties;
      const Json* additional = schema.additional;
      for (const auto& [key, item] : value.items()) {
        const Json* applied = nullptr;
        if (properties && properties->is_object()) {
          applied = schema_member(*properties, key);
          // The refusal needs a properties object beside it: {"additionalProperties":false} alone
          // accepts {"b":2}. The message carries the path of the containing object, then the key.
          if (!applied && additional && additional->is_boolean() && !additional->get<bool>())
            return path.render() + ": " + key + " is not an accepted key";
        }
        // A schema given for additional members covers the keys without their own entry, even when
        // the node has no properties at all.
        if (!applied && additional && additional->is_object()) applied = additional;
        if (applied) {
          const SchemaPath member{&path, key, 0, SchemaPath::Kind::member};
          if (auto error = check(applied, item, member, depth + 1)) return error;
        }
      }
    }
    return std::nullopt;
  }

  // References start here and not at the schema passed to check, which may be a fragment without
  // definitions.
  const Json& root_;
  // the references being resolved on the current walk, each with the value it was met for
  std::vector<std::pair<const Json*, const Json*>> resolving_;
};

}  // namespace

bool schema_type_matches(const Json& value, std::string_view type) {
  if (type == "null") return value.is_null();
  if (type == "boolean") return value.is_boolean();
  if (type == "integer") return value.is_number_integer();  // signed and unsigned, never float
  if (type == "number") return value.is_number();
  if (type == "string") return value.is_string();
  if (type == "array") return value.is_array();
  if (type == "object") return value.is_object();
  return true;
}

bool json_values_equal(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) {
    if (a.is_number_float() != b.is_number_float()) return false;
    if (a.is_number_float()) return a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    // one side signed: equal only when both are the same non-positive or small value
    const bool a_negative = a.is_number_integer() && !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
    const bool b_negative = b.is_number_integer() && !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
    if (a_negative != b_negative) return false;
    if (a_negative) return a.get<std::int64_t>() == b.get<std::int64_t>();
    return a.get<std::uint64_t>() == b.get<std::uint64_t>();
  }
  // Stands after the number branch because a signed 4 and an unsigned 4 have different types and
  // yet are equal.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!json_values_equal(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // Members are compared in step, so both objects must yield the same keys in the same order.
    // The sizes were found equal, so ib cannot run past its end.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
      if (ia.key() != ib.key() || !json_values_equal(*ia, *ib)) return false;
    return true;
  }
  return a == b;
}

std::optional<std::string> validate_setting_value(const Json& root, const Json& schema, const Json& value,
                                                  std::string_view path) {
  SchemaWalk walk(root);
  // The temporary root path lives until this whole expression ends, which covers every child path
  // that points to it.
  return walk.check(&schema, value, SchemaPath{nullptr, path, 0, SchemaPath::Kind::root}, 0);
}

}  // namespace kavri::server::claude_config
