/*
 * Picks text out of JSON of uncertain shape: a missing key, a wrong type or a null array gives an
 * empty result, not an exception.
 */
#include "kavri/provider/json_fields.hpp"

#include "kavri/support/unicode.hpp"

namespace kavri::provider {

std::optional<std::string> get_trimmed_str(const support::Json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  // The view borrows from `value`, so the result is copied out. A text of " a.txt " gives "a.txt";
  // blanks alone count as absent.
  std::string_view trimmed = support::trim_unicode_white_space(it->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::vector<std::string> collect_json_strings(const support::Json* array) {
  std::vector<std::string> out;
  if (!array || !array->is_array()) return out;
  for (const auto& element : *array)
    if (element.is_string()) out.push_back(element.get<std::string>());
  return out;
}

std::vector<std::string> collect_json_paths(const std::vector<support::Json>& values) {
  std::vector<std::string> out;
  for (const auto& value : values)
    if (auto path = get_trimmed_str(value, "path")) out.push_back(std::move(*path));
  return out;
}

}  // namespace kavri::provider
