// Small writers that put one key into a value-tree object, one per writing class.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kavri/contracts/identifiers.hpp"
#include "kavri/support/json.hpp"

namespace kavri::contracts::encode_detail {

using support::Json;

inline Json str(std::string_view text) { return Json(std::string(text)); }
template <class Tag>
Json str(const Identifier<Tag>& id) {
  return Json(id.str());
}
inline Json str(const std::string& text) { return Json(text); }

template <class V>
void put(Json& object, std::string_view key, V&& value) {
  object[std::string(key)] = std::forward<V>(value);
}
inline void put_u64(Json& object, std::string_view key, std::uint64_t n) { put(object, key, Json(n)); }
inline void put_bool(Json& object, std::string_view key, bool b) { put(object, key, Json(b)); }
template <class S>
void put_str(Json& object, std::string_view key, const S& text) {
  put(object, key, str(text));
}
// The string, or null.
template <class S>
void put_str_or_null(Json& object, std::string_view key, const std::optional<S>& text) {
  put(object, key, text ? str(*text) : Json(nullptr));
}
// The string only when there is one.
template <class S>
void put_str_if(Json& object, std::string_view key, const std::optional<S>& text) {
  if (text) put(object, key, str(*text));
}
// Left out when absent, null when null, the string when set.
template <class S>
void put_str_tristate(Json& object, std::string_view key, const support::Tristate<S>& text) {
  if (text.is_null()) put(object, key, Json(nullptr));
  else if (text.is_set()) put(object, key, str(text.value()));
}
template <class E>
void put_enum(Json& object, std::string_view key, E value) {
  put(object, key, str(to_string(value)));
}

}  // namespace kavri::contracts::encode_detail
