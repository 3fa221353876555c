#include "kavri/server/qlix/answer_fields.hpp"

#include "kavri/support/unicode.hpp"

namespace kavri::server::qlix {

using support::Json;

namespace {

const Json* member_of(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  return support::find_member(object, key);
}

}  // namespace

std::optional<std::string> present_text(const Json& object, std::string_view key) {
  const Json* value = member_of(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  const auto trimmed = support::trim_unicode_white_space(value->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<double> number_member(const Json& object, std::string_view key) {
  const Json* value = member_of(object, key);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<bool> bool_member(const Json& object, std::string_view key) {
  const Json* value = member_of(object, key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

const Json* object_member(const Json& object, std::string_view key) {
  const Json* value = member_of(object, key);
  return value && value->is_object() ? value : nullptr;
}

const Json* array_member(const Json& object, std::string_view key) {
  const Json* value = member_of(object, key);
  return value && value->is_array() ? value : nullptr;
}

std::optional<std::uint64_t> non_negative_integer(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

Json number_or_null(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }
Json text_or_null(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace kavri::server::qlix
