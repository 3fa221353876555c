#include "kavri/server/claude_config/schema_validate.hpp"

#include <utility>
#include <vector>

namespace kavri::server::claude_config {

using support::Json;

namespace {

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

const Json* schema_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// "#/" prefixes removed (repeatedly), then one member per "/"-separated segment, used as written.
const Json* resolve_reference(const Json& root, std::string_view ref) {
  while (ref.starts_with("#/")) ref.remove_prefix(2);
  const Json* node = &root;
  while (true) {
    const auto slash = ref.find('/');
    node = schema_member(*node, ref.substr(0, slash));
    if (!node) return nullptr;
    if (slash == std::string_view::npos) return node;
    ref.remove_prefix(slash + 1);
  }
}

std::string joined_json(const Json& array) {
  std::string out;
  for (const Json& element : array) {
    if (!out.empty()) out += ", ";
    out += support::to_json_text(element);
  }
  return out;
}

class SchemaWalk {
 public:
  explicit SchemaWalk(const Json& root) : root_(root) {}

  std::optional<std::string> check(const Json* schema, const Json& value, const std::string& path,
                                   std::size_t depth) {
    if (!schema->is_object() || depth >= kSchemaWalkDepthLimit) return std::nullopt;
    std::optional<std::size_t> pushed;
    if (const Json* ref = schema_member(*schema, "$ref"); ref && ref->is_string()) {
      if (const Json* target = resolve_reference(root_, ref->get_ref<const std::string&>())) {
        const std::pair<const Json*, const Json*> visit{target, &value};
        for (const auto& open : resolving_)
          if (open == visit) return std::nullopt;  // a cycle through this reference for the same value
        if (!target->is_object()) return std::nullopt;
        schema = target;
        resolving_.push_back(visit);
        pushed = resolving_.size();
      }
    }
    auto result = check_keywords(*schema, value, path, depth);
    if (pushed) resolving_.pop_back();
    return result;
  }

 private:
  std::optional<std::string> check_keywords(const Json& schema, const Json& value, const std::string& path,
                                            std::size_t depth) {
    const Json* alternatives = schema_member(schema, "anyOf");
    if (!alternatives) alternatives = schema_member(schema, "oneOf");
    if (alternatives && alternatives->is_array()) {
      for (const Json& alternative : *alternatives)
        if (!check(&alternative, value, path, depth + 1)) return std::nullopt;
      return path + ": value matches none of the accepted shapes";
    }
    if (const Json* constant = schema_member(schema, "const"); constant && !json_values_equal(*constant, value))
      return path + ": must be " + support::to_json_text(*constant);
    if (const Json* type = schema_member(schema, "type")) {
      if (type->is_string()) {
        const auto& name = type->get_ref<const std::string&>();
        if (!schema_type_matches(value, name)) return path + ": expected " + name + ", got " + kind_name(value);
      } else if (type->is_array()) {
        bool matched = false;
        std::string names;
        for (const Json& t : *type) {
          if (!t.is_string()) continue;
          const auto& name = t.get_ref<const std::string&>();
          matched = matched || schema_type_matches(value, name);
          if (!names.empty()) names += ", ";
          names += name;
        }
        if (!matched) return path + ": expected one of " + names + ", got " + kind_name(value);
      }
    }
    if (const Json* choices = schema_member(schema, "enum"); choices && choices->is_array()) {
      bool found = false;
      for (const Json& choice : *choices) found = found || json_values_equal(choice, value);
      if (!found) return path + ": must be one of " + joined_json(*choices);
    }
    if (const Json* items = schema_member(schema, "items"); items && value.is_array()) {
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (auto error = check(items, value[i], path + "[" + std::to_string(i) + "]", depth + 1)) return error;
      }
      const Json* max = schema_member(schema, "maxItems");
      if (max && (max->is_number_unsigned() || (max->is_number_integer() && max->get<std::int64_t>() >= 0))) {
        const auto limit = max->get<std::uint64_t>();
        if (value.size() > limit) return path + ": at most " + std::to_string(limit) + " entries";
      }
    }
    if (value.is_object()) {
      const Json* properties = schema_member(schema, "properties");
      const Json* additional = schema_member(schema, "additionalProperties");
      for (const auto& [key, item] : value.items()) {
        const Json* applied = nullptr;
        if (properties && properties->is_object()) {
          applied = schema_member(*properties, key);
          if (!applied && additional && additional->is_boolean() && !additional->get<bool>())
            return path + ": " + key + " is not an accepted key";
        }
        if (!applied && additional && additional->is_object()) applied = additional;
        if (applied) {
          if (auto error = check(applied, item, path + "." + key, depth + 1)) return error;
        }
      }
    }
    return std::nullopt;
  }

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
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!json_values_equal(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
      if (ia.key() != ib.key() || !json_values_equal(*ia, *ib)) return false;
    return true;
  }
  return a == b;
}

std::optional<std::string> validate_setting_value(const Json& root, const Json& schema, const Json& value,
                                                  std::string_view path) {
  SchemaWalk walk(root);
  return walk.check(&schema, value, std::string(path), 0);
}

}  // namespace kavri::server::claude_config
