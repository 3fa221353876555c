#include "kavri/contracts/orchestration/json_value.hpp"

#include "kavri/contracts/orchestration/json_value_access.hpp"

namespace kavri::contracts {

JsonValue::JsonValue() noexcept = default;
JsonValue::JsonValue(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
JsonValue::JsonValue(const JsonValue& other)
    : impl_(other.impl_ ? std::make_unique<Impl>(*other.impl_) : nullptr) {}
JsonValue::JsonValue(JsonValue&& other) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) impl_ = other.impl_ ? std::make_unique<Impl>(*other.impl_) : nullptr;
  return *this;
}
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;
JsonValue::~JsonValue() = default;

bool JsonValue::is_null() const noexcept { return !impl_ || impl_->value.is_null(); }

bool operator==(const JsonValue& a, const JsonValue& b) { return json_of(a) == json_of(b); }

const support::Json& json_of(const JsonValue& v) noexcept {
  static const support::Json null_value;
  return v.impl() ? v.impl()->value : null_value;
}

JsonValue make_json_value(support::Json value) {
  if (value.is_null()) return JsonValue();
  return JsonValue(std::make_unique<JsonValue::Impl>(JsonValue::Impl{std::move(value)}));
}

JsonObjectMap make_json_object_map(const support::Json& object) {
  JsonObjectMap map;
  if (!object.is_object()) return map;
  for (const auto& [key, value] : object.items()) map.emplace(key, make_json_value(value));
  return map;
}

support::Json json_of(const JsonObjectMap& map) {
  support::Json object = support::Json::object();
  for (const auto& [key, value] : map) object[key] = json_of(value);
  return object;
}

}  // namespace kavri::contracts
